// Route request benchmarks on one network, in one run:
//   load       Init, against reading both files with one fread each, both
//              into fresh pages and into pages already touched;
//   bound      the memory traffic the whole-network passes cannot avoid: a
//              streaming write of as many bytes as the preparation writes,
//              and a streaming read of the vertex array (one snapping pass);
//   per mode (distance, time) and query class (short, medium, long):
//     snap       both GetVertexID calls of a request;
//     prep       CreateWieghtConstants and PrepRouteNet;
//     setup      GetRoute up to its search (snapping and preparation as
//                GetRoute runs them);
//     search     GetRoute's search loop;
//     extract    GetRoute's extraction (GetRouteBorders);
//                the three split one GetRoute at its seams where the
//                library's calls allow it (see Seams), else they are timed
//                apart and the search is the difference;
//     getroute   the whole GetRoute;
//     plain      the whole request of the literal baseline (tests/support/plain_route.h);
//     boost_search  astar_search_no_init after astar_search's own initialisation;
//     boost_query   astar_search, initialisation included.
// Every query is checked first: the engine and the baseline give the same
// route list, and Boost's route has the same cost as the engine's (summed
// weights along each route). Times are per query, averaged over the class's
// query set; repetitions give the median and percentiles.
//
//   astrada_bench_route --net NET.vd --name LABEL [--seed S] [--queries N]
//       [--long-queries N] [--reps R] [--min-rep-time SEC] [--modes distance,time]
//       [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bench_runner.h"
#include "bench_support.h"
#include "plain_route.h"

using namespace astrada::bench;

namespace {

using Options = RunOptions;

struct Context {
    Options opt;
    CRoute route;
    astrada::test::Plain plain;
    std::unique_ptr<Peer> peer;
    uint64_t edges = 0;
    double load_seconds = 0;
};
Context* ctx = nullptr;

}  // namespace

// ---- The request split at its seams -------------------------------------
//
// The library calls PrepRouteNet and GetRouteBorders through its procedure
// linkage table, so definitions here take their place for every caller (the
// benchmarks' own calls included) and forward to the library's. They stamp
// the end of the preparation and the start of the extraction, which splits
// one GetRoute exactly into setup (snapping and preparation), search and
// extraction. When a build of the library calls them directly, the stamps
// stay unset and the split falls back to subtraction (see time_search).

struct Seams {
    Clock::time_point prepared, extracting;
    bool fired = false;
};
Seams seams;

void CRoute::PrepRouteNet(uint32_t startId, uint32_t endId) {
    using Real = void (*)(CRoute*, uint32_t, uint32_t);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_ZN6CRoute12PrepRouteNetEjj"));
    real(this, startId, endId);
    seams.prepared = Clock::now();
}

bool CRoute::GetRouteBorders(vertex* end) {
    using Real = bool (*)(CRoute*, vertex*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_ZN6CRoute15GetRouteBordersEP6vertex"));
    seams.extracting = Clock::now();
    seams.fired = true;
    return real(this, end);
}

namespace {

// ---- Per-query operations: each times its own part and returns seconds ----

using Op = std::function<double(const Query&, int mode)>;

double time_snap(const Query& q, int mode) {
    CRoute& r = ctx->route;
    set_request(r, mode, q.start, q.end);
    tagPOINT s = q.start, e = q.end;
    const auto t0 = Clock::now();
    const uint32_t a = AstradaAccess::GetVertexID(r, &s);
    const uint32_t b = AstradaAccess::GetVertexID(r, &e);
    const double t = seconds_since(t0);
    benchmark::DoNotOptimize(a + b);
    return t;
}

double time_prep(const Query& q, int mode) {
    CRoute& r = ctx->route;
    set_request(r, mode, q.start, q.end);
    const auto t0 = Clock::now();
    AstradaAccess::CreateWieghtConstants(r);
    AstradaAccess::PrepRouteNet(r, q.startId, q.endId);
    return seconds_since(t0);
}

double time_getroute(const Query& q, int mode) { return timed_getroute(ctx->route, q, mode); }

double time_extract_apart(const Query& q, int mode) {
    CRoute& r = ctx->route;
    set_request(r, mode, q.start, q.end);
    r.GetRoute();
    r.Reset();  // releases the route list; the predecessor chain stays in the records
    const auto t0 = Clock::now();
    const bool ok = AstradaAccess::GetRouteBorders(r, &r.vertices[q.endId - 1]);
    const double t = seconds_since(t0);
    benchmark::DoNotOptimize(ok);
    r.Reset();
    return t;
}

// One GetRoute split at its seams; false when the library's calls did not
// pass through the definitions above.
struct Split {
    double setup, search, extract, whole;
};
bool split_getroute(const Query& q, int mode, Split* out) {
    CRoute& r = ctx->route;
    set_request(r, mode, q.start, q.end);
    seams.fired = false;
    const auto t0 = Clock::now();
    const bool ok = r.GetRoute();
    const auto t1 = Clock::now();
    r.Reset();
    if (!ok || !seams.fired || seams.prepared < t0 || seams.extracting < seams.prepared) return false;
    using D = std::chrono::duration<double>;
    out->setup = D(seams.prepared - t0).count();
    out->search = D(seams.extracting - seams.prepared).count();
    out->extract = D(t1 - seams.extracting).count();
    out->whole = D(t1 - t0).count();
    return true;
}

// GetRoute up to its search without the seams: the same request with the
// start vertex's admitted edges switched off for the call, so that the
// search stops at the first expansion ("Trasa nenalezena"). Snapping and
// preparation run as GetRoute itself runs them; the flags are restored.
double time_blocked(const Query& q, int mode) {
    CRoute& r = ctx->route;
    std::vector<uint8_t> saved;
    for (edge* e = r.vertices[q.startId - 1].edges; e; e = e->next) {
        saved.push_back(e->enabled);
        e->enabled = 0;
    }
    const double t = time_getroute(q, mode);
    size_t i = 0;
    for (edge* e = r.vertices[q.startId - 1].edges; e; e = e->next) e->enabled = saved[i++];
    return t;
}

bool split_by_seams = false;  // decided once, on the first query

double time_setup(const Query& q, int mode) {
    Split s;
    if (split_by_seams && split_getroute(q, mode, &s)) return s.setup;
    return time_blocked(q, mode);
}

double time_extract(const Query& q, int mode) {
    Split s;
    if (split_by_seams && split_getroute(q, mode, &s)) return s.extract;
    return time_extract_apart(q, mode);
}

// The search loop is inside GetRoute. Split at the seams when they can be
// had; otherwise the whole request's time less the setup (as above) and the
// extraction, both timed on the same query right after it.
double time_search(const Query& q, int mode) {
    Split s;
    if (split_by_seams && split_getroute(q, mode, &s)) return s.search;
    const double whole = time_getroute(q, mode);
    const double setup = time_blocked(q, mode);
    const double extract = time_extract_apart(q, mode);
    return whole - setup - extract;
}

double time_plain(const Query& q, int mode) {
    astrada::test::Request req{};
    req.start = q.start;
    req.end = q.end;
    req.mode = mode;
    req.use_disabled = 0;
    for (int k = 0; k < 4; ++k) req.speed[k] = kSpeeds[k];
    const auto t0 = Clock::now();
    const bool ok = ctx->plain.get_route(req);
    const double t = seconds_since(t0);
    benchmark::DoNotOptimize(ok);
    return t;
}

double time_boost_query(const Query& q, int mode) { return timed_boost_query(*ctx->peer, q, mode); }

double time_boost_search(const Query& q, int mode) {
    ctx->peer->initialise(q.startId - 1, q.endId - 1, mode);
    const auto t0 = Clock::now();
    const double cost = ctx->peer->search(q.startId - 1, q.endId - 1, mode);
    const double t = seconds_since(t0);
    benchmark::DoNotOptimize(cost);
    return t;
}

// ---- Checks before timing ---------------------------------------------------

// Empty when every query of the set agrees across the three implementations.
std::string check(const std::vector<Query>& set, int mode) {
    CRoute& r = ctx->route;
    char why[512];
    for (const Query& q : set) {
        set_request(r, mode, q.start, q.end);
        const bool ok = r.GetRoute();
        std::vector<int32_t> route;
        double cost = 0, summed = 0;
        if (ok) {
            route.assign(r.routeSegments, r.routeSegments + r.routeCount);
            cost = r.vertices[q.endId - 1].cost;
            summed = route_weight_sum(r, q.endId);
        }
        const std::string error = ok ? "" : r.errorText;
        r.Reset();

        astrada::test::Request req{};
        req.start = q.start;
        req.end = q.end;
        req.mode = mode;
        for (int k = 0; k < 4; ++k) req.speed[k] = kSpeeds[k];
        const bool plain_ok = ctx->plain.get_route(req);

        const double peer_cost = ctx->peer->query(q.startId - 1, q.endId - 1, mode);
        const double peer_summed = ctx->peer->route_weight_sum(q.startId - 1, q.endId - 1, mode);

        std::snprintf(why, sizeof why, "query %u -> %u: ", q.startId, q.endId);
        if (!ok) return why + ("engine found no route: " + error);
        if (plain_ok != ok || ctx->plain.route != route) return why + std::string("engine and plain baseline differ");
        if (!same_cost(cost, summed)) return why + std::string("engine cost is not its route's summed weights");
        if (!same_cost(peer_cost, peer_summed))
            return why + std::string("Boost cost is not its route's summed weights");
        if (!same_cost(cost, peer_cost)) {
            std::snprintf(why + std::strlen(why), sizeof why - std::strlen(why), "cost %.17g (engine) vs %.17g (Boost)",
                          cost, peer_cost);
            return why;
        }
    }
    return "";
}

// ---- Registration -----------------------------------------------------------

bool selected(const std::string& name) {
    std::string filter = benchmark::GetBenchmarkFilter();
    if (filter.empty() || filter == "." || filter == "all") return true;
    const bool negated = filter[0] == '-';
    if (negated) filter.erase(0, 1);
    return std::regex_search(name, std::regex(filter, std::regex::extended)) != negated;
}

// Enough iterations of the whole set that one repetition lasts about
// min_rep_time of wall time: extraction and the search carry untimed work
// (a whole request) in every iteration, so manual time cannot decide it.

// One iteration runs the whole query set; the time reported is per query.
void register_op(const std::string& name, const Op& op, const std::vector<Query>* set, int mode,
                 const std::string& failed) {
    const int64_t iterations =
        failed.empty() && selected(name) ? iterations_for(op, *set, mode, ctx->opt.min_rep_time) : 1;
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

std::string edge_file_of(const std::string& vertex_file) {
    std::string e = vertex_file;
    if (e.size() >= 2) e[e.size() - 2] = 'b';
    return e;
}

long file_size(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

void register_load() {
    const std::string name = ctx->opt.name;
    const std::string path = ctx->opt.net;
    // Init into fresh pages (the heap given back to the system after each
    // UnLoad, as in a host's first load) and into the pages the previous
    // load left to the heap (a host that loads again).
    const int64_t loads =
        std::clamp<int64_t>(static_cast<int64_t>(ctx->opt.min_rep_time / std::max(ctx->load_seconds, 1e-6)), 1, 200);
    for (bool warm : {false, true}) {
        auto* init = benchmark::RegisterBenchmark((name + (warm ? "/load/init_warm" : "/load/init")).c_str(),
                                                  [path, warm](benchmark::State& state) {
                                                      for (auto _ : state) {
                                                          CRoute r;
                                                          std::string error;
                                                          const auto t0 = Clock::now();
                                                          const bool ok = load(r, path, &error);
                                                          state.SetIterationTime(seconds_since(t0));
                                                          if (!ok) state.SkipWithError(error.c_str());
                                                          r.UnLoad();
                                                          if (!warm) malloc_trim(0);
                                                      }
                                                  });
        with_statistics(init, ctx->opt.reps)->UseManualTime()->Iterations(loads)->Unit(benchmark::kMillisecond);
    }

    // One fread per file into fresh pages (as loading must obtain fresh
    // memory), and into pages already touched (the copy from the page cache
    // alone).
    const std::string files[2] = {path, edge_file_of(path)};
    const long sizes[2] = {file_size(files[0]), file_size(files[1])};
    for (bool warm : {false, true}) {
        auto* b = benchmark::RegisterBenchmark((name + (warm ? "/load/fread_warm" : "/load/fread")).c_str(),
                                               [files, sizes, warm](benchmark::State& state) {  // NOLINT
                                                   if (sizes[0] < 0 || sizes[1] < 0) {
                                                       state.SkipWithError("cannot find the network files");
                                                       for (auto _ : state) {}
                                                       return;
                                                   }
                                                   std::vector<char> kept[2];
                                                   if (warm)
                                                       for (int i = 0; i < 2; ++i)
                                                           kept[i].assign(static_cast<size_t>(sizes[i]) + 1, 1);
                                                   for (auto _ : state) {
                                                       void* fresh[2] = {nullptr, nullptr};
                                                       size_t total = 0;
                                                       const auto t0 = Clock::now();
                                                       for (int i = 0; i < 2; ++i) {
                                                           const size_t size = static_cast<size_t>(sizes[i]);
                                                           FILE* f = std::fopen(files[i].c_str(), "rb");
                                                           if (!f) break;
                                                           void* into = kept[i].data();
                                                           if (!warm) {
                                                               fresh[i] =
                                                                   mmap(nullptr, size + 1, PROT_READ | PROT_WRITE,
                                                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                                                               into = fresh[i] == MAP_FAILED ? nullptr : fresh[i];
                                                           }
                                                           if (into) total += std::fread(into, 1, size, f);
                                                           std::fclose(f);
                                                       }
                                                       state.SetIterationTime(seconds_since(t0));
                                                       if (total != static_cast<size_t>(sizes[0] + sizes[1]))
                                                           state.SkipWithError("cannot read the network files");
                                                       for (int i = 0; i < 2; ++i)
                                                           if (fresh[i] && fresh[i] != MAP_FAILED)
                                                               munmap(fresh[i], static_cast<size_t>(sizes[i]) + 1);
                                                   }
                                               });
        with_statistics(b, ctx->opt.reps)->UseManualTime()->Iterations(loads)->Unit(benchmark::kMillisecond);
    }
}

// The traffic of the mandated passes as plain streaming passes over the same
// number of bytes.
void register_bounds() {
    const size_t vertex_bytes = static_cast<size_t>(ctx->route.vertexCount) * sizeof(vertex);
    const size_t prep_bytes = vertex_bytes + static_cast<size_t>(ctx->edges) * sizeof(edge);
    auto* write = benchmark::RegisterBenchmark(
        (ctx->opt.name + "/bound/write_prep_bytes").c_str(), [prep_bytes](benchmark::State& state) {
            std::vector<unsigned char> buffer(prep_bytes, 1);
            int fill = 0;
            for (auto _ : state) {
                std::memset(buffer.data(), ++fill & 0xFF, buffer.size());
                benchmark::ClobberMemory();
            }
            state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(prep_bytes));
        });
    with_statistics(write, ctx->opt.reps)->MinTime(ctx->opt.min_rep_time)->Unit(benchmark::kMicrosecond);

    auto* read = benchmark::RegisterBenchmark(
        (ctx->opt.name + "/bound/read_vertices").c_str(), [vertex_bytes](benchmark::State& state) {
            const auto* words = reinterpret_cast<const uint64_t*>(ctx->route.vertices);
            const size_t n = vertex_bytes / sizeof(uint64_t);
            for (auto _ : state) {
                uint64_t sum = 0;
                for (size_t i = 0; i < n; ++i) sum += words[i];
                benchmark::DoNotOptimize(sum);
            }
            state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(vertex_bytes));
        });
    with_statistics(read, ctx->opt.reps)->MinTime(ctx->opt.min_rep_time)->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    static Context context;
    ctx = &context;
    Options& opt = context.opt;
    for (int i = 1; i < argc; ++i) take_run_option(argc, argv, i, opt);
    if (opt.net.empty()) {
        std::fprintf(stderr, "usage: astrada_bench_route --net NET.vd --name LABEL [options] [benchmark flags]\n");
        return 2;
    }
    if (opt.name.empty()) opt.name = opt.net;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    std::string error;
    const auto t0 = Clock::now();
    if (!load(context.route, opt.net, &error)) {
        std::fprintf(stderr, "cannot load %s: %s\n", opt.net.c_str(), error.c_str());
        return 1;
    }
    context.load_seconds = seconds_since(t0);
    context.edges = edge_count(context.route);
    std::fprintf(stderr, "%s: %u vertices, %llu edges, loaded in %.2f s\n", opt.name.c_str(), context.route.vertexCount,
                 static_cast<unsigned long long>(context.edges), context.load_seconds);
    context.plain = astrada::test::Plain::from(context.route);
    context.peer = std::make_unique<Peer>(context.route);

    static std::map<Reach, std::vector<Query>> sets;
    for (Reach reach : {Reach::Short, Reach::Medium, Reach::Long}) {
        const auto t1 = Clock::now();
        sets[reach] =
            choose_queries(context.route, reach, opt.seed, reach == Reach::Long ? opt.long_queries : opt.queries);
        std::fprintf(stderr, "%s: %zu %s queries chosen in %.2f s\n", opt.name.c_str(), sets[reach].size(),
                     reach_name(reach), seconds_since(t1));
    }

    for (auto& [reach, set] : sets) {
        Split probe;
        if (!set.empty()) {
            split_by_seams = split_getroute(set[0], ModeDistance, &probe);
            break;
        }
    }
    benchmark::AddCustomContext("search_timing", split_by_seams ? "seams" : "subtraction");
    std::fprintf(stderr, "%s: the search is timed %s\n", opt.name.c_str(),
                 split_by_seams ? "between the end of PrepRouteNet and the start of GetRouteBorders"
                                : "as GetRoute less its setup and its extraction");

    register_load();
    register_bounds();
    const std::pair<const char*, Op> ops[] = {
        {"snap", time_snap},
        {"prep", time_prep},
        {"setup", time_setup},
        {"search", time_search},
        {"extract", time_extract},
        {"getroute", time_getroute},
        {"plain", time_plain},
        {"boost_search", time_boost_search},
        {"boost_query", time_boost_query},
    };
    for (int mode : opt.modes) {
        for (auto& [reach, set] : sets) {
            const std::string prefix = opt.name + "/" + mode_name(mode) + "/" + reach_name(reach) + "/";
            std::string failed = set.empty() ? "no queries with a route" : check(set, mode);
            if (!failed.empty()) std::fprintf(stderr, "%s: %s\n", prefix.c_str(), failed.c_str());
            for (const auto& [op_name, op] : ops) register_op(prefix + op_name, op, &set, mode, failed);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    context.peer.reset();
    context.route.UnLoad();
    return 0;
}
