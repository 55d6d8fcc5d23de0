// The differential comparison on a network large enough for the engine's
// fast paths to matter: a jittered street grid of 100 thousand vertices with
// classes, one-way streets and disabled edges, long and short routes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fixture.h"
#include "plain_compare.h"

using namespace astrada::test;
using astrada::netfile::Network;

namespace {

Network jittered_grid(int side, unsigned seed) {
    std::mt19937 rng(seed);
    Network net;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) net.add_vertex(x * 120 + static_cast<int>(rng() % 40), y * 120 + static_cast<int>(rng() % 40));
    }
    net.add_vertex(-5000000, -5000000);  // the sentinel: the last vertex is never snapped to
    int32_t segment = 1;
    auto join = [&](uint32_t a, uint32_t b) {
        const auto& p = net.vertices[a - 1];
        const auto& q = net.vertices[b - 1];
        const double d = std::hypot(double(p.x) - q.x, double(p.y) - q.y);
        const auto length = static_cast<uint16_t>(std::ceil(d) + rng() % 30);
        const auto road_class = static_cast<uint8_t>(rng() % 5);
        const bool one_way = rng() % 8 == 0;
        net.add_segment(a, b, segment++, length, road_class, true, !one_way);
    };
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const uint32_t id = static_cast<uint32_t>(y * side + x + 1);
            if (x + 1 < side && rng() % 10) join(id, id + 1);
            if (y + 1 < side && rng() % 10) join(id, id + side);
        }
    }
    return net;
}

TEST(DifferentialLarge, GridOfAHundredThousandVertices) {
    const int side = 317;
    TempDir dir;
    CRoute route;
    load(route, dir, jittered_grid(side, 42));
    Plain plain = Plain::from(route);
    std::mt19937 rng(7);
    const int extent = side * 120;
    const uint16_t speeds[4] = {130, 90, 70, 50};
    const uint16_t rates[3] = {300, 100, 200};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        Request q{};
        const int span = k % 2 ? extent : extent / 10;  // long and short routes
        q.start = {static_cast<int32_t>(rng() % extent), static_cast<int32_t>(rng() % extent)};
        q.end = {static_cast<int32_t>(q.start.x + static_cast<int>(rng() % span) - span / 2),
                 static_cast<int32_t>(q.start.y + static_cast<int>(rng() % span) - span / 2)};
        q.mode = k % 3;
        q.use_disabled = k == 4;
        memcpy(q.speed, speeds, sizeof speeds);
        memcpy(q.rate, rates, sizeof rates);
        run_and_compare(route, plain, q);
        if (::testing::Test::HasFatalFailure()) return;
    }
    route.UnLoad();
}

}  // namespace
