// The differential comparison on real road networks built from the
// OpenStreetMap extracts (osm_data_dir()), when present.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "alternatives_check.h"
#include "fixture.h"
#include "osm_build.h"
#include "plain_compare.h"
#include "road_check.h"
#include "shared_compare.h"

using namespace astrada::test;
using astrada::test::PlainRoad;

namespace {

class OsmDifferential : public ::testing::TestWithParam<const char*> {};

TEST_P(OsmDifferential, RoutesAgreeWithThePlainComputationAndTheSharedNetwork) {
    const std::filesystem::path extract = std::filesystem::path(osm_data_dir()) / GetParam();
    if (!std::filesystem::exists(extract)) GTEST_SKIP() << "no OpenStreetMap extract at " << extract.string();
    TempDir dir;
    astrada::tools::BuildOptions options;
    options.input = extract.string();
    options.output = dir.file("osm.vd");
    options.quiet = true;
    std::ostringstream out, err;
    ASSERT_EQ(astrada::tools::run_build(options, out, err), 0) << err.str();

    CRoute route;
    NameBuffer name(options.output);
    ASSERT_TRUE(route.Init(name.data())) << route.errorText;
    Plain plain = Plain::from(route);
    Shared shared = open_shared(options.output);
    ASSERT_TRUE(shared.query);
    std::mt19937 rng(11);
    const uint16_t speeds[4] = {130, 90, 70, 50};
    const uint16_t rates[3] = {300, 100, 200};
    int found = 0;
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        // Points near two random vertices of the network (the sentinel excluded).
        const vertex& a = route.vertices[rng() % (route.vertexCount - 1)];
        const vertex& b = route.vertices[rng() % (route.vertexCount - 1)];
        Request q{};
        q.start = {a.x + static_cast<int32_t>(rng() % 61) - 30, a.y + static_cast<int32_t>(rng() % 61) - 30};
        q.end = {b.x + static_cast<int32_t>(rng() % 61) - 30, b.y + static_cast<int32_t>(rng() % 61) - 30};
        q.mode = k % 3;
        q.use_disabled = k % 4 == 3;
        memcpy(q.speed, speeds, sizeof speeds);
        memcpy(q.rate, rates, sizeof rates);
        found += run_and_compare(route, plain, q);
        if (::testing::Test::HasFatalFailure()) return;
        // The shared network answers as CRoute.
        expect_same_answer(route, *shared.query, q);
    }
    EXPECT_GT(found, 6);
    route.UnLoad();
}

// Road snapping on real roads: the nearest point of a brute-force scan of
// every shape, and routes between road positions under the road profile, on
// the hierarchy and by the exact search, at a plain Dijkstra's least cost.
TEST_P(OsmDifferential, RoadPositionsAndTheRoadProfile) {
    const std::filesystem::path extract = std::filesystem::path(osm_data_dir()) / GetParam();
    if (!std::filesystem::exists(extract)) GTEST_SKIP() << "no OpenStreetMap extract at " << extract.string();
    TempDir dir;
    astrada::tools::BuildOptions options;
    options.input = extract.string();
    options.output = dir.file("osm.vd");
    options.quiet = true;
    std::ostringstream out, err;
    ASSERT_EQ(astrada::tools::run_build(options, out, err), 0) << err.str();
    char message[256];
    ASSERT_EQ(astrada::prepare(options.output.c_str(), 2, nullptr, nullptr, message, sizeof message),
              astrada::Status::Ok);
    astrada::Status status;
    const auto net = astrada::Network::open(options.output, &status);
    ASSERT_TRUE(net && net->map_data() && net->map_data()->version() == 3) << net->map_data_message();
    const auto query = astrada::Query::create(*net, &status);
    const astrada::Profile profile;
    const std::vector<PlainRoad> roads = plain_roads(*net);
    const astrada::MapData& map = *net->map_data();
    // Without exclusions, and with the classes a request may exclude: such
    // roads are neither driven nor snapped onto.
    int routes = 0;
    for (uint32_t exclude : {0u, astrada::kExcludeAll, uint32_t{astrada::kExcludeToll}}) {
        SCOPED_TRACE("exclude " + std::to_string(exclude));
        astrada::RoadProfile road;
        road.exclude = exclude;
        const auto metric = astrada::Metric::create(*net, profile, &road, 2, &status);
        ASSERT_TRUE(metric);
        const auto weight = [&](uint32_t e) -> double {
            const astrada::Edge edge = net->edge(e);
            astrada::Road r;
            if (map.road(edge.segment, &r)) {
                const bool motorway =
                    r.highway == astrada::Highway::Motorway || r.highway == astrada::Highway::MotorwayLink;
                if ((exclude & astrada::kExcludeMotorway) && motorway) return INFINITY;
                if ((exclude & astrada::kExcludeToll) && (r.flags & astrada::kToll)) return INFINITY;
            }
            return edge.enabled ? net->road_weight(road, e) : INFINITY;
        };
        // The points of excluded roads, where the nearest road is often one.
        std::vector<astrada::Point> on_excluded;
        for (uint32_t i = 0; i < map.road_count(); ++i) {
            const astrada::Road r = map.road_at(i);
            const uint32_t e = net->first_edge(r.from);
            if (e < net->first_edge(r.from + 1) && !(weight(e) < INFINITY) && net->edge(e).enabled) {
                for (uint32_t k = 0; k < r.count; ++k) on_excluded.push_back(map.points()[r.first + k]);
            }
        }
        std::mt19937 rng(5);
        for (int k = 0; k < 30; ++k) {
            SCOPED_TRACE(k);
            // Near random vertices or points of excluded roads, up to 150 m off.
            auto near = [&] {
                const astrada::Point v = !on_excluded.empty() && rng() % 2
                                             ? on_excluded[rng() % on_excluded.size()]
                                             : net->point(1 + rng() % (net->vertex_count() - 1));
                return astrada::Point{v.x + static_cast<int32_t>(rng() % 301) - 150,
                                      v.y + static_cast<int32_t>(rng() % 301) - 150};
            };
            const astrada::Point from = near(), to = near();
            astrada::RoadPosition a, b;
            ASSERT_EQ(net->snap(profile, &road, from, 0, &a), astrada::Status::Ok);
            EXPECT_NEAR(a.distance_m, plain_nearest_by(roads, weight, from.x, from.y), 0.01);
            astrada::Route fast, exact;
            const astrada::Status s = query->route(*metric, from, to, astrada::RouteOptions(), &fast, &a, &b);
            const double fast_cost = fast.cost;
            ASSERT_EQ(query->route(profile, &road, from, to, astrada::RouteOptions(), &exact, nullptr, nullptr), s);
            const double want = plain_route_cost(*net, roads, weight, a, b);
            if (!(want < INFINITY)) {
                EXPECT_EQ(s, astrada::Status::NoRoute);
                continue;
            }
            ASSERT_EQ(s, astrada::Status::Ok);
            EXPECT_NEAR(fast_cost, want, 1e-9 * want);
            EXPECT_NEAR(exact.cost, want, 1e-9 * want);
            // Time mode: the duration is the cost, in seconds.
            EXPECT_NEAR(exact.duration_s, exact.cost / 100, 1e-9 * exact.cost);
            ++routes;
        }
    }
    EXPECT_GT(routes, 60);

    // In distance mode too the durations are the road profile's: each edge's
    // own, added in driving order, by every call that routes between vertices.
    astrada::Profile by_length = profile;
    by_length.mode = astrada::Mode::Distance;
    const astrada::RoadProfile road;
    const auto metric = astrada::Metric::create(*net, by_length, &road, 2, &status);
    ASSERT_TRUE(metric);
    astrada::RouteOptions at_vertices;
    at_vertices.snap = astrada::Snap::Vertex;
    std::mt19937 rng(11);
    int timed = 0;
    for (int k = 0; k < 20; ++k) {
        const astrada::Point from = net->point(1 + rng() % (net->vertex_count() - 1));
        const astrada::Point to = net->point(1 + rng() % (net->vertex_count() - 1));
        astrada::Route plain, snapped, exact;
        const astrada::Status s = query->route(*metric, from, to, &plain);
        ASSERT_EQ(query->route(*metric, from, to, at_vertices, &snapped, nullptr, nullptr), s);
        ASSERT_EQ(query->route(by_length, &road, from, to, at_vertices, &exact, nullptr, nullptr), s);
        if (s != astrada::Status::Ok) continue;
        for (const astrada::Route* r : {&plain, &snapped, &exact}) {
            double hundredths = 0;
            for (size_t i = 0; i < r->segment_count; ++i) hundredths = net->road_weight(road, r->edges[i]) + hundredths;
            EXPECT_EQ(r->duration_s, hundredths / 100.0);
        }
        ++timed;
    }
    EXPECT_GT(timed, 10);
}

// Alternative routes on real roads, under the road profile and in distance
// mode, with both snappings, held against the plain Dijkstra's oracle.
TEST_P(OsmDifferential, AlternativeRoutes) {
    const std::filesystem::path extract = std::filesystem::path(osm_data_dir()) / GetParam();
    if (!std::filesystem::exists(extract)) GTEST_SKIP() << "no OpenStreetMap extract at " << extract.string();
    TempDir dir;
    astrada::tools::BuildOptions options;
    options.input = extract.string();
    options.output = dir.file("osm.vd");
    options.quiet = true;
    std::ostringstream out, err;
    ASSERT_EQ(astrada::tools::run_build(options, out, err), 0) << err.str();
    char message[256];
    ASSERT_EQ(astrada::prepare(options.output.c_str(), 2, nullptr, nullptr, message, sizeof message),
              astrada::Status::Ok);
    astrada::Status status;
    const auto net = astrada::Network::open(options.output, &status);
    ASSERT_TRUE(net);
    const auto query = astrada::Query::create(*net, &status);
    const astrada::RoadProfile road;
    astrada::Profile distance;
    distance.mode = astrada::Mode::Distance;
    const auto by_road = astrada::Metric::create(*net, astrada::Profile(), &road, 2, &status);
    const auto by_distance = astrada::Metric::create(*net, distance, 2, &status);
    ASSERT_TRUE(by_road && by_distance);
    const std::vector<PlainRoad> roads = plain_roads(*net);
    using Price = std::function<double(uint32_t)>;
    const Price road_weight = [&](uint32_t e) { return net->edge(e).enabled ? net->road_weight(road, e) : INFINITY; };
    const Price road_duration = [&](uint32_t e) { return net->road_duration_s(road, e); };
    const Price length = [&](uint32_t e) { return net->edge(e).enabled ? net->edge(e).length : INFINITY; };
    const Price class_duration = [&](uint32_t e) { return net->edge_duration_s(distance, e); };
    std::mt19937 rng(9);
    size_t alternatives = 0;
    for (int k = 0; k < 24; ++k) {
        SCOPED_TRACE(k);
        const astrada::Point from = net->point(1 + rng() % (net->vertex_count() - 1));
        const astrada::Point to = net->point(1 + rng() % (net->vertex_count() - 1));
        astrada::RouteOptions o;
        o.snap = k % 2 ? astrada::Snap::Road : astrada::Snap::Vertex;
        const bool time = k % 4 < 2;
        const std::vector<astrada::Route> routes =
            expect_alternatives_answer(*query, time ? *by_road : *by_distance, roads, time ? road_weight : length,
                                       time ? road_duration : class_duration, from, to, o, 3);
        if (!routes.empty()) alternatives += routes.size() - 1;
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(alternatives, 0u);
}

INSTANTIATE_TEST_SUITE_P(Extracts, OsmDifferential,
                         ::testing::Values("monaco.osm.gz", "andorra.osm.pbf", "liechtenstein.osm.pbf",
                                           "north-bayreuth.osm.gz"));

}  // namespace
