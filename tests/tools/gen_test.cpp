// `astrada gen`: deterministic, valid, and with what a realistic network has.
#include <gtest/gtest.h>

#include <algorithm>

#include "check.h"
#include "cli_harness.h"
#include "generator.h"
#include "router.h"

namespace {

using namespace astrada::test;

TEST(Gen, TheSameSeedGivesTheSameFiles) {
    TempDir dir;
    for (const char* name : {"a.vd", "b.vd"})
        ASSERT_EQ(cli(dir, {"gen", "--vertices", "3000", "--seed", "42", "-o", dir.file(name)}).status, 0);
    ASSERT_EQ(cli(dir, {"gen", "--vertices", "3000", "--seed", "43", "-o", dir.file("c.vd")}).status, 0);
    EXPECT_EQ(read_file(dir.file("a.vd")), read_file(dir.file("b.vd")));
    EXPECT_EQ(read_file(dir.file("a.bd")), read_file(dir.file("b.bd")));
    EXPECT_NE(read_file(dir.file("a.bd")), read_file(dir.file("c.bd")));
    // The sidecar names the source, so the seed shows there too.
    EXPECT_EQ(read_file(dir.file("a.vd.sidecar")), read_file(dir.file("b.vd.sidecar")));
}

TEST(Gen, NetworksAreValidAndLookLikeRoadNetworks) {
    for (uint64_t n : {10u, 300u, 5000u}) {
        astrada::tools::GenOptions options;
        options.vertices = n;
        options.seed = 7;
        astrada::tools::Assembled net;
        std::string error;
        ASSERT_TRUE(astrada::tools::generate(options, &net, &error)) << error;
        TempDir dir;
        ASSERT_TRUE(astrada::tools::write_assembled(dir.file("g.vd"), net, &error)) << error;
        const auto report = astrada::tools::check_network(dir.file("g.vd"), 5);
        EXPECT_EQ(report.status, 0) << n;
        for (const auto& f : report.findings) ADD_FAILURE() << n << ": [" << f.kind << "] " << f.message;
        EXPECT_EQ(report.stats.vertices, n);
        EXPECT_TRUE(report.stats.sentinel);
        if (n < 5000) continue;
        const auto& s = net.summary;
        for (int k = 0; k < 4; ++k) EXPECT_GT(s.byClass[k], 0u) << "class " << k;
        EXPECT_GT(s.oneway, s.segments / 20);
        EXPECT_GT(s.closed, 0u);
        EXPECT_GT(s.components, 1u);
        EXPECT_GT(s.largestComponent * 100, (n - 1) * 95);
        EXPECT_EQ(net.sidecar.crs, astrada::tools::kGenCrs);
    }
}

TEST(Gen, VertexOrderChangesNumbersButNotRoutes) {
    TempDir dir;
    ASSERT_EQ(cli(dir, {"gen", "--vertices", "4000", "-o", dir.file("h.vd")}).status, 0);
    ASSERT_EQ(cli(dir, {"gen", "--vertices", "4000", "-o", dir.file("r.vd"), "--order", "random"}).status, 0);
    EXPECT_NE(read_file(dir.file("h.vd")), read_file(dir.file("r.vd")));
    astrada::tools::Router hilbert, random;
    std::string error;
    ASSERT_TRUE(hilbert.load(dir.file("h.vd"), &error)) << error;
    ASSERT_TRUE(random.load(dir.file("r.vd"), &error)) << error;
    const CRoute& net = hilbert.engine();
    int compared = 0;
    for (uint32_t i = 0; i < 20; ++i) {
        const vertex& a = net.vertices[(i * 7919) % (net.vertexCount - 1)];
        const vertex& b = net.vertices[(i * 104729 + 17) % (net.vertexCount - 1)];
        // Both orders must snap alike, which needs distinct coordinates.
        if (snapped_slot(net, a.x, a.y) != a.id - 1 || snapped_slot(net, b.x, b.y) != b.id - 1) continue;
        const astrada::tools::Request request{{a.x, a.y}, {b.x, b.y}, ModeDistance, false};
        const auto one = hilbert.answer(request, {});
        const auto other = random.answer(request, {});
        ASSERT_EQ(one.found, other.found);
        EXPECT_EQ(one.lengthM, other.lengthM);
        compared += one.found;
    }
    EXPECT_GT(compared, 10);
}

TEST(Gen, RoutesComeOutInWgs84) {
    TempDir dir;
    ASSERT_EQ(cli(dir, {"gen", "--vertices", "2000", "-o", dir.file("g.vd"), "--quiet"}).status, 0);
    const CliResult run = cli(
        dir, {"route", dir.file("g.vd"), "--from", "400500,5500500", "--to", "404000,5503000", "--format", "geojson"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto j = nlohmann::json::parse(run.out);
    for (const auto& p : j["features"][0]["geometry"]["coordinates"]) {
        EXPECT_NEAR(p[0].get<double>(), 13.6, 0.1);
        EXPECT_NEAR(p[1].get<double>(), 49.65, 0.05);
    }
}

TEST(Gen, BadOptions) {
    TempDir dir;
    EXPECT_EQ(cli(dir, {"gen", "--vertices", "5", "-o", dir.file("g.vd")}).status, 2);
    EXPECT_EQ(cli(dir, {"gen", "--vertices", "100", "-o", dir.file("g.bd")}).status, 2);
    EXPECT_EQ(cli(dir, {"gen", "--vertices", "many", "-o", dir.file("g.vd")}).status, 2);
    EXPECT_EQ(cli(dir, {"gen", "--vertices", "100"}).status, 2);
    EXPECT_TRUE(files_in(dir.path()).empty());
}

}  // namespace
