// The differential comparison on real road networks built from the
// OpenStreetMap extracts (osm_data_dir()), when present.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "fixture.h"
#include "osm_build.h"
#include "plain_compare.h"
#include "shared_compare.h"

using namespace astrada::test;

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

INSTANTIATE_TEST_SUITE_P(Extracts, OsmDifferential,
                         ::testing::Values("monaco.osm.gz", "andorra.osm.pbf", "liechtenstein.osm.pbf",
                                           "north-bayreuth.osm.gz"));

}  // namespace
