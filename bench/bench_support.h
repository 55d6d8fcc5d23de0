// What the benchmark programs share: loading a network into an engine, the
// seeded query sets, the request settings, and the peer (Boost.Graph's A*
// on a compressed sparse row graph built once from the loaded network).
#ifndef ASTRADA_BENCH_SUPPORT_H
#define ASTRADA_BENCH_SUPPORT_H

#include <astrada/route.h>
#include <astrada/astrada.hpp>

#include <boost/graph/astar_search.hpp>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <boost/graph/properties.hpp>
#include <boost/property_map/property_map.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "access.h"
#include "random.h"

namespace astrada::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using Random = astrada::tools::Random;

// Speeds per factor index for ModeTime; factor 0 is the fastest, so the
// engine's estimate (distance at speed[0]) never exceeds the remaining time
// and both searches find least-cost routes.
constexpr uint16_t kSpeeds[4] = {130, 90, 70, 50};

inline const char* mode_name(int mode) {
    return mode == ModeTime ? "time" : mode == ModeDistance ? "distance" : "cost";
}

// The request members of one benchmark request.
inline void set_request(CRoute& r, int mode, tagPOINT start, tagPOINT end) {
    r.startPoint = start;
    r.endPoint = end;
    r.routeMode = mode;
    for (int k = 0; k < 4; ++k) r.speed[k] = kSpeeds[k];
    r.costRate[0] = 100;
    r.costRate[1] = 200;
    r.costRate[2] = 300;
    r.useDisabledEdges = 0;
}

// The same request settings for the shared network's queries.
inline astrada::Profile shared_profile(int mode) {
    astrada::Profile p;
    p.mode = mode == ModeTime ? astrada::Mode::Time : astrada::Mode::Distance;
    for (int k = 0; k < 4; ++k) p.speed[k] = kSpeeds[k];
    return p;
}
inline astrada::Point shared_point(tagPOINT p) { return astrada::Point{p.x, p.y}; }

// The weight factors as CreateWieghtConstants makes them for ModeTime.
inline double time_factor(int k) { return kSpeeds[k] * 0.2777777777777778; }
inline int factor_index(uint8_t road_class) { return road_class < 3 ? road_class : 3; }

// An edge's weight, computed as the engine's preparation computes it.
inline double edge_weight(int mode, const edge& e) {
    if (mode == ModeTime)
        return static_cast<double>(static_cast<uint32_t>(e.length) * 100u) / time_factor(factor_index(e.roadClass));
    return static_cast<double>(e.length);
}

// Loads a network; false with the engine's message.
inline bool load(CRoute& r, const std::string& path, std::string* error) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    if (r.Init(name.data())) return true;
    *error = r.errorText;
    return false;
}

inline uint64_t edge_count(const CRoute& r) {
    uint64_t n = 0;
    for (uint32_t i = 0; i < r.vertexCount; ++i)
        for (const edge* e = r.vertices[i].edges; e; e = e->next) ++n;
    return n;
}

struct Query {
    tagPOINT start, end;      // request points: the coordinates of two vertices
    uint32_t startId, endId;  // what the engine snaps them to
};

// Query classes by the straight-line distance between the two ends, as a
// share of the diagonal of the network's extent: short and medium within a
// band, long between two uniformly random vertices (mostly across much of
// the network).
enum class Reach { Short, Medium, Long };
inline const char* reach_name(Reach r) { return r == Reach::Short ? "short" : r == Reach::Medium ? "medium" : "long"; }

struct Extent {
    int32_t minX, minY, maxX, maxY;
    double diagonal() const { return std::hypot(double(maxX) - minX, double(maxY) - minY); }
};

inline Extent extent_of(const CRoute& r) {
    Extent e{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (uint32_t i = 0; i + 1 < r.vertexCount; ++i) {  // the last vertex is never snapped to
        const vertex& v = r.vertices[i];
        if (v.x < e.minX) e.minX = v.x;
        if (v.y < e.minY) e.minY = v.y;
        if (v.x > e.maxX) e.maxX = v.x;
        if (v.y > e.maxY) e.maxY = v.y;
    }
    return e;
}

// Picks `count` queries of one class whose ends snap to distinct vertices
// joined by a route (tried with a ModeDistance request). Deterministic for a
// seed and a network; the engine is left reset. Fewer than count when the
// network gives no more after many tries.
// Between two uniformly random vertices when lo_m is negative, else with
// ends lo_m to hi_m metres apart in a straight line.
inline std::vector<Query> choose_queries_in_band(CRoute& r, double lo_m, double hi_m, uint64_t salt, size_t count) {
    std::vector<Query> out;
    if (r.vertexCount < 3) return out;
    Random rng(salt);
    const Extent ext = extent_of(r);
    const Reach reach = lo_m < 0 ? Reach::Long : Reach::Short;
    const double lo = lo_m, hi = hi_m;
    const uint32_t candidates = r.vertexCount - 1;
    for (size_t tries = 0; out.size() < count && tries < 200 * count; ++tries) {
        const vertex& a = r.vertices[rng.below(candidates)];
        tagPOINT start{a.x, a.y}, end;
        if (reach == Reach::Long) {
            const vertex& b = r.vertices[rng.below(candidates)];
            end = {b.x, b.y};
        } else {
            const double d = lo + (hi - lo) * rng.unit(), angle = 2 * M_PI * rng.unit();
            tagPOINT aim{static_cast<int32_t>(a.x + d * std::cos(angle)),
                         static_cast<int32_t>(a.y + d * std::sin(angle))};
            if (aim.x < ext.minX || aim.x > ext.maxX || aim.y < ext.minY || aim.y > ext.maxY) continue;
            AstradaAccess::GetVertexID(r, &aim);  // onto the nearest vertex in the engine's sense
            end = aim;
            const double got = std::hypot(double(end.x) - start.x, double(end.y) - start.y);
            if (got < lo || got > hi) continue;
        }
        Query q{start, end, 0, 0};
        tagPOINT s = start, e = end;
        q.startId = AstradaAccess::GetVertexID(r, &s);
        q.endId = AstradaAccess::GetVertexID(r, &e);
        // Only points that lie on the vertex they snap to: then every
        // implementation, the plain one included, snaps in one pass.
        if (s.x != start.x || s.y != start.y || e.x != end.x || e.y != end.y || q.startId == q.endId) continue;
        set_request(r, ModeDistance, start, end);
        const bool found = r.GetRoute();
        r.Reset();
        if (found) out.push_back(q);
    }
    return out;
}

inline std::vector<Query> choose_queries(CRoute& r, Reach reach, uint64_t seed, size_t count) {
    const double diag = extent_of(r).diagonal();
    const double lo = reach == Reach::Short ? 0.005 : 0.05, hi = reach == Reach::Short ? 0.02 : 0.15;
    const uint64_t salt = seed * 1000003u + static_cast<uint64_t>(reach);
    if (reach == Reach::Long) return choose_queries_in_band(r, -1, -1, salt, count);
    return choose_queries_in_band(r, lo * diag, hi * diag, salt, count);
}

// The end vertex's cost recomputed as the sum of the weights of the route's
// edges, from the start forward, following the predecessor chain that the
// engine's search left.
inline double route_weight_sum(const CRoute& r, uint32_t endId) {
    std::vector<std::pair<uint32_t, int32_t>> steps;  // (vertex slot reached, segment)
    for (uint32_t at = endId - 1; r.vertices[at].prevSegment != 0;
         at = static_cast<uint32_t>(r.vertices[at].prevVertex) - 1)
        steps.emplace_back(at, r.vertices[at].prevSegment);
    double sum = 0.0;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const vertex& to = r.vertices[it->first];
        const vertex& from = r.vertices[to.prevVertex - 1];
        const edge* e = from.edges;
        while (e && !(e->segment == it->second && static_cast<uint32_t>(e->to) == to.id)) e = e->next;
        if (!e) return std::numeric_limits<double>::quiet_NaN();
        sum = e->weight + sum;
    }
    return sum;
}

inline bool same_cost(double a, double b) {
    if (a == b) return true;
    return std::isfinite(a) && std::isfinite(b) && std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

// ---- The peer --------------------------------------------------------------

// Boost.Graph's A* on the same directed edges that the engine follows
// (enabled edges; the requests leave useDisabledEdges at 0), in the same
// order, with the same weights and the same estimate.
class Peer {
public:
    using Graph = boost::compressed_sparse_row_graph<boost::directedS>;
    using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

    explicit Peer(const CRoute& r) {
        std::vector<std::pair<Vertex, Vertex>> arcs;
        for (uint32_t i = 0; i < r.vertexCount; ++i) {
            x_.push_back(r.vertices[i].x);
            y_.push_back(r.vertices[i].y);
            for (const edge* e = r.vertices[i].edges; e; e = e->next) {
                if (e->enabled == 0) continue;
                arcs.emplace_back(i, static_cast<Vertex>(e->to - 1));
                weight_[0].push_back(edge_weight(ModeTime, *e));
                weight_[1].push_back(edge_weight(ModeDistance, *e));
            }
        }
        // The edges come grouped by source in slot order: CSR keeps their order.
        graph_ = Graph(boost::edges_are_sorted, arcs.begin(), arcs.end(), r.vertexCount);
        const size_t n = r.vertexCount;
        distance_.resize(n);
        rank_.resize(n);
        predecessor_.resize(n);
        color_.resize(n);
    }

    size_t edges() const { return boost::num_edges(graph_); }

    // astar_search's own per-query initialisation, exactly as it does it
    // before it calls astar_search_no_init.
    void initialise(Vertex s, Vertex goal, int mode) {
        const Estimate h = estimate(goal, mode);
        const double inf = std::numeric_limits<double>::max();
        for (Vertex u = 0; u < boost::num_vertices(graph_); ++u) {
            color_[u] = boost::white_color;
            distance_[u] = inf;
            rank_[u] = inf;
            predecessor_[u] = u;
        }
        distance_[s] = 0.0;
        rank_[s] = h(s);
    }

    // The whole query (astar_search: initialisation and search) or the
    // search alone (astar_search_no_init, after initialise). Stops when the
    // goal is examined, by throwing from the visitor, the way Boost
    // documents; the cost of the route, or NaN when there is none.
    double query(Vertex s, Vertex goal, int mode) { return run(s, goal, mode, true); }
    double search(Vertex s, Vertex goal, int mode) { return run(s, goal, mode, false); }

    // Sum of the weights along the route the last query found, from the
    // start forward, the cheapest of parallel edges at each step.
    double route_weight_sum(Vertex s, Vertex goal, int mode) const {
        std::vector<Vertex> path;
        for (Vertex v = goal; v != s; v = predecessor_[v]) {
            if (predecessor_[v] == v) return std::numeric_limits<double>::quiet_NaN();
            path.push_back(v);
        }
        double sum = 0.0;
        Vertex from = s;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            double best = std::numeric_limits<double>::infinity();
            for (auto [e, end] = boost::out_edges(from, graph_); e != end; ++e)
                if (boost::target(*e, graph_) == *it)
                    best = std::min(best, weight_[mode == ModeTime ? 0 : 1][boost::get(boost::edge_index, graph_, *e)]);
            sum = best + sum;
            from = *it;
        }
        return sum;
    }

    // Boost's dijkstra_shortest_paths from s over the whole graph (its own
    // initialisation included); the distance to each of `targets`, NaN where
    // there is none.
    void dijkstra(Vertex s, int mode, const std::vector<Vertex>& targets, double* out) {
        const auto index = boost::get(boost::vertex_index, graph_);
        auto weights = boost::make_iterator_property_map(weight_[mode == ModeTime ? 0 : 1].begin(),
                                                         boost::get(boost::edge_index, graph_));
        boost::dijkstra_shortest_paths(
            graph_, s,
            boost::predecessor_map(boost::make_iterator_property_map(predecessor_.begin(), index))
                .distance_map(boost::make_iterator_property_map(distance_.begin(), index))
                .weight_map(weights));
        const double inf = std::numeric_limits<double>::max();
        for (size_t j = 0; j < targets.size(); ++j) {
            const double d = distance_[targets[j]];
            out[j] = d == inf ? std::numeric_limits<double>::quiet_NaN() : d;
        }
    }

private:
    struct Estimate : boost::astar_heuristic<Graph, double> {
        const int32_t* x;
        const int32_t* y;
        int32_t endX, endY;
        bool time;
        double factor0;
        // As PrepRouteNet computes a vertex's estimate.
        double operator()(Vertex u) const {
            const double dx = static_cast<double>(endX) - static_cast<double>(x[u]);
            const double dy = static_cast<double>(endY) - static_cast<double>(y[u]);
            const double d = std::sqrt(dx * dx + dy * dy);
            return time ? (d * 100.0) / factor0 : d;
        }
    };
    struct FoundGoal {};
    struct StopAtGoal : boost::default_astar_visitor {
        Vertex goal;
        explicit StopAtGoal(Vertex g) : goal(g) {}
        void examine_vertex(Vertex u, const Graph&) const {
            if (u == goal) throw FoundGoal{};
        }
    };

    Estimate estimate(Vertex goal, int mode) const {
        Estimate h;
        h.x = x_.data();
        h.y = y_.data();
        h.endX = x_[goal];
        h.endY = y_[goal];
        h.time = mode == ModeTime;
        h.factor0 = time_factor(0);
        return h;
    }

    double run(Vertex s, Vertex goal, int mode, bool with_init) {
        const auto index = boost::get(boost::vertex_index, graph_);
        auto weights = boost::make_iterator_property_map(weight_[mode == ModeTime ? 0 : 1].begin(),
                                                         boost::get(boost::edge_index, graph_));
        auto dist = boost::make_iterator_property_map(distance_.begin(), index);
        auto rank = boost::make_iterator_property_map(rank_.begin(), index);
        auto pred = boost::make_iterator_property_map(predecessor_.begin(), index);
        auto color = boost::make_iterator_property_map(color_.begin(), index);
        const double inf = std::numeric_limits<double>::max();
        // The defaults of the named-parameter interface: less, closed_plus, max, 0.
        try {
            if (with_init)
                boost::astar_search(graph_, s, estimate(goal, mode), StopAtGoal(goal), pred, rank, dist, weights, index,
                                    color, std::less<double>(), boost::closed_plus<double>(inf), inf, 0.0);
            else
                boost::astar_search_no_init(graph_, s, estimate(goal, mode), StopAtGoal(goal), pred, rank, dist,
                                            weights, color, index, std::less<double>(), boost::closed_plus<double>(inf),
                                            inf, 0.0);
        } catch (const FoundGoal&) {
            return distance_[goal];
        }
        return std::numeric_limits<double>::quiet_NaN();
    }

    Graph graph_;
    std::vector<int32_t> x_, y_;
    std::vector<double> weight_[2];  // [0] ModeTime, [1] ModeDistance, by edge index
    std::vector<double> distance_, rank_;
    std::vector<Vertex> predecessor_;
    std::vector<boost::default_color_type> color_;
};

}  // namespace astrada::bench

#endif
