// The shared network's queries against CRoute on the same files and
// requests: status, snapped points, segments and cost bit for bit; and its
// tables against a plain Dijkstra.
#include <gtest/gtest.h>
#include <astrada/astrada.hpp>

#include <cmath>
#include <cstring>
#include <map>
#include <queue>
#include <random>

#include "fixture.h"
#include "messages.h"
#include "plain_route.h"
#include "random_networks.h"
#include "shared_compare.h"

using namespace astrada::test;
using astrada::Mode;
using astrada::Point;
using astrada::Profile;
using astrada::Status;
using astrada::netfile::Network;

namespace {

Request valid_request(std::mt19937& rng, int32_t lo, int32_t hi) {
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    Request q{};
    q.start = {pick(lo, hi), pick(lo, hi)};
    q.end = {pick(lo, hi), pick(lo, hi)};
    q.mode = pick(0, 2);
    q.use_disabled = pick(0, 2) == 0;
    for (auto& s : q.speed) s = static_cast<uint16_t>(pick(1, 140));
    for (auto& r : q.rate) r = static_cast<uint16_t>(pick(1, 1000));
    return q;
}

TEST(SharedDifferential, RandomNetworksAgreeWithCRoute) {
    TempDir dir;
    std::map<Status, int> outcomes;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const Network net = random_network(rng);
        const std::string path = write_fixture(dir, net, "s" + std::to_string(seed) + ".vd");
        CRoute r;
        NameBuffer name(path);
        ASSERT_TRUE(r.Init(name.data()));
        Shared shared = open_shared(path);
        ASSERT_TRUE(shared.query);
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE("request " + std::to_string(k));
            ++outcomes[expect_same_answer(r, *shared.query, valid_request(rng, -200, 1200))];
            if (::testing::Test::HasFailure()) return;
        }
        r.UnLoad();
    }
    EXPECT_GT(outcomes[Status::Ok], 0);
    EXPECT_GT(outcomes[Status::NoRoute], 0);
    EXPECT_GT(outcomes[Status::NoOppositeEdge], 0);
}

TEST(SharedDifferential, JitteredGridAgreesWithCRoute) {
    const int side = 120;
    TempDir dir;
    const std::string path = write_fixture(dir, jittered_grid(side, 5));
    CRoute r;
    NameBuffer name(path);
    ASSERT_TRUE(r.Init(name.data()));
    Shared shared = open_shared(path);
    ASSERT_TRUE(shared.query);
    std::mt19937 rng(11);
    int found = 0;
    for (int k = 0; k < 60; ++k) {
        SCOPED_TRACE(k);
        Request q = valid_request(rng, 0, side * 120);
        // Two thirds of them short.
        if (k % 3)
            q.end = {q.start.x + static_cast<int32_t>(rng() % 1500), q.start.y - static_cast<int32_t>(rng() % 1500)};
        found += expect_same_answer(r, *shared.query, q) == Status::Ok;
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(found, 40);
    r.UnLoad();
}

// A vertex reached at a cost of exactly UnreachedCost is reached again as if
// it never had been, and so queued twice; both interfaces must then follow
// CPQueue to the letter. 65537 edges of 65535 m add up to 2^32 - 1.
//
//   1 - 2 - ... - 65537 - V - E       every chain edge 65535 m, V - E 1 m
//                      \   /
//                        W            65537 - W 1 m, W - V 65535 m
TEST(SharedDifferential, AVertexQueuedTwiceAsCRouteQueuesIt) {
    Network net;
    const uint32_t chain = 65537;
    for (uint32_t i = 0; i < chain; ++i) net.add_vertex(static_cast<int32_t>(i) * 2, 0);
    const uint32_t v = net.add_vertex(static_cast<int32_t>(chain) * 2, 0);
    const uint32_t w = net.add_vertex(static_cast<int32_t>(chain) * 2 - 1, 3);
    const uint32_t e = net.add_vertex(static_cast<int32_t>(chain) * 2 + 2, 0);
    net.add_vertex(-100000, -100000);  // the last vertex is never snapped to
    int32_t segment = 1;
    for (uint32_t i = 1; i < chain; ++i) net.add_segment(i, i + 1, segment++, 65535);
    net.add_segment(chain, v, segment++, 65535);
    net.add_segment(chain, w, segment++, 1);
    net.add_segment(w, v, segment++, 65535);
    net.add_segment(v, e, segment++, 1);

    TempDir dir;
    const std::string path = write_fixture(dir, net);
    CRoute r;
    NameBuffer name(path);
    ASSERT_TRUE(r.Init(name.data()));
    Shared shared = open_shared(path);
    ASSERT_TRUE(shared.query);
    Request q{};
    q.start = {0, 0};
    q.end = {static_cast<int32_t>(chain) * 2 + 2, 0};
    q.mode = 1;
    for (auto& s : q.speed) s = 100;
    for (auto& rate : q.rate) rate = 100;
    EXPECT_EQ(expect_same_answer(r, *shared.query, q), Status::Ok);
    // The plain computation, to be sure the case is what it claims.
    Plain plain = Plain::from(r);
    Request pq = q;
    ASSERT_TRUE(plain.get_route(pq));
    // V was reached again over W, which a vertex at any other cost would not be.
    ASSERT_GE(plain.route.size(), 3u);
    EXPECT_EQ(plain.route[0], segment - 1);
    EXPECT_EQ(plain.route[1], segment - 2);
    r.UnLoad();
}

// ---- Tables ---------------------------------------------------------------

// Least costs from one vertex slot to all, by the book.
std::vector<double> plain_dijkstra(const Network& net, uint32_t source, const Profile& p) {
    double factor[4];
    for (int k = 0; k < 4; ++k) {
        factor[k] = p.mode == Mode::Time ? p.speed[k] * 0.2777777777777778 : p.mode == Mode::Distance ? 1.0 : 0;
    }
    if (p.mode == Mode::Cost) {
        factor[0] = p.cost_rate[0] * 0.00001;
        factor[1] = factor[2] = p.cost_rate[2] * 0.00001;
        factor[3] = p.cost_rate[1] * 0.00001;
    }
    std::vector<double> cost(net.vertices.size(), INFINITY);
    using Item = std::pair<double, uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    cost[source] = 0;
    open.push({0, source});
    while (!open.empty()) {
        auto [c, v] = open.top();
        open.pop();
        if (c > cost[v]) continue;
        for (const auto& e : net.edges[v]) {
            if (!e.enabled && !p.use_disabled_edges) continue;
            const double f = factor[e.roadClass < 3 ? e.roadClass : 3];
            const double w = p.mode == Mode::Time       ? static_cast<double>(e.length * 100) / f
                             : p.mode == Mode::Distance ? static_cast<double>(e.length)
                                                        : e.length * f;
            const auto t = static_cast<uint32_t>(e.to - 1);
            if (c + w < cost[t]) {
                cost[t] = c + w;
                open.push({cost[t], t});
            }
        }
    }
    return cost;
}

void expect_close(double got, double want, Mode mode) {
    if (std::isinf(want) || mode == Mode::Distance) {
        EXPECT_EQ(got, want);
    } else {
        EXPECT_NEAR(got, want, 1e-9 * want);
    }
}

TEST(SharedTable, RandomNetworksAgreeWithAPlainDijkstra) {
    TempDir dir;
    int reachable = 0, unreachable = 0;
    for (unsigned seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed * 7919);
        const Network net = random_network(rng);
        Shared shared = open_shared(write_fixture(dir, net, "t" + std::to_string(seed) + ".vd"));
        ASSERT_TRUE(shared.query);
        Request q = valid_request(rng, 0, 1000);
        const Profile p = profile_of(q);
        std::vector<Point> points;
        for (int k = 0; k < 6; ++k)
            points.push_back(Point{static_cast<int32_t>(rng() % 1200), static_cast<int32_t>(rng() % 1200)});
        const size_t n = points.size();
        std::vector<double> costs(n * n), lengths(n * n), durations(n * n);
        ASSERT_EQ(
            shared.query->table(p, points.data(), n, points.data(), n, costs.data(), lengths.data(), durations.data()),
            Status::Ok);
        for (size_t i = 0; i < n; ++i) {
            uint32_t from = 0, to = 0;
            Point snapped;
            ASSERT_EQ(shared.net->nearest(points[i], &snapped, &from), Status::Ok);
            const std::vector<double> want = plain_dijkstra(net, from - 1, p);
            for (size_t j = 0; j < n; ++j) {
                SCOPED_TRACE(std::to_string(i) + " -> " + std::to_string(j));
                ASSERT_EQ(shared.net->nearest(points[j], &snapped, &to), Status::Ok);
                const size_t cell = i * n + j;
                expect_close(costs[cell], want[to - 1], p.mode);
                if (std::isinf(want[to - 1])) {
                    ++unreachable;
                    EXPECT_TRUE(std::isinf(lengths[cell]) && std::isinf(durations[cell]));
                    continue;
                }
                ++reachable;
                // The length and the duration are those of the least-cost path.
                if (p.mode == Mode::Distance) {
                    EXPECT_EQ(lengths[cell], costs[cell]);
                }
                if (p.mode == Mode::Time) {
                    EXPECT_EQ(durations[cell], costs[cell] / 100.0);
                }
                if (from == to) {
                    EXPECT_TRUE(costs[cell] == 0 && lengths[cell] == 0 && durations[cell] == 0);
                }
            }
        }
    }
    EXPECT_GT(reachable, 100);
    EXPECT_GT(unreachable, 20);
}

// Where the estimate never overshoots (no edge shorter than the straight
// line, class 0 the fastest), a table cell is the route's cost.
TEST(SharedTable, CellsEqualRoutesWhereTheEstimateHolds) {
    TempDir dir;
    Shared shared = open_shared(write_fixture(dir, jittered_grid(60, 9)));
    ASSERT_TRUE(shared.query);
    std::mt19937 rng(3);
    std::vector<Point> sources, targets;
    for (int k = 0; k < 5; ++k)
        sources.push_back(Point{static_cast<int32_t>(rng() % 7200), static_cast<int32_t>(rng() % 7200)});
    for (int k = 0; k < 7; ++k)
        targets.push_back(Point{static_cast<int32_t>(rng() % 7200), static_cast<int32_t>(rng() % 7200)});
    for (Mode mode : {Mode::Distance, Mode::Time, Mode::Cost}) {
        Profile p;
        p.mode = mode;
        p.cost_rate[0] = 50;  // class 0 the cheapest a metre
        std::vector<double> costs(sources.size() * targets.size()), lengths(costs.size()), durations(costs.size());
        ASSERT_EQ(shared.query->table(p, sources.data(), sources.size(), targets.data(), targets.size(), costs.data(),
                                      lengths.data(), durations.data()),
                  Status::Ok);
        for (size_t i = 0; i < sources.size(); ++i) {
            for (size_t j = 0; j < targets.size(); ++j) {
                astrada::Route route;
                const Status s = shared.query->route(p, sources[i], targets[j], &route);
                const size_t cell = i * targets.size() + j;
                if (s != Status::Ok) {
                    EXPECT_TRUE(std::isinf(costs[cell]) || costs[cell] == 0) << static_cast<int>(s);
                    continue;
                }
                expect_close(costs[cell], route.cost, mode);
                // Paths of one cost may differ in length or duration (classes 1 and 2
                // share a rate, not a speed); the mode's own quantity may not.
                if (mode == Mode::Distance) {
                    EXPECT_EQ(lengths[cell], route.length_m);
                }
                if (mode == Mode::Time) expect_close(durations[cell], route.duration_s, Mode::Time);
            }
        }
    }
}

}  // namespace
