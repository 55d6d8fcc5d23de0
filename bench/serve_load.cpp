// Load test of `astrada serve` (not run in CI): the service answers routes
// for a bounded time over many keep-alive connections, and every answer is
// checked against this process's own route of the kind the service gives:
// on the hierarchy where /health says it answers on one, else by the exact
// search; between points snapped onto roads (the service's default) or onto
// vertices when the requests ask for snap=vertex; priced by the road
// profile the service starts with. By default the service's own server runs
// in this process on the loopback, and the same requests then go through
// the C++ queries in process, with the same number of threads, for the
// ratio. With --connect it loads a service already listening on
// 127.0.0.1:PORT instead (started apart, e.g. on other cores than this
// client's, with its default profile).
//
//   astrada_bench_serve_load NET.vd [--threads T] [--connections C] [--seconds S]
//                            [--min-km A] [--max-km B] [--requests N] [--query Q]
//                            [--pairs FILE] [--connect PORT] [--json FILE]
//
// The requests: random vertex pairs A to B km apart (medium routes), or
// with --pairs the pairs of FILE ("FROM TO" vertex ids a line, as
// astrada_bench_pairs writes them). Q: the options of every request (default
// overview=false), e.g. "annotations=true" for the default simplified
// overview and every annotation, or "overview=false&snap=vertex".
//
// Reports requests per second, latency percentiles (p50, p90, p99) and
// errors; exits 1 on any wrong or failed answer.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "map.h"
#include "projection.h"
#include "server.h"

namespace {

using namespace astrada;
using Clock = std::chrono::steady_clock;

struct Request {
    std::string target;
    Point from, to;
    double distance = 0, duration = 0;  // what the in-process query answers, rounded as the service rounds
};

double round1(double v) { return std::round(v * 10) / 10; }

double percentile(std::vector<double>& values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// How the service answers a request: the same search, snapping and road
// profile, so that its answers can be held against ours to the decimetre.
struct Search {
    const Metric* metric = nullptr;  // null: the exact search
    Profile profile;
    RoadProfile road;
    RouteOptions options;

    Status route(Query& query, Point from, Point to, Route* route) const {
        RoadPosition start, end;
        return metric ? query.route(*metric, from, to, options, route, &start, &end)
                      : query.route(profile, &road, from, to, options, route, &start, &end);
    }
};

// The answers the service should give.
bool expect(Query& query, const Search& search, Request* r) {
    Route route;
    if (search.route(query, r->from, r->to, &route) != Status::Ok) return false;
    r->distance = round1(route.length_m);
    r->duration = round1(route.duration_s);
    return true;
}

// Whether the request options ask for vertex snapping.
bool snaps_to_vertices(const std::string& options) {
    std::istringstream in(options);
    for (std::string part; std::getline(in, part, '&');)
        if (part == "snap=vertex") return true;
    return false;
}

// The vertex pairs of a file, "FROM TO" a line; empty with *error when one is not two ids of the network.
std::vector<std::pair<uint32_t, uint32_t>> read_pairs(const std::string& path, uint32_t vertices, std::string* error) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    std::ifstream in(path);
    if (!in) *error = "cannot open " + path;
    uint32_t a = 0, b = 0;
    while (in >> a >> b) {
        if (a == 0 || b == 0 || a > vertices || b > vertices) {
            *error = path + ": a vertex id outside the network";
            return {};
        }
        out.emplace_back(a, b);
    }
    if (out.empty() && error->empty()) *error = path + ": no pairs";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s NET.vd [--threads T] [--connections C] [--seconds S] [--min-km A] "
                     "[--max-km B] [--requests N] [--query Q] [--pairs FILE] [--connect PORT] [--json FILE]\n",
                     argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    unsigned threads = 4, connections = 0, requests_wanted = 2000;
    int connect_port = 0;
    double seconds = 10, min_km = 5, max_km = 15;
    std::string request_options = "overview=false", pairs_file, json_file;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const double v = std::atof(argv[i + 1]);
        if (key == "--query") request_options = argv[i + 1];
        else if (key == "--pairs") pairs_file = argv[i + 1];
        else if (key == "--json") json_file = argv[i + 1];
        else if (key == "--connect") connect_port = static_cast<int>(v);
        else if (key == "--threads") threads = static_cast<unsigned>(v);
        else if (key == "--connections") connections = static_cast<unsigned>(v);
        else if (key == "--seconds") seconds = v;
        else if (key == "--min-km") min_km = v;
        else if (key == "--max-km") max_km = v;
        else if (key == "--requests") requests_wanted = static_cast<unsigned>(v);
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (!connections) connections = 2 * threads;

    // In process the service's own map; against a service apart, the
    // network alone (its sidecar gives the projection).
    serve::Map map;
    std::unique_ptr<Network> own;
    std::string error;
    Status status;
    if (connect_port) {
        own = Network::open(path, &status, &error);
        if (own && !own->map_data()) error = path + ": no map data, so no projection: " + own->map_data_message();
        if (!own || !own->map_data()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    } else if (!serve::Map::load(path, &map, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const Network& net = connect_port ? *own : *map.network;
    std::unique_ptr<tools::Projection> projection =
        tools::Projection::create(connect_port ? own->map_data()->crs() : map.crs(), &error);
    if (!projection) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The service's defaults: those of `astrada serve` without options.
    Search search;
    search.options.snap = snaps_to_vertices(request_options) ? Snap::Vertex : Snap::Road;
    const Profile& profile = search.profile;

    // The service.
    serve::ServerOptions options;
    options.port = 0;
    options.threads = threads;
    options.connections = std::max(64u, connections);
    options.quiet = true;
    std::ostringstream log;
    std::unique_ptr<serve::Server> server;
    std::thread serving;
    int port = connect_port;
    if (!connect_port) {
        server = std::make_unique<serve::Server>(map, profile, options, log);
        if (!server->start(&error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        port = server->port();
        serving = std::thread([&] { server->run(); });
    }
    // What the service answers on, as it says.
    bool on_hierarchy = false;
    unsigned server_threads = threads;
    {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(60, 0);
        auto res = client.Get("/health");
        const nlohmann::json j =
            res && res->status == 200 ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
        if (!j.is_object() || !j.contains("hierarchy")) {
            std::fprintf(stderr, "no service answers /health on 127.0.0.1:%d\n", port);
            if (server) server->stop(), serving.join();
            return 1;
        }
        on_hierarchy = j["hierarchy"].get<bool>();
        server_threads = j["threads"].get<unsigned>();
    }
    std::unique_ptr<Metric> metric;
    if (on_hierarchy) {
        metric = Metric::create(net, profile, &search.road, 0, &status);
        if (!metric) {
            std::fprintf(stderr, "this process cannot customize the hierarchy the service answers on\n");
            if (server) server->stop(), serving.join();
            return 1;
        }
        search.metric = metric.get();
    }

    // The requests, in longitude and latitude as clients send them; the
    // points they stand for are those the service projects them to.
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    if (!pairs_file.empty()) {
        pairs = read_pairs(pairs_file, net.vertex_count(), &error);
        if (pairs.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            if (server) server->stop(), serving.join();
            return 1;
        }
    }
    const std::unique_ptr<Query> query = Query::create(net, &status);
    if (!query) {
        std::fprintf(stderr, "no memory for a query\n");
        if (server) server->stop(), serving.join();
        return 1;
    }
    std::mt19937_64 random(42);
    std::uniform_int_distribution<uint32_t> pick(1, net.vertex_count() - 1);
    std::vector<Request> requests;
    size_t tries = 0;
    const size_t wanted = pairs.empty() ? requests_wanted : pairs.size();
    while (requests.size() < wanted && tries++ < wanted * 200ull) {
        const bool chosen = !pairs.empty();
        const Point a = net.point(chosen ? pairs[tries - 1].first : pick(random));
        const Point b = net.point(chosen ? pairs[tries - 1].second : pick(random));
        const double km = std::hypot(double(a.x) - b.x, double(a.y) - b.y) / 1000;
        if (!chosen && (km < min_km || km > max_km)) continue;
        Request r;
        char target[200] = "/route/v1/driving/";
        for (int k = 0; k < 2; ++k) {
            double lon, lat, x, y;
            projection->inverse(k ? b.x : a.x, k ? b.y : a.y, &lon, &lat);
            // The point the service projects is that of the coordinates as
            // sent, rounded to 7 decimals: onto a road, a point a centimetre
            // away may snap a centimetre along it.
            char text[64];
            std::snprintf(text, sizeof text, "%.7f,%.7f", lon, lat);
            std::strcat(std::strcat(target, text), k ? "?" : ";");
            char* rest = nullptr;
            lon = std::strtod(text, &rest);
            lat = std::strtod(rest + 1, nullptr);
            projection->forward(lon, lat, &x, &y);
            (k ? r.to : r.from) = {static_cast<int32_t>(std::llround(x)), static_cast<int32_t>(std::llround(y))};
        }
        r.target = target + request_options;
        if (!expect(*query, search, &r)) {
            if (chosen) {
                std::fprintf(stderr, "%s: pair %zu has no route\n", pairs_file.c_str(), tries);
                if (server) server->stop(), serving.join();
                return 1;
            }
            continue;
        }
        requests.push_back(r);
        if (chosen && tries == pairs.size()) break;
    }
    const char* snapping = search.options.snap == Snap::Road ? "onto roads" : "onto vertices";
    if (pairs.empty())
        std::printf("network: %u vertices; %zu medium routes (%.0f to %.0f km apart), ?%s, snapped %s\n",
                    net.vertex_count(), requests.size(), min_km, max_km, request_options.c_str(), snapping);
    else
        std::printf("network: %u vertices; %zu routes between the pairs of %s, ?%s, snapped %s\n", net.vertex_count(),
                    requests.size(), pairs_file.c_str(), request_options.c_str(), snapping);
    if (requests.empty()) {
        if (server) server->stop(), serving.join();
        return 1;
    }

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> errors{0}, answered{0};
    std::vector<std::vector<double>> latencies(connections);
    std::vector<std::thread> clients;
    const auto started = Clock::now();
    for (unsigned c = 0; c < connections; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(60, 0);
            size_t i = c * 7919 % requests.size();
            while (!stop) {
                const Request& r = requests[i];
                i = (i + connections) % requests.size();
                const auto t0 = Clock::now();
                auto res = client.Get(r.target.c_str());
                latencies[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                bool ok = res && res->status == 200;
                if (ok) {
                    const nlohmann::json j = nlohmann::json::parse(res->body, nullptr, false);
                    ok = !j.is_discarded() && j["routes"][0]["distance"].get<double>() == r.distance &&
                         j["routes"][0]["duration"].get<double>() == r.duration;
                }
                if (!ok) ++errors;
                ++answered;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& t : clients) t.join();
    const double http_s = std::chrono::duration<double>(Clock::now() - started).count();
    if (server) {
        server->stop();
        serving.join();
    }
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    const double http_rps = static_cast<double>(answered) / http_s;
    const double p50 = percentile(all, 0.5), p90 = percentile(all, 0.9), p99 = percentile(all, 0.99);
    std::printf(
        "service on %s: %u threads, %u keep-alive connections, %.1f s: %llu requests, %.1f requests/s, "
        "p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, %llu errors\n",
        on_hierarchy ? "the hierarchy" : "the exact search", server_threads, connections, http_s,
        static_cast<unsigned long long>(answered.load()), http_rps, p50, p90, p99,
        static_cast<unsigned long long>(errors.load()));

    // The same requests in process, same number of threads, same time (not
    // against a service apart: this process runs on other cores).
    double local_rps = 0;
    if (!connect_port) {
        std::atomic<uint64_t> done{0};
        std::atomic<bool> stop_local{false};
        std::vector<std::thread> workers;
        const auto local_started = Clock::now();
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                Status s;
                std::unique_ptr<Query> q = Query::create(net, &s);
                size_t i = t * 7919 % requests.size();
                Route route;
                while (!stop_local) {
                    search.route(*q, requests[i].from, requests[i].to, &route);
                    i = (i + threads) % requests.size();
                    ++done;
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop_local = true;
        for (std::thread& t : workers) t.join();
        local_rps = static_cast<double>(done) / std::chrono::duration<double>(Clock::now() - local_started).count();
        std::printf("in process: %u threads: %.1f requests/s\n", threads, local_rps);
        std::printf("ratio service / in process: %.3f\n", http_rps / local_rps);
    }
    if (!json_file.empty()) {
        std::ofstream out(json_file);
        out << "{\"hierarchy\": " << (on_hierarchy ? "true" : "false") << ", \"threads\": " << server_threads
            << ", \"connections\": " << connections << ", \"requests\": " << requests.size() << ", \"snap\": \""
            << (search.options.snap == Snap::Road ? "road" : "vertex") << "\""
            << ", \"seconds\": " << http_s << ", \"answered\": " << answered.load() << ", \"errors\": " << errors.load()
            << ", \"requests_per_s\": " << http_rps << ", \"p50_ms\": " << p50 << ", \"p90_ms\": " << p90
            << ", \"p99_ms\": " << p99 << ", \"in_process_requests_per_s\": " << local_rps << "}\n";
    }
    return errors ? 1 : 0;
}
