// The cost model: weight factors, and the preparation of every vertex and
// edge, to the last bit of each double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "access.h"
#include "fixture.h"

using namespace astrada::test;
using astrada::netfile::Network;

namespace {

// Comparing bit patterns is stricter than comparing values: 0.0 and -0.0 are equal as doubles but
// differ here, and a NaN matches itself when the pattern is the same. Copying with memcpy avoids
// reading a double through a pointer of another type.
uint64_t bits(double d) {
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

// The largest unsigned 32-bit value, 2^32 - 1, which a double holds exactly. Preparation gives it
// as the cost of each vertex except the start.
constexpr double kUnreached = 4294967295.0;

// Slot 0: the start (0,0). Slot 1: E (1000,2000). Slot 2: (1300,2400).
// Slot 3: at E's position. Slot 4: far and last.
// The start has one edge of length 250 per class 0, 1, 2, 3, 7, and one of length 0 (class 1).
class CostModel : public ::testing::Test {
protected:
    void SetUp() override {
        Network net;
        net.add_vertex(0, 0);
        net.add_vertex(1000, 2000);
        net.add_vertex(1300, 2400);
        net.add_vertex(1000, 2000);
        net.add_vertex(50000, 50000);
        const uint8_t classes[] = {0, 1, 2, 3, 7};
        // The stored length 250 is far from the real distance between vertices 1 and 3 (about
        // 2729), so a weight computed from coordinates would show at once.
        for (int i = 0; i < 5; ++i) net.add_segment(1, 3, 20 + i, 250, classes[i]);
        net.add_segment(1, 4, 30, 0, 1);
        load(route, dir, net);
    }

    // The factors must be computed first, because preparing the edges and estimates uses them.
    // Vertex ids start at 1, so the default end 2 is slot 1, E.
    void prepare(int mode, uint32_t start = 1, uint32_t end = 2) {
        route.routeMode = mode;
        AstradaAccess::CreateWieghtConstants(route);
        AstradaAccess::PrepRouteNet(route, start, end);
    }

    // Weights of the start's edges, in list order: classes 0, 1, 2, 3, 7, then the zero-length edge.
    std::vector<double> weights() {
        std::vector<double> out;
        for (const edge* e : edges_of(at(route, 1))) out.push_back(e->weight);
        return out;
    }

    TempDir dir;
    CRoute route;
};

TEST_F(CostModel, TimeMultipliesByTheDoubleNearestOneOverThreePointSix) {
    const uint16_t speeds[4] = {36, 130, 90, 50};
    memcpy(route.speed, speeds, sizeof speeds);
    prepare(ModeTime);
    // A factor is the speed times 0.2777777777777778, so 36 gives 10. Speed 130 shows the
    // difference: the product and 130 / 3.6 differ in their last bits.
    EXPECT_EQ(route.weightFactor[0], 10.0);
    EXPECT_EQ(bits(route.weightFactor[1]), bits(36.111111111111114));
    EXPECT_NE(bits(route.weightFactor[1]), bits(130 / 3.6));
    EXPECT_EQ(route.weightFactor[2], 90 * 0.2777777777777778);
    EXPECT_EQ(route.weightFactor[3], 50 * 0.2777777777777778);
    auto w = weights();
    // The weight is the length times 100, divided by the factor of the class: 250 * 100 / 10 =
    // 2500.
    EXPECT_EQ(w[0], 2500.0);
    EXPECT_EQ(bits(w[1]), bits(25000.0 / 36.111111111111114));
    EXPECT_EQ(bits(w[4]), bits(25000.0 / (50 * 0.2777777777777778)));  // class 7 takes factor 3
    EXPECT_EQ(w[5], 0.0);
    // Vertex 3 lies (300,400) from E, a distance of 500. The estimate uses factor 0, whatever the
    // other classes allow: 500 * 100 / 10 = 5000.
    EXPECT_EQ(at(route, 3).estimate, 5000.0);
    EXPECT_EQ(at(route, 4).estimate, 0.0);
    EXPECT_EQ(at(route, 2).estimate, 0.0);
}

TEST_F(CostModel, CostRatesMapToFactorsAndScaleByTheDoubleNearestTenToTheMinusFive) {
    const uint16_t rates[3] = {100, 200, 300};
    memcpy(route.costRate, rates, sizeof rates);
    prepare(ModeCost);
    // Rates do not map to factors by position: factor 0 takes rate 0, factors 1 and 2 both take
    // rate 2, and factor 3 takes rate 1. Cost weights are products, so 250 * 0.001 = 0.25.
    EXPECT_EQ(route.weightFactor[0], 0.001);
    EXPECT_EQ(route.weightFactor[1], 0.003);
    EXPECT_EQ(route.weightFactor[2], 0.003);
    EXPECT_EQ(route.weightFactor[3], 0.002);
    auto w = weights();
    EXPECT_EQ(w[0], 0.25);
    EXPECT_EQ(w[1], 0.75);
    EXPECT_EQ(w[2], 0.75);
    EXPECT_EQ(w[3], 0.5);
    EXPECT_EQ(w[4], 0.5);
    EXPECT_EQ(at(route, 3).estimate, 0.5);

    // The second preparation works on the same loaded network, so factors and weights must be
    // replaced, not accumulated. With 3, multiplying by the rounded constant ends one step above
    // the quotient 3 / 100000.
    const uint16_t three[3] = {3, 0, 0};
    memcpy(route.costRate, three, sizeof three);
    prepare(ModeCost);
    EXPECT_EQ(bits(route.weightFactor[0]), bits(3.0000000000000004e-05));
    EXPECT_NE(bits(route.weightFactor[0]), bits(3 / 100000.0));
    EXPECT_EQ(weights()[3], 0.0);  // a rate of 0 makes free edges
}

TEST_F(CostModel, DistanceIgnoresSpeedsAndRates) {
    const uint16_t speeds[4] = {1, 2, 3, 4};
    memcpy(route.speed, speeds, sizeof speeds);
    prepare(ModeDistance);
    for (double f : route.weightFactor) EXPECT_EQ(f, 1.0);
    EXPECT_EQ(weights()[0], 250.0);
    EXPECT_EQ(at(route, 3).estimate, 500.0);
}

TEST_F(CostModel, EveryVertexIsPrepared) {
    // Plant the leftovers of an earlier search; preparation has to clear them, or the next search
    // would skip this vertex or follow a stale predecessor.
    at(route, 3).closed = 1;
    at(route, 3).prevSegment = 9;
    at(route, 3).prevVertex = 9;
    prepare(ModeDistance);
    EXPECT_EQ(at(route, 1).cost, 0.0);
    EXPECT_EQ(at(route, 1).estimate, 0.0);  // the start, whatever its distance to E
    for (uint32_t id = 2; id <= 5; ++id) {
        EXPECT_EQ(bits(at(route, id).cost), bits(kUnreached));
        EXPECT_EQ(at(route, id).prevSegment, 0);
        EXPECT_EQ(at(route, id).prevVertex, 0);
        EXPECT_EQ(at(route, id).closed, 0);
    }
    EXPECT_EQ(at(route, 5).estimate, std::sqrt(49000.0 * 49000.0 + 48000.0 * 48000.0));

    // This also checks that vertex 1, whose cost was 0 after the first call, goes back to
    // unreached.
    prepare(ModeDistance, 77);  // no vertex carries id 77
    for (uint32_t id = 1; id <= 5; ++id) EXPECT_EQ(bits(at(route, id).cost), bits(kUnreached));
}

TEST_F(CostModel, ZeroSpeedsGiveInfinitiesAndNotANumbers) {
    const uint16_t speeds[4] = {0, 0, 90, 50};
    memcpy(route.speed, speeds, sizeof speeds);
    prepare(ModeTime);
    // A zero speed makes the factor 0. Floating-point division then gives infinity for a positive
    // length and NaN for a zero one, and nothing replaces these values.
    auto w = weights();
    EXPECT_EQ(w[0], std::numeric_limits<double>::infinity());
    EXPECT_EQ(w[1], std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(w[5]));  // 0 / 0
    EXPECT_EQ(at(route, 3).estimate, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(at(route, 2).estimate));  // E itself: 0 / 0
    EXPECT_TRUE(std::isnan(at(route, 4).estimate));
    // The start's estimate is set to 0 outright; computed like the others, it would be infinite
    // here.
    EXPECT_EQ(at(route, 1).estimate, 0.0);
}

TEST_F(CostModel, OtherModesTouchNothing) {
    prepare(ModeDistance);
    // Values that distance mode, which sets 1.0 throughout, would overwrite.
    const double factors[4] = {7, 8, 9, 10};
    memcpy(route.weightFactor, factors, sizeof factors);
    // The raw copy covers the vertex slots only. Edges are reached through pointers, so their
    // weights are compared separately.
    std::vector<char> before(reinterpret_cast<char*>(route.vertices),
                             reinterpret_cast<char*>(route.vertices + route.vertexCount));
    const auto w = weights();
    for (int mode : {3, -1, 1000}) {
        // A start other than the one prepared before would change the costs if preparation ran
        // after all.
        prepare(mode, 3, 3);
        EXPECT_EQ(memcmp(route.weightFactor, factors, sizeof factors), 0);
        EXPECT_EQ(memcmp(before.data(), route.vertices, before.size()), 0);
        EXPECT_EQ(weights(), w);
    }
}

TEST(CostModelEmpty, NoVerticesNothingTouched) {
    CRoute r;
    r.routeMode = ModeDistance;
    // Nothing was loaded, so the vertex pointer is null and the count 0; the call must return
    // without reading a vertex.
    AstradaAccess::PrepRouteNet(r, 1, 1);
    EXPECT_EQ(r.vertices, nullptr);
}

// Estimates take exact 33-bit coordinate differences.
TEST(CostModelLimits, DifferencesBeyond32Bits) {
    TempDir dir;
    CRoute r;
    Network net;
    net.add_vertex(-2147483647 - 1, -2147483647 - 1);
    net.add_vertex(2147483647, 2147483647);
    net.add_vertex(0, 0);
    load(r, dir, net);
    r.routeMode = ModeDistance;
    AstradaAccess::CreateWieghtConstants(r);
    // The start is vertex 3, so that vertex 1 gets a computed estimate instead of the start's
    // fixed 0.
    AstradaAccess::PrepRouteNet(r, 3, 2);
    // 2147483647 - (-2147483648) = 4294967295 overflows a signed 32-bit subtraction, but a double
    // holds it exactly.
    const double d = 4294967295.0;
    EXPECT_EQ(at(r, 1).estimate, std::sqrt(d * d + d * d));
}

}  // namespace
