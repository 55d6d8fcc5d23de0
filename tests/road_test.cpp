// Snapping onto roads and routes between road positions: the snapped point
// against a brute-force scan of every road's shape, and routes and tables
// against a plain Dijkstra seeded the same way, by the exact search and on
// the hierarchy.
#include <astrada/astrada.h>
#include <gtest/gtest.h>
#include <astrada/astrada.hpp>

#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "hierarchy_check.h"
#include "random_networks.h"
#include "road_check.h"

using namespace astrada::test;
using astrada::Mode;
using astrada::Point;
using astrada::Profile;
using astrada::RoadPosition;
using astrada::RouteOptions;
using astrada::Status;

namespace {

// A network with a shape for most of its roads, in a version 1 sidecar:
// the points between a segment's vertices wander off the straight line.
struct Shaped {
    astrada::netfile::Network net;
    struct Line {
        int32_t from, to;  // vertex ids
        std::vector<Point> points;
    };
    std::map<int32_t, Line> shapes;  // by segment
};

Shaped shaped_network(std::mt19937& rng) {
    Shaped s;
    s.net = random_network(rng);
    for (size_t v = 0; v < s.net.edges.size(); ++v) {
        for (const auto& e : s.net.edges[v]) {
            if (s.shapes.count(e.segment) || rng() % 4 == 0) continue;
            const auto& a = s.net.vertices[e.from - 1];
            const auto& b = s.net.vertices[e.to - 1];
            std::vector<Point> line{{a.x, a.y}};
            const int inner = static_cast<int>(rng() % 4);
            for (int k = 1; k <= inner; ++k) {
                const double t = static_cast<double>(k) / (inner + 1);
                line.push_back({static_cast<int32_t>(a.x + t * (b.x - a.x)) + static_cast<int32_t>(rng() % 81) - 40,
                                static_cast<int32_t>(a.y + t * (b.y - a.y)) + static_cast<int32_t>(rng() % 81) - 40});
            }
            line.push_back({b.x, b.y});
            s.shapes[e.segment] = Shaped::Line{e.from, e.to, line};
        }
    }
    return s;
}

std::string write_shaped(const TempDir& dir, const Shaped& s, const std::string& name) {
    const std::string path = write_fixture(dir, s.net, name);
    std::map<int32_t, bool> segments;
    for (const auto& list : s.net.edges) {
        for (const auto& e : list) segments[e.segment] = true;
    }
    std::ofstream out(path + ".sidecar", std::ios::binary);
    out << "astrada-sidecar 1\ncrs EPSG:32633\nvertices " << s.net.vertices.size() << "\nsegments " << segments.size()
        << "\nshapes " << s.shapes.size() << "\n";
    for (const auto& [segment, line] : s.shapes) {
        out << segment << " 0 " << line.from << " " << line.to << " " << line.points.size();
        for (const Point& p : line.points) out << " " << p.x << " " << p.y;
        out << "\n";
    }
    out << "end\n";
    return path;
}

// Partial segments make every cost fractional, distance too: within 1e-9.
void expect_near_cost(double got, double want) {
    if (std::isinf(want)) {
        EXPECT_EQ(got, want);
    } else {
        EXPECT_NEAR(got, want, 1e-9 * std::max(want, 1.0));
    }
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

// A route between road positions is the road's edges joined end to end:
// the first one of the start's segment, the last one of the end's.
void expect_sound(const astrada::Network& net, const astrada::Route& r, const RoadPosition& a, const RoadPosition& b) {
    ASSERT_GE(r.segment_count, 1u);
    EXPECT_EQ(r.segments[0], a.segment);
    EXPECT_EQ(r.segments[r.segment_count - 1], b.segment);
    for (size_t i = 0; i < r.segment_count; ++i) {
        const uint32_t e = r.edges[i];
        ASSERT_GE(e, net.first_edge(r.vertices[i]));
        ASSERT_LT(e, net.first_edge(r.vertices[i] + 1));
        ASSERT_EQ(net.edge(e).to, r.vertices[i + 1]);
    }
}

TEST(RoadSnapping, TheNearestPointOfTheNearestRoad) {
    TempDir dir;
    int snapped = 0, refused = 0;
    for (unsigned seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const Shaped shaped = shaped_network(rng);
        const std::string path = write_shaped(dir, shaped, "s" + std::to_string(seed) + ".vd");
        Status status;
        const auto net = astrada::Network::open(path, &status);
        ASSERT_TRUE(net);
        const std::vector<PlainRoad> roads = plain_roads(*net);
        for (int k = 0; k < 8; ++k) {
            const Profile p = k % 2 ? Profile() : random_profile(rng);
            const Point q{static_cast<int32_t>(rng() % 1600) - 300, static_cast<int32_t>(rng() % 1600) - 300};
            const double radius = k % 3 == 0 ? static_cast<double>(rng() % 200) : 0.0;
            RoadPosition at;
            const Status s = net->snap(p, q, radius, &at);
            const double want = plain_nearest(*net, roads, p, q.x, q.y);
            if (!(want < INFINITY) || (radius > 0 && want > radius + 1e-9)) {
                EXPECT_EQ(s, Status::StartNotFound);
                ++refused;
                continue;
            }
            ASSERT_EQ(s, Status::Ok) << "want " << want;
            EXPECT_NEAR(at.distance_m, want, 0.01);
            EXPECT_NEAR(std::hypot(at.point.x - q.x, at.point.y - q.y), want, 1.0);  // the point, to the metre
            EXPECT_GE(at.fraction, 0.0);
            EXPECT_LE(at.fraction, 1.0);
            ++snapped;
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(snapped, 500);
    EXPECT_GT(refused, 20);
}

TEST(RoadRoutes, LeastCostsBetweenRoadPositionsByBothSearches) {
    TempDir dir;
    std::map<Status, int> outcomes;
    int within = 0;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed + 1000);
        const Shaped shaped = shaped_network(rng);
        const std::string path = write_shaped(dir, shaped, "r" + std::to_string(seed) + ".vd");
        char message[256];
        ASSERT_EQ(astrada::prepare(path.c_str(), 1, nullptr, nullptr, message, sizeof message), Status::Ok);
        Status status;
        const auto net = astrada::Network::open(path, &status);
        const auto query = astrada::Query::create(*net, &status);
        const std::vector<PlainRoad> roads = plain_roads(*net);
        for (int k = 0; k < 3; ++k) {
            const Profile p = k == 0 ? Profile() : random_profile(rng);
            const auto metric = astrada::Metric::create(*net, p, 1, &status);
            ASSERT_TRUE(metric);
            for (int q = 0; q < 6; ++q) {
                const Point from{static_cast<int32_t>(rng() % 1200) - 100, static_cast<int32_t>(rng() % 1200) - 100};
                // Often on the start's own road, in either order.
                Point to{static_cast<int32_t>(rng() % 1200) - 100, static_cast<int32_t>(rng() % 1200) - 100};
                if (q % 3 == 0) to = Point{from.x + static_cast<int32_t>(rng() % 41) - 20, from.y + 15};
                RoadPosition a, b, a2, b2;
                astrada::Route exact, fast;
                const Status s = query->route(p, nullptr, from, to, RouteOptions(), &exact, &a, &b);
                const std::vector<int32_t> exact_segments(exact.segments, exact.segments + exact.segment_count);
                const double exact_cost = exact.cost;
                const Status h = query->route(*metric, from, to, RouteOptions(), &fast, &a2, &b2);
                ++outcomes[s];
                EXPECT_EQ(h, s);
                EXPECT_EQ(a.segment, a2.segment);
                EXPECT_EQ(b.fraction, b2.fraction);
                if (s == Status::StartNotFound || s == Status::EndNotFound) continue;
                const double want = plain_route_cost(
                    *net, roads, [&](uint32_t e) { return plain_weight(p, net->edge(e)); }, a, b);
                if (!(want < INFINITY)) {
                    EXPECT_EQ(s, Status::NoRoute);
                    continue;
                }
                ASSERT_EQ(s, Status::Ok);
                expect_near_cost(exact_cost, want);
                expect_near_cost(fast.cost, want);
                expect_sound(*net, fast, a2, b2);
                within += exact_segments.size() == 1;
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    EXPECT_GT(outcomes[Status::Ok], 800);
    EXPECT_GT(outcomes[Status::NoRoute], 10);
    EXPECT_GT(within, 50);
}

// Tables: every cell the cost of the route between the same positions.
TEST(RoadRoutes, TablesAgreeWithRoutes) {
    TempDir dir;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed + 2000);
        const Shaped shaped = shaped_network(rng);
        const std::string path = write_shaped(dir, shaped, "t" + std::to_string(seed) + ".vd");
        char message[256];
        ASSERT_EQ(astrada::prepare(path.c_str(), 1, nullptr, nullptr, message, sizeof message), Status::Ok);
        Status status;
        const auto net = astrada::Network::open(path, &status);
        const auto query = astrada::Query::create(*net, &status);
        const Profile p = seed % 2 ? Profile() : random_profile(rng);
        const auto metric = astrada::Metric::create(*net, p, 1, &status);
        std::vector<Point> points;
        for (int k = 0; k < 6; ++k) {
            points.push_back({static_cast<int32_t>(rng() % 1200) - 100, static_cast<int32_t>(rng() % 1200) - 100});
        }
        points.push_back({points[0].x + 10, points[0].y + 5});  // beside the first: often its road
        const size_t n = points.size();
        std::vector<double> fast(n * n), fast_len(n * n), exact(n * n), exact_len(n * n), exact_dur(n * n);
        ASSERT_EQ(query->table(*metric, points.data(), n, points.data(), n, RouteOptions(), fast.data(),
                               fast_len.data(), nullptr),
                  Status::Ok);
        ASSERT_EQ(query->table(p, nullptr, points.data(), n, points.data(), n, RouteOptions(), exact.data(),
                               exact_len.data(), exact_dur.data()),
                  Status::Ok);
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = 0; j < n; ++j) {
                SCOPED_TRACE("cell " + std::to_string(i) + ", " + std::to_string(j));
                const size_t c = i * n + j;
                astrada::Route r;
                const Status s = query->route(p, nullptr, points[i], points[j], RouteOptions(), &r, nullptr, nullptr);
                const double want = s == Status::Ok ? r.cost : INFINITY;
                expect_near_cost(exact[c], want);
                expect_near_cost(fast[c], want);
                if (s != Status::Ok) continue;
                // Of several least-cost paths the table may take another than the
                // route: the quantity the mode minimises is the one to agree on.
                if (p.mode == Mode::Distance) {
                    EXPECT_NEAR(exact_len[c], r.length_m, 1e-9 * std::max(r.length_m, 1.0));
                    EXPECT_NEAR(fast_len[c], r.length_m, 1e-9 * std::max(r.length_m, 1.0));
                }
                if (p.mode == Mode::Time) {
                    EXPECT_NEAR(exact_dur[c], r.duration_s, 1e-9 * std::max(r.duration_s, 1.0));
                }
            }
        }
        if (::testing::Test::HasFailure()) return;
    }
}

// The cases drawn: a two-way road and a one-way road.
//
//   1 ---11--- 2 ---12--> 3        12 one way, 2 to 3; every segment 1000 m
//              |
//              13
//              |
//              4
TEST(RoadRoutes, DrawnCases) {
    astrada::netfile::Network n;
    n.add_vertex(0, 0);
    n.add_vertex(1000, 0);
    n.add_vertex(2000, 0);
    n.add_vertex(1000, -1000);
    n.add_vertex(90000, 90000);
    n.add_segment(1, 2, 11, 1000);
    n.add_segment(2, 3, 12, 1000, 3, true, false);
    n.add_segment(2, 4, 13, 1000);
    TempDir dir;
    const std::string path = write_fixture(dir, n);
    Status status;
    const auto net = astrada::Network::open(path, &status);
    const auto query = astrada::Query::create(*net, &status);
    Profile p;
    p.mode = Mode::Distance;
    struct Case {
        const char* what;
        Point from, to;
        Status status;
        double cost;
        std::vector<int32_t> segments;
    };
    const std::vector<Case> cases = {
        {"within a two-way road, forwards", {200, 30}, {700, -30}, Status::Ok, 500, {11}},
        {"within a two-way road, backwards", {700, 30}, {200, -30}, Status::Ok, 500, {11}},
        {"along the one-way road", {1200, 10}, {1900, 10}, Status::Ok, 700, {12}},
        {"against the one-way road: no way back", {1900, 10}, {1200, 10}, Status::NoRoute, 0, {}},
        {"from a two-way road onto another, either way round", {900, 10}, {1000, -400}, Status::Ok, 500, {11, 13}},
        {"from the one-way road back: none", {1500, 10}, {500, 10}, Status::NoRoute, 0, {}},
        {"onto the one-way road", {500, 10}, {1500, 10}, Status::Ok, 1000, {11, 12}},
        {"the same point", {300, 0}, {300, 0}, Status::Ok, 0, {11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        astrada::Route r;
        RoadPosition a, b;
        EXPECT_EQ(query->route(p, nullptr, c.from, c.to, RouteOptions(), &r, &a, &b), c.status);
        if (c.status != Status::Ok) continue;
        EXPECT_NEAR(r.cost, c.cost, 1e-9);
        EXPECT_EQ(r.length_m, r.cost);
        EXPECT_EQ(std::vector<int32_t>(r.segments, r.segments + r.segment_count), c.segments);
        EXPECT_EQ(a.point.y, 0);
        EXPECT_NEAR(a.distance_m, std::abs(c.from.y), 1e-9);
    }
    // A radius: nothing within 5 m of a point 30 m off the road.
    astrada::Route r;
    RouteOptions near;
    near.radius_m = 5;
    EXPECT_EQ(query->route(p, nullptr, {200, 30}, {700, 0}, near, &r, nullptr, nullptr), Status::StartNotFound);
    EXPECT_EQ(query->route(p, nullptr, {200, 0}, {700, 30}, near, &r, nullptr, nullptr), Status::EndNotFound);
    // Vertex snapping: the exact search's answer.
    RouteOptions vertices;
    vertices.snap = astrada::Snap::Vertex;
    ASSERT_EQ(query->route(p, nullptr, {100, 10}, {1900, 10}, vertices, &r, nullptr, nullptr), Status::Ok);
    EXPECT_EQ(r.cost, 2000);
    EXPECT_EQ(r.start_vertex, 1u);
}

// An island: road 21 joins nothing, 260 m from the main roads. A point
// beside it gets a route to the main roads from the nearest of them, by
// every way of asking (tables cell by cell too); within the island it
// stays there, and so does a point whose radius reaches the island alone.
//
//   5 ---21--- 6            y = 300
//
//   1 ---11--- 2 ---12--- 3  y = 0
//              |
//              13
//              4
TEST(RoadRoutes, AnIslandJoinsTheMainRoadsWhenTheOtherEndIsThere) {
    astrada::netfile::Network n;
    n.add_vertex(0, 0);
    n.add_vertex(1000, 0);
    n.add_vertex(2000, 0);
    n.add_vertex(1000, -1000);
    n.add_vertex(200, 300);
    n.add_vertex(800, 300);
    n.add_vertex(90000, 90000);
    n.add_segment(1, 2, 11, 1000);
    n.add_segment(2, 3, 12, 1000);
    n.add_segment(2, 4, 13, 1000);
    n.add_segment(5, 6, 21, 600);
    TempDir dir;
    const std::string path = write_fixture(dir, n);
    char message[256];
    ASSERT_EQ(astrada::prepare(path.c_str(), 1, nullptr, nullptr, message, sizeof message), Status::Ok);
    Status status;
    const auto net = astrada::Network::open(path, &status);
    const auto query = astrada::Query::create(*net, &status);
    Profile p;
    p.mode = Mode::Distance;
    const auto metric = astrada::Metric::create(*net, p, 1, &status);
    ASSERT_TRUE(metric);
    const Point island{500, 260}, island2{300, 260}, main{1500, 0};
    struct Case {
        const char* what;
        Point from, to;
        double radius;
        Status status;
        double cost;
        int32_t first, last;  // segments
    };
    const Case cases[] = {
        {"from the island to the main roads", island, main, 0, Status::Ok, 1000, 11, 12},
        {"from the main roads to the island", main, island, 0, Status::Ok, 1000, 12, 11},
        {"within the island", island, island2, 0, Status::Ok, 200, 21, 21},
        {"a radius that reaches the island alone", island, main, 100, Status::NoRoute, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RouteOptions o;
        o.radius_m = c.radius;
        astrada::Route exact, fast;
        RoadPosition a, b;
        EXPECT_EQ(query->route(p, nullptr, c.from, c.to, o, &exact, &a, &b), c.status);
        const double exact_cost = exact.cost;
        EXPECT_EQ(query->route(*metric, c.from, c.to, o, &fast, nullptr, nullptr), c.status);
        if (c.status != Status::Ok) continue;
        EXPECT_NEAR(exact_cost, c.cost, 1e-9);
        EXPECT_NEAR(fast.cost, c.cost, 1e-9);
        EXPECT_EQ(a.segment, c.first);
        EXPECT_EQ(b.segment, c.last);
        EXPECT_EQ(fast.segments[0], c.first);
        // Where the route begins: on the nearest main road, 260 m away.
        if (c.first == 11) {
            EXPECT_NEAR(a.distance_m, 260, 1e-9);
        }
        if (c.last == 11) {
            EXPECT_NEAR(b.distance_m, 260, 1e-9);
        }
        astrada::Route routes[3];
        size_t count = 0;
        ASSERT_EQ(query->alternatives(*metric, c.from, c.to, o, 3, routes, &count, nullptr, nullptr), Status::Ok);
        EXPECT_NEAR(routes[0].cost, c.cost, 1e-9);
    }
    // Snapping alone gives the nearest road, the island's.
    RoadPosition at;
    ASSERT_EQ(net->snap(p, island, 0, &at), Status::Ok);
    EXPECT_EQ(at.segment, 21);
    // Vertex snapping keeps the exact search's rule.
    RouteOptions vertices;
    vertices.snap = astrada::Snap::Vertex;
    astrada::Route r;
    EXPECT_EQ(query->route(p, nullptr, island, main, vertices, &r, nullptr, nullptr), Status::NoRoute);
    // Tables: each cell the route's.
    const std::vector<Point> points{island, main, island2};
    const size_t k = points.size();
    std::vector<double> fast(k * k), fast_len(k * k), exact(k * k), exact_dur(k * k);
    ASSERT_EQ(query->table(*metric, points.data(), k, points.data(), k, RouteOptions(), fast.data(), fast_len.data(),
                           nullptr),
              Status::Ok);
    ASSERT_EQ(query->table(p, nullptr, points.data(), k, points.data(), k, RouteOptions(), exact.data(), nullptr,
                           exact_dur.data()),
              Status::Ok);
    for (size_t i = 0; i < k; ++i) {
        for (size_t j = 0; j < k; ++j) {
            SCOPED_TRACE("cell " + std::to_string(i) + ", " + std::to_string(j));
            const Status s = query->route(p, nullptr, points[i], points[j], RouteOptions(), &r, nullptr, nullptr);
            ASSERT_EQ(s, Status::Ok);
            expect_near_cost(exact[i * k + j], r.cost);
            expect_near_cost(fast[i * k + j], r.cost);
            expect_near_cost(fast_len[i * k + j], r.length_m);
            expect_near_cost(exact_dur[i * k + j], r.duration_s);
        }
    }
    EXPECT_NEAR(exact[0 * k + 1], 1000, 1e-9);
}

}  // namespace

namespace {

// The C interface over the same objects: snapping, a route on a metric with
// a road profile and by the exact search, a table, and what it refuses.
TEST(RoadCalls, TheCInterface) {
    astrada::netfile::Network n;
    n.add_vertex(0, 0);
    n.add_vertex(1000, 0);
    n.add_vertex(2000, 0);
    n.add_vertex(90000, 90000);
    n.add_segment(1, 2, 11, 1000);
    n.add_segment(2, 3, 12, 1000);
    TempDir dir;
    const std::string path = write_fixture(dir, n);
    char message[256];
    ASSERT_EQ(astrada_prepare(path.c_str(), 1, nullptr, nullptr, message, sizeof message), ASTRADA_OK);
    astrada_network* net = nullptr;
    ASSERT_EQ(astrada_network_open(path.c_str(), &net, message, sizeof message), ASTRADA_OK);
    astrada_profile profile;
    astrada_profile_default(&profile);
    astrada_road_profile road;
    astrada_road_profile_default(&road);
    const astrada_point from = {250, 40}, to = {1750, -40};
    astrada_road_position at;
    ASSERT_EQ(astrada_snap(net, &profile, &from, 0, &at), ASTRADA_OK);
    EXPECT_EQ(at.segment, 11);
    EXPECT_EQ(at.point.x, 250);
    EXPECT_EQ(at.point.y, 0);
    EXPECT_DOUBLE_EQ(at.distance_m, 40);
    EXPECT_DOUBLE_EQ(at.fraction, 0.25);
    EXPECT_EQ(astrada_snap(net, &profile, &from, 10, &at), ASTRADA_START_NOT_FOUND);
    // Exclusions need the roads' attributes: without map data every road stays.
    road.exclude = ASTRADA_EXCLUDE_MOTORWAY | ASTRADA_EXCLUDE_TOLL;
    ASSERT_EQ(astrada_snap_road(net, &profile, &road, &from, 0, &at), ASTRADA_OK);
    EXPECT_EQ(at.segment, 11);
    road.exclude = 8;
    EXPECT_EQ(astrada_snap_road(net, &profile, &road, &from, 0, &at), ASTRADA_INVALID_ARGUMENT);
    EXPECT_EQ(astrada_road_profile_check(&road), ASTRADA_INVALID_ARGUMENT);
    road.exclude = 0;

    astrada_metric* metric = nullptr;
    ASSERT_EQ(astrada_metric_new_road(net, &profile, &road, 1, &metric), ASTRADA_OK);
    astrada_query* query = nullptr;
    ASSERT_EQ(astrada_query_new(net, &query), ASTRADA_OK);
    astrada_route_options options;
    astrada_route_options_default(&options);
    astrada_route route;
    astrada_road_position start, end;
    ASSERT_EQ(astrada_road_route(query, metric, nullptr, nullptr, &from, &to, &options, &route, &start, &end),
              ASTRADA_OK);
    EXPECT_EQ(route.segment_count, 2);
    EXPECT_DOUBLE_EQ(route.length_m, 1500);
    EXPECT_EQ(end.segment, 12);
    EXPECT_DOUBLE_EQ(end.fraction, 0.75);
    const double on_metric = route.cost;
    ASSERT_EQ(astrada_road_route(query, nullptr, &profile, &road, &from, &to, nullptr, &route, nullptr, nullptr),
              ASTRADA_OK);
    EXPECT_NEAR(route.cost, on_metric, 1e-9 * on_metric);
    // No map data here: the class profile's speeds, whatever the road profile says.
    EXPECT_NEAR(route.duration_s, 1500 / (50 / 3.6), 1e-6);
    const astrada_point points[2] = {from, to};
    double costs[4];
    ASSERT_EQ(
        astrada_road_table(query, metric, nullptr, nullptr, points, 2, points, 2, &options, costs, nullptr, nullptr),
        ASTRADA_OK);
    EXPECT_EQ(costs[0], 0.0);
    EXPECT_NEAR(costs[1], on_metric, 1e-9 * on_metric);
    options.snap = 7;
    EXPECT_EQ(astrada_road_route(query, metric, nullptr, nullptr, &from, &to, &options, &route, nullptr, nullptr),
              ASTRADA_INVALID_ARGUMENT);
    EXPECT_EQ(astrada_road_route(query, nullptr, nullptr, nullptr, &from, &to, nullptr, &route, nullptr, nullptr),
              ASTRADA_INVALID_ARGUMENT);
    astrada_query_free(query);
    astrada_metric_free(metric);
    astrada_network_close(net);
}

}  // namespace
