// CRoute's cost model: the weight factors from the request members, and the
// preparation of every vertex and edge of the network for one request.
#include "search/cost_model.h"

#include <string.h>

#include "astrada/route.h"

namespace {

// One pass over every vertex and edge with the mode's rules.
template <class Rules>
void prepare(vertex* vertices, uint32_t count, uint32_t start_id, int32_t end_x, int32_t end_y, const double* factor) {
    for (uint32_t i = 0; i < count; ++i) {
        vertex& v = vertices[i];
        if (v.id == start_id) {
            v.cost = 0.0;
            v.estimate = 0.0;
        } else {
            v.cost = astrada::kUnreachedCost;
            v.estimate = Rules::estimate(factor, astrada::straight_distance(end_x, end_y, v.x, v.y));
        }
        v.prevSegment = 0;
        v.prevVertex = 0;
        v.closed = 0;
        // Most requests give most edges the weight they already hold: an edge
        // left as it is stays a clean cache line, which halves the traffic.
        for (edge* e = v.edges; e; e = e->next) {
            const double w = Rules::weight(factor, e->length, e->roadClass);
            if (astrada::bits_of(e->weight) != astrada::bits_of(w)) e->weight = w;
        }
    }
}

}  // namespace

void CRoute::CreateWieghtConstants() {
    // The packed members are copied out, never used through a pointer.
    uint16_t speeds[4];
    uint16_t rates[3];
    double factor[4];
    memcpy(speeds, speed, sizeof speeds);
    memcpy(rates, costRate, sizeof rates);
    if (astrada::weight_factors(routeMode, speeds, rates, factor)) memcpy(weightFactor, factor, sizeof factor);
}

void CRoute::PrepRouteNet(uint32_t startId, uint32_t endId) {
    if (routeMode < ModeTime || routeMode > ModeCost || vertexCount == 0) return;
    // The end vertex is taken by position, not by its id.
    const int32_t end_x = vertices[endId - 1].x;
    const int32_t end_y = vertices[endId - 1].y;
    double factor[4];
    memcpy(factor, weightFactor, sizeof factor);
    astrada::with_mode_rules(
        routeMode, [&](auto rules) { prepare<decltype(rules)>(vertices, vertexCount, startId, end_x, end_y, factor); });
}
