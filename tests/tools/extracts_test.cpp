// The OpenStreetMap extracts beside the project build into valid networks on
// which ModeDistance routes are shortest paths (and ModeTime routes fastest),
// compared with a plain Dijkstra.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <unordered_map>

#include "check.h"
#include "cli_harness.h"
#include "osm_build.h"
#include "router.h"

namespace {

using namespace astrada::test;
using astrada::tools::Answer;
using astrada::tools::Request;
using astrada::tools::Router;
using astrada::tools::Settings;

class Extract : public ::testing::TestWithParam<const char*> {};

TEST_P(Extract, BuildsAValidNetworkWithShortestRoutes) {
    const std::string input = osm_extract(GetParam());
    if (input.empty()) GTEST_SKIP() << "no ../shared/data/osm/" << GetParam() << " beside the project";
    TempDir dir;
    const std::string net = dir.file("net.vd");
    const CliResult run = cli(dir, {"build", input, "-o", net});
    ASSERT_EQ(run.status, 0) << run.err;

    const auto report = astrada::tools::check_network(net, 5);
    ASSERT_EQ(report.status, 0);
    for (const auto& f : report.findings) ADD_FAILURE() << "[" << f.kind << "] " << f.message;
    EXPECT_TRUE(report.stats.sentinel);
    EXPECT_GT(report.stats.vertices, 500u);
    EXPECT_GT(report.stats.largestComponent * 10, report.stats.vertices * 9);

    std::string error;

    Router router;
    ASSERT_TRUE(router.load(net, &error)) << error;
    const CRoute& engine = router.engine();
    std::unordered_map<int32_t, uint16_t> length_of;
    for (uint32_t i = 0; i < engine.vertexCount; ++i)
        for (const edge* e = engine.vertices[i].edges; e; e = e->next) length_of[e->segment] = e->length;

    Settings settings;
    auto time_weight = [&](const edge& e) {
        const int k = e.roadClass < 3 ? e.roadClass : 3;
        return static_cast<double>(e.length * 100) / (settings.speed[k] * 0.2777777777777778);
    };
    uint64_t state = 12345, routes = 0;
    auto pick = [&]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((state >> 33) % (engine.vertexCount - 1));
    };
    for (int i = 0; i < 40; ++i) {
        const vertex& a = engine.vertices[pick()];
        const vertex& b = engine.vertices[pick()];
        const uint32_t start = snapped_slot(engine, a.x, a.y);
        const uint32_t end = snapped_slot(engine, b.x, b.y);
        if (start == end) continue;
        const Request distance{{a.x, a.y}, {b.x, b.y}, ModeDistance, false};
        const Answer answer = router.answer(distance, settings);
        const double expected = dijkstra(engine, start, [](const edge& e) { return double(e.length); })[end];
        ASSERT_EQ(answer.found, std::isfinite(expected)) << "request " << i << ": " << answer.message;
        if (!answer.found) continue;
        ++routes;
        EXPECT_EQ(static_cast<double>(answer.lengthM), expected) << "request " << i;
        uint64_t listed = 0;
        for (int32_t s : answer.segments) listed += length_of.at(s);
        EXPECT_EQ(listed, answer.lengthM);

        const Answer fastest = router.answer({{a.x, a.y}, {b.x, b.y}, ModeTime, false}, settings);
        ASSERT_TRUE(fastest.found);
        const double least_time = dijkstra(engine, start, time_weight)[end];
        EXPECT_NEAR(fastest.engineCost, least_time, least_time * 1e-9) << "request " << i;
    }
    EXPECT_GT(routes, 20u);
}

// The library reads back exactly what the builder held when it wrote the
// sidecar: every road, point, node id, string and attribute.
TEST_P(Extract, MapDataIsWhatBuildWrote) {
    const std::string input = osm_extract(GetParam());
    if (input.empty()) GTEST_SKIP() << "no ../shared/data/osm/" << GetParam() << " beside the project";
    TempDir dir;
    astrada::tools::BuildOptions options;
    options.input = input;
    options.output = dir.file("net.vd");
    options.quiet = true;
    astrada::tools::Written written;
    written.keep_sidecar = true;
    std::ostringstream out, err;
    ASSERT_EQ(astrada::tools::run_build(options, out, err, &written), 0) << err.str();
    const astrada::tools::Sidecar& s = written.sidecar;
    const auto net = open_with_map_data(options.output);
    ASSERT_TRUE(net);
    const astrada::MapData& map = *net->map_data();
    EXPECT_EQ(map.version(), 3);
    EXPECT_EQ(map.crs(), s.crs);
    EXPECT_EQ(map.source(), s.source);
    ASSERT_EQ(map.road_count(), s.shapes.size());
    ASSERT_EQ(map.point_count(), s.points.size());
    uint64_t with_attributes = 0;
    for (const astrada::tools::Shape& want : s.shapes) {
        SCOPED_TRACE("segment " + std::to_string(want.segment));
        astrada::Road got;
        ASSERT_TRUE(map.road(want.segment, &got));
        EXPECT_EQ(got.way, want.way);
        EXPECT_EQ(got.from, want.from);
        EXPECT_EQ(got.to, want.to);
        ASSERT_EQ(got.count, want.count);
        std::vector<int64_t> nodes(got.count);
        map.nodes(got, nodes.data());
        for (uint32_t k = 0; k < got.count; ++k) {
            ASSERT_EQ(map.points()[got.first + k].x, s.points[want.first + k].x) << k;
            ASSERT_EQ(map.points()[got.first + k].y, s.points[want.first + k].y) << k;
            ASSERT_EQ(nodes[k], s.nodes[want.first + k]) << k;
        }
        const astrada::tools::RoadAttributes& a = want.attributes;
        EXPECT_EQ(map.string(got.name), s.strings[want.name]);
        EXPECT_EQ(map.string(got.ref), s.strings[want.ref]);
        EXPECT_EQ(map.string(got.destination), s.strings[a.destination]);
        EXPECT_EQ(map.string(got.destination_ref), s.strings[a.destination_ref]);
        EXPECT_EQ(map.string(got.exit), s.strings[a.exit]);
        EXPECT_EQ(got.highway, a.highway);
        EXPECT_EQ(got.maxspeed_forward, a.maxspeed_forward);
        EXPECT_EQ(got.maxspeed_backward, a.maxspeed_backward);
        EXPECT_EQ(got.flags, a.flags);
        with_attributes += got.highway != astrada::Highway::Unknown;
    }
    EXPECT_EQ(with_attributes, s.shapes.size());
}

INSTANTIATE_TEST_SUITE_P(Osm, Extract,
                         ::testing::Values("monaco.osm.gz", "andorra.osm.pbf", "liechtenstein.osm.pbf",
                                           "north-bayreuth.osm.gz"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.')) == "north-bayreuth" ? std::string("bayreuth")
                                                                                       : name.substr(0, name.find('.'));
                         });

TEST(ExtractRoute, GeographicRequestOnARealNetwork) {
    const std::string input = osm_extract("monaco.osm.gz");
    if (input.empty()) GTEST_SKIP() << "no ../shared/data/osm/monaco.osm.gz beside the project";
    TempDir dir;
    const std::string net = dir.file("monaco.vd");
    ASSERT_EQ(cli(dir, {"build", input, "-o", net, "--quiet"}).status, 0);
    CliResult run = cli(dir, {"route", net, "--from-lonlat", "7.4160,43.7310", "--to-lonlat", "7.4260,43.7390",
                              "--format", "geojson", "--svg", dir.file("r.svg")});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto j = nlohmann::json::parse(run.out);
    const auto& line = j["features"][0]["geometry"]["coordinates"];
    ASSERT_GT(line.size(), 2u);
    for (const auto& p : line) {
        EXPECT_NEAR(p[0].get<double>(), 7.42, 0.02);
        EXPECT_NEAR(p[1].get<double>(), 43.735, 0.02);
    }
    // The road shapes carry more points than the route has segments.
    EXPECT_GT(line.size(), j["features"][0]["properties"]["count"].get<size_t>() + 1);
    EXPECT_NE(read_file(dir.file("r.svg")).find("class=\"route\""), std::string::npos);
}

}  // namespace
