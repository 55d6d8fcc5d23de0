// A steady stream of GetRoute requests (with --shared: Query::route on the
// shared network) for a sampling profiler: loads the network, chooses the
// benchmarks' long queries (same seed, same rule), and repeats them for a
// while. With --perf-ctl/--perf-ack (the two fifos of
// `perf record --control fifo:CTL,ACK -D -1`) only the requests are sampled,
// not the loading and the choice of queries.
//
//   astrada_bench_profile --net NET.vd [--mode time|distance] [--seconds S]
//       [--seed S] [--queries N] [--shared] [--perf-ctl FIFO --perf-ack FIFO]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench_support.h"

using namespace astrada::bench;

namespace {

// Sends one perf control command and waits for its acknowledgement.
bool perf_control(const std::string& ctl, const std::string& ack, const char* command) {
    if (ctl.empty()) return true;
    FILE* c = std::fopen(ctl.c_str(), "w");
    if (!c) return false;
    std::fprintf(c, "%s\n", command);
    std::fclose(c);
    FILE* a = std::fopen(ack.c_str(), "r");
    if (!a) return false;
    char line[16] = {0};
    const bool ok = std::fgets(line, sizeof line, a) != nullptr;
    std::fclose(a);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string net, ctl, ack;
    int mode = ModeTime;
    double seconds = 20;
    uint64_t seed = 7;
    size_t count = 8;
    // The one switch may stand anywhere: take it out, the rest are pairs.
    bool shared = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--shared") == 0) shared = true;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--net") net = value;
        else if (flag == "--mode") mode = value == "distance" ? ModeDistance : ModeTime;
        else if (flag == "--seconds") seconds = std::atof(value.c_str());
        else if (flag == "--seed") seed = std::strtoull(value.c_str(), nullptr, 10);
        else if (flag == "--queries") count = std::strtoul(value.c_str(), nullptr, 10);
        else if (flag == "--perf-ctl") ctl = value;
        else if (flag == "--perf-ack") ack = value;
        else net.clear(), i = argc;
    }
    if (net.empty() || argc % 2 == 0 || ctl.empty() != ack.empty()) {
        std::fprintf(stderr,
                     "usage: astrada_bench_profile --net NET.vd [--mode time|distance] [--seconds S] "
                     "[--seed S] [--queries N] [--shared] [--perf-ctl FIFO --perf-ack FIFO]\n");
        return 2;
    }

    CRoute route;
    std::string error;
    if (!load(route, net, &error)) {
        std::fprintf(stderr, "cannot load %s: %s\n", net.c_str(), error.c_str());
        return 1;
    }
    const std::vector<Query> queries = choose_queries(route, Reach::Long, seed, count);
    if (queries.empty()) {
        std::fprintf(stderr, "%s: no query with a route\n", net.c_str());
        return 1;
    }

    std::unique_ptr<astrada::Network> network;
    std::unique_ptr<astrada::Query> query;
    if (shared) {
        astrada::Status status;
        network = astrada::Network::open(net, &status, &error);
        if (network) query = astrada::Query::create(*network, &status);
        if (!query) {
            std::fprintf(stderr, "cannot open %s: %s\n", net.c_str(), error.c_str());
            return 1;
        }
    }
    const astrada::Profile profile = shared_profile(mode);

    if (!perf_control(ctl, ack, "enable")) std::fprintf(stderr, "perf control fifo: cannot enable\n");
    size_t requests = 0;
    const auto t0 = Clock::now();
    while (requests < queries.size() || seconds_since(t0) < seconds) {
        const Query& q = queries[requests++ % queries.size()];
        if (shared) {
            astrada::Route r;
            if (query->route(profile, shared_point(q.start), shared_point(q.end), &r) != astrada::Status::Ok) {
                std::fprintf(stderr, "query %u -> %u: no route on the shared network\n", q.startId, q.endId);
                return 1;
            }
            continue;
        }
        set_request(route, mode, q.start, q.end);
        if (!route.GetRoute()) {
            std::fprintf(stderr, "query %u -> %u: %s", q.startId, q.endId, route.errorText);
            return 1;
        }
        route.Reset();
    }
    const double elapsed = seconds_since(t0);
    perf_control(ctl, ack, "disable");
    std::printf("%zu %s requests in %.2f s, %.3f ms each\n", requests, mode_name(mode), elapsed,
                1e3 * elapsed / requests);
    route.UnLoad();
    return 0;
}
