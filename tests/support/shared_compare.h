// Runs one request on CRoute and on the shared network's query and
// compares everything the two interfaces have in common: the status, the
// snapped points, the segments and the cost bit for bit.
#ifndef ASTRADA_TESTS_SHARED_COMPARE_H
#define ASTRADA_TESTS_SHARED_COMPARE_H

#include <gtest/gtest.h>
#include <astrada/astrada.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "messages.h"
#include "plain_route.h"

namespace astrada::test {

using astrada::Mode;
using astrada::Point;
using astrada::Profile;
using astrada::Status;

struct Shared {
    std::unique_ptr<astrada::Network> net;
    std::unique_ptr<astrada::Query> query;
};

inline Shared open_shared(const std::string& path) {
    Shared s;
    Status status = Status::Ok;
    std::string message;
    s.net = astrada::Network::open(path, &status, &message);
    EXPECT_TRUE(s.net) << message;
    if (s.net) s.query = astrada::Query::create(*s.net, &status);
    EXPECT_TRUE(s.query);
    return s;
}

inline Status status_of_message(const std::string& text) {
    if (text == kStartNotFound) return Status::StartNotFound;
    if (text == kEndNotFound) return Status::EndNotFound;
    if (text == kNoRoute) return Status::NoRoute;
    if (text == kNoWayBack) return Status::NoOppositeEdge;
    if (text == kDamagedNetwork) return Status::DamagedNetwork;
    if (text == kNoMemoryRoute) return Status::OutOfMemory;
    return Status::InvalidArgument;  // no text of a request
}

inline Profile profile_of(const Request& q) {
    Profile p;
    p.mode = static_cast<Mode>(q.mode);
    std::memcpy(p.speed, q.speed, sizeof p.speed);
    std::memcpy(p.cost_rate, q.rate, sizeof p.cost_rate);
    p.use_disabled_edges = q.use_disabled != 0;
    return p;
}

// Asks both and compares everything the two interfaces have in common.
// Answers the status, for the tests' tallies.
// The engine's box is emptied for the request and given back afterwards.
inline Status expect_same_answer(CRoute& r, astrada::Query& query, const Request& q) {
    const int32_t box[4] = {r.borderMinX, r.borderMinY, r.borderMaxX, r.borderMaxY};
    r.borderMinX = r.borderMinY = 2147483647;
    r.borderMaxX = r.borderMaxY = -2147483647 - 1;
    r.startPoint = q.start;
    r.endPoint = q.end;
    r.routeMode = q.mode;
    r.useDisabledEdges = q.use_disabled;
    std::memcpy(r.speed, q.speed, sizeof q.speed);
    std::memcpy(r.costRate, q.rate, sizeof q.rate);
    const bool ok = r.GetRoute();

    astrada::Route route;
    const Status s = query.route(profile_of(q), Point{q.start.x, q.start.y}, Point{q.end.x, q.end.y}, &route);
    EXPECT_EQ(s, ok ? Status::Ok : status_of_message(r.errorText)) << text(r.errorText);
    EXPECT_EQ(route.start.x, r.startPoint.x);
    EXPECT_EQ(route.start.y, r.startPoint.y);
    EXPECT_EQ(route.end.x, r.endPoint.x);
    EXPECT_EQ(route.end.y, r.endPoint.y);
    if (ok && s == Status::Ok) {
        std::vector<int32_t> backwards(route.segments, route.segments + route.segment_count);
        std::reverse(backwards.begin(), backwards.end());
        EXPECT_EQ(backwards, std::vector<int32_t>(r.routeSegments, r.routeSegments + r.routeCount));
        EXPECT_EQ(bits(route.cost), bits(at(r, route.end_vertex).cost));
        // CRoute's box leaves out the end vertex; ours holds it.
        const int32_t end_x = r.endPoint.x, end_y = r.endPoint.y;  // LONG on Windows
        EXPECT_EQ(route.min_x, std::min(r.borderMinX, end_x));
        EXPECT_EQ(route.min_y, std::min(r.borderMinY, end_y));
        EXPECT_EQ(route.max_x, std::max(r.borderMaxX, end_x));
        EXPECT_EQ(route.max_y, std::max(r.borderMaxY, end_y));
        EXPECT_EQ(route.vertices[0], route.start_vertex);
        EXPECT_EQ(route.vertices[route.segment_count], route.end_vertex);
    } else if (s != Status::Ok) {
        EXPECT_EQ(route.segment_count, 0u);
    }
    r.Reset();
    r.borderMinX = box[0];
    r.borderMinY = box[1];
    r.borderMaxX = box[2];
    r.borderMaxY = box[3];
    return s;
}

}  // namespace astrada::test

#endif
