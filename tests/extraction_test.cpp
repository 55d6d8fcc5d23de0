// Route extraction: the list from the end back to the start, its growth,
// the way back along each segment, and the bounding box.
#include <gtest/gtest.h>

#include "access.h"
#include "fixture.h"
#include "messages.h"

using namespace astrada::test;
using astrada::netfile::Network;

namespace {

// A straight road of `segments` segments, 10 m each, along y = 7, segment i
// joining vertices i and i + 1; then one far vertex, the last.
Network path(int segments) {
    Network net;
    for (int i = 0; i <= segments; ++i) net.add_vertex(i * 10, 7);
    net.add_vertex(-1000000, -1000000);
    for (int i = 1; i <= segments; ++i) net.add_segment(i, i + 1, i, 10);
    return net;
}

TEST(Extraction, LongRoutesGrowTheListBy10000) {
    for (int segments : {9999, 10000, 10001, 25000}) {
        SCOPED_TRACE(segments);
        TempDir dir;
        CRoute r;
        load(r, dir, path(segments));
        r.startPoint = {0, 7};
        r.endPoint = {segments * 10, 7};
        r.routeMode = ModeDistance;
        r.useDisabledEdges = 0;
        ASSERT_TRUE(r.GetRoute()) << r.errorText;
        ASSERT_EQ(r.routeCount, segments);
        for (int i = 0; i < segments; ++i) ASSERT_EQ(r.routeSegments[i], segments - i) << i;
        EXPECT_EQ(r.borderMinX, 0);
        EXPECT_EQ(r.borderMaxX, (segments - 1) * 10);  // the end vertex stays out
        EXPECT_EQ(r.borderMinY, 7);
        EXPECT_EQ(r.borderMaxY, 7);
        r.Reset();
        r.UnLoad();
    }
}

TEST(Extraction, AMissingWayBackFailsAfterTheSearchFoundTheRoute) {
    //   1 (0,0) --71-- 2 (50,0) --72 (only 2 -> 3 stored)--> 3 (100,0)
    Network net;
    net.add_vertex(0, 0);
    net.add_vertex(50, 0);
    net.add_vertex(100, 0);
    net.add_vertex(5000, 5000);
    net.add_segment(1, 2, 71, 50);
    net.edges[1].push_back({72, 50, 3, 2, 3, 1, 0});
    TempDir dir;
    CRoute r;
    load(r, dir, net);
    r.startPoint = {0, 0};
    r.endPoint = {100, 0};
    r.routeMode = ModeDistance;
    r.useDisabledEdges = 0;
    EXPECT_FALSE(r.GetRoute());
    EXPECT_EQ(text(r.errorText), kNoWayBack);
    ASSERT_NE(r.routeSegments, nullptr);
    EXPECT_EQ(r.routeSegments[0], 72);  // stored before the way back was looked for
    EXPECT_EQ(r.routeCount, 0);
    EXPECT_EQ(r.borderMinX, 2147483647);  // nothing walked yet
    r.Reset();
    EXPECT_EQ(r.routeSegments, nullptr);
}

TEST(Extraction, AnEndWithoutPredecessorIsAnEmptyRoute) {
    TempDir dir;
    CRoute r;
    load(r, dir, path(3));
    r.routeMode = ModeDistance;
    AstradaAccess::CreateWieghtConstants(r);
    AstradaAccess::PrepRouteNet(r, 1, 4);
    EXPECT_TRUE(AstradaAccess::GetRouteBorders(r, &at(r, 2)));
    EXPECT_EQ(r.routeCount, 0);
    EXPECT_NE(r.routeSegments, nullptr);  // a list is obtained all the same
    EXPECT_EQ(r.borderMinX, 2147483647);
    EXPECT_EQ(r.borderMaxX, -2147483647 - 1);
    r.Reset();
}

TEST(Extraction, OneSegmentBoxHoldsTheStartAlone) {
    TempDir dir;
    CRoute r;
    load(r, dir, path(3));
    r.startPoint = {20, 7};
    r.endPoint = {30, 7};
    r.routeMode = ModeDistance;
    r.useDisabledEdges = 0;
    ASSERT_TRUE(r.GetRoute());
    ASSERT_EQ(r.routeCount, 1);
    EXPECT_EQ(r.routeSegments[0], 3);
    EXPECT_EQ(r.borderMinX, 20);
    EXPECT_EQ(r.borderMaxX, 20);
    r.Reset();
    // A route inside the box leaves it as it is.
    r.startPoint = {20, 7};
    r.endPoint = {10, 7};
    ASSERT_TRUE(r.GetRoute());
    EXPECT_EQ(r.borderMinX, 20);
    EXPECT_EQ(r.borderMaxX, 20);
    r.Reset();
}

}  // namespace
