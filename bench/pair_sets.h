// The pairs of vertices that astrada_bench_pairs and astrada_bench_hierarchy
// time routes and tables on, and the files that keep them, so that every
// engine runs the very same pairs:
//   long   two uniformly random vertices joined by a route;
//   local  a uniformly random vertex and a uniformly random one of those
//          0.5 to 2 % of the network's diagonal away from it, joined by a route;
//   table  N distinct random sources and N distinct random targets.
// Only vertices that have an enabled edge and that a point at their own
// coordinates snaps to (not the last vertex, no other vertex at the same
// place) are drawn, so every engine starts and ends at the same vertices.
//
// A file holds one pair a line, "FROM TO", vertex ids as in the network
// files (1-based); line i of a table's file holds source i and target i.
#ifndef ASTRADA_BENCH_PAIR_SETS_H
#define ASTRADA_BENCH_PAIR_SETS_H

#include <astrada/astrada.h>
#include <astrada/astrada.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_runner.h"
#include "bench_support.h"

namespace astrada::bench {

using Pair = std::pair<uint32_t, uint32_t>;

// The requests of both programs: speeds 130/90/70/50 km/h, disabled edges not followed.
inline astrada_profile profile_of(int mode) {
    astrada_profile p;
    astrada_profile_default(&p);
    p.mode = mode;
    for (int k = 0; k < 4; ++k) p.speed[k] = kSpeeds[k];
    return p;
}

inline astrada::Profile cxx_profile(int mode) {
    return shared_profile(mode == ASTRADA_MODE_TIME ? ModeTime : ModeDistance);
}

inline const char* c_mode_name(int mode) { return mode == ASTRADA_MODE_TIME ? "time" : "distance"; }

// An edge's weight as the engine's cost model computes it.
inline double weight(int mode, const astrada::Edge& e) {
    if (mode == ASTRADA_MODE_TIME)
        return static_cast<double>(static_cast<uint32_t>(e.length) * 100u) / time_factor(factor_index(e.road_class));
    return static_cast<double>(e.length);
}

inline astrada_point point_of(const astrada::Network& net, uint32_t id) {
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

inline bool write_pairs(const std::string& path, const std::vector<Pair>& pairs) {
    std::ofstream out(path);
    for (const Pair& p : pairs) out << p.first << ' ' << p.second << '\n';
    return static_cast<bool>(out.flush());
}

inline bool read_pairs(const std::string& path, const Pairs& check, std::vector<Pair>* pairs, std::string* error) {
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

// Empty when the route from p.first to p.second is right: its ends, its
// edges joined end to end, the sum of their weights in path order equal to
// its cost (to the bit when `exact`, else within 1e-9 relative, as a search
// that adds them in another order may round); *cost is the route's cost.
inline std::string check_path(const astrada::Network& net, int mode, Pair p, const astrada::Route& r, bool exact,
                              double* cost) {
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
    if (exact ? sum != r.cost : !same_cost(sum, r.cost)) return "its weights do not add up to its cost";
    *cost = r.cost;
    return "";
}

// The same for the exact search's route between the pair; "no route" when it has none.
inline std::string check_route(const astrada::Network& net, astrada::Query& query, int mode, Pair p, double* cost) {
    astrada::Route r;
    const astrada::Status s = query.route(cxx_profile(mode), net.point(p.first), net.point(p.second), &r);
    if (s != astrada::Status::Ok) return "no route";
    return check_path(net, mode, p, r, false, cost);
}

struct Summary {
    double median = 0, p10 = 0, p90 = 0, mean = 0;
};
inline Summary summarize(const std::vector<double>& v) {
    Summary s;
    if (v.empty()) return s;
    s.median = percentile(v, 0.5);
    s.p10 = percentile(v, 0.1);
    s.p90 = percentile(v, 0.9);
    for (double x : v) s.mean += x / static_cast<double>(v.size());
    return s;
}

inline std::string json_list(const std::vector<double>& v) {
    std::string out = "[";
    char number[32];
    for (size_t i = 0; i < v.size(); ++i) {
        std::snprintf(number, sizeof number, "%s%.17g", i ? ", " : "", v[i]);
        out += std::isinf(v[i]) ? std::string(i ? ", " : "") + "null" : number;
    }
    return out + "]";
}

inline std::string json_summary(const Summary& s) {
    char text[160];
    std::snprintf(text, sizeof text, "{\"median\": %.6g, \"p10\": %.6g, \"p90\": %.6g, \"mean\": %.6g}", s.median,
                  s.p10, s.p90, s.mean);
    return text;
}

inline std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
    return out;
}

}  // namespace astrada::bench

#endif
