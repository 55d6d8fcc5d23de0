// The differential comparison on real road networks built from the
// OpenStreetMap extracts beside the project (../shared/data/osm), when present.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "fixture.h"
#include "osm_build.h"
#include "plain_route.h"

using namespace astrada::test;

namespace {

const std::filesystem::path kExtracts = std::filesystem::path(ASTRADA_SOURCE_DIR) / ".." / "shared" / "data" / "osm";

class OsmDifferential : public ::testing::TestWithParam<const char*> {};

TEST_P(OsmDifferential, RoutesAgreeWithThePlainComputation) {
    const std::filesystem::path extract = kExtracts / GetParam();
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
        route.startPoint = q.start;
        route.endPoint = q.end;
        route.routeMode = q.mode;
        route.useDisabledEdges = q.use_disabled;
        memcpy(route.speed, speeds, sizeof speeds);
        memcpy(route.costRate, rates, sizeof rates);
        const bool ok = route.GetRoute();
        ASSERT_EQ(ok, plain.get_route(q)) << route.errorText;
        found += ok;
        if (ok) {
            EXPECT_EQ(std::vector<int32_t>(route.routeSegments, route.routeSegments + route.routeCount), plain.route);
        } else {
            EXPECT_EQ(text(route.errorText), plain.error);
        }
        EXPECT_EQ(route.startPoint.x, q.start.x);
        EXPECT_EQ(route.endPoint.y, q.end.y);
        EXPECT_EQ(memcmp(&route.borderMinX, plain.box, sizeof plain.box), 0);
        for (size_t i = 0; i < plain.v.size(); ++i) {
            const vertex& v = route.vertices[i];
            const PlainVertex& w = plain.v[i];
            ASSERT_TRUE(bits(v.cost) == bits(w.cost) && bits(v.estimate) == bits(w.estimate) &&
                        v.prevSegment == w.prevSegment && v.prevVertex == w.prevVertex && v.closed == w.closed)
                << "vertex " << i + 1;
        }
        ASSERT_EQ(static_cast<size_t>(route.queue.count), plain.heap.size() - 1);
        for (int s = 1; s <= route.queue.count; ++s) ASSERT_EQ(route.queue.items[s], &route.vertices[plain.heap[s]]);
        route.Reset();
        plain.heap.assign(1, 0);
    }
    EXPECT_GT(found, 6);
    route.UnLoad();
}

INSTANTIATE_TEST_SUITE_P(Extracts, OsmDifferential, ::testing::Values("monaco.osm.gz", "andorra.osm.pbf", "liechtenstein.osm.pbf",
                                                                      "north-bayreuth.osm.gz"));

}  // namespace
