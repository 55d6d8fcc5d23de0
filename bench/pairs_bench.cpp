// Routes and a table on pairs of vertices kept in files, so that another
// engine can be timed on the very same pairs beside ours. The pairs are
// drawn by seed, or read from files written by an earlier run:
//   long   two uniformly random vertices joined by a route;
//   local  a uniformly random vertex and a uniformly random one of those
//          0.5 to 2 % of the network's diagonal away from it, joined by a route;
//   table  N distinct random sources and N distinct random targets.
// Only vertices that have an enabled edge and that a point at their own
// coordinates snaps to (not the last vertex, no other vertex at the same
// place) are drawn, so every engine starts and ends at the same vertices.
// On one thread: astrada_route_find on every pair, each timed `reps` times
// (the pair's median counts), and one N x N astrada_table; every answer is
// checked first (the route's ends, its edges joined end to end with
// weights summing to its cost, each diagonal table cell equal to the route's
// cost).
//
//   astrada_bench_pairs --net NET.vd [--name LABEL] [--seed S] [--long N]
//       [--local N] [--table N] [--reps R] [--table-reps R] [--modes time,distance]
//       [--pairs PREFIX | --write-pairs PREFIX] [--json FILE]
//
// The files: PREFIX.long.pairs, PREFIX.local.pairs and PREFIX.table.pairs,
// one pair a line, "FROM TO", vertex ids as in the network files (1-based);
// line i of the table's file holds source i and target i.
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

using namespace astrada::bench;

namespace {

using Pair = std::pair<uint32_t, uint32_t>;

struct Options {
    std::string net, name, pairs, write_pairs, json;
    uint64_t seed = 7;
    size_t long_count = 100, local_count = 100, table = 100;
    int reps = 3, table_reps = 3;
    std::vector<int> modes{ASTRADA_MODE_TIME, ASTRADA_MODE_DISTANCE};
};

astrada_profile profile_of(int mode) {
    astrada_profile p;
    astrada_profile_default(&p);
    p.mode = mode;
    for (int k = 0; k < 4; ++k) p.speed[k] = kSpeeds[k];
    return p;
}

astrada::Profile cxx_profile(int mode) { return shared_profile(mode == ASTRADA_MODE_TIME ? ModeTime : ModeDistance); }

// An edge's weight as the engine's cost model computes it.
double weight(int mode, const astrada::Edge& e) {
    if (mode == ASTRADA_MODE_TIME)
        return static_cast<double>(static_cast<uint32_t>(e.length) * 100u) / time_factor(factor_index(e.road_class));
    return static_cast<double>(e.length);
}

astrada_point point_of(const astrada::Network& net, uint32_t id) {
    const astrada::Point p = net.point(id);
    return astrada_point{p.x, p.y};
}

class Pairs {
public:
    explicit Pairs(const astrada::Network& net) : net_(net), query_(astrada::Query::create(net, &status_)) {
        const uint32_t n = net.vertex_count();
        eligible_.assign(n + 1, false);
        Extent ext{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (uint32_t id = 1; id < n; ++id) {
            const astrada::Point p = net.point(id);
            astrada::Point snapped;
            uint32_t vertex = 0;
            bool enabled = false;
            for (uint32_t e = net.first_edge(id); e < net.first_edge(id + 1); ++e) enabled |= net.edge(e).enabled;
            eligible_[id] = enabled && net.nearest(p, &snapped, &vertex) == astrada::Status::Ok && vertex == id;
            ext = {std::min(ext.minX, p.x), std::min(ext.minY, p.y), std::max(ext.maxX, p.x), std::max(ext.maxY, p.y)};
        }
        diagonal_ = ext.diagonal();
    }

    // Fewer than count when the network gives no more after many tries.
    std::vector<Pair> draw_long(uint64_t seed, size_t count) {
        Random rng(seed * 1000003u + 1);
        std::vector<Pair> out;
        for (size_t tries = 0; out.size() < count && tries < 1000 * count + 1000; ++tries) {
            const uint32_t a = any(rng), b = any(rng);
            if (a && b && a != b && joined(a, b)) out.emplace_back(a, b);
        }
        return out;
    }

    std::vector<Pair> draw_local(uint64_t seed, size_t count) {
        Random rng(seed * 1000003u + 2);
        const double lo = 0.005 * diagonal_, hi = 0.02 * diagonal_;
        std::vector<Pair> out;
        for (size_t tries = 0; out.size() < count && tries < 100 * count + 100; ++tries) {
            const uint32_t a = any(rng);
            if (!a) continue;
            const astrada::Point pa = net_.point(a);
            // Uniform among the vertices in the band: uniform candidates, the first in it.
            for (uint32_t k = 0; k < 2000000; ++k) {
                const uint32_t b = any(rng);
                if (!b) continue;
                const astrada::Point pb = net_.point(b);
                const double d = std::hypot(double(pb.x) - pa.x, double(pb.y) - pa.y);
                if (d < lo || d > hi) continue;
                if (joined(a, b)) out.emplace_back(a, b);
                break;
            }
        }
        return out;
    }

    // Pair i is (source i, target i); sources distinct, targets distinct.
    std::vector<Pair> draw_table(uint64_t seed, size_t count) {
        Random rng(seed * 1000003u + 3);
        std::vector<bool> source(eligible_.size()), target(eligible_.size());
        std::vector<uint32_t> s, t;
        for (size_t tries = 0; (s.size() < count || t.size() < count) && tries < 1000 * count; ++tries) {
            const uint32_t v = any(rng);
            if (!v) continue;
            if (s.size() < count) {
                if (!source[v]) source[v] = true, s.push_back(v);
            } else if (!target[v]) {
                target[v] = true, t.push_back(v);
            }
        }
        std::vector<Pair> out;
        for (size_t i = 0; i < s.size() && i < t.size(); ++i) out.emplace_back(s[i], t[i]);
        return out;
    }

    bool eligible(uint32_t id) const { return id < eligible_.size() && eligible_[id]; }

private:
    uint32_t any(Random& rng) {
        const uint32_t id = static_cast<uint32_t>(rng.below(eligible_.size() - 1)) + 1;
        return eligible_[id] ? id : 0;
    }
    bool joined(uint32_t a, uint32_t b) {
        astrada::Route r;
        return query_ &&
               query_->route(cxx_profile(ASTRADA_MODE_TIME), net_.point(a), net_.point(b), &r) == astrada::Status::Ok;
    }

    const astrada::Network& net_;
    astrada::Status status_ = astrada::Status::Ok;
    std::unique_ptr<astrada::Query> query_;
    std::vector<bool> eligible_;
    double diagonal_ = 0;
};

bool write_pairs(const std::string& path, const std::vector<Pair>& pairs) {
    std::ofstream out(path);
    for (const Pair& p : pairs) out << p.first << ' ' << p.second << '\n';
    return static_cast<bool>(out.flush());
}

bool read_pairs(const std::string& path, const Pairs& check, std::vector<Pair>* pairs, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        std::istringstream fields(line);
        uint32_t a = 0, b = 0;
        std::string rest;
        if (!(fields >> a >> b) || (fields >> rest) || !check.eligible(a) || !check.eligible(b)) {
            *error = path + ":" + std::to_string(number) + ": not two vertex ids a point snaps to";
            return false;
        }
        pairs->emplace_back(a, b);
    }
    return true;
}

// Empty when the route from a to b is right: its ends, its edges joined end
// to end, the sum of their weights in path order equal to its cost.
std::string check_route(const astrada::Network& net, astrada::Query& query, int mode, Pair p, double* cost) {
    astrada::Route r;
    const astrada::Status s = query.route(cxx_profile(mode), net.point(p.first), net.point(p.second), &r);
    if (s != astrada::Status::Ok) return "no route";
    if (r.start_vertex != p.first || r.end_vertex != p.second) return "snapped to other vertices";
    uint32_t at = p.first;
    double sum = 0;
    for (size_t i = 0; i < r.segment_count; ++i) {
        const uint32_t e = r.edges[i];
        if (e < net.first_edge(at) || e >= net.first_edge(at + 1)) return "its edges are not joined end to end";
        const astrada::Edge edge = net.edge(e);
        if (edge.segment != r.segments[i]) return "an edge's segment differs from the route's";
        sum = weight(mode, edge) + sum;
        at = edge.to;
    }
    if (at != p.second) return "its edges end elsewhere";
    if (!same_cost(sum, r.cost)) return "its weights do not add up to its cost";
    *cost = r.cost;
    return "";
}

struct Summary {
    double median = 0, p10 = 0, p90 = 0, mean = 0;
};
Summary summarize(const std::vector<double>& v) {
    Summary s;
    if (v.empty()) return s;
    s.median = percentile(v, 0.5);
    s.p10 = percentile(v, 0.1);
    s.p90 = percentile(v, 0.9);
    for (double x : v) s.mean += x / static_cast<double>(v.size());
    return s;
}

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

std::string json_list(const std::vector<double>& v) {
    std::string out = "[";
    char number[32];
    for (size_t i = 0; i < v.size(); ++i) {
        std::snprintf(number, sizeof number, "%s%.17g", i ? ", " : "", v[i]);
        out += std::isinf(v[i]) ? std::string(i ? ", " : "") + "null" : number;
    }
    return out + "]";
}

std::string json_summary(const Summary& s) {
    char text[160];
    std::snprintf(text, sizeof text, "{\"median\": %.6g, \"p10\": %.6g, \"p90\": %.6g, \"mean\": %.6g}", s.median,
                  s.p10, s.p90, s.mean);
    return text;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
    return out;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: astrada_bench_pairs --net NET.vd [--name LABEL] [--seed S] [--long N] [--local N] [--table N]\n"
        "    [--reps R] [--table-reps R] [--modes time,distance] [--pairs PREFIX | --write-pairs PREFIX]"
        " [--json FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; i += 2) {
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
    if (opt.net.empty() || (!opt.pairs.empty() && !opt.write_pairs.empty())) return usage();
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
