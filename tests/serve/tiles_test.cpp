// The map tiles against the network they draw, in process. A plain oracle
// walks every segment from the map's own coordinates (web mercator computed
// here, no index, no simplification) and asks the tiles for the pixels
// under it; and a plain drawing of every shown segment, wide, bounds what
// the tiles may draw at all. On a generated network (straight segments,
// motorways crossing a street grid) and on the Andorra extract (OSM shapes).
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <tuple>

#include "fixture.h"
#include "generator.h"
#include "map.h"
#include "service_harness.h"
#include "tile_cache.h"
#include "tile_index.h"
#include "tile_render.h"
#include "tiles.h"

namespace {

using namespace astrada;
using serve::kTileSize;

constexpr double kPi = 3.14159265358979323846;

// A place in pixels of zoom z, as web mercator defines it.
struct Pixel {
    double x, y;
};
Pixel pixel_of(serve::LonLat p, int zoom) {
    const double world = kTileSize * std::pow(2.0, zoom);
    const double lat = p.lat * kPi / 180;
    return {(p.lon + 180) / 360 * world, (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / kPi) / 2 * world};
}

// Every segment once, as the network and the sidecar have it.
struct Segment {
    int road_class;
    bool closed;
    std::vector<serve::LonLat> line;
};
std::vector<Segment> segments_of(const serve::Map& map) {
    std::vector<Segment> out;
    const Network& net = *map.network;
    for (uint32_t v = 1; v <= net.vertex_count(); ++v) {
        for (uint32_t e = net.first_edge(v); e < net.first_edge(v + 1); ++e) {
            const Edge edge = net.edge(e);
            if (edge.to <= v || edge.to > net.vertex_count()) continue;
            bool back = false;
            for (uint32_t r = net.first_edge(edge.to); r < net.first_edge(edge.to + 1); ++r)
                if (net.edge(r).segment == edge.segment && net.edge(r).to == v) back = net.edge(r).enabled;
            Segment s{std::min<int>(edge.road_class, 3), !edge.enabled && !back, {}};
            const std::optional<Road> shape = map.shape(edge.segment);
            if (shape && shape->count >= 2) {
                for (uint32_t i = 0; i < shape->count; ++i) s.line.push_back(map.point_lonlat[shape->first + i]);
            } else {
                s.line = {map.vertex_lonlat[v - 1], map.vertex_lonlat[edge.to - 1]};
            }
            out.push_back(std::move(s));
        }
    }
    return out;
}

// The tiles of one map, drawn once each.
class DrawnTiles {
public:
    explicit DrawnTiles(const serve::Map& map) : map_(map) {}
    // Whether anything is drawn at pixel (x, y) of zoom z (pixels of the
    // whole world).
    bool drawn(int zoom, int64_t x, int64_t y) {
        const int64_t side = int64_t{kTileSize} << zoom;
        if (x < 0 || y < 0 || x >= side || y >= side) return false;
        const std::vector<uint32_t>& pixels = tile(zoom, x / kTileSize, y / kTileSize);
        return pixels[static_cast<size_t>(y % kTileSize) * kTileSize + static_cast<size_t>(x % kTileSize)] >> 24;
    }
    const std::vector<uint32_t>& tile(int zoom, int64_t tx, int64_t ty) {
        auto& slot = drawn_[{zoom, tx, ty}];
        if (slot.empty())
            slot = serve::draw_tile(*map_.tiles, zoom, static_cast<uint32_t>(tx), static_cast<uint32_t>(ty));
        return slot;
    }

private:
    const serve::Map& map_;
    std::map<std::tuple<int, int64_t, int64_t>, std::vector<uint32_t>> drawn_;
};

class TilesOf : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        tools::GenOptions gen;
        gen.vertices = 20000;
        gen.seed = 3;
        tools::Assembled assembled;
        std::string error;
        ASSERT_TRUE(tools::generate(gen, &assembled, &error)) << error;
        ASSERT_TRUE(tools::write_assembled(dir_->file("gen.vd"), assembled, &error)) << error;
        maps_["gen"] = load(dir_->file("gen.vd"));
        const std::string osm = test::osm_extract("andorra.osm.pbf");
        if (!osm.empty()) {
            const std::string build = std::string(ASTRADA_CLI) + " build " + osm + " -o " + dir_->file("a.vd") + " -q";
            ASSERT_EQ(std::system(build.c_str()), 0);
            maps_["andorra"] = load(dir_->file("a.vd"));
        }
    }
    static void TearDownTestSuite() {
        maps_.clear();
        delete dir_;
        dir_ = nullptr;
    }
    static std::shared_ptr<serve::Map> load(const std::string& path) {
        auto map = std::make_shared<serve::Map>();
        std::string error;
        EXPECT_TRUE(serve::Map::load(path, map.get(), &error, 2)) << error;
        return map;
    }
    void SetUp() override {
        if (!maps_.count(GetParam())) GTEST_SKIP() << "andorra.osm.pbf is not in ../shared/data/osm";
        map_ = maps_[GetParam()].get();
    }

    static test::TempDir* dir_;
    static std::map<std::string, std::shared_ptr<serve::Map>> maps_;
    const serve::Map* map_ = nullptr;
};
test::TempDir* TilesOf::dir_ = nullptr;
std::map<std::string, std::shared_ptr<serve::Map>> TilesOf::maps_;

// Every open segment of a class a zoom shows is drawn along its whole
// length, on whichever tiles it crosses: the pixel under each point of it,
// or one next to it (lines may be snapped to pixel centres and simplified
// within half a pixel). Closed roads are dashed, so they are left out.
// Motorways at every zoom; the other classes at the zooms where they
// appear and a few above, where the full geometry is drawn.
TEST_P(TilesOf, EveryShownSegmentIsDrawnOnEveryTileItCrosses) {
    const std::vector<Segment> segments = segments_of(*map_);
    DrawnTiles tiles(*map_);
    struct Case {
        int zoom;
        int most_class;
    };
    // Class 1 at the low zooms: the main roads of a network without
    // motorways (the extract has none) are drawn there too.
    const Case cases[] = {{0, 0},  {2, 0},  {4, 0},  {4, 1},  {6, 0},  {6, 1},  {9, 1},  {10, 2},
                          {11, 0}, {11, 2}, {12, 3}, {13, 1}, {14, 0}, {15, 3}, {16, 0}, {18, 0}};
    size_t checked = 0;
    for (const Case& c : cases) {
        size_t missing = 0;
        for (const Segment& s : segments) {
            if (s.closed || s.road_class > c.most_class || !map_->tiles->zooms().shown(s.road_class, c.zoom)) continue;
            for (size_t i = 0; i + 1 < s.line.size(); ++i) {
                const Pixel a = pixel_of(s.line[i], c.zoom), b = pixel_of(s.line[i + 1], c.zoom);
                const int steps = static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y))) + 1;
                for (int k = 0; k <= steps; ++k) {
                    const double t = static_cast<double>(k) / steps;
                    const auto x = static_cast<int64_t>(std::floor(a.x + (b.x - a.x) * t));
                    const auto y = static_cast<int64_t>(std::floor(a.y + (b.y - a.y) * t));
                    bool near = false;
                    for (int dy = -1; dy <= 1 && !near; ++dy)
                        for (int dx = -1; dx <= 1 && !near; ++dx) near = tiles.drawn(c.zoom, x + dx, y + dy);
                    ++checked;
                    if (!near && ++missing <= 5)
                        ADD_FAILURE() << "zoom " << c.zoom << ": class " << s.road_class << " not drawn at pixel " << x
                                      << "," << y << " (tile " << x / kTileSize << "/" << y / kTileSize << ")";
                }
            }
        }
        EXPECT_EQ(missing, 0u) << "zoom " << c.zoom;
    }
    EXPECT_GT(checked, 1000u);
}

// Nothing is drawn where no shown segment runs: every drawn pixel of a tile
// lies under a plain drawing of every segment the zoom shows, in full
// geometry, three pixels wider than any line; and a class the zoom hides
// adds nothing.
TEST_P(TilesOf, NothingIsDrawnAwayFromTheShownRoads) {
    const std::vector<Segment> segments = segments_of(*map_);
    std::mt19937 random(11);
    std::uniform_int_distribution<uint32_t> pick(1, map_->vertex_count() - 1);
    for (const int zoom : {3, 8, 10, 11, 13, 17}) {
        for (int i = 0; i < 6; ++i) {
            const Pixel at = pixel_of(map_->vertex_lonlat[pick(random) - 1], zoom);
            const auto tx = static_cast<int64_t>(at.x) / kTileSize, ty = static_cast<int64_t>(at.y) / kTileSize;
            const std::vector<uint32_t> drawn =
                serve::draw_tile(*map_->tiles, zoom, static_cast<uint32_t>(tx), static_cast<uint32_t>(ty));
            std::vector<uint32_t> mask(drawn.size(), 0);
            cairo_surface_t* surface =
                cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(mask.data()), CAIRO_FORMAT_ARGB32,
                                                    kTileSize, kTileSize, kTileSize * 4);
            cairo_t* cr = cairo_create(surface);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_set_line_width(cr, 6 * 2 + 3);
            for (const Segment& s : segments) {
                if (!map_->tiles->zooms().shown(s.road_class, zoom)) continue;
                for (size_t k = 0; k < s.line.size(); ++k) {
                    const Pixel p = pixel_of(s.line[k], zoom);
                    const double x = p.x - static_cast<double>(tx * kTileSize);
                    const double y = p.y - static_cast<double>(ty * kTileSize);
                    if (k == 0) {
                        cairo_move_to(cr, x, y);
                    } else {
                        cairo_line_to(cr, x, y);
                    }
                }
            }
            cairo_stroke(cr);
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
            size_t stray = 0, ink = 0;
            for (size_t k = 0; k < drawn.size(); ++k) {
                if (!(drawn[k] >> 24)) continue;
                ++ink;
                if (!(mask[k] >> 24)) ++stray;
            }
            EXPECT_EQ(stray, 0u) << "zoom " << zoom << " tile " << tx << "/" << ty << ": " << stray << " of " << ink
                                 << " drawn pixels lie away from every shown road";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Networks, TilesOf, ::testing::Values("gen", "andorra"));

TEST(TileAddress, OnlyTilesOfTheScheme) {
    struct Case {
        const char *z, *x, *y;
        bool ok;
    };
    const Case cases[] = {
        {"0", "0", "0", true},    {"3", "7", "7", true},   {"22", "4194303", "0", true},
        {"3", "8", "0", false},   {"3", "0", "8", false},  {"23", "0", "0", false},
        {"", "0", "0", false},    {"1", "-1", "0", false}, {"99999999999", "0", "0", false},
        {"1", "0x1", "0", false},
    };
    for (const Case& c : cases) {
        serve::TileAddress t;
        serve::Error error;
        EXPECT_EQ(serve::parse_tile_address(c.z, c.x, c.y, &t, &error), c.ok) << c.z << "/" << c.x << "/" << c.y;
        if (!c.ok) {
            EXPECT_FALSE(error.message.empty());
        }
    }
}

TEST(TileAttribution, OpenStreetMapDataByTheSource) {
    for (const char* source : {"andorra.osm.pbf", "x.osm", "Bayreuth.OSM.GZ", "a.osm.bz2", "planet-latest.pbf"})
        EXPECT_TRUE(serve::from_openstreetmap(source)) << source;
    for (const char* source : {"astrada gen --vertices 1000 --seed 1", "", "roads.csv", "osm"})
        EXPECT_FALSE(serve::from_openstreetmap(source)) << source;
}

// The cache keeps within its bound, drops the least recently used first,
// and a look-up makes a tile recent.
TEST(TileCache, LeastRecentlyUsedGoesFirstWithinTheBound) {
    const size_t each = 1000 + serve::TileCache::kEntryBytes;
    serve::TileCache cache(3 * each);
    auto png = [](char c) { return std::make_shared<const std::string>(1000, c); };
    cache.put(1, png('a'));
    cache.put(2, png('b'));
    cache.put(3, png('c'));
    ASSERT_NE(cache.find(1), nullptr);  // 1 is now the most recent
    cache.put(4, png('d'));             // so 2 goes
    EXPECT_EQ(cache.find(2), nullptr);
    EXPECT_EQ(*cache.find(1), std::string(1000, 'a'));
    EXPECT_NE(cache.find(3), nullptr);
    EXPECT_NE(cache.find(4), nullptr);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_LE(cache.bytes(), 3 * each);
    cache.put(5, std::make_shared<const std::string>(4 * each, 'x'));  // larger than the bound: not kept
    EXPECT_EQ(cache.find(5), nullptr);
    EXPECT_EQ(cache.size(), 3u);

    serve::TileCache none(0);
    none.put(1, png('a'));
    EXPECT_EQ(none.find(1), nullptr);
    EXPECT_EQ(none.bytes(), 0u);
}

}  // namespace
