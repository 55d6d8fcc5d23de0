#include "serve_command.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <thread>

#include "server.h"

namespace astrada::serve {

namespace {

bool parse_list(const std::string& text, size_t count, unsigned low, uint16_t* values) {
    size_t from = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t comma = i + 1 < count ? text.find(',', from) : text.size();
        if (comma == std::string::npos) return false;
        const std::string part = text.substr(from, comma - from);
        char* end = nullptr;
        errno = 0;
        const unsigned long v = std::strtoul(part.c_str(), &end, 10);
        if (part.empty() || *end || errno || v < low || v > 65535) return false;
        values[i] = static_cast<uint16_t>(v);
        from = comma + 1;
    }
    return from == text.size() + 1;
}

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
    Profile profile;
    if (o.mode == "time") profile.mode = Mode::Time;
    else if (o.mode == "distance") profile.mode = Mode::Distance;
    else if (o.mode == "cost") profile.mode = Mode::Cost;
    else {
        err << "astrada serve: --mode must be time, distance or cost\n";
        return 2;
    }
    if (!o.speeds.empty() && !parse_list(o.speeds, 4, 1, profile.speed)) {
        err << "astrada serve: --speeds wants four speeds in km/h, 1 to 65535, for classes 0,1,2,3 (e.g. "
               "130,90,70,50)\n";
        return 2;
    }
    if (!o.rates.empty() && !parse_list(o.rates, 3, 1, profile.cost_rate)) {
        err << "astrada serve: --rates wants three rates, 1 to 65535, in the engine's order: class 0, classes 3 and "
               "up, classes 1 and 2 (e.g. 100,130,115)\n";
        return 2;
    }
    if (Query::check(profile) != Status::Ok) {
        err << "astrada serve: the profile is not usable\n";
        return 2;
    }
    if (o.port < 0 || o.port > 65535 || o.maxTableSize < 1 || o.maxRoutePoints < 2) {
        err << "astrada serve: --port must be 0 to 65535, --max-table-size at least 1 and --max-route-points at "
               "least 2\n";
        return 2;
    }

    ServerOptions options;
    options.host = o.host;
    options.port = o.port;
    options.threads = o.threads ? o.threads : std::max(1u, std::thread::hardware_concurrency());
    options.connections = o.connections ? o.connections : std::max(64u, 4 * options.threads);
    options.quiet = o.quiet;
    options.web_dir = o.web.empty() ? find_web_dir() : o.web;
    options.leaflet_dir = o.leaflet;
    options.limits.max_table_size = o.maxTableSize;
    options.limits.max_route_points = o.maxRoutePoints;
    if (options.web_dir.empty())
        err << "astrada serve: warning: the map page's files were not found (--web DIR); the API works without "
               "them\n";
    else if (!std::filesystem::exists(options.leaflet_dir + "/leaflet.js"))
        err << "astrada serve: warning: no leaflet.js in " << options.leaflet_dir
            << " (Debian's libjs-leaflet, or --leaflet DIR); the map page needs it\n";

    // SIGINT and SIGTERM go to one watcher thread, which stops the server;
    // every other thread, made after this, has them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const auto started = std::chrono::steady_clock::now();
    Map map;
    std::string error;
    if (!Map::load(o.network, &map, &error)) {
        err << "astrada serve: " << error << "\n";
        return 1;
    }
    const double load_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Server server(map, profile, options, err);
    if (!server.start(&error)) {
        err << "astrada serve: " << error << "\n";
        return 1;
    }
    std::atomic<bool> done{false};
    std::atomic<int> caught{0};
    std::thread watcher([&] {
        const timespec tick{0, 200 * 1000 * 1000};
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
    out << "astrada serve: " << map.vertex_count() << " vertices loaded in " << load_s << " s; listening on http://"
        << options.host << ":" << server.port() << "/ with " << options.threads << " threads (Ctrl-C stops)"
        << std::endl;
    server.run();
    done = true;
    watcher.join();
    if (caught) out << "astrada serve: stopped by " << (caught == SIGINT ? "SIGINT" : "SIGTERM") << std::endl;
    return 0;
}

}  // namespace astrada::serve
