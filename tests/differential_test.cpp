// Differential test: every field a host can see after GetRoute, compared
// with a deliberately plain second computation of the same rules, on
// seeded random small networks (ties, disabled edges, zero speeds, missing
// ways back, and modes that prepare nothing). The plain computation is the
// oracle for every optimisation of the engine: keep it literal.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "fixture.h"
#include "messages.h"
#include "plain_compare.h"
#include "random_networks.h"

using namespace astrada::test;
using astrada::netfile::Network;

namespace {

Request random_request(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Request q{};
    q.start = {pick(-200, 1200), pick(-200, 1200)};
    q.end = {pick(-200, 1200), pick(-200, 1200)};
    const int m = pick(0, 12);
    q.mode = m < 4 ? 0 : m < 8 ? 1 : m < 12 ? 2 : 3;
    q.use_disabled = pick(0, 2) == 0;
    for (auto& s : q.speed) s = static_cast<uint16_t>(pick(0, 8) == 0 ? 0 : pick(1, 140));
    for (auto& r : q.rate) r = static_cast<uint16_t>(pick(0, 8) == 0 ? 0 : pick(1, 1000));
    return q;
}

TEST(Differential, RandomNetworksAgreeWithThePlainComputation) {
    TempDir dir;
    std::map<std::string, int> outcomes;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const Network net = random_network(rng);
        CRoute r;
        load(r, dir, net, "d" + std::to_string(seed) + ".vd");
        Plain p = Plain::from(r);
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE("request " + std::to_string(k));
            Request q = random_request(rng);
            if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
                // The host empties the box before this request.
                r.borderMinX = r.borderMinY = p.box[0] = p.box[1] = 2147483647;
                r.borderMaxX = r.borderMaxY = p.box[2] = p.box[3] = -2147483647 - 1;
            }
            const bool ok = run_and_compare(r, p, q);
            ++outcomes[ok ? "route" : std::string(r.errorText)];
            if (::testing::Test::HasFatalFailure()) return;
        }
        r.UnLoad();
    }
    // The generator must reach every kind of outcome, or the comparison proves little.
    EXPECT_GT(outcomes["route"], 0);
    EXPECT_GT(outcomes[kNoRoute], 0);
    EXPECT_GT(outcomes[kNoWayBack], 0);
}

}  // namespace
