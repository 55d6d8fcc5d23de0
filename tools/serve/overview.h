// The simplified overview of a route (`overview=simplified`), drawn for a map
// that shows the route whole, as the HTTP API's clients expect it: the zoom
// at which the route's bounding box fits a large screen (kScreenPx, tiles
// of 256 pixels, zoom 1 to 18), then each leg by Douglas-Peucker in Web
// Mercator pixels at that zoom with a tolerance of kTolerancePx, its ends
// kept. A long route keeps its shape at a glance and loses the detail no
// screen could show.
#ifndef ASTRADA_SERVE_OVERVIEW_H
#define ASTRADA_SERVE_OVERVIEW_H

#include <vector>

#include "answer.h"
#include "polyline.h"

namespace astrada::serve {

constexpr double kScreenWidthPx = 8 * 256;   // a large desktop screen, or more
constexpr double kScreenHeightPx = 5 * 256;  // ... than most show
constexpr int kLeastZoom = 1, kMostZoom = 18;
constexpr double kTolerancePx = 5;

// Web Mercator pixels at zoom z (256 << z of them around the world); the
// latitude is clamped to the projection's +-85.0511 degrees.
struct Pixel {
    double x = 0, y = 0;
};
Pixel pixel_of(LonLat point, int zoom);

// The greatest whole zoom, within kLeastZoom..kMostZoom, at which the
// points' bounding box fits the screen; kMostZoom for fewer than two
// distinct points.
int fitted_zoom(const std::vector<LonLat>& points);

// Douglas-Peucker: the first and last points, and every point farther than
// kTolerancePx pixels at zoom from the line kept so far between its
// neighbours (the distance to the segment, its ends included).
std::vector<LonLat> simplify_at_zoom(const std::vector<LonLat>& points, int zoom);

// The legs' geometries joined end to end, each leg simplified on its own at
// the zoom that fits the whole route, so that every waypoint stays a point
// of the line.
std::vector<LonLat> simplified_overview(const std::vector<Leg>& legs);

}  // namespace astrada::serve

#endif
