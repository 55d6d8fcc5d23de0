// The tiler behind the benchmarks' countries: one tile gives back the input
// itself; K x K tiles give a valid network whose copies' largest components
// are joined into one, with every shape on its own copy's vertices; inputs it
// cannot tile are refused with a reason.
#include <gtest/gtest.h>
#include <astrada/astrada.hpp>

#include <fstream>
#include <memory>
#include <sstream>

#include "assembly.h"
#include "check.h"
#include "country.h"
#include "fixture.h"
#include "generator.h"

namespace {

using astrada::bench::Tiled;
using astrada::bench::TileOptions;
using astrada::test::TempDir;
namespace tools = astrada::tools;

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A generated network (a main grid and a few separate islands) with a
// sidecar that gives every segment a bent three-point shape and some a name.
std::string write_input(const TempDir& dir) {
    tools::GenOptions gen;
    gen.vertices = 2500;
    gen.seed = 3;
    tools::Assembled net;
    std::string error;
    EXPECT_TRUE(tools::generate(gen, &net, &error)) << error;
    tools::Sidecar& sidecar = net.sidecar;
    sidecar.strings = {"", "Hauptstrasse", "B 191"};
    const auto& v = net.network.vertices;
    for (uint32_t from = 1; from <= v.size(); ++from)
        for (uint64_t e = net.network.firstEdge[from - 1]; e < net.network.firstEdge[from]; ++e) {
            const auto& edge = net.network.edges[e];
            const uint32_t to = static_cast<uint32_t>(edge.to);
            if (to < from) continue;  // one shape a segment, from the lower id
            const tools::Point a{v[from - 1].x, v[from - 1].y}, b{v[to - 1].x, v[to - 1].y};
            const tools::Point bend{a.x / 2 + b.x / 2 + 3, a.y / 2 + b.y / 2 - 2};
            const std::vector<int64_t> nodes{100 + from, 7, 100 + to};
            sidecar.add_shape(edge.segment, 900 + edge.segment, from, to, {a, bend, b},
                              static_cast<uint32_t>(edge.segment % 3), edge.segment % 5 == 0 ? 2 : 0, &nodes);
        }
    // In segment order, as the format wants.
    std::vector<tools::Shape> shapes = sidecar.shapes;
    std::sort(shapes.begin(), shapes.end(), [](const auto& l, const auto& r) { return l.segment < r.segment; });
    sidecar.shapes = shapes;
    const std::string path = dir.file("in.vd");
    EXPECT_TRUE(tools::write_assembled(path, net, &error)) << error;
    return path;
}

std::string tile(const std::string& in, const std::string& out, uint32_t k) {
    TileOptions options;
    options.tiles = k;
    Tiled tiled;
    std::string error;
    if (!astrada::bench::tile_network(in, options, &tiled, &error)) return error;
    if (!astrada::bench::write_tiled(out, tiled, &error)) return error;
    return "";
}

// Everything after the sidecar's source line, which names the tiling.
std::string without_source(const std::string& sidecar) {
    const size_t at = sidecar.find("\nsource ");
    return sidecar.substr(0, at) + sidecar.substr(sidecar.find('\n', at + 1));
}

TEST(Country, OneTileIsTheInputItself) {
    TempDir dir;
    const std::string in = write_input(dir), out = dir.file("one.vd");
    ASSERT_EQ(tile(in, out, 1), "");
    EXPECT_EQ(bytes_of(out), bytes_of(in));
    EXPECT_EQ(bytes_of(dir.file("one.bd")), bytes_of(dir.file("in.bd")));
    EXPECT_EQ(without_source(bytes_of(out + ".sidecar")), without_source(bytes_of(in + ".sidecar")));
}

TEST(Country, TilesJoinIntoOneValidCountryWithTheirShapes) {
    TempDir dir;
    const std::string in = write_input(dir), out = dir.file("country.vd");
    for (uint32_t k : {2u, 3u}) {
        SCOPED_TRACE(k);
        ASSERT_EQ(tile(in, out, k), "");
        const tools::CheckResult before = tools::check_network(in, 5), after = tools::check_network(out, 5);
        ASSERT_EQ(after.status, 0);
        for (const tools::Finding& f : after.findings) ADD_FAILURE() << "[" << f.kind << "] " << f.message;
        const uint64_t tiles = k * k;
        EXPECT_TRUE(after.stats.sentinel);
        EXPECT_EQ(after.stats.vertices, tiles * (before.stats.vertices - 1) + 1);
        EXPECT_GT(after.stats.segments, tiles * before.stats.segments);
        // Each copy's islands stay apart; every copy's main grid is one road network.
        EXPECT_EQ(after.stats.largestComponent, tiles * before.stats.largestComponent);
        EXPECT_EQ(after.stats.components, tiles * (before.stats.components - 1) + 1);

        // The map data as the library reads it (which checks it against the tiled network).
        tools::Sidecar sidecar;
        bool has_map = false;
        std::string error;
        ASSERT_TRUE(tools::read_map_data(out, &sidecar, &has_map, &error)) << error;
        ASSERT_TRUE(has_map);
        EXPECT_EQ(sidecar.vertices, after.stats.vertices);
        EXPECT_EQ(sidecar.shapes.size(), tiles * before.stats.segments);
        astrada::Status status;
        const auto net = astrada::Network::open(out, &status);
        ASSERT_TRUE(net);
        size_t named = 0;
        for (const tools::Shape& s : sidecar.shapes) {
            // Ends on the segment's own vertices, the bend between them, whichever way the copy is mirrored.
            const astrada::Point a = net->point(s.from), b = net->point(s.to);
            const tools::Point p0 = sidecar.points[s.first], p1 = sidecar.points[s.first + 1],
                               p2 = sidecar.points[s.first + 2];
            ASSERT_EQ(s.count, 3u);
            ASSERT_TRUE(p0.x == a.x && p0.y == a.y && p2.x == b.x && p2.y == b.y) << "segment " << s.segment;
            // The bend: 3 m and 2 m off the middle, give or take the halves' rounding.
            EXPECT_LE(std::abs(p1.x - (a.x / 2 + b.x / 2)) + std::abs(p1.y - (a.y / 2 + b.y / 2)), 9)
                << "segment " << s.segment;
            bool edge_found = false;
            for (uint32_t e = net->first_edge(s.from); e < net->first_edge(s.from + 1); ++e)
                edge_found |= net->edge(e).segment == s.segment && net->edge(e).to == s.to;
            ASSERT_TRUE(edge_found) << "segment " << s.segment;
            EXPECT_EQ(s.way, 900 + (s.segment - 1) % static_cast<int32_t>(before.stats.segments) + 1);
            named += sidecar.strings[s.name] == "Hauptstrasse";
        }
        EXPECT_GT(named, 0u);

        // The same input and options give the same bytes.
        ASSERT_EQ(tile(in, dir.file("again.vd"), k), "");
        EXPECT_EQ(bytes_of(dir.file("again.bd")), bytes_of(dir.file("country.bd")));
        EXPECT_EQ(bytes_of(dir.file("again.vd.sidecar")), bytes_of(dir.file("country.vd.sidecar")));
    }
}

TEST(Country, RefusesWhatItCannotTile) {
    TempDir dir;
    const std::string in = write_input(dir);
    std::ofstream(dir.file("stale.vd.sidecar")) << "astrada-sidecar 2\ncrs EPSG:32633\nvertices 9\nsegments 1\n"
                                                << "strings 0\nshapes 0\nend\n";
    for (const std::string ext : {".vd", ".bd"})
        std::ofstream(dir.file("stale" + ext)) << bytes_of(dir.file("in" + ext));
    struct Case {
        const char* name;
        std::string input;
        TileOptions options;
        const char* says;
    };
    TileOptions far;
    far.gap_m = 70000;  // the joins then exceed what a 16-bit length holds
    TileOptions huge;
    huge.tiles = 40000;
    const Case cases[] = {
        {"missing file", dir.file("none.vd"), TileOptions{}, "none.vd is not a valid network"},
        {"another network's sidecar", dir.file("stale.vd"), TileOptions{},
         "made for another network: it is of 9 vertices"},
        {"joins too long", in, far, "more than an edge holds"},
        {"too many vertices", in, huge, "more than a network file holds"},
    };
    for (const Case& c : cases) {
        Tiled tiled;
        std::string error;
        EXPECT_FALSE(astrada::bench::tile_network(c.input, c.options, &tiled, &error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
