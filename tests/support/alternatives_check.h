// The oracle of alternative routes: each route of an answer checked by its
// own edges against a plain Dijkstra forwards and backwards. Keep it literal:
// never optimise it.
#ifndef ASTRADA_TESTS_ALTERNATIVES_CHECK_H
#define ASTRADA_TESTS_ALTERNATIVES_CHECK_H

#include <gtest/gtest.h>
#include <astrada/astrada.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <set>
#include <utility>
#include <vector>

#include "road_check.h"

namespace astrada::test {

// What a request's answer is checked against: the edges' weights and
// durations (INFINITY where an edge may not be driven), and where the ends
// were snapped (road positions, or vertices when `road` is false).
struct AlternativeRequest {
    const astrada::Network* net;
    const std::vector<PlainRoad>* roads;
    std::function<double(uint32_t)> weight;
    std::function<double(uint32_t)> duration_s;
    bool road;
    astrada::RoadPosition start, end;
};

// Least costs from vertex id `to`'s every vertex id to it, over the edges backwards.
inline std::vector<double> plain_costs_to(const astrada::Network& net, const std::function<double(uint32_t)>& weight,
                                          uint32_t to) {
    const uint32_t n = net.vertex_count();
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> into(n + 1);  // (from id, edge)
    for (uint32_t v = 1; v <= n; ++v) {
        for (uint32_t i = net.first_edge(v); i < net.first_edge(v + 1); ++i) {
            const uint32_t t = net.edge(i).to;
            if (t >= 1 && t <= n) into[t].push_back({v, i});
        }
    }
    std::vector<double> cost(n, INFINITY);
    using Item = std::pair<double, uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    cost[to - 1] = 0;
    open.push({0.0, to});
    while (!open.empty()) {
        const auto [c, v] = open.top();
        open.pop();
        if (c > cost[v - 1]) continue;
        for (const auto& [from, e] : into[v]) {
            const double w = weight(e);
            if (!(w < INFINITY)) continue;
            if (c + w < cost[from - 1]) {
                cost[from - 1] = c + w;
                open.push({cost[from - 1], from});
            }
        }
    }
    return cost;
}

// The share of each of a route's edges that it drives: all of it, but at a
// road end only the part beyond the start or before the end.
inline std::vector<double> driven_shares(const AlternativeRequest& q, const astrada::Route& r) {
    std::vector<double> share(r.segment_count, 1.0);
    if (!q.road || r.segment_count == 0) return share;
    if (r.segment_count == 1) {
        share[0] = std::fabs(q.end.fraction - q.start.fraction);
        return share;
    }
    const PlainRoad* first = road_of(*q.roads, q.start.segment);
    const PlainRoad* last = road_of(*q.roads, q.end.segment);
    share[0] = r.edges[0] == first->forward ? 1 - q.start.fraction : q.start.fraction;
    share[r.segment_count - 1] = r.edges[r.segment_count - 1] == last->forward ? q.end.fraction : 1 - q.end.fraction;
    return share;
}

// A route is its edges joined end to end from the start to the end, each
// one the profile may drive, and its totals are theirs (shares at road ends).
inline void expect_sound(const AlternativeRequest& q, const astrada::Route& r) {
    const astrada::Network& net = *q.net;
    ASSERT_GE(r.segment_count, 1u);
    if (q.road) {
        EXPECT_EQ(r.segments[0], q.start.segment);
        EXPECT_EQ(r.segments[r.segment_count - 1], q.end.segment);
    } else {
        EXPECT_EQ(r.vertices[0], q.start.vertex);
        EXPECT_EQ(r.vertices[r.segment_count], q.end.vertex);
    }
    const std::vector<double> share = driven_shares(q, r);
    double cost = 0, length = 0, duration = 0;
    for (size_t i = 0; i < r.segment_count; ++i) {
        const uint32_t e = r.edges[i];
        ASSERT_GE(e, net.first_edge(r.vertices[i]));
        ASSERT_LT(e, net.first_edge(r.vertices[i] + 1));
        ASSERT_EQ(net.edge(e).to, r.vertices[i + 1]);
        ASSERT_EQ(net.edge(e).segment, r.segments[i]);
        ASSERT_LT(q.weight(e), INFINITY) << "edge " << e << " may not be driven";
        cost += q.weight(e) * share[i];
        length += net.edge(e).length * share[i];
        duration += q.duration_s(e) * share[i];
    }
    EXPECT_NEAR(r.cost, cost, 1e-9 * std::max(cost, 1.0));
    EXPECT_NEAR(r.length_m, length, 1e-9 * std::max(length, 1.0));
    EXPECT_NEAR(r.duration_s, duration, 1e-9 * std::max(duration, 1.0));
}

// The vertices a route passes: all of its vertices, but at a road end not
// the far end of the first or last segment.
inline std::vector<uint32_t> passed(const AlternativeRequest& q, const astrada::Route& r) {
    const size_t from = q.road ? 1 : 0, to = q.road ? r.segment_count - 1 : r.segment_count;
    std::vector<uint32_t> out;
    for (size_t i = from; i <= to && i <= r.segment_count; ++i) out.push_back(r.vertices[i]);
    return out;
}

// The length a route drives on another's edges.
inline double shared_length(const AlternativeRequest& q, const astrada::Route& r, const astrada::Route& other) {
    const std::vector<double> share = driven_shares(q, r), other_share = driven_shares(q, other);
    double shared = 0;
    for (size_t i = 0; i < r.segment_count; ++i) {
        double most = 0;
        for (size_t k = 0; k < other.segment_count; ++k) {
            if (other.edges[k] == r.edges[i]) most = std::max(most, std::min(share[i], other_share[k]));
        }
        shared += q.net->edge(r.edges[i]).length * most;
    }
    return shared;
}

// An alternative is a least-cost path to one of its vertices followed by a
// least-cost path on from it, and around that vertex (a quarter of the best
// cost either way, or to the ends) a least-cost path itself.
inline bool is_locally_optimal_via_path(const AlternativeRequest& q, const astrada::Route& r, double best_cost) {
    const astrada::Network& net = *q.net;
    const std::vector<double> share = driven_shares(q, r);
    std::vector<double> leg(r.segment_count), prefix(r.segment_count + 1, 0.0);
    for (size_t i = 0; i < r.segment_count; ++i) {
        leg[i] = q.weight(r.edges[i]) * share[i];
        prefix[i + 1] = prefix[i] + leg[i];
    }
    const double total = prefix[r.segment_count];
    const double slack = 1e-9 * std::max(total, 1.0);
    // Least costs from the start and to the end, over the road ends' ways.
    std::vector<double> from_start(net.vertex_count(), INFINITY), to_end(net.vertex_count(), INFINITY);
    std::vector<std::pair<uint32_t, double>> starts, ends;
    if (q.road) {
        const PlainRoad* a = road_of(*q.roads, q.start.segment);
        const PlainRoad* b = road_of(*q.roads, q.end.segment);
        auto w = [&](uint32_t e) { return e == UINT32_MAX ? INFINITY : q.weight(e); };
        starts = {{a->to, w(a->forward) * (1 - q.start.fraction)}, {a->from, w(a->backward) * q.start.fraction}};
        ends = {{b->from, w(b->forward) * q.end.fraction}, {b->to, w(b->backward) * (1 - q.end.fraction)}};
    } else {
        starts = {{q.start.vertex, 0.0}};
        ends = {{q.end.vertex, 0.0}};
    }
    for (const auto& [vertex, cost] : starts) {
        if (!(cost < INFINITY)) continue;
        const std::vector<double> c = plain_costs_by(net, q.weight, vertex);
        for (uint32_t v = 0; v < net.vertex_count(); ++v) from_start[v] = std::min(from_start[v], cost + c[v]);
    }
    for (const auto& [vertex, cost] : ends) {
        if (!(cost < INFINITY)) continue;
        const std::vector<double> c = plain_costs_to(net, q.weight, vertex);
        for (uint32_t v = 0; v < net.vertex_count(); ++v) to_end[v] = std::min(to_end[v], cost + c[v]);
    }
    const size_t first = q.road ? 1 : 0, last = q.road ? r.segment_count - 1 : r.segment_count;
    for (size_t j = first; j <= last; ++j) {
        const uint32_t v = r.vertices[j];
        if (std::fabs(prefix[j] - from_start[v - 1]) > slack || std::fabs(total - prefix[j] - to_end[v - 1]) > slack)
            continue;
        size_t u = j, w = j;
        while (u > first && prefix[j] - prefix[u] < 0.25 * best_cost) --u;
        while (w < last && prefix[w] - prefix[j] < 0.25 * best_cost) ++w;
        double along = 0;
        for (size_t i = u; i < w; ++i) along += leg[i];
        const double least = u == w ? 0.0 : plain_costs_by(net, q.weight, r.vertices[u])[r.vertices[w] - 1];
        if (along <= least + slack) return true;
    }
    return false;
}

// Every route of an answer sound; the first the best route's equal; the
// others in rising cost, at most 1.25 times the best, sharing at most 80 % of
// the best route's length with each route before them, passing no vertex
// twice, and locally optimal via paths.
inline void expect_alternatives(const AlternativeRequest& q, const astrada::Route* routes, size_t count) {
    ASSERT_GE(count, 1u);
    const astrada::Route& best = routes[0];
    for (size_t k = 0; k < count; ++k) {
        SCOPED_TRACE("route " + std::to_string(k));
        expect_sound(q, routes[k]);
        if (k == 0) continue;
        const astrada::Route& r = routes[k];
        EXPECT_LE(r.cost, 1.25 * best.cost);
        EXPECT_GE(r.cost, best.cost - 1e-9 * best.cost);
        if (k > 1) {
            EXPECT_GE(r.cost, routes[k - 1].cost);
        }
        for (size_t i = 0; i < k; ++i) EXPECT_LE(shared_length(q, r, routes[i]), 0.8 * best.length_m + 1e-9);
        const std::vector<uint32_t> vertices = passed(q, r);
        EXPECT_EQ(std::set<uint32_t>(vertices.begin(), vertices.end()).size(), vertices.size()) << "a loop";
        EXPECT_TRUE(is_locally_optimal_via_path(q, r, best.cost));
    }
}

// One request's whole answer against the oracle: the first route exactly
// what route() answers, every route sound and admissible; the routes, or
// none when the request fails as route() fails.
inline std::vector<astrada::Route> expect_alternatives_answer(astrada::Query& query, const astrada::Metric& metric,
                                                              const std::vector<PlainRoad>& roads,
                                                              const std::function<double(uint32_t)>& weight,
                                                              const std::function<double(uint32_t)>& duration_s,
                                                              astrada::Point from, astrada::Point to,
                                                              const astrada::RouteOptions& options, size_t most) {
    astrada::Route single;
    astrada::RoadPosition a, b;
    const astrada::Status want = query.route(metric, from, to, options, &single, &a, &b);
    const std::vector<uint32_t> edges(single.edges, single.edges + single.segment_count);
    const astrada::Route best = single;
    std::vector<astrada::Route> routes(most);
    size_t count = 99;
    astrada::RoadPosition a2, b2;
    const astrada::Status got = query.alternatives(metric, from, to, options, most, routes.data(), &count, &a2, &b2);
    EXPECT_EQ(got, want);
    EXPECT_EQ(a2.segment, a.segment);
    EXPECT_EQ(a2.fraction, a.fraction);
    EXPECT_EQ(b2.vertex, b.vertex);
    if (got != astrada::Status::Ok) {
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(routes[0].segment_count, 0u);
        return {};
    }
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, most);
    const astrada::Route& first = routes[0];
    EXPECT_EQ(std::vector<uint32_t>(first.edges, first.edges + first.segment_count), edges);
    EXPECT_EQ(first.cost, best.cost);
    EXPECT_EQ(first.length_m, best.length_m);
    EXPECT_EQ(first.duration_s, best.duration_s);
    EXPECT_EQ(first.start, best.start);
    EXPECT_EQ(first.end, best.end);
    EXPECT_EQ(first.min_x, best.min_x);
    EXPECT_EQ(first.max_y, best.max_y);
    const AlternativeRequest q{&query.network(), &roads, weight, duration_s, options.snap == astrada::Snap::Road, a, b};
    expect_alternatives(q, routes.data(), count);
    routes.resize(count);
    return routes;
}

}  // namespace astrada::test

#endif
