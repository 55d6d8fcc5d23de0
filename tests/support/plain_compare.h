// Runs one request on the engine and on the plain computation, and compares
// everything a host can see afterwards: the result, the message, the snapped
// points, the box, the weight factors, every vertex's and edge's per-request
// fields (bit for bit) and the queue's slots. Then both are reset.
#ifndef ASTRADA_TESTS_PLAIN_COMPARE_H
#define ASTRADA_TESTS_PLAIN_COMPARE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plain_route.h"

namespace astrada::test {

inline void pose(CRoute& route, const Request& q) {
    route.startPoint = q.start;
    route.endPoint = q.end;
    route.routeMode = q.mode;
    route.useDisabledEdges = q.use_disabled;
    std::memcpy(route.speed, q.speed, sizeof q.speed);
    std::memcpy(route.costRate, q.rate, sizeof q.rate);
}

// A fatal failure stops at the first record that differs.
inline void expect_same_state(const CRoute& route, const Plain& plain, bool ok, bool expected, const Request& q) {
    EXPECT_EQ(ok, expected) << route.errorText;
    if (ok && expected) {
        EXPECT_EQ(std::vector<int32_t>(route.routeSegments, route.routeSegments + route.routeCount), plain.route);
    } else if (!ok && !expected) {
        EXPECT_EQ(std::string(route.errorText), plain.error);
    }
    EXPECT_EQ(route.startPoint.x, q.start.x);
    EXPECT_EQ(route.startPoint.y, q.start.y);
    EXPECT_EQ(route.endPoint.x, q.end.x);
    EXPECT_EQ(route.endPoint.y, q.end.y);
    const int32_t box[4] = {route.borderMinX, route.borderMinY, route.borderMaxX, route.borderMaxY};
    EXPECT_EQ(std::memcmp(box, plain.box, sizeof box), 0);
    double factors[4];
    std::memcpy(factors, route.weightFactor, sizeof factors);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(bits(factors[k]), bits(plain.factor[k])) << "factor " << k;
    for (size_t i = 0; i < plain.v.size(); ++i) {
        const vertex& v = route.vertices[i];
        const PlainVertex& w = plain.v[i];
        ASSERT_TRUE(bits(v.cost) == bits(w.cost) && bits(v.estimate) == bits(w.estimate) &&
                    v.prevSegment == w.prevSegment && v.prevVertex == w.prevVertex && v.closed == w.closed)
            << "vertex " << i + 1;
        size_t j = 0;
        for (const edge* e = v.edges; e; e = e->next, ++j) {
            ASSERT_EQ(bits(e->weight), bits(w.edges[j].weight)) << "vertex " << i + 1 << " edge " << j;
        }
    }
    ASSERT_EQ(static_cast<size_t>(route.queue.count), plain.heap.size() - 1);
    for (int s = 1; s <= route.queue.count; ++s) {
        ASSERT_EQ(route.queue.items[s], &route.vertices[plain.heap[s]]) << "slot " << s;
    }
}

// The engine's result.
inline bool run_and_compare(CRoute& route, Plain& plain, Request q) {
    pose(route, q);
    const bool ok = route.GetRoute();
    const bool expected = plain.get_route(q);
    expect_same_state(route, plain, ok, expected, q);
    route.Reset();
    plain.heap.assign(1, 0);
    return ok;
}

}  // namespace astrada::test

#endif
