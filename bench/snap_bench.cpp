// Road snapping on a network of real structure: the time of one snap, of
// the first (which indexes the roads' shape pieces) and the index's memory;
// and what road snapping adds to a route against vertex snapping, on the
// hierarchy when the network has one (else by the exact search), for the
// same points. Then the same routes, and a table, under the class profile
// against the road profile: on the hierarchy (each on its own metric) and by
// the exact search (the first --exact-routes pairs, a --cells x --cells table).
//
//   astrada_bench_snap --net NET.vd [--points N] [--routes N] [--exact-routes N] [--cells N]
//       [--seed S] [--reps R]
//
// The points: "near", up to 150 m from a random vertex, as a click on a map
// lands; "anywhere", uniform in the network's box, many far from any road.
// Each figure is the median of R runs over all the points.
#include <astrada/astrada.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Each default stands until parse replaces it. With these values the exact search is timed on 20
// pairs and a 5 x 5 table in the class against road comparison, while the hierarchy runs all 2000
// pairs.
struct Options {
    std::string net;
    size_t points = 200000;
    size_t routes = 2000;
    size_t exact_routes = 20;
    size_t cells = 5;
    uint64_t seed = 7;
    int reps = 5;
};

// Ends the process with code 2. main also calls it for a network that cannot be opened and for a
// first snap that fails, so the code after those checks can rely on success.
[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr,
                 "astrada_bench_snap: %s\nusage: astrada_bench_snap --net NET.vd [--points N] [--routes N] "
                 "[--exact-routes N] [--cells N] [--seed S] [--reps R]\n",
                 why.c_str());
    std::exit(2);
}

// Every option takes a value, so the loop consumes two arguments a turn. The value is checked
// before the name: an unknown option in last place is reported as wanting a value. A repeated
// option keeps its last value.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) usage("'" + a + "' wants a value");
        const std::string v = argv[++i];
        if (a == "--net") o.net = v;
        else if (a == "--points") o.points = std::stoull(v);
        else if (a == "--routes") o.routes = std::stoull(v);
        else if (a == "--exact-routes") o.exact_routes = std::stoull(v);
        else if (a == "--cells") o.cells = std::stoull(v);
        else if (a == "--seed") o.seed = std::stoull(v);
        else if (a == "--reps") o.reps = std::max(1, std::stoi(v));
        else usage("unknown option '" + a + "'");
    }
    // Checked after the loop, so that --net may stand anywhere among the options.
    if (o.net.empty()) usage("--net is required");
    return o;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Calls run exactly reps times and returns the middle time: of 5 runs the third smallest, of 4 the
// upper of the two middle ones, t[2]. reps must be at least 1, which parse ensures by raising
// smaller values. Whatever run adds up outside itself grows over all the runs, so callers either
// reset it at the start of run or divide by reps.
template <class F>
double median_seconds(int reps, F&& run) {
    std::vector<double> t;
    for (int r = 0; r < reps; ++r) {
        const auto start = Clock::now();
        run();
        t.push_back(seconds_since(start));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    astrada::Status status;
    std::string message;
    auto started = Clock::now();
    const auto net = astrada::Network::open(o.net, &status, &message);
    if (!net) usage("cannot open " + o.net + ": " + message);
    const double open_s = seconds_since(started);
    const astrada::MapData* map = net->map_data();
    // The description built for a network with map data is a temporary string; it lives until the
    // printf call ends, so its c_str() is valid there but must not be kept in a variable.
    std::printf("network %s: %u vertices, %u edges, %s, opened in %.2f s\n", o.net.c_str(), net->vertex_count(),
                net->edge_count(),
                map ? (std::to_string(map->road_count()) + " roads with " + std::to_string(map->point_count()) +
                       " shape points (sidecar version " + std::to_string(map->version()) + ")")
                          .c_str()
                    : "no map data: roads drawn straight",
                open_s);

    const astrada::Profile profile;
    // One generator feeds all the random points in program order, so a seed repeats a run only
    // with the same options: another --points shifts the draws and thereby changes the route pairs
    // below.
    std::mt19937_64 rng(o.seed);
    // The box starts inside out, so that the first vertex sets all four bounds. Index 0 is left
    // out here and in near, which both use 1 to vertex_count() - 1.
    int32_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = INT32_MIN, max_y = INT32_MIN;
    for (uint32_t v = 1; v < net->vertex_count(); ++v) {
        const astrada::Point p = net->point(v);
        min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
    }
    // The remainder of 301 is 0 to 300, so each axis moves by -150 to 150 on its own. The points
    // fill a square around the vertex, with corners about 212 units away.
    auto near = [&] {
        const astrada::Point v = net->point(1 + static_cast<uint32_t>(rng() % (net->vertex_count() - 1)));
        return astrada::Point{v.x + static_cast<int32_t>(rng() % 301) - 150,
                              v.y + static_cast<int32_t>(rng() % 301) - 150};
    };
    // The added 1 makes the far edges of the box reachable: for x from 100 to 400 the remainder of
    // 301 gives 0 to 300, hence 100 to 400.
    auto anywhere = [&] {
        return astrada::Point{min_x + static_cast<int32_t>(rng() % (uint64_t(max_x - min_x) + 1)),
                              min_y + static_cast<int32_t>(rng() % (uint64_t(max_y - min_y) + 1))};
    };

    // The first snap indexes the roads.
    const size_t before = net->memory_bytes();
    astrada::RoadPosition at;
    started = Clock::now();
    // This must stay the first snap on the network, and the memory reading must come before it: a
    // snap made earlier would build the index outside both the timing and the size difference.
    if (net->snap(profile, near(), 0, &at) != astrada::Status::Ok) usage("the first snap found no road");
    const double index_s = seconds_since(started);
    const size_t index_bytes = net->memory_bytes() - before;
    // Without map data there are no shape points to count, so the edges serve as the divisor.
    const uint64_t pieces = map ? map->point_count() : net->edge_count();
    std::printf("first snap (indexing the roads): %.3f s; the index: %.1f MB, %.1f bytes a shape point\n", index_s,
                index_bytes / 1e6, static_cast<double>(index_bytes) / static_cast<double>(pieces));

    for (const char* kind : {"near", "anywhere"}) {
        // The points are drawn before the clock starts, so generating them is not part of the
        // time.
        std::vector<astrada::Point> points(o.points);
        for (astrada::Point& p : points) p = kind[0] == 'n' ? near() : anywhere();
        // Runs over all repetitions, hence the division by both reps and the number of points when
        // the mean is printed.
        double sum = 0;
        const double s = median_seconds(o.reps, [&] {
            for (const astrada::Point& p : points) {
                net->snap(profile, p, 0, &at);
                sum += at.distance_m;
            }
        });
        std::printf("snap, %-8s: %7.3f us a point (median of %d runs of %zu points; mean distance %.1f m)\n", kind,
                    s / static_cast<double>(points.size()) * 1e6, o.reps, points.size(),
                    sum / static_cast<double>(o.reps) / static_cast<double>(points.size()));
    }

    // A route from a point to a point, snapped both ways.
    const auto query = astrada::Query::create(*net, &status);
    // Stays null on a network without a hierarchy; the code below tests this pointer to choose
    // between the hierarchy and the exact search.
    std::unique_ptr<astrada::Metric> metric;
    const astrada::RoadProfile road;
    if (net->has_hierarchy()) metric = astrada::Metric::create(*net, profile, &road, 0, &status);
    // The same pairs serve every route comparison below and, through their first k entries, the
    // tables, so the figures differ by the call and not by the points.
    std::vector<std::pair<astrada::Point, astrada::Point>> pairs(o.routes);
    for (auto& p : pairs) p = {near(), near()};
    for (astrada::Snap snap : {astrada::Snap::Vertex, astrada::Snap::Road}) {
        astrada::RouteOptions options;
        options.snap = snap;
        size_t found = 0;
        const double s = median_seconds(o.reps, [&] {
            // Reset in each run, so the printed count is that of one run and not the sum of all.
            found = 0;
            for (const auto& [from, to] : pairs) {
                astrada::Route r;
                const astrada::Status st = metric
                                               ? query->route(*metric, from, to, options, &r, nullptr, nullptr)
                                               : query->route(profile, &road, from, to, options, &r, nullptr, nullptr);
                found += st == astrada::Status::Ok;
            }
        });
        std::printf("route, %s snapping, %s: %8.1f us a route (%zu of %zu found)\n",
                    snap == astrada::Snap::Road ? "road  " : "vertex", metric ? "hierarchy" : "exact search",
                    s / static_cast<double>(pairs.size()) * 1e6, found, pairs.size());
    }

    // Class profile against road profile, request by request.
    std::unique_ptr<astrada::Metric> class_metric;
    // The counterpart of metric, made from the same profile but without the road profile. Both
    // exist or neither is asked for.
    if (metric) class_metric = astrada::Metric::create(*net, profile, 0, &status);
    enum class Call { Plain, Vertex, Road };
    // The exact search is timed on every network, the hierarchy only where there is one.
    for (const bool on_hierarchy : {true, false}) {
        if (on_hierarchy && !metric) continue;
        const size_t count = on_hierarchy ? pairs.size() : std::min(pairs.size(), o.exact_routes);
        for (const Call call : {Call::Plain, Call::Vertex, Call::Road}) {
            // The plain call is the overload without options, which this loop times on a metric
            // only.
            if (call == Call::Plain && !on_hierarchy) continue;
            astrada::RouteOptions options;
            options.snap = call == Call::Road ? astrada::Snap::Road : astrada::Snap::Vertex;
            // Indexed by by_road: 0 holds the class profile, 1 the road profile.
            double us[2];
            size_t edges[2];
            for (const bool by_road : {false, true}) {
                // Only the hierarchy calls dereference m, which is null when there is no
                // hierarchy. The exact search takes r instead, where null selects the class
                // profile.
                const astrada::Metric* m = by_road ? metric.get() : class_metric.get();
                const astrada::RoadProfile* r = by_road ? &road : nullptr;
                const double s = median_seconds(o.reps, [&] {
                    edges[by_road] = 0;
                    for (size_t i = 0; i < count; ++i) {
                        const auto& [from, to] = pairs[i];
                        astrada::Route route;
                        if (!on_hierarchy) query->route(profile, r, from, to, options, &route, nullptr, nullptr);
                        else if (call == Call::Plain) query->route(*m, from, to, &route);
                        else query->route(*m, from, to, options, &route, nullptr, nullptr);
                        edges[by_road] += route.segment_count;
                    }
                });
                us[by_road] = s / static_cast<double>(count) * 1e6;
            }
            // A ratio above 1 means the road profile is slower. The edges a route are a
            // whole-number division: 4190 edges over 20 pairs print as 209.
            std::printf(
                "route, %s, %-16s: class %9.1f us, road %9.1f us (road/class %.2f; %zu pairs, %zu and %zu edges a "
                "route)\n",
                on_hierarchy ? "hierarchy   " : "exact search",
                call == Call::Plain    ? "plain call"
                : call == Call::Vertex ? "vertex snapping"
                                       : "road snapping",
                us[0], us[1], us[1] / us[0], count, edges[0] / count, edges[1] / count);
        }
        // A table between points snapped onto roads, with lengths and durations.
        const size_t k = std::min(o.cells, pairs.size());
        // The first k pairs are split into starts and ends, and every start is combined with every
        // end: k = 5 gives 25 cells, of which only the 5 on the diagonal are pairs timed above.
        std::vector<astrada::Point> sources(k), targets(k);
        for (size_t i = 0; i < k; ++i) sources[i] = pairs[i].first, targets[i] = pairs[i].second;
        std::vector<double> costs(k * k), lengths(k * k), durations(k * k);
        astrada::RouteOptions options;
        double ms[2];
        for (const bool by_road : {false, true}) {
            const astrada::Metric* m = by_road ? metric.get() : class_metric.get();
            const astrada::RoadProfile* r = by_road ? &road : nullptr;
            auto run = [&] {
                if (on_hierarchy) {
                    query->table(*m, sources.data(), k, targets.data(), k, options, costs.data(), lengths.data(),
                                 durations.data());
                } else {
                    query->table(profile, r, sources.data(), k, targets.data(), k, options, costs.data(),
                                 lengths.data(), durations.data());
                }
            };
            run();  // the first table carries the metric's lengths and durations
            // The time is for the whole table in milliseconds, not per cell.
            ms[by_road] = median_seconds(o.reps, run) * 1e3;
        }
        std::printf("table, %s, %zu x %zu, road snapping: class %9.3f ms, road %9.3f ms (road/class %.2f)\n",
                    on_hierarchy ? "hierarchy   " : "exact search", k, k, ms[0], ms[1], ms[1] / ms[0]);
    }
    return 0;
}
