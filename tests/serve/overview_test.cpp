// The simplified overview: the zoom that fits a route's box, Douglas-Peucker
// against a literal recursive one, and the overviews of routes on the
// OpenStreetMap extracts, which must stay within the tolerance of the whole
// line with far fewer points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "fixture.h"
#include "map.h"
#include "overview.h"
#include "parameters.h"
#include "query.h"
#include "service_harness.h"

namespace {

using namespace astrada::serve;

// A point as far east and south of `from` as the given pixels at zoom 18.
LonLat moved(LonLat from, double east_px, double south_px) {
    const Pixel p = pixel_of(from, kMostZoom);
    const double world = std::ldexp(256.0, kMostZoom);
    const double x = p.x + east_px, y = p.y + south_px;
    const double lat =
        std::atan(std::sinh(3.14159265358979323846 * (1 - 2 * y / world))) * 180 / 3.14159265358979323846;
    return {x / world * 360 - 180, lat};
}

TEST(Overview, FittedZoomIsTheGreatestThatShowsTheBoxWhole) {
    const LonLat at{1.52, 42.5};
    struct Case {
        double east_px, south_px;  // the box at zoom 18
        int zoom;
    };
    const Case cases[] = {
        {0, 0, kMostZoom}, {2000, 1000, 18}, {2100, 0, 17},         {0, 1300, 17},
        {4000, 2500, 17},  {4100, 0, 16},    {2048 * 1000.0, 0, 8}, {2048 * 1e5, 0, kLeastZoom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.east_px) + " x " + std::to_string(c.south_px));
        EXPECT_EQ(fitted_zoom({at, moved(at, c.east_px, c.south_px)}), c.zoom);
    }
}

// Douglas-Peucker as it is written down: keep the ends, find the farthest
// point (the first of equals), recurse on both sides if it is beyond the
// tolerance. Literal on purpose.
void plain_dp(const std::vector<Pixel>& p, size_t a, size_t b, double tolerance, std::vector<bool>& keep) {
    double worst = -1;
    size_t at = a;
    for (size_t i = a + 1; i < b; ++i) {
        const double dx = p[b].x - p[a].x, dy = p[b].y - p[a].y;
        double t = dx * dx + dy * dy > 0 ? ((p[i].x - p[a].x) * dx + (p[i].y - p[a].y) * dy) / (dx * dx + dy * dy) : 0;
        t = std::min(1.0, std::max(0.0, t));
        const double d = std::hypot(p[i].x - (p[a].x + t * dx), p[i].y - (p[a].y + t * dy));
        if (d > worst) {
            worst = d;
            at = i;
        }
    }
    if (worst > tolerance) {
        keep[at] = true;
        plain_dp(p, a, at, tolerance, keep);
        plain_dp(p, at, b, tolerance, keep);
    }
}

TEST(Overview, DouglasPeuckerEqualsThePlainOne) {
    std::mt19937 random(7);
    std::normal_distribution<double> step(0, 30);
    for (int line = 0; line < 200; ++line) {
        const int zoom = 10 + line % 9;
        std::vector<LonLat> points{{7.4 + line * 0.001, 43.7}};
        const size_t n = 2 + static_cast<size_t>(line) % 97;
        while (points.size() < n) points.push_back(moved(points.back(), step(random), step(random)));
        std::vector<Pixel> pixels;
        for (const LonLat& p : points) pixels.push_back(pixel_of(p, zoom));
        std::vector<bool> keep(n, false);
        keep.front() = keep.back() = true;
        plain_dp(pixels, 0, n - 1, kTolerancePx, keep);
        std::vector<LonLat> expected;
        for (size_t i = 0; i < n; ++i)
            if (keep[i]) expected.push_back(points[i]);
        const std::vector<LonLat> got = simplify_at_zoom(points, zoom);
        ASSERT_EQ(got.size(), expected.size()) << "line " << line;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].lon, expected[i].lon);
            EXPECT_EQ(got[i].lat, expected[i].lat);
        }
    }
}

// Pixels at zoom from p to the polyline.
double distance_px(LonLat p, const std::vector<LonLat>& line, int zoom) {
    const Pixel q = pixel_of(p, zoom);
    double best = 1e300;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const Pixel a = pixel_of(line[i], zoom), b = pixel_of(line[i + 1], zoom);
        const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
        const double t = l2 > 0 ? std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(q.x - a.x - t * dx, q.y - a.y - t * dy));
    }
    return best;
}

TEST(Overview, RoutesOfTheExtractsKeepTheirShapeInFewPoints) {
    int extracts = 0;
    for (const char* name : {"andorra.osm.pbf", "liechtenstein.osm.pbf", "monaco.osm.gz", "north-bayreuth.osm.gz"}) {
        const std::string osm = astrada::test::osm_extract(name);
        if (osm.empty()) continue;
        ++extracts;
        SCOPED_TRACE(name);
        astrada::test::TempDir dir;
        const std::string net = dir.file("net.vd");
        ASSERT_EQ(std::system((std::string(ASTRADA_CLI) + " build " + osm + " -o " + net + " -q").c_str()), 0);
        Map map;
        std::string error;
        ASSERT_TRUE(Map::load(net, &map, &error)) << error;
        std::unique_ptr<Worker> worker = Worker::create(map, &error);
        ASSERT_NE(worker, nullptr) << error;
        const Answerer answerer(map, astrada::Profile{});
        std::mt19937 random(3);
        std::uniform_real_distribution<double> lon(map.min.lon, map.max.lon), lat(map.min.lat, map.max.lat);
        std::vector<size_t> counts;
        while (counts.size() < 40) {
            const std::string places = std::to_string(lon(random)) + "," + std::to_string(lat(random)) + ";" +
                                       std::to_string(lon(random)) + "," + std::to_string(lat(random));
            Parameters full, simplified;
            Error e;
            ASSERT_TRUE(parse_request("/route/v1/x/" + places + "?overview=full", Limits{}, &full, &e));
            ASSERT_TRUE(parse_request("/route/v1/x/" + places, Limits{}, &simplified, &e));
            RouteAnswer whole, fewer;
            if (!answerer.route(*worker, full, &whole, &e)) continue;
            ASSERT_TRUE(answerer.route(*worker, simplified, &fewer, &e)) << e.message;
            const std::vector<LonLat>& line = fewer.routes.at(0).overview;
            ASSERT_GE(line.size(), 2u);
            EXPECT_EQ(line.front().lon, whole.routes.at(0).overview.front().lon);
            EXPECT_EQ(line.back().lat, whole.routes.at(0).overview.back().lat);
            const int zoom = fitted_zoom(whole.routes.at(0).overview);
            for (const LonLat& p : whole.routes.at(0).overview)
                ASSERT_LE(distance_px(p, line, zoom), kTolerancePx + 1e-6);
            counts.push_back(line.size());
        }
        std::nth_element(counts.begin(), counts.begin() + 20, counts.end());
        // What a screen showing the whole route needs: tens of points, not hundreds.
        EXPECT_LE(counts[20], 60u);
    }
    if (!extracts) GTEST_SKIP() << "no OpenStreetMap extract in ../shared/data/osm";
}

}  // namespace
