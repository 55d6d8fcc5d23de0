// Routes and a table on pairs of vertices kept in files, so that another
// engine can be timed on the very same pairs beside ours. The pairs
// (bench/pair_sets.h) are drawn by seed, or read from files written by an
// earlier run. On one thread: astrada_route_find on every pair, each timed
// `reps` times (the pair's median counts), and one N x N astrada_table;
// every answer is checked first (the route's ends, its edges joined end to
// end with weights summing to its cost, each diagonal table cell equal to
// the route's cost).
//
//   astrada_bench_pairs --net NET.vd [--name LABEL] [--seed S] [--long N]
//       [--local N] [--table N] [--reps R] [--table-reps R] [--modes time,distance]
//       [--pairs PREFIX | --write-pairs PREFIX [--draw-only]] [--json FILE]
//
// --draw-only writes the pairs and times nothing (for astrada_bench_hierarchy). The files: PREFIX.long.pairs,
// PREFIX.local.pairs and PREFIX.table.pairs.
#include <astrada/astrada.h>
#include <sys/resource.h>
#include <astrada/astrada.hpp>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_runner.h"
#include "bench_support.h"
#include "pair_sets.h"

using namespace astrada::bench;

namespace {

struct Options {
    std::string net, name, pairs, write_pairs, json;
    uint64_t seed = 7;
    size_t long_count = 100, local_count = 100, table = 100;
    int reps = 3, table_reps = 3;
    std::vector<int> modes{ASTRADA_MODE_TIME, ASTRADA_MODE_DISTANCE};
    bool draw_only = false;
};

// Each pair timed `reps` times; the pair's median, in microseconds.
std::vector<double> time_routes(astrada_query* query, const astrada::Network& net, int mode,
                                const std::vector<Pair>& pairs, int reps) {
    const astrada_profile profile = profile_of(mode);
    std::vector<double> per_pair;
    std::vector<double> runs(static_cast<size_t>(reps));
    for (const Pair& p : pairs) {
        const astrada_point a = point_of(net, p.first), b = point_of(net, p.second);
        for (double& t : runs) {
            astrada_route route;
            const auto t0 = Clock::now();
            const astrada_status s = astrada_route_find(query, &profile, &a, &b, &route);
            t = seconds_since(t0) * 1e6;
            benchmark::DoNotOptimize(s);
        }
        per_pair.push_back(percentile(runs, 0.5));
    }
    return per_pair;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: astrada_bench_pairs --net NET.vd [--name LABEL] [--seed S] [--long N] [--local N] [--table N]\n"
        "    [--reps R] [--table-reps R] [--modes time,distance]\n"
        "    [--pairs PREFIX | --write-pairs PREFIX [--draw-only]] [--json FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; i += 2) {
        if (std::strcmp(argv[i], "--draw-only") == 0) {
            opt.draw_only = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) return usage();
        const std::string flag = argv[i], v = argv[i + 1];
        if (flag == "--net") opt.net = v;
        else if (flag == "--name") opt.name = v;
        else if (flag == "--pairs") opt.pairs = v;
        else if (flag == "--write-pairs") opt.write_pairs = v;
        else if (flag == "--json") opt.json = v;
        else if (flag == "--seed") opt.seed = std::strtoull(v.c_str(), nullptr, 10);
        else if (flag == "--long") opt.long_count = std::strtoul(v.c_str(), nullptr, 10);
        else if (flag == "--local") opt.local_count = std::strtoul(v.c_str(), nullptr, 10);
        else if (flag == "--table") opt.table = std::strtoul(v.c_str(), nullptr, 10);
        else if (flag == "--reps") opt.reps = std::max(1, std::atoi(v.c_str()));
        else if (flag == "--table-reps") opt.table_reps = std::max(1, std::atoi(v.c_str()));
        else if (flag == "--modes") {
            opt.modes.clear();
            if (v.find("time") != std::string::npos) opt.modes.push_back(ASTRADA_MODE_TIME);
            if (v.find("distance") != std::string::npos) opt.modes.push_back(ASTRADA_MODE_DISTANCE);
        } else return usage();
    }
    if (opt.net.empty() || (!opt.pairs.empty() && !opt.write_pairs.empty()) ||
        (opt.draw_only && opt.write_pairs.empty()))
        return usage();
    if (opt.name.empty()) opt.name = opt.net;

    // The timed calls go through the C interface on a network of its own;
    // the checks and the drawing of pairs use the C++ one.
    char message[512] = "";
    astrada_network* opened = nullptr;
    const auto t0 = Clock::now();
    if (astrada_network_open(opt.net.c_str(), &opened, message, sizeof message) != ASTRADA_OK) {
        std::fprintf(stderr, "astrada_bench_pairs: %s\n", message);
        return 1;
    }
    const double open_s = seconds_since(t0);
    // Declared in this order, the query goes before its network.
    const std::unique_ptr<astrada_network, void (*)(astrada_network*)> c_network(opened, astrada_network_close);
    astrada_query* made = nullptr;
    const astrada_status made_status = astrada_query_new(opened, &made);
    const std::unique_ptr<astrada_query, void (*)(astrada_query*)> c_query_owner(made, astrada_query_free);
    astrada_query* const c_query = made;
    astrada::Status status;
    std::string error;
    const auto net = astrada::Network::open(opt.net, &status, &error);
    if (!net || made_status != ASTRADA_OK) {
        std::fprintf(stderr, "astrada_bench_pairs: %s\n", net ? "no memory for a query" : error.c_str());
        return 1;
    }
    const auto query = astrada::Query::create(*net, &status);
    if (!query) {
        std::fprintf(stderr, "astrada_bench_pairs: no memory for a query\n");
        return 1;
    }

    Pairs pairs(*net);
    std::vector<Pair> sets[3];
    const char* const kSet[] = {"long", "local", "table"};
    if (!opt.pairs.empty()) {
        for (int s = 0; s < 3; ++s)
            if (!read_pairs(opt.pairs + "." + kSet[s] + ".pairs", pairs, &sets[s], &error)) {
                std::fprintf(stderr, "astrada_bench_pairs: %s\n", error.c_str());
                return 1;
            }
    } else {
        sets[0] = pairs.draw_long(opt.seed, opt.long_count);
        sets[1] = pairs.draw_local(opt.seed, opt.local_count);
        sets[2] = pairs.draw_table(opt.seed, opt.table);
        for (int s = 0; s < 3 && !opt.write_pairs.empty(); ++s)
            if (!write_pairs(opt.write_pairs + "." + kSet[s] + ".pairs", sets[s])) {
                std::fprintf(stderr, "astrada_bench_pairs: cannot write %s.%s.pairs\n", opt.write_pairs.c_str(),
                             kSet[s]);
                return 1;
            }
    }
    std::printf("%s: %u vertices, %u edges, opened in %.3f s; %zu long, %zu local pairs, a %zu x %zu table\n",
                opt.name.c_str(), net->vertex_count(), net->edge_count(), open_s, sets[0].size(), sets[1].size(),
                sets[2].size(), sets[2].size());
    if (opt.draw_only) return 0;

    std::vector<std::string> mode_parts;
    int failures = 0;
    for (const int mode : opt.modes) {
        const char* name = mode == ASTRADA_MODE_TIME ? "time" : "distance";
        std::vector<std::string> parts;
        for (int s = 0; s < 2; ++s) {
            std::vector<double> costs;
            std::string failed;
            for (size_t i = 0; i < sets[s].size() && failed.empty(); ++i) {
                double cost = 0;
                failed = check_route(*net, *query, mode, sets[s][i], &cost);
                if (!failed.empty())
                    failed = "pair " + std::to_string(sets[s][i].first) + " " + std::to_string(sets[s][i].second) +
                             ": " + failed;
                costs.push_back(cost);
            }
            if (!failed.empty()) {
                std::fprintf(stderr, "%s/%s/%s: %s\n", opt.name.c_str(), name, kSet[s], failed.c_str());
                ++failures;
                continue;
            }
            const Summary t = summarize(time_routes(c_query, *net, mode, sets[s], opt.reps));
            std::printf("%s/%s/%s: astrada_route_find median %.1f us (p10 %.1f, p90 %.1f, mean %.1f) over %zu pairs\n",
                        opt.name.c_str(), name, kSet[s], t.median, t.p10, t.p90, t.mean, sets[s].size());
            parts.push_back(std::string("\"") + kSet[s] + "\": {\"route_us\": " + json_summary(t) +
                            ", \"costs\": " + json_list(costs) + "}");
        }
        // The table: each diagonal cell against the route between its two points.
        const std::vector<Pair>& t = sets[2];
        const size_t n = t.size();
        std::vector<astrada_point> sources, targets;
        for (const Pair& p : t) {
            sources.push_back(point_of(*net, p.first));
            targets.push_back(point_of(*net, p.second));
        }
        std::vector<double> cells(n * n);
        const astrada_profile profile = profile_of(mode);
        std::string failed;
        if (n == 0 || astrada_table(c_query, &profile, sources.data(), n, targets.data(), n, cells.data(), nullptr,
                                    nullptr) != ASTRADA_OK)
            failed = "no table";
        for (size_t i = 0; i < n && failed.empty(); ++i) {
            double cost = 0;
            const std::string why = check_route(*net, *query, mode, t[i], &cost);
            const double cell = cells[i * n + i];
            if (!why.empty() && why != "no route") failed = "the route of cell " + std::to_string(i) + ": " + why;
            else if (why.empty() ? !same_cost(cost, cell) : !std::isinf(cell))
                failed = "cell " + std::to_string(i) + " differs from the route between its points";
        }
        if (failed.empty()) {
            std::vector<double> runs;
            for (int r = 0; r < opt.table_reps; ++r) {
                const auto t1 = Clock::now();
                benchmark::DoNotOptimize(astrada_table(c_query, &profile, sources.data(), n, targets.data(), n,
                                                       cells.data(), nullptr, nullptr));
                runs.push_back(seconds_since(t1) * 1e3);
            }
            const Summary ts = summarize(runs);
            std::printf("%s/%s/table: astrada_table %zu x %zu median %.1f ms (of %d)\n", opt.name.c_str(), name, n, n,
                        ts.median, opt.table_reps);
            parts.push_back("\"table\": {\"size\": " + std::to_string(n) + ", \"table_ms\": " + json_summary(ts) + "}");
        } else {
            std::fprintf(stderr, "%s/%s/table: %s\n", opt.name.c_str(), name, failed.c_str());
            ++failures;
        }
        mode_parts.push_back(std::string("\"") + name + "\": {" + join(parts) + "}");
    }
    rusage usage_now;
    getrusage(RUSAGE_SELF, &usage_now);
    const std::string json =
        "{\"network\": \"" + opt.name + "\", \"vertices\": " + std::to_string(net->vertex_count()) +
        ", \"edges\": " + std::to_string(net->edge_count()) + ", \"open_s\": " + std::to_string(open_s) +
        ", \"seed\": " + std::to_string(opt.seed) + ", \"reps\": " + std::to_string(opt.reps) + ", \"modes\": {" +
        join(mode_parts) + "}, \"peak_rss_kb\": " + std::to_string(usage_now.ru_maxrss) + "}\n";
    if (!opt.json.empty()) std::ofstream(opt.json) << json;
    return failures ? 1 : 0;
}
