// The differential comparison on a network large enough for the engine's
// fast paths to matter: a jittered street grid of 100 thousand vertices with
// classes, one-way streets and disabled edges, long and short routes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fixture.h"
#include "plain_compare.h"
#include "random_networks.h"

using namespace astrada::test;
using astrada::netfile::Network;

namespace {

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
