// The cost model: weight factors from the request, and the preparation of
// every vertex and edge for one request.
#include <math.h>

#include "astrada/route.h"
#include "search/cost_model.h"

namespace {

// The doubles nearest 1/3.6 (km/h to m/s) and 10^-5; multiplying by them is
// not the same as dividing by 3.6 or 100000 in the last bit.
constexpr double kKmhToMs = 0.2777777777777778;
constexpr double kRateScale = 0.00001;

// Straight-line distance; the differences can need 33 bits, so they are
// formed as doubles from the 32-bit coordinates.
inline double distance(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const double dx = static_cast<double>(ax) - static_cast<double>(bx);
    const double dy = static_cast<double>(ay) - static_cast<double>(by);
    return sqrt(dx * dx + dy * dy);
}

// One pass over every vertex and edge; Estimate and Weight turn a distance
// and an edge into the mode's quantities.
template <typename Estimate, typename Weight>
void prepare(vertex* vertices, uint32_t count, uint32_t start_id, int32_t end_x, int32_t end_y, Estimate estimate,
             Weight weight) {
    for (uint32_t i = 0; i < count; ++i) {
        vertex& v = vertices[i];
        if (v.id == start_id) {
            v.cost = 0.0;
            v.estimate = 0.0;
        } else {
            v.cost = astrada::kUnreachedCost;
            v.estimate = estimate(distance(end_x, end_y, v.x, v.y));
        }
        v.prevSegment = 0;
        v.prevVertex = 0;
        v.closed = 0;
        // Most requests give most edges the weight they already hold: an edge
        // left as it is stays a clean cache line, which halves the traffic.
        for (edge* e = v.edges; e; e = e->next) {
            const double w = weight(*e);
            if (astrada::bits_of(e->weight) != astrada::bits_of(w)) e->weight = w;
        }
    }
}

}  // namespace

void CRoute::CreateWieghtConstants() {
    switch (routeMode) {
        case ModeTime:
            for (int k = 0; k < 4; ++k) weightFactor[k] = speed[k] * kKmhToMs;
            break;
        case ModeDistance:
            for (int k = 0; k < 4; ++k) weightFactor[k] = 1.0;
            break;
        case ModeCost:
            // Classes 1 and 2 share the third rate; classes 3 and up take the second.
            weightFactor[0] = costRate[0] * kRateScale;
            weightFactor[1] = costRate[2] * kRateScale;
            weightFactor[2] = costRate[2] * kRateScale;
            weightFactor[3] = costRate[1] * kRateScale;
            break;
        default:
            break;
    }
}

void CRoute::PrepRouteNet(uint32_t startId, uint32_t endId) {
    if (routeMode < ModeTime || routeMode > ModeCost || vertexCount == 0) return;
    // The end vertex is taken by position, not by its id.
    const int32_t end_x = vertices[endId - 1].x;
    const int32_t end_y = vertices[endId - 1].y;
    const double f[4] = {weightFactor[0], weightFactor[1], weightFactor[2], weightFactor[3]};

    switch (routeMode) {
        case ModeTime:
            prepare(
                vertices, vertexCount, startId, end_x, end_y, [&](double d) { return (d * 100.0) / f[0]; },
                [&](const edge& e) {
                    // length * 100 is exact as an integer; one division follows.
                    return static_cast<double>(static_cast<uint32_t>(e.length) * 100u) /
                           f[astrada::factor_index(e.roadClass)];
                });
            break;
        case ModeDistance:
            prepare(
                vertices, vertexCount, startId, end_x, end_y, [](double d) { return d; },
                [](const edge& e) { return static_cast<double>(e.length); });
            break;
        case ModeCost:
            prepare(
                vertices, vertexCount, startId, end_x, end_y, [&](double d) { return d * f[0]; },
                [&](const edge& e) { return e.length * f[astrada::factor_index(e.roadClass)]; });
            break;
    }
}
