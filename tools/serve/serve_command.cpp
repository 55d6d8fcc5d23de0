#include "serve_command.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <thread>

#include "command_input.h"
#include "server.h"
#include "shared_router.h"

namespace astrada::serve {

namespace {

// The page's folder: installed beside the program (../share/astrada/web),
// or the source tree's when run from a build folder.
std::string find_web_dir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path installed = exe.parent_path().parent_path() / "share" / "astrada" / "web";
        if (std::filesystem::exists(installed / "index.html", ec)) return installed.string();
    }
#ifdef ASTRADA_WEB_DIR
    if (std::filesystem::exists(std::filesystem::path(ASTRADA_WEB_DIR) / "index.html", ec)) return ASTRADA_WEB_DIR;
#endif
    return "";
}

}  // namespace

int run_serve(const ServeOptions& o, std::ostream& out, std::ostream& err) {
    int mode = 0;
    tools::Settings settings;
    std::string error;
    if (!tools::parse_profile(o.mode, o.speeds, o.rates, &mode, &settings, &error)) {
        err << "astrada serve: " << error << "\n";
        return 2;
    }
    const Profile profile = tools::profile_of(mode, false, settings);
    // A request may ask for any mode (mode=cost), so the rates must suit cost mode too.
    Profile as_cost = profile;
    as_cost.mode = Mode::Cost;
    const std::string problem = tools::profile_problem(as_cost);
    if (!problem.empty()) {
        err << "astrada serve: " << problem << "\n";
        return 2;
    }
    if (o.tileCacheMb > kMostTileCacheMb) {
        err << "astrada serve: --tile-cache must be 0 to " << kMostTileCacheMb << " MiB\n";
        return 2;
    }
    if (o.port < 0 || o.port > 65535 || o.maxTableSize > kMostTableSize || o.maxRoutePoints < 2) {
        err << "astrada serve: --port must be 0 to 65535, --max-table-size 1 to " << kMostTableSize
            << " and --max-route-points at least 2\n";
        return 2;
    }

    if (o.threads > kMostThreads || o.connections > kMostConnections) {
        err << "astrada serve: --threads must be 1 to " << kMostThreads << " and --connections 1 to "
            << kMostConnections << "\n";
        return 2;
    }

    ServerOptions options;
    options.host = o.host;
    options.port = o.port;
    options.threads = o.threads ? o.threads : std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
    options.connections =
        o.connections ? o.connections : std::min(std::max(64u, 4 * options.threads), kMostConnections);
    options.quiet = o.quiet;
    options.leaflet_dir = o.leaflet;
    options.hierarchy = !o.noHierarchy;
    options.limits.max_route_points = o.maxRoutePoints;
    options.tile_cache_bytes = o.tileCacheMb << 20;
    // A folder asked for that does not hold the page is a mistake; the
    // default folder or Leaflet missing is a machine without the page, which
    // still serves the API.
    std::error_code ec;
    if (!o.web.empty() &&
        !(std::filesystem::exists(o.web + "/index.html", ec) && std::filesystem::exists(o.web + "/app.js", ec))) {
        err << "astrada serve: --web " << o.web << " does not hold the map page (index.html and app.js)\n";
        return 2;
    }
    options.web_dir = o.web.empty() ? find_web_dir() : o.web;
    if (options.web_dir.empty()) options.no_page = "its files were not found beside the program (give --web DIR)";
    else if (!std::filesystem::exists(options.leaflet_dir + "/leaflet.js", ec))
        options.no_page = "there is no leaflet.js in " + options.leaflet_dir +
                          " (install Debian's libjs-leaflet, or give --leaflet DIR)";
    if (!options.no_page.empty())
        err << "astrada serve: serving the API without the map page: " << options.no_page << "\n";

    // SIGINT and SIGTERM go to one watcher thread, which stops the server;
    // every other thread, made after this, has them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const auto started = std::chrono::steady_clock::now();
    Map map;
    if (!Map::load(o.network, &map, &error)) {
        err << "astrada serve: " << error << "\n";
        return 1;
    }
    const double load_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A table costs a search per source without a hierarchy, two searches per
    // point with one: the default bound follows.
    const bool hierarchy = options.hierarchy && map.network->has_hierarchy();
    if (options.hierarchy && !hierarchy) {
        char why[512];
        map.network->hierarchy(why, sizeof why);
        if (std::string(why).find("no hierarchy file") == std::string::npos)
            err << "astrada serve: warning: " << why << "; answering with the exact search\n";
    }
    options.limits.max_table_size = o.maxTableSize ? o.maxTableSize
                                    : hierarchy    ? kDefaultTableSizeHierarchy
                                                   : kDefaultTableSize;
    Server server(map, profile, options, err);
    if (!server.start(&error)) {
        err << "astrada serve: " << error << "\n";
        return 1;
    }
    std::atomic<bool> done{false};
    std::atomic<int> caught{0};
    std::thread watcher([&] {
        const timespec tick{0, 200L * 1000 * 1000};
        while (!done) {
            const int sig = sigtimedwait(&signals, nullptr, &tick);
            if (sig == SIGINT || sig == SIGTERM) {
                caught = sig;
                // Again until run() returns: a signal may come before it listens.
                while (!done) {
                    server.stop();
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                return;
            }
        }
    });
    char load[32];
    if (load_s < 0.9995) std::snprintf(load, sizeof load, "%.0f ms", load_s * 1000);
    else std::snprintf(load, sizeof load, "%.2f s", load_s);
    std::string search = "the exact search";
    if (server.on_hierarchy()) {
        char customized[64];
        std::snprintf(customized, sizeof customized, "the hierarchy (customized in %.0f ms)",
                      server.customize_seconds() * 1000);
        search = customized;
    }
    out << "astrada serve: " << map.vertex_count() << " vertices loaded in " << load << ", answering on " << search
        << "; listening on http://" << options.host << ":" << server.port() << "/ with " << options.threads
        << " threads (Ctrl-C stops)" << std::endl;
    server.run();
    done = true;
    watcher.join();
    if (caught) out << "astrada serve: stopped by " << (caught == SIGINT ? "SIGINT" : "SIGTERM") << std::endl;
    return 0;
}

}  // namespace astrada::serve
