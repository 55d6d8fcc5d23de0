// The differential comparison on real road networks built from the
// OpenStreetMap extracts (osm_data_dir()), when present.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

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
}

INSTANTIATE_TEST_SUITE_P(Extracts, OsmDifferential,
                         ::testing::Values("monaco.osm.gz", "andorra.osm.pbf", "liechtenstein.osm.pbf",
                                           "north-bayreuth.osm.gz"));

}  // namespace
