// Snapping through the grid built at load, against the rule restated
// plainly: the least pass any candidate enters in, then the nearest of that
// pass's candidates, the lowest slot among equals. Layouts from dense to
// sparse, thin lines, the ends of the 32-bit range; points inside the
// network, near it and very far from it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "access.h"
#include "fixture.h"

using namespace astrada::test;
using astrada::netfile::Network;

namespace {

uint32_t plain_snap(const Network& net, int64_t px, int64_t py) {
    uint64_t least = UINT64_MAX;
    double best = 0;
    uint32_t chosen = 0;
    for (size_t i = 0; i + 1 < net.vertices.size(); ++i) {
        const int64_t dx = std::llabs(px - net.vertices[i].x), dy = std::llabs(py - net.vertices[i].y);
        const int64_t m = std::max(dx, dy);
        const uint64_t pass = m < 100 ? 0 : static_cast<uint64_t>((m - 100) / 50 + 1);
        const double d = std::sqrt(double(px - net.vertices[i].x) * double(px - net.vertices[i].x) +
                                   double(py - net.vertices[i].y) * double(py - net.vertices[i].y));
        if (pass < least || (pass == least && d < best)) {
            least = pass;
            best = d;
            chosen = net.vertices[i].id;
        }
    }
    return chosen;
}

TEST(SnapGrid, AgreesWithThePlainRule) {
    TempDir dir;
    for (unsigned seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
        Network net;
        const int n = static_cast<int>(pick(2, 1500));
        const int layout = static_cast<int>(seed % 5);
        const int64_t extent = layout == 0 ? 300 : layout == 1 ? 20000 : layout == 2 ? 4000000 : 100000;
        const int64_t ox = layout == 4 ? 2147483647 - extent : pick(-1000000, 1000000);
        const int64_t oy = layout == 4 ? -2147483647 - 1 : pick(-1000000, 1000000);
        for (int i = 0; i < n; ++i) {
            int64_t x = ox + pick(0, extent), y = oy + pick(0, extent);
            if (layout == 3) y = oy + pick(0, 3);  // a thin line
            if (i > 0 && pick(0, 9) == 0) {        // equal positions make ties
                x = net.vertices[pick(0, i - 1)].x;
                y = net.vertices[pick(0, i - 1)].y;
            }
            net.add_vertex(static_cast<int32_t>(x), static_cast<int32_t>(y));
        }
        CRoute route;
        load(route, dir, net, "g" + std::to_string(seed) + ".vd");
        for (int k = 0; k < 60; ++k) {
            int64_t px, py;
            switch (k % 4) {
                case 0:
                    px = ox + pick(0, extent);
                    py = oy + pick(0, extent);
                    break;
                case 1:
                    px = ox + pick(-extent, 2 * extent);
                    py = oy + pick(-extent, 2 * extent);
                    break;
                case 2:
                    px = pick(-2147483647 - 1, 2147483647);
                    py = pick(-2147483647 - 1, 2147483647);
                    break;
                default: {
                    const auto& v = net.vertices[pick(0, n - 1)];
                    px = v.x + pick(-150, 150);
                    py = v.y + pick(-150, 150);
                }
            }
            px = std::clamp<int64_t>(px, -2147483647 - 1, 2147483647);
            py = std::clamp<int64_t>(py, -2147483647 - 1, 2147483647);
            tagPOINT point{static_cast<int32_t>(px), static_cast<int32_t>(py)};
            const uint32_t expected = plain_snap(net, px, py);
            ASSERT_EQ(AstradaAccess::GetVertexID(route, &point), expected) << px << "," << py;
            EXPECT_EQ(point.x, net.vertices[expected - 1].x);
            EXPECT_EQ(point.y, net.vertices[expected - 1].y);
        }
        route.UnLoad();
    }
}

}  // namespace
