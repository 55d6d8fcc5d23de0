#include "overview.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace astrada::serve {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMostLatitude = 85.0511287798066;  // where Web Mercator's square world ends

double squared(double v) { return v * v; }

// Squared distance from p to the segment a-b, its ends included.
double squared_distance(Pixel p, Pixel a, Pixel b) {
    const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
    return squared(p.x - (a.x + t * dx)) + squared(p.y - (a.y + t * dy));
}

}  // namespace

Pixel pixel_of(LonLat point, int zoom) {
    const double world = std::ldexp(256.0, zoom);
    const double lat = std::clamp(point.lat, -kMostLatitude, kMostLatitude) * kPi / 180.0;
    return {(point.lon + 180.0) / 360.0 * world, (1.0 - std::log(std::tan(kPi / 4 + lat / 2)) / kPi) / 2.0 * world};
}

int fitted_zoom(const std::vector<LonLat>& points) {
    if (points.empty()) return kMostZoom;
    Pixel low = pixel_of(points[0], kMostZoom), high = low;
    for (const LonLat& p : points) {
        const Pixel q = pixel_of(p, kMostZoom);
        low = {std::min(low.x, q.x), std::min(low.y, q.y)};
        high = {std::max(high.x, q.x), std::max(high.y, q.y)};
    }
    // Each zoom level out halves the box on the screen.
    const double ratio = std::max((high.x - low.x) / kScreenWidthPx, (high.y - low.y) / kScreenHeightPx);
    if (!(ratio > 0)) return kMostZoom;
    const double zoom = std::floor(kMostZoom - std::log2(ratio));
    return static_cast<int>(std::clamp(zoom, double{kLeastZoom}, double{kMostZoom}));
}

std::vector<LonLat> simplify_at_zoom(const std::vector<LonLat>& points, int zoom) {
    if (points.size() <= 2) return points;
    std::vector<Pixel> pixels(points.size());
    for (size_t i = 0; i < points.size(); ++i) pixels[i] = pixel_of(points[i], zoom);
    const double tolerance2 = kTolerancePx * kTolerancePx;
    std::vector<bool> keep(points.size(), false);
    keep.front() = keep.back() = true;
    std::vector<std::pair<size_t, size_t>> spans{{0, points.size() - 1}};
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        double worst = -1;
        size_t at = a;
        for (size_t i = a + 1; i < b; ++i) {
            const double d = squared_distance(pixels[i], pixels[a], pixels[b]);
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        if (worst > tolerance2) {
            keep[at] = true;
            spans.emplace_back(a, at);
            spans.emplace_back(at, b);
        }
    }
    std::vector<LonLat> kept;
    for (size_t i = 0; i < points.size(); ++i)
        if (keep[i]) kept.push_back(points[i]);
    return kept;
}

std::vector<LonLat> simplified_overview(const std::vector<Leg>& legs) {
    std::vector<LonLat> all;
    for (const Leg& leg : legs) all.insert(all.end(), leg.points.begin(), leg.points.end());
    const int zoom = fitted_zoom(all);
    std::vector<LonLat> line;
    for (const Leg& leg : legs) {
        const std::vector<LonLat> kept = simplify_at_zoom(leg.points, zoom);
        // A leg starts where the one before it ended.
        line.insert(line.end(), kept.begin() + (line.empty() || kept.empty() ? 0 : 1), kept.end());
    }
    return line;
}

}  // namespace astrada::serve
