// Route requests end to end: the search, its outcomes, and what each leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "access.h"
#include "fixture.h"
#include "messages.h"

using namespace astrada::test;
using astrada::netfile::Network;

namespace {

constexpr double kUnreached = 4294967295.0;

bool bits_equal(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

void set_error_marker(CRoute& r) { memcpy(r.errorText, "marker", 7); }

std::vector<int32_t> route_of(const CRoute& r) {
    return std::vector<int32_t>(r.routeSegments, r.routeSegments + r.routeCount);
}

//          4 (100,100)
//     13 /            \ 14        lengths: 11, 12: 100; 13, 14: 150
//  1 (0,0) --11-- 2 (100,0) --12-- 3 (200,0)          5: far, last
Network worked_example() {
    Network net;
    net.add_vertex(0, 0);
    net.add_vertex(100, 0);
    net.add_vertex(200, 0);
    net.add_vertex(100, 100);
    net.add_vertex(10000, 10000);
    // Every list in the order of the segment ids.
    net.add_segment(1, 2, 11, 100);
    net.add_segment(2, 3, 12, 100);
    net.add_segment(1, 4, 13, 150);
    net.add_segment(4, 3, 14, 150);
    return net;
}

TEST(Search, WorkedExample) {
    TempDir dir;
    CRoute r;
    load(r, dir, worked_example());
    request(r, 0, 0, 200, 0);
    ASSERT_TRUE(r.GetRoute()) << r.errorText;
    EXPECT_EQ(route_of(r), (std::vector<int32_t>{12, 11}));
    EXPECT_EQ(r.borderMinX, 0);
    EXPECT_EQ(r.borderMaxX, 100);
    EXPECT_EQ(r.borderMinY, 0);
    EXPECT_EQ(r.borderMaxY, 0);
    EXPECT_EQ(r.startPoint.x, 0);
    EXPECT_EQ(r.endPoint.x, 200);

    EXPECT_EQ(at(r, 2).cost, 100.0);
    EXPECT_EQ(at(r, 2).cost + at(r, 2).estimate, 200.0);
    EXPECT_EQ(at(r, 4).cost, 150.0);
    EXPECT_DOUBLE_EQ(at(r, 4).cost + at(r, 4).estimate, 150.0 + std::sqrt(20000.0));
    EXPECT_EQ(at(r, 3).cost, 200.0);
    EXPECT_EQ(at(r, 3).prevSegment, 12);
    EXPECT_EQ(at(r, 3).prevVertex, 2);
    EXPECT_EQ(at(r, 2).prevVertex, 1);
    EXPECT_EQ(at(r, 1).closed, 1);
    EXPECT_EQ(at(r, 2).closed, 1);
    EXPECT_EQ(at(r, 3).closed, 0);  // the end vertex stays open
    EXPECT_EQ(at(r, 4).closed, 0);
    ASSERT_EQ(r.queue.count, 1);  // vertex 4 is left in the queue
    EXPECT_EQ(r.queue.items[1], &at(r, 4));
    EXPECT_EQ(bits_equal(at(r, 5).cost, kUnreached), true);
    r.Reset();
    EXPECT_EQ(r.queue.count, 0);
    r.UnLoad();
}

// Outcomes of a request on small networks, with what the queue holds afterwards.
TEST(Search, Outcomes) {
    //  1 (0,0) --21-- 2 (100,0) ==22 (2->3 disabled)==> 3 (200,0)
    //  6 (0,500) isolated         4 (500,0) --23-- 5 (600,0)     7 far, last
    Network net;
    net.add_vertex(0, 0);
    net.add_vertex(100, 0);
    net.add_vertex(200, 0);
    net.add_vertex(500, 0);
    net.add_vertex(600, 0);
    net.add_vertex(0, 500);
    net.add_vertex(20000, 20000);
    net.add_segment(1, 2, 21, 100);
    net.add_segment(2, 3, 22, 100, 3, false, true);
    net.add_segment(4, 5, 23, 100);
    TempDir dir;
    CRoute r;
    load(r, dir, net);

    struct Case {
        const char* what;
        tagPOINT from, to;
        int32_t use_disabled;
        bool found;
        std::string message;
        std::vector<int32_t> route;
    };
    const Case cases[] = {
        {"same vertex at both ends", {0, 0}, {10, 10}, 0, false, kNoRoute, {}},
        {"end in another component", {0, 0}, {600, 0}, 0, false, kNoRoute, {}},
        {"only over a disabled edge", {0, 0}, {200, 0}, 0, false, kNoRoute, {}},
        {"disabled edges admitted", {0, 0}, {200, 0}, 1, true, "", {22, 21}},
        {"against a disabled edge: the way back need not be enabled", {200, 0}, {0, 0}, 0, true, "", {21, 22}},
        {"a start without edges", {0, 500}, {0, 0}, 0, false, kNoRoute, {}},
        {"one segment", {500, 0}, {600, 0}, 0, true, "", {23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_error_marker(r);
        r.startPoint = c.from;
        r.endPoint = c.to;
        r.routeMode = ModeDistance;
        r.useDisabledEdges = c.use_disabled;
        EXPECT_EQ(r.GetRoute(), c.found);
        if (c.found) {
            EXPECT_EQ(route_of(r), c.route);
            EXPECT_EQ(text(r.errorText), "marker");
        } else {
            EXPECT_EQ(text(r.errorText), c.message);
            EXPECT_EQ(r.queue.count, 0);  // an exhausted search empties the queue
            EXPECT_EQ(r.routeSegments, nullptr);
        }
        r.Reset();
    }
    r.UnLoad();
}

TEST(Search, PointsAreSnappedBeforeEitherIdIsTested) {
    TempDir dir;
    CRoute r;
    // Zero-id vertices (damaged) snap to id 0: both points fail, the start's message wins.
    Network net = worked_example();
    for (auto& v : net.vertices) v.id = 0;
    load(r, dir, net);
    request(r, 1, 1, 199, 1);
    EXPECT_FALSE(r.GetRoute());
    EXPECT_EQ(text(r.errorText), kStartNotFound);
    EXPECT_EQ(r.endPoint.x, 200);  // snapped all the same
    EXPECT_EQ(r.endPoint.y, 0);
    r.Reset();
    r.UnLoad();

    net = worked_example();
    net.vertices[2].id = 0;  // the end vertex
    load(r, dir, net, "end.vd");
    request(r, 1, 1, 199, 1);
    const double marker[4] = {-1, -2, -3, -4};
    memcpy(r.weightFactor, marker, sizeof marker);
    EXPECT_FALSE(r.GetRoute());
    EXPECT_EQ(text(r.errorText), kEndNotFound);
    EXPECT_EQ(memcmp(r.weightFactor, marker, sizeof marker), 0);  // nothing prepared
    r.Reset();
    r.UnLoad();
}

TEST(Search, NoNetworkMeansNoStartPoint) {
    CRoute r;
    request(r, 0, 0, 10, 10);
    EXPECT_FALSE(r.GetRoute());
    EXPECT_EQ(text(r.errorText), kStartNotFound);
}

// A later, cheaper way to a closed vertex is ignored. Lengths shorter than the
// straight line make the estimate overshoot, so vertex 3 is closed early.
//
//   3 (0,2000)                 lengths: 1-3: 1, 3-2: 1, 1-2: 600, 2-4: 5000
//   |  `.
//   1 (0,0) --- 2 (500,0) --- 4 (1000,0)
TEST(Search, ClosedVerticesKeepTheirWay) {
    Network net;
    net.add_vertex(0, 0);
    net.add_vertex(500, 0);
    net.add_vertex(0, 2000);
    net.add_vertex(1000, 0);
    net.add_vertex(90000, 0);
    net.add_segment(1, 2, 31, 600);
    net.add_segment(1, 3, 32, 1);
    net.add_segment(3, 2, 33, 1);
    net.add_segment(2, 4, 34, 5000);
    TempDir dir;
    CRoute r;
    load(r, dir, net);
    request(r, 0, 0, 1000, 0);
    ASSERT_TRUE(r.GetRoute());
    EXPECT_EQ(route_of(r), (std::vector<int32_t>{34, 31}));
    EXPECT_EQ(at(r, 2).cost, 600.0);
    EXPECT_EQ(at(r, 2).prevVertex, 1);
    EXPECT_EQ(at(r, 3).closed, 1);
    r.Reset();
}

TEST(Search, EqualCostsKeepTheFirstWayFound) {
    //   1 (0,0) --41-- 2 (0,100) --43-- 4 (0,200)
    //   1 --42-- 3 (0,100) --44-- 4        all lengths 100
    Network net;
    net.add_vertex(0, 0);
    net.add_vertex(0, 100);
    net.add_vertex(0, 100);
    net.add_vertex(0, 200);
    net.add_vertex(50000, 0);
    net.add_segment(1, 2, 41, 100);
    net.add_segment(1, 3, 42, 100);
    net.add_segment(2, 4, 43, 100);
    net.add_segment(3, 4, 44, 100);
    TempDir dir;
    CRoute r;
    load(r, dir, net);
    request(r, 0, 0, 0, 200);
    ASSERT_TRUE(r.GetRoute());
    EXPECT_EQ(route_of(r), (std::vector<int32_t>{43, 41}));
    r.Reset();
}

// A zero speed makes infinite weights: the first arrival over one is taken,
// and a finite one later replaces it.
TEST(Search, InfiniteFirstArrivalIsReplaced) {
    //   1 (0,0) ==51 class 1== 2 (100,0) --54-- 4 (200,0)
    //     \--52-- 3 (0,100) --53--/ (to 2)
    Network net;
    net.add_vertex(0, 0);
    net.add_vertex(100, 0);
    net.add_vertex(0, 100);
    net.add_vertex(200, 0);
    net.add_vertex(70000, 0);
    net.add_segment(1, 2, 51, 100, 1);
    net.add_segment(1, 3, 52, 100, 3);
    net.add_segment(3, 2, 53, 150, 3);
    net.add_segment(2, 4, 54, 100, 3);
    TempDir dir;
    CRoute r;
    load(r, dir, net);
    request(r, 0, 0, 200, 0, ModeTime);
    const uint16_t speeds[4] = {100, 0, 50, 50};
    memcpy(r.speed, speeds, sizeof speeds);
    ASSERT_TRUE(r.GetRoute()) << r.errorText;
    EXPECT_EQ(route_of(r), (std::vector<int32_t>{54, 53, 52}));
    EXPECT_EQ(at(r, 2).prevSegment, 53);
    r.Reset();
}

// With a mode outside 0 to 2 nothing is prepared, so the search runs on the
// values the records hold; that lets a test set costs and weights exactly.
class HandSet : public ::testing::Test {
protected:
    //   1 (0,0) --61-- 2 (100,0) --63-- 4 (300,0)
    //   1 --62-- 3 (0,100) --64-- 2         vertex 1 lists 62 before 61
    void SetUp() override {
        Network net;
        net.add_vertex(0, 0);
        net.add_vertex(100, 0);
        net.add_vertex(0, 100);
        net.add_vertex(300, 0);
        net.add_vertex(80000, 0);
        net.add_segment(1, 3, 62, 1);
        net.add_segment(1, 2, 61, 1);
        net.add_segment(2, 4, 63, 1);
        net.add_segment(3, 2, 64, 1);
        load(r, dir, net);
        request(r, 0, 0, 300, 0, 3);
        for (uint32_t id = 1; id <= r.vertexCount; ++id) {
            vertex& v = at(r, id);
            v.cost = id == 1 ? 0.0 : kUnreached;
            v.estimate = 0;
            v.prevSegment = 0;
            v.prevVertex = 0;
            v.closed = 0;
        }
    }
    // The weight of the edge from -> to.
    void weigh(uint32_t from, uint32_t to, double w) {
        for (const edge* e : edges_of(at(r, from))) {
            if (static_cast<uint32_t>(e->to) == to) const_cast<edge*>(e)->weight = w;
        }
    }
    TempDir dir;
    CRoute r;
};

TEST_F(HandSet, ACostOfExactlyUnreachedCostCountsAsUnreached) {
    weigh(1, 2, kUnreached);  // vertex 2's first cost is exactly 2^32 - 1
    weigh(1, 3, 1);
    weigh(3, 2, 5);
    weigh(2, 4, 1);
    weigh(2, 1, 1);
    weigh(2, 3, 1);
    weigh(3, 1, 1);
    ASSERT_TRUE(r.GetRoute()) << r.errorText;
    // Expanding 3 found vertex 2 "unreached" again and queued it a second time.
    EXPECT_EQ(route_of(r), (std::vector<int32_t>{63, 64, 62}));
    EXPECT_EQ(at(r, 2).cost, 6.0);
    r.Reset();
}

TEST_F(HandSet, NotANumberAlwaysReplaces) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    weigh(1, 3, 1);
    weigh(2, 4, 1);
    // A sum that is NaN replaces a finite cost: 10 first, then NaN over 3.
    weigh(1, 2, 10);
    weigh(3, 2, nan);
    ASSERT_TRUE(r.GetRoute()) << r.errorText;
    EXPECT_EQ(route_of(r), (std::vector<int32_t>{63, 64, 62}));
    EXPECT_TRUE(std::isnan(at(r, 2).cost));
    r.Reset();

    // A stored NaN is replaced by a finite sum: NaN first, then 6 over 3.
    r.UnLoad();
    SetUp();
    weigh(1, 3, 1);
    weigh(2, 4, 1);
    weigh(1, 2, nan);
    weigh(3, 2, 5);
    ASSERT_TRUE(r.GetRoute()) << r.errorText;
    EXPECT_EQ(route_of(r), (std::vector<int32_t>{63, 64, 62}));
    EXPECT_EQ(at(r, 2).cost, 6.0);
    r.Reset();
}

// A damaged network makes the request fail; it never reads outside the array.
TEST_F(HandSet, DamagedRecordsFailTheRequest) {
    const_cast<edge*>(edges_of(at(r, 1))[0])->to = 99;
    EXPECT_FALSE(r.GetRoute());
    EXPECT_EQ(text(r.errorText), kDamagedNetwork);
    r.Reset();
}

TEST_F(HandSet, PredecessorCycleFailsTheExtraction) {
    at(r, 2).prevSegment = 61;
    at(r, 2).prevVertex = 1;
    at(r, 1).prevSegment = 61;  // 1 names 2 and 2 names 1: the walk never ends
    at(r, 1).prevVertex = 2;
    EXPECT_FALSE(AstradaAccess::GetRouteBorders(r, &at(r, 2)));
    EXPECT_EQ(text(r.errorText), kDamagedNetwork);
    r.Reset();
}

TEST(Search, StaleQueueEntriesAreNeverRead) {
    TempDir dir;
    CRoute r;
    load(r, dir, worked_example(), "a.vd");
    request(r, 0, 0, 200, 0);
    ASSERT_TRUE(r.GetRoute());
    ASSERT_EQ(r.queue.count, 1);
    // No Reset: the queue still points into the network released next.
    r.UnLoad();
    load(r, dir, worked_example(), "b.vd");
    request(r, 200, 0, 0, 0);
    ASSERT_TRUE(r.GetRoute()) << r.errorText;
    EXPECT_EQ(route_of(r), (std::vector<int32_t>{11, 12}));
    r.Reset();
    r.UnLoad();
}

}  // namespace
