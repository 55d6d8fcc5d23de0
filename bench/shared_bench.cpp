// Benchmarks of the shared network and its queries on one network, in one
// run, beside CRoute and Boost.Graph on the same queries:
//   per mode (distance, time) and query class:
//     route         Query::route, snapping and extraction included
//     getroute      CRoute::GetRoute, for reference
//     boost_query   Boost's astar_search, initialisation included
//   classes: short, medium, long as in astrada_bench_route, and local: ends
//   200 to 900 m apart whatever the network's size, so that one query can be
//   compared across networks of every size;
//   table: one 100 x 100 Query::table against 100 runs of Boost's
//   dijkstra_shortest_paths from the same sources;
//   threads: requests per second of T threads on one network, each with its
//   own query, for T = 1, 2, 4, 8 and the machine's cores.
// Every query is checked first: the shared query and CRoute give the same
// route and cost bit for bit, and Boost the same cost; every table cell
// equals Boost's distance (1e-9 relative). The memory of both network forms
// and of a query's workspace is reported in the context.
//
//   astrada_bench_shared --net NET.vd --name LABEL [--seed S] [--queries N]
//       [--long-queries N] [--reps R] [--min-rep-time SEC] [--table N (0: none)]
//       [--modes distance,time] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <astrada/astrada.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_runner.h"
#include "bench_support.h"

using namespace astrada::bench;

namespace {

struct Options : RunOptions {
    size_t table = 100;
};

struct Context {
    Options opt;
    CRoute route;
    std::unique_ptr<astrada::Network> net;
    std::vector<std::unique_ptr<astrada::Query>> queries;  // one per thread
    std::unique_ptr<Peer> peer;
    size_t peak_query_bytes = 0;
};
Context* ctx = nullptr;

using Op = std::function<double(const Query&, int mode)>;

double time_route(const Query& q, int mode) {
    const astrada::Profile p = shared_profile(mode);
    astrada::Route route;
    const auto t0 = Clock::now();
    const astrada::Status s = ctx->queries[0]->route(p, shared_point(q.start), shared_point(q.end), &route);
    const double t = seconds_since(t0);
    benchmark::DoNotOptimize(s);
    return t;
}

double time_getroute(const Query& q, int mode) { return timed_getroute(ctx->route, q, mode); }

double time_boost_query(const Query& q, int mode) { return timed_boost_query(*ctx->peer, q, mode); }

// Empty when every query of the set agrees.
std::string check(const std::vector<Query>& set, int mode) {
    CRoute& r = ctx->route;
    char why[512];
    for (const Query& q : set) {
        set_request(r, mode, q.start, q.end);
        const bool ok = r.GetRoute();
        std::vector<int32_t> expected(r.routeSegments, r.routeSegments + (ok ? r.routeCount : 0));
        std::reverse(expected.begin(), expected.end());
        const double cost = ok ? r.vertices[q.endId - 1].cost : 0;
        r.Reset();
        astrada::Route route;
        const astrada::Status s =
            ctx->queries[0]->route(shared_profile(mode), shared_point(q.start), shared_point(q.end), &route);
        ctx->peak_query_bytes = std::max(ctx->peak_query_bytes, ctx->queries[0]->memory_bytes());
        std::snprintf(why, sizeof why, "query %u -> %u: ", q.startId, q.endId);
        if (!ok || s != astrada::Status::Ok) return why + std::string("no route");
        if (std::vector<int32_t>(route.segments, route.segments + route.segment_count) != expected ||
            std::memcmp(&route.cost, &cost, sizeof cost) != 0)
            return why + std::string("the shared query and CRoute differ");
        if (!same_cost(cost, ctx->peer->query(q.startId - 1, q.endId - 1, mode)))
            return why + std::string("Boost's cost differs");
    }
    return "";
}

// One iteration runs the whole query set; the time reported is per query.
void register_op(const std::string& name, const Op& op, const std::vector<Query>* set, int mode,
                 const std::string& failed) {
    const int64_t iterations = failed.empty() ? iterations_for(op, *set, mode, ctx->opt.min_rep_time) : 1;
    auto* b = benchmark::RegisterBenchmark(name.c_str(), [op, set, mode, failed](benchmark::State& state) {
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            for (auto _ : state) {}
            return;
        }
        for (auto _ : state) {
            double total = 0;
            for (const Query& q : *set) total += op(q, mode);
            state.SetIterationTime(total / static_cast<double>(set->size()));
        }
        state.counters["queries"] = static_cast<double>(set->size());
    });
    with_statistics(b, ctx->opt.reps)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);
}

// T threads, each with its own query, through the set from its own offset;
// items per second is the requests answered per second by all threads.
void register_threads(const std::string& prefix, const std::vector<Query>* set, int mode, const std::string& failed) {
    std::vector<int> counts{1, 2, 4, 8};
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    if (cores > 8) counts.push_back(cores);
    for (int threads : counts) {
        auto* b =
            benchmark::RegisterBenchmark((prefix + "throughput").c_str(), [set, mode, failed](benchmark::State& state) {
                if (!failed.empty()) {
                    state.SkipWithError(failed.c_str());
                    for (auto _ : state) {}
                    return;
                }
                astrada::Query& query = *ctx->queries[static_cast<size_t>(state.thread_index())];
                const astrada::Profile p = shared_profile(mode);
                size_t i = static_cast<size_t>(state.thread_index()) * 7919;
                for (auto _ : state) {
                    const Query& q = (*set)[i++ % set->size()];
                    astrada::Route route;
                    benchmark::DoNotOptimize(query.route(p, shared_point(q.start), shared_point(q.end), &route));
                }
                state.SetItemsProcessed(state.iterations());
            });
        b->Threads(threads)
            ->UseRealTime()
            ->MinTime(ctx->opt.min_rep_time * 4)
            ->Repetitions(ctx->opt.reps)
            ->DisplayAggregatesOnly(true)
            ->Unit(benchmark::kMicrosecond);
    }
}

// Sources and targets: distinct random vertices, all snapped to themselves.
void register_table(int mode) {
    const size_t n = ctx->opt.table;
    CRoute& r = ctx->route;
    Random rng(ctx->opt.seed * 31 + 5);
    std::vector<astrada::Point> sources, targets;
    std::vector<Peer::Vertex> source_slots, target_slots;
    for (size_t tries = 0; (sources.size() < n || targets.size() < n) && tries < 100 * n; ++tries) {
        const uint32_t slot = rng.below(r.vertexCount - 1);
        tagPOINT p{r.vertices[slot].x, r.vertices[slot].y};
        if (AstradaAccess::GetVertexID(r, &p) != slot + 1) continue;
        if (sources.size() < n) {
            sources.push_back({p.x, p.y});
            source_slots.push_back(slot);
        } else {
            targets.push_back({p.x, p.y});
            target_slots.push_back(slot);
        }
    }
    const std::string prefix = ctx->opt.name + "/" + mode_name(mode) + "/table" + std::to_string(n) + "/";
    std::string failed;
    std::vector<double> costs(n * n), boost_costs(n * n);
    if (sources.size() < n || targets.size() < n) {
        failed = "not enough vertices for the table";
    } else {
        ctx->queries[0]->table(shared_profile(mode), sources.data(), n, targets.data(), n, costs.data(), nullptr,
                               nullptr);
        for (size_t i = 0; i < n; ++i) ctx->peer->dijkstra(source_slots[i], mode, target_slots, &boost_costs[i * n]);
        for (size_t c = 0; c < n * n && failed.empty(); ++c) {
            const bool none = std::isnan(boost_costs[c]);
            if (none ? !std::isinf(costs[c]) : !same_cost(costs[c], boost_costs[c]))
                failed = "a table cell differs from Boost's";
        }
    }
    if (!failed.empty()) std::fprintf(stderr, "%s: %s\n", prefix.c_str(), failed.c_str());
    auto table = [=](benchmark::State& state) {
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            for (auto _ : state) {}
            return;
        }
        std::vector<double> out(n * n);
        for (auto _ : state) {
            benchmark::DoNotOptimize(ctx->queries[0]->table(shared_profile(mode), sources.data(), n, targets.data(), n,
                                                            out.data(), nullptr, nullptr));
        }
    };
    auto boost = [=](benchmark::State& state) {
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            for (auto _ : state) {}
            return;
        }
        std::vector<double> out(n);
        for (auto _ : state) {
            for (size_t i = 0; i < n; ++i) ctx->peer->dijkstra(source_slots[i], mode, target_slots, out.data());
            benchmark::DoNotOptimize(out.data());
        }
    };
    with_statistics(benchmark::RegisterBenchmark((prefix + "shared_table").c_str(), table), ctx->opt.reps)
        ->MinTime(ctx->opt.min_rep_time)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    with_statistics(benchmark::RegisterBenchmark((prefix + "boost_dijkstra").c_str(), boost), ctx->opt.reps)
        ->MinTime(ctx->opt.min_rep_time)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    static Context context;
    ctx = &context;
    Options& opt = context.opt;
    for (int i = 1; i < argc; ++i) {
        if (take_run_option(argc, argv, i, opt)) continue;
        if (std::string v; take(argc, argv, i, "--table", &v)) opt.table = std::strtoul(v.c_str(), nullptr, 10);
    }
    if (opt.net.empty()) {
        std::fprintf(stderr, "usage: astrada_bench_shared --net NET.vd --name LABEL [options] [benchmark flags]\n");
        return 2;
    }
    if (opt.name.empty()) opt.name = opt.net;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    std::string error;
    if (!load(context.route, opt.net, &error)) {
        std::fprintf(stderr, "cannot load %s: %s\n", opt.net.c_str(), error.c_str());
        return 1;
    }
    astrada::Status status;
    const auto t0 = Clock::now();
    context.net = astrada::Network::open(opt.net, &status, &error);
    if (!context.net) {
        std::fprintf(stderr, "cannot open %s: %s\n", opt.net.c_str(), error.c_str());
        return 1;
    }
    const double open_seconds = seconds_since(t0);
    const size_t threads = std::max<size_t>(8, std::thread::hardware_concurrency());
    for (size_t i = 0; i < threads; ++i) context.queries.push_back(astrada::Query::create(*context.net, &status));
    context.peer = std::make_unique<Peer>(context.route);
    const uint64_t edges = edge_count(context.route);
    std::fprintf(stderr, "%s: %u vertices, %llu edges; shared network opened in %.2f s\n", opt.name.c_str(),
                 context.route.vertexCount, static_cast<unsigned long long>(edges), open_seconds);

    static std::map<std::string, std::vector<Query>> sets;
    sets["short"] = choose_queries(context.route, Reach::Short, opt.seed, opt.queries);
    sets["medium"] = choose_queries(context.route, Reach::Medium, opt.seed, opt.queries);
    sets["long"] = choose_queries(context.route, Reach::Long, opt.seed, opt.long_queries);
    sets["local"] = choose_queries_in_band(context.route, 200, 900, opt.seed * 1000003u + 17, opt.queries);

    for (int mode : opt.modes) {
        for (const char* cls : {"local", "short", "medium", "long"}) {
            const std::vector<Query>& set = sets[cls];
            const std::string prefix = opt.name + "/" + mode_name(mode) + "/" + cls + "/";
            const std::string failed = set.empty() ? "no queries with a route" : check(set, mode);
            if (!failed.empty()) std::fprintf(stderr, "%s: %s\n", prefix.c_str(), failed.c_str());
            register_op(prefix + "route", time_route, &set, mode, failed);
            register_op(prefix + "getroute", time_getroute, &set, mode, failed);
            register_op(prefix + "boost_query", time_boost_query, &set, mode, failed);
            if (std::strcmp(cls, "short") == 0 || std::strcmp(cls, "long") == 0)
                register_threads(prefix, &set, mode, failed);
        }
        if (opt.table > 0) register_table(mode);
    }

    // Memory: the network records CRoute holds (the snapping grid, which
    // both forms have, counted with the shared form only) and the shared
    // network's arrays; a query's workspace at its largest so far.
    const double n = context.route.vertexCount;
    const double croute_bytes = n * sizeof(vertex) + static_cast<double>(edges) * sizeof(edge);
    benchmark::AddCustomContext("croute_network_bytes", std::to_string(static_cast<uint64_t>(croute_bytes)));
    benchmark::AddCustomContext("shared_network_bytes", std::to_string(context.net->memory_bytes()));
    benchmark::AddCustomContext("query_bytes_per_vertex",
                                std::to_string(static_cast<double>(context.peak_query_bytes) / n));
    std::fprintf(stderr, "%s: CRoute's records %.1f MB, shared network %.1f MB (%.2fx), query %.1f bytes a vertex\n",
                 opt.name.c_str(), croute_bytes / 1e6, context.net->memory_bytes() / 1e6,
                 context.net->memory_bytes() / croute_bytes, static_cast<double>(context.peak_query_bytes) / n);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    context.peer.reset();
    context.queries.clear();
    context.route.UnLoad();
    return 0;
}
