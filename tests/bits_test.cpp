// Weights, estimates and a route's cost to the last bit, against constants
// taken from the 64-bit Linux build. The 32-bit builds must round every
// operation to double as it does (SSE2 arithmetic, no fused multiply-add).
// Built with x87 arithmetic, the library gets every weight and estimate below
// wrong in the last bit, which would change queue keys, heap order and so
// routes from one target to the next.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "access.h"
#include "fixture.h"

using namespace astrada::test;
using astrada::netfile::Network;

namespace {

std::string hex(double d) {
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    char out[64];
    snprintf(out, sizeof out, "%016" PRIx64 " (%.17g)", b, d);
    return out;
}

// The leading sixteen hex digits of hex(): the bits alone.
std::string bits(double d) { return hex(d).substr(0, 16); }

//   1 (0,0) start                     2 (-1586100095,-788660963) end
//   3 (-7615,92903)   4 (1819941518,657890619)   5 (-92049,-63217)
// Coordinate differences near 2^32 make squares whose sum needs more than 53 bits.
class Bits : public ::testing::Test {
protected:
    void SetUp() override {
        Network net;
        net.add_vertex(0, 0);
        net.add_vertex(-1586100095, -788660963);
        net.add_vertex(-7615, 92903);
        net.add_vertex(1819941518, 657890619);
        net.add_vertex(-92049, -63217);
        net.add_segment(1, 3, 11, 61234, 2);  // factor 2
        net.add_segment(1, 5, 12, 56163, 4);  // factor 3
        net.add_segment(1, 4, 13, 37716, 0);  // factor 0
        net.add_segment(3, 2, 14, 57653, 9);  // factor 3
        net.add_segment(5, 2, 15, 39978, 1);  // factor 1
        load(route, dir, net);
    }

    void prepare(int mode) {
        route.routeMode = mode;
        AstradaAccess::CreateWieghtConstants(route);
        AstradaAccess::PrepRouteNet(route, 1, 2);
    }

    double weight(uint32_t from, int32_t segment) {
        for (const edge* e : edges_of(at(route, from)))
            if (e->segment == segment) return e->weight;
        ADD_FAILURE() << "no segment " << segment << " at vertex " << from;
        return 0;
    }

    TempDir dir;
    CRoute route;
};

struct Expected {
    const char* what;
    double actual;
    const char* bits;
};

void expect_bits(const std::vector<Expected>& cases) {
    for (const Expected& c : cases) EXPECT_EQ(bits(c.actual), c.bits) << c.what << ": " << hex(c.actual);
}

TEST_F(Bits, TimeMode) {
    const uint16_t speeds[4] = {14, 67, 33, 79};
    memcpy(route.speed, speeds, sizeof speeds);
    prepare(ModeTime);
    expect_bits({
        {"factor 0, 14 km/h", route.weightFactor[0], "400f1c71c71c71c8"},
        {"factor 3, 79 km/h", route.weightFactor[3], "4035f1c71c71c71d"},
        {"weight 56163 m at 79 km/h", weight(1, 12), "410f3de5440cf647"},
        {"weight 39978 m at 67 km/h", weight(5, 15), "410a38b9503d2263"},
        {"estimate of vertex 3", at(route, 3).estimate, "422535fc70f67090"},
        {"estimate of vertex 4", at(route, 4).estimate, "423627b54c5f39b6"},
        {"estimate of vertex 5", at(route, 5).estimate, "4225358a906777fb"},
    });
}

TEST_F(Bits, DistanceMode) {
    prepare(ModeDistance);
    expect_bits({
        {"estimate of vertex 3", at(route, 3).estimate, "41da6550e799149d"},
        {"estimate of vertex 4", at(route, 4).estimate, "41eb9220318791c6"},
    });
}

TEST_F(Bits, CostMode) {
    const uint16_t rates[3] = {62348, 22270, 36272};
    memcpy(route.costRate, rates, sizeof rates);
    prepare(ModeCost);
    expect_bits({
        {"factor 0, rate 62348", route.weightFactor[0], "3fe3f38c5436b8fa"},
        {"weight 37716 at rate 62348", weight(1, 13), "40d6f6cafcce1c59"},
        {"weight 57653 at rate 22270", weight(3, 14), "40c913a95b573eab"},
        {"estimate of vertex 3", at(route, 3).estimate, "41d0750d289aa3dd"},
        {"estimate of vertex 4", at(route, 4).estimate, "41e13099a9bc2f32"},
    });
}

// The search adds weights along the way; the end vertex's cost is the sum
// along the route it found.
TEST_F(Bits, RouteCost) {
    const uint16_t speeds[4] = {14, 67, 33, 79};
    memcpy(route.speed, speeds, sizeof speeds);
    route.routeMode = ModeTime;
    route.useDisabledEdges = 0;
    route.startPoint = {0, 0};
    route.endPoint = {-1586100095, -788660963};
    ASSERT_TRUE(route.GetRoute()) << route.errorText;
    ASSERT_EQ(route.routeCount, 2);
    EXPECT_EQ(route.routeSegments[0], 15);
    EXPECT_EQ(route.routeSegments[1], 12);
    expect_bits({{"cost of the end vertex", at(route, 2).cost, "411cbb4f4a250c55"}});
    route.Reset();
}

}  // namespace
