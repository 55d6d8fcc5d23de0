// Alternative routes on the hierarchy: drawn networks where the answer is
// plain to see, and seeded random networks and grids, with both snappings,
// where every route answered is held against a plain Dijkstra.
#include <gtest/gtest.h>
#include <astrada/astrada.hpp>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "alternatives_check.h"
#include "fixture.h"
#include "hierarchy_check.h"
#include "random_networks.h"
#include "road_check.h"

using namespace astrada::test;
using astrada::Mode;
using astrada::Point;
using astrada::Profile;
using astrada::RoadPosition;
using astrada::Route;
using astrada::RouteOptions;
using astrada::Snap;
using astrada::Status;

namespace {

struct Prepared {
    std::unique_ptr<astrada::Network> net;
    std::unique_ptr<astrada::Query> query;
    std::vector<PlainRoad> roads;
};

Prepared prepare_and_open(const TempDir& dir, const astrada::netfile::Network& n, const std::string& name) {
    Prepared p;
    const std::string path = write_fixture(dir, n, name);
    char message[256];
    EXPECT_EQ(astrada::prepare(path.c_str(), 1, nullptr, nullptr, message, sizeof message), Status::Ok) << message;
    Status status;
    p.net = astrada::Network::open(path, &status);
    EXPECT_TRUE(p.net && p.net->has_hierarchy());
    p.query = astrada::Query::create(*p.net, &status);
    p.roads = plain_roads(*p.net);
    return p;
}

RouteOptions snapping(Snap snap) {
    RouteOptions o;
    o.snap = snap;
    return o;
}

// One request against the oracle, under the metric's class profile.
size_t expect_answer(const Prepared& p, const astrada::Metric& metric, Point from, Point to, const RouteOptions& o,
                     size_t most, std::vector<Route>* out = nullptr) {
    const Profile& profile = metric.profile();
    const std::vector<Route> routes = expect_alternatives_answer(
        *p.query, metric, p.roads, [&](uint32_t e) { return plain_weight(profile, p.net->edge(e)); },
        [&](uint32_t e) { return plain_hundredths(profile, p.net->edge(e)) / 100; }, from, to, o, most);
    if (out) *out = routes;
    return routes.size();
}

// A ring between vertices 1 (west) and 2 (east) with an approach road to
// each, from 3 and on to 4; every road 10 segments, vertices 1 to 4 first.
//
//                 the first side (north)
//            .------------------------------.
//   3 ------ 1 -------- the second -------- 2 ------ 4
//            '------------------------------'
//                 the third side (south)
//
// Lengths are a drawing's own; the shape (and so the hierarchy's order,
// which lengths do not change) is the same for every ring.
struct Ring {
    astrada::netfile::Network net;
    std::vector<std::vector<uint32_t>> sides;  // the inner vertices of each side
};

Ring ring(int approach_m, const std::vector<int>& side_m) {
    Ring r;
    r.net.add_vertex(0, 0);
    r.net.add_vertex(4000, 0);
    r.net.add_vertex(-2000, 0);
    r.net.add_vertex(6000, 0);
    int32_t segment = 1;
    auto road = [&](uint32_t a, uint32_t b, int length, int y) {
        const auto pa = r.net.vertices[a - 1];
        const auto pb = r.net.vertices[b - 1];
        std::vector<uint32_t> inner;
        uint32_t last = a;
        for (int k = 1; k <= 10; ++k) {
            uint32_t next = b;
            if (k < 10) {
                next = r.net.add_vertex(pa.x + (pb.x - pa.x) * k / 10, y);
                inner.push_back(next);
            }
            r.net.add_segment(last, next, segment++, static_cast<uint16_t>(length / 10));
            last = next;
        }
        return inner;
    };
    road(3, 1, approach_m, 0);
    road(2, 4, approach_m, 0);
    const int bow[3] = {1000, 0, -1000};
    for (size_t k = 0; k < side_m.size(); ++k) r.sides.push_back(road(1, 2, side_m[k], bow[k]));
    return r;
}

bool passes(const Route& r, uint32_t vertex) {
    for (size_t i = 0; i <= r.segment_count; ++i) {
        if (r.vertices[i] == vertex) return true;
    }
    return false;
}

TEST(Alternatives, DrawnNetworks) {
    struct Case {
        const char* what;
        int approach_m;
        std::vector<int> sides_m;
        Snap snap;
        size_t most;
        std::vector<size_t> sides_taken;  // the side of each route, best first
    };
    const std::vector<Case> cases = {
        {"a ring: the other side", 100, {2000, 2200}, Snap::Vertex, 3, {0, 1}},
        {"a ring between road positions", 100, {2200, 2000}, Snap::Road, 2, {1, 0}},
        {"a ring, one route asked for", 100, {2000, 2200}, Snap::Vertex, 1, {0}},
        {"a ring whose other side is too long", 100, {2000, 2800}, Snap::Vertex, 3, {0}},
        // The whole detour lies within a quarter of the best cost of its
        // middle: not locally optimal.
        {"a ring with long approaches", 3900, {2200, 2400}, Snap::Vertex, 3, {0}},
        {"three sides, in rising cost", 100, {2400, 2000, 2200}, Snap::Road, 3, {1, 2, 0}},
        {"three sides, the cheaper other one", 100, {2400, 2000, 2200}, Snap::Vertex, 2, {1, 2}},
    };
    TempDir dir;
    Profile distance;
    distance.mode = Mode::Distance;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ring r = ring(c.approach_m, c.sides_m);
        const Prepared p = prepare_and_open(dir, r.net, "ring" + std::to_string(++n) + ".vd");
        Status status;
        const auto metric = astrada::Metric::create(*p.net, distance, 1, &status);
        ASSERT_TRUE(metric);
        const Point from = c.snap == Snap::Road ? Point{-1500, 40} : Point{-2000, 0};
        const Point to = c.snap == Snap::Road ? Point{5500, -40} : Point{6000, 0};
        std::vector<Route> routes;
        ASSERT_EQ(expect_answer(p, *metric, from, to, snapping(c.snap), c.most, &routes), c.sides_taken.size());
        for (size_t k = 0; k < routes.size(); ++k) {
            EXPECT_TRUE(passes(routes[k], r.sides[c.sides_taken[k]][4])) << "route " << k;
        }
    }

    // A road without a second way: the best route alone.
    astrada::netfile::Network line;
    for (int i = 0; i < 30; ++i) line.add_vertex(i * 100, (i % 3) * 40);
    for (int i = 1; i < 30; ++i) line.add_segment(i, i + 1, i, 110);
    const Prepared p = prepare_and_open(dir, line, "line.vd");
    Status status;
    const auto metric = astrada::Metric::create(*p.net, Profile(), 1, &status);
    for (Snap snap : {Snap::Vertex, Snap::Road}) {
        EXPECT_EQ(expect_answer(p, *metric, {0, 0}, {2900, 80}, snapping(snap), 4), 1u);
    }
    // Both ends at one place, at the dead end or part-way along a road: a
    // route of no length, which nothing else can share 80 % of.
    for (const Point at : {Point{2900, 80}, Point{2900, 75}, Point{1450, 60}}) {
        Route routes[4];
        size_t count = 0;
        const auto query = astrada::Query::create(*p.net, &status);
        ASSERT_EQ(query->alternatives(*metric, at, at, snapping(Snap::Road), 4, routes, &count, nullptr, nullptr),
                  Status::Ok);
        EXPECT_EQ(count, 1u) << at.x << "," << at.y;
        EXPECT_EQ(routes[0].length_m, 0);
    }
}

TEST(Alternatives, WhatTheCallRefuses) {
    TempDir dir;
    const Ring r = ring(100, {2000, 2200});
    const Prepared p = prepare_and_open(dir, r.net, "ring.vd");
    const Prepared other = prepare_and_open(dir, r.net, "other.vd");
    Status status;
    const auto metric = astrada::Metric::create(*p.net, Profile(), 1, &status);
    const auto foreign = astrada::Metric::create(*other.net, Profile(), 1, &status);
    Route routes[2];
    size_t count = 7;
    const Point from{-2000, 0}, to{6000, 0};
    EXPECT_EQ(p.query->alternatives(*metric, from, to, RouteOptions(), 0, routes, &count, nullptr, nullptr),
              Status::InvalidArgument);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(p.query->alternatives(*metric, from, to, RouteOptions(), 2, nullptr, &count, nullptr, nullptr),
              Status::InvalidArgument);
    EXPECT_EQ(p.query->alternatives(*metric, from, to, RouteOptions(), 2, routes, nullptr, nullptr, nullptr),
              Status::InvalidArgument);
    EXPECT_EQ(p.query->alternatives(*foreign, from, to, RouteOptions(), 2, routes, &count, nullptr, nullptr),
              Status::InvalidArgument);
    RouteOptions near;
    near.radius_m = 5;
    EXPECT_EQ(p.query->alternatives(*metric, {-2000, 300}, to, near, 2, routes, &count, nullptr, nullptr),
              Status::StartNotFound);
    EXPECT_EQ(count, 0u);
}

Profile random_profile(std::mt19937& rng) {
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    Profile p;
    p.mode = static_cast<Mode>(pick(0, 2));
    for (auto& s : p.speed) s = static_cast<uint16_t>(pick(1, 140));
    for (auto& r : p.cost_rate) r = static_cast<uint16_t>(pick(1, 1000));
    p.use_disabled_edges = pick(0, 1) == 1;
    return p;
}

// Seeded random networks (ties, zero lengths, one-way and disabled edges,
// several components) and jittered grids, in every mode, both snappings.
TEST(Alternatives, AgreeWithAPlainDijkstra) {
    TempDir dir;
    std::map<size_t, int> counts;
    for (unsigned seed = 1; seed <= 80; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const bool grid = seed % 4 == 0;
        const auto n = grid ? jittered_grid(8 + static_cast<int>(seed % 5), seed) : random_network(rng);
        const Prepared p = prepare_and_open(dir, n, "n" + std::to_string(seed) + ".vd");
        const int extent = grid ? 1500 : 1200;
        for (int k = 0; k < 3; ++k) {
            Status status;
            const auto metric = astrada::Metric::create(*p.net, k == 0 ? Profile() : random_profile(rng), 1, &status);
            ASSERT_TRUE(metric);
            for (int q = 0; q < 4; ++q) {
                const Point from{static_cast<int32_t>(rng() % extent) - 100,
                                 static_cast<int32_t>(rng() % extent) - 100};
                const Point to{static_cast<int32_t>(rng() % extent) - 100, static_cast<int32_t>(rng() % extent) - 100};
                const Snap snap = q % 2 ? Snap::Road : Snap::Vertex;
                ++counts[expect_answer(p, *metric, from, to, snapping(snap), 1 + (rng() % 4))];
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    EXPECT_GT(counts[1], 200);
    EXPECT_GT(counts[2] + counts[3] + counts[4], 40);
}

}  // namespace
