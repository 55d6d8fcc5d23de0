// Endpoint snapping: the strict, widening window, ties, the last vertex.
#include <gtest/gtest.h>

#include <vector>

#include "access.h"
#include "fixture.h"

using namespace astrada::test;
using astrada::netfile::Network;

namespace {

struct P {
    int32_t x, y;
};

struct Case {
    const char* what;
    std::vector<P> vertices;  // slot order; the last is never chosen
    P point;
    uint32_t id;  // expected result
};

TEST(Snapping, Cases) {
    const P distant{50000, 50000};
    const Case cases[] = {
        {"a vertex exactly 100 away is outside the first window", {{100, 0}, {60, 90}, distant}, {0, 0}, 2},
        {"it enters the second window", {{100, 0}, distant}, {0, 0}, 1},
        {"the first window decides, not the nearest vertex", {{99, 99}, {100, 0}, distant}, {0, 0}, 1},
        {"equal distances: the lowest slot", {{-50, 0}, {30, 40}, {0, 50}, distant}, {0, 0}, 1},
        {"a point on a vertex", {{5, 5}, {7, 7}, distant}, {7, 7}, 2},
        {"a point on two vertices: the lower slot", {{1, 1}, {7, 7}, {7, 7}, distant}, {7, 7}, 2},
        {"the last vertex is never chosen", {{3000, 0}, {0, 0}}, {0, 0}, 1},
        {"widening until something enters", {{-40000, 12345}, {39000, 20000}, distant}, {0, 0}, 2},
        {"far beyond the network", {{10, 10}, {20, 20}, distant}, {-2000000000, 2000000000}, 1},
        {"at the ends of the 32-bit range",
         {{2147483647, 2147483647}, {-2147483647 - 1, -2147483647 - 1}, distant},
         {-2147483647 - 1, 2147483647},
         1},
        {"near the top of the range",
         {{2147483600, 2147483647}, {2147483647, 2147483560}, distant},
         {2147483647, 2147483647},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Network net;
        for (const P& p : c.vertices) net.add_vertex(p.x, p.y);
        CRoute r;
        load(r, dir, net);
        tagPOINT point{c.point.x, c.point.y};
        EXPECT_EQ(AstradaAccess::GetVertexID(r, &point), c.id);
        EXPECT_EQ(point.x, c.vertices[c.id - 1].x);
        EXPECT_EQ(point.y, c.vertices[c.id - 1].y);
        // Snapping the snapped point again gives the same vertex.
        EXPECT_EQ(AstradaAccess::GetVertexID(r, &point), c.id);
        r.UnLoad();
    }
}

TEST(Snapping, FewerThanTwoVerticesFindNothing) {
    TempDir dir;
    for (int n : {0, 1}) {
        Network net;
        for (int i = 0; i < n; ++i) net.add_vertex(0, 0);
        CRoute r;
        load(r, dir, net);
        tagPOINT point{3, 4};
        EXPECT_EQ(AstradaAccess::GetVertexID(r, &point), 0u);
        EXPECT_EQ(point.x, 3);
        EXPECT_EQ(point.y, 4);
        r.UnLoad();
    }
}

// Damaged records with id 0 never end the passes by themselves: the best
// distance carries over, and a later window may still bring a nearer vertex.
TEST(Snapping, VerticesWithIdZero) {
    TempDir dir;
    Network net;
    net.add_vertex(99, 99);  // pass 0, about 140 away
    net.add_vertex(100, 0);  // pass 1, 100 away: nearer, so it takes over
    net.add_vertex(300, 0);  // pass 4, farther: never
    net.add_vertex(9000, 9000);
    net.vertices[0].id = 0;
    CRoute r;
    load(r, dir, net);
    tagPOINT point{0, 0};
    EXPECT_EQ(AstradaAccess::GetVertexID(r, &point), 2u);
    EXPECT_EQ(point.x, 100);

    // Nothing nearer ever comes: the search for a vertex ends with none.
    net.vertices[1].id = 0;
    net.vertices[2].id = 0;
    CRoute none;
    load(none, dir, net, "zero.vd");
    point = {0, 0};
    EXPECT_EQ(AstradaAccess::GetVertexID(none, &point), 0u);
}

}  // namespace
