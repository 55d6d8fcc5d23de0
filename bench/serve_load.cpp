// Load test of `astrada serve` (not run in CI): the service's own server,
// started in this process on the loopback, answers medium routes for a
// bounded time over many keep-alive connections, and every answer is checked
// against the in-process query. Then the same requests through the C++
// queries in process, with the same number of threads, for the ratio.
//
//   astrada_bench_serve_load NET.vd [--threads T] [--connections C] [--seconds S]
//                            [--min-km A] [--max-km B] [--requests N] [--query Q]
//
// Q: the options of every request (default overview=false), e.g.
// "annotations=true" for the default simplified overview and every annotation.
//
// Reports requests per second, latency percentiles (p50, p99) and errors;
// exits 1 on any wrong or failed answer.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s NET.vd [--threads T] [--connections C] [--seconds S] [--min-km A] "
                     "[--max-km B] [--requests N] [--query Q]\n",
                     argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    unsigned threads = 4, connections = 0, requests_wanted = 2000;
    double seconds = 10, min_km = 5, max_km = 15;
    std::string request_options = "overview=false";
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const double v = std::atof(argv[i + 1]);
        if (key == "--query") request_options = argv[i + 1];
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

    serve::Map map;
    std::string error;
    if (!serve::Map::load(path, &map, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const Network& net = *map.network;
    std::unique_ptr<tools::Projection> projection = tools::Projection::create(map.crs(), &error);
    Status status;
    std::unique_ptr<Query> query = Query::create(net, &status);

    // Medium routes: random vertex pairs this far apart, as clients send them.
    std::mt19937_64 random(42);
    std::uniform_int_distribution<uint32_t> pick(1, net.vertex_count() - 1);
    std::vector<Request> requests;
    const Profile profile;
    size_t tries = 0;
    while (requests.size() < requests_wanted && tries++ < requests_wanted * 200ull) {
        const Point a = net.point(pick(random)), b = net.point(pick(random));
        const double km = std::hypot(double(a.x) - b.x, double(a.y) - b.y) / 1000;
        if (km < min_km || km > max_km) continue;
        Request r;
        double lon[2], lat[2];
        projection->inverse(a.x, a.y, &lon[0], &lat[0]);
        projection->inverse(b.x, b.y, &lon[1], &lat[1]);
        char target[200];
        std::snprintf(target, sizeof target, "/route/v1/driving/%.7f,%.7f;%.7f,%.7f?", lon[0], lat[0], lon[1], lat[1]);
        r.target = target + request_options;
        for (int k = 0; k < 2; ++k) {
            double x, y;
            projection->forward(lon[k], lat[k], &x, &y);
            (k ? r.to : r.from) = {static_cast<int32_t>(std::llround(x)), static_cast<int32_t>(std::llround(y))};
        }
        Route route;
        if (query->route(profile, r.from, r.to, &route) != Status::Ok) continue;
        r.distance = round1(route.length_m);
        r.duration = round1(route.duration_s);
        requests.push_back(r);
    }
    std::printf("network: %u vertices; %zu medium routes (%.0f to %.0f km apart), ?%s\n", net.vertex_count(),
                requests.size(), min_km, max_km, request_options.c_str());

    // The service.
    serve::ServerOptions options;
    options.port = 0;
    options.threads = threads;
    options.connections = std::max(64u, connections);
    options.quiet = true;
    std::ostringstream log;
    serve::Server server(map, profile, options, log);
    if (!server.start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::thread serving([&] { server.run(); });

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> errors{0}, answered{0};
    std::vector<std::vector<double>> latencies(connections);
    std::vector<std::thread> clients;
    const auto started = Clock::now();
    for (unsigned c = 0; c < connections; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", server.port());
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
    server.stop();
    serving.join();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    const double http_rps = static_cast<double>(answered) / http_s;
    const double p50 = percentile(all, 0.5), p99 = percentile(all, 0.99);

    // The same requests in process, same number of threads, same time.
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
                q->route(profile, requests[i].from, requests[i].to, &route);
                i = (i + threads) % requests.size();
                ++done;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop_local = true;
    for (std::thread& t : workers) t.join();
    const double local_rps =
        static_cast<double>(done) / std::chrono::duration<double>(Clock::now() - local_started).count();

    std::printf(
        "service: %u threads, %u keep-alive connections, %.1f s: %llu requests, %.1f requests/s, "
        "p50 %.2f ms, p99 %.2f ms, %llu errors\n",
        threads, connections, http_s, static_cast<unsigned long long>(answered.load()), http_rps, p50, p99,
        static_cast<unsigned long long>(errors.load()));
    std::printf("in process: %u threads: %.1f requests/s\n", threads, local_rps);
    std::printf("ratio service / in process: %.3f\n", http_rps / local_rps);
    return errors ? 1 : 0;
}
