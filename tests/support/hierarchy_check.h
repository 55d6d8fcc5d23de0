// The oracle of the hierarchy's answers: a plain Dijkstra over the network's
// edges with the cost model's weights written out by the book, and the
// checks every route on a metric must pass. Keep it literal: never optimise.
#ifndef ASTRADA_TESTS_HIERARCHY_CHECK_H
#define ASTRADA_TESTS_HIERARCHY_CHECK_H

#include <gtest/gtest.h>
#include <astrada/astrada.hpp>

#include <cmath>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace astrada::test {

// An edge's weight under a profile; INFINITY where the profile does not use it.
inline double plain_weight(const astrada::Profile& p, const astrada::Edge& e) {
    if (!e.enabled && !p.use_disabled_edges) return INFINITY;
    const int k = e.road_class < 3 ? e.road_class : 3;
    switch (p.mode) {
        case astrada::Mode::Time: return static_cast<double>(e.length * 100) / (p.speed[k] * 0.2777777777777778);
        case astrada::Mode::Distance: return e.length;
        case astrada::Mode::Cost: break;
    }
    const uint16_t rate = k == 0 ? p.cost_rate[0] : k == 3 ? p.cost_rate[1] : p.cost_rate[2];
    return e.length * (rate * 0.00001);
}

inline double plain_hundredths(const astrada::Profile& p, const astrada::Edge& e) {
    const int k = e.road_class < 3 ? e.road_class : 3;
    return static_cast<double>(e.length * 100) / (p.speed[k] * 0.2777777777777778);
}

// Least costs from vertex id `from` to every vertex id (index id - 1):
// weight(edge index) is the edge's cost, INFINITY where it may not be driven.
inline std::vector<double> plain_costs_by(const astrada::Network& net, const std::function<double(uint32_t)>& weight,
                                          uint32_t from) {
    const uint32_t n = net.vertex_count();
    std::vector<double> cost(n, INFINITY);
    using Item = std::pair<double, uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    cost[from - 1] = 0;
    open.push({0.0, from});
    while (!open.empty()) {
        const auto [c, v] = open.top();
        open.pop();
        if (c > cost[v - 1]) continue;
        for (uint32_t i = net.first_edge(v); i < net.first_edge(v + 1); ++i) {
            const double w = weight(i);
            const uint32_t t = net.edge(i).to;
            if (!(w < INFINITY) || t == 0 || t > n) continue;
            if (c + w < cost[t - 1]) {
                cost[t - 1] = c + w;
                open.push({cost[t - 1], t});
            }
        }
    }
    return cost;
}

// The same under a class profile.
inline std::vector<double> plain_costs(const astrada::Network& net, const astrada::Profile& p, uint32_t from) {
    return plain_costs_by(
        net, [&](uint32_t i) { return plain_weight(p, net.edge(i)); }, from);
}

// Exactly in distance mode (whole metres add up exactly), within 1e-9 of the
// cost otherwise.
inline void expect_cost(double got, double want, astrada::Mode mode) {
    if (std::isinf(want) || mode == astrada::Mode::Distance) {
        EXPECT_EQ(got, want);
    } else {
        EXPECT_NEAR(got, want, 1e-9 * want);
    }
}

// A route on a metric: its edges join the start vertex to the end vertex,
// each usable under the profile; its cost, length and duration are its
// edges' added in driving order; its box holds every vertex.
inline void expect_sound_route(const astrada::Network& net, const astrada::Profile& p, const astrada::Route& r) {
    ASSERT_EQ(r.vertices[0], r.start_vertex);
    ASSERT_EQ(r.vertices[r.segment_count], r.end_vertex);
    double cost = 0, length = 0, hundredths = 0;
    int32_t box[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (size_t i = 0; i <= r.segment_count; ++i) {
        const astrada::Point q = net.point(r.vertices[i]);
        box[0] = std::min(box[0], q.x);
        box[1] = std::min(box[1], q.y);
        box[2] = std::max(box[2], q.x);
        box[3] = std::max(box[3], q.y);
        if (i == r.segment_count) break;
        const uint32_t e = r.edges[i];
        ASSERT_GE(e, net.first_edge(r.vertices[i]));
        ASSERT_LT(e, net.first_edge(r.vertices[i] + 1));
        const astrada::Edge edge = net.edge(e);
        ASSERT_EQ(edge.to, r.vertices[i + 1]);
        ASSERT_EQ(edge.segment, r.segments[i]);
        const double w = plain_weight(p, edge);
        ASSERT_LT(w, INFINITY) << "edge " << e << " is not usable under the profile";
        cost = w + cost;
        length = edge.length + length;
        hundredths = plain_hundredths(p, edge) + hundredths;
    }
    EXPECT_EQ(r.cost, cost);
    EXPECT_EQ(r.length_m, length);
    EXPECT_EQ(r.duration_s, hundredths / 100.0);
    EXPECT_EQ(r.min_x, box[0]);
    EXPECT_EQ(r.min_y, box[1]);
    EXPECT_EQ(r.max_x, box[2]);
    EXPECT_EQ(r.max_y, box[3]);
}

}  // namespace astrada::test

#endif
