// The steps of a route between snapped points that routes, tables and
// alternative routes share (road_query.cpp): snapping a point as the options
// say, its ways onto the network, and assembling a route's lists and totals
// from its ways and the edges between them.
#ifndef ASTRADA_SHARED_ROAD_ROUTE_H
#define ASTRADA_SHARED_ROAD_ROUTE_H

#include <stdint.h>

#include "astrada/astrada.hpp"
#include "hierarchy/metric.h"
#include "hierarchy/search.h"
#include "platform/array.h"
#include "shared/network_data.h"
#include "shared/query_work.h"
#include "shared/road_index.h"

namespace astrada {
namespace road {

// One way from an end onto the network: over `edge`, for `share` of it, to
// or from the vertex in `slot`.
struct Way {
    uint32_t slot;
    uint32_t edge;
    double share;
    double cost, length, hundredths;
};

// A request's point, snapped.
struct End {
    bool road = false;                // snapped onto a road, else onto a vertex
    RoadFix fix;                      // road: where
    uint32_t segment = kNoEdgeIndex;  // road: into the index
    uint32_t vertex = kNoSlot;        // vertex snapping: the slot
    Point point;                      // where the route begins or ends
    uint32_t part = kNoSlot;          // road: the network's part it lies on
    bool minor = false;               // road: on a minor part
    uint32_t count = 0;
    Way way[2];
};

Status status_of(Searched s);
// The query's hierarchy search, made on first use; null without storage.
HierarchySearch* search_of(Query::Work& w);
// Refuses options it cannot take; *index is the road index for road snapping.
Status check_request(const Query::Work& w, const RouteOptions& o, const RoadIndex** index);
// Snaps a point as the options say, onto a road the costs let a route drive.
// False when nothing is there to snap to.
bool snap_end(const Network::Data& net, const RoadIndex* index, const EdgeCosts& costs, const RouteOptions& o, Point p,
              End* end, bool off_minor = false);
// No road joins two ends on different parts of the network: then an end on
// a minor part moves onto the nearest road off the minor parts, where there
// is one within the radius, so that a point snapped onto an island still
// gets a route. True when an end moved.
bool join_parts(const Network::Data& net, const RoadIndex* index, const EdgeCosts& costs, const RouteOptions& o,
                Point from, Point to, End* a, End* b);
// The ways from a start (outgoing) or to an end (incoming), priced by costs.
void ways_of(const Network::Data& net, const RoadIndex* index, const EdgeCosts& costs, bool outgoing, End* end);
// Of an end's ways through one vertex, the cheapest.
const Way* way_at(const End& end, uint32_t slot);
// The route's lists (in the query's path storage) and totals from its first
// way, the edges between and its last way (either way may be missing: vertex
// snapping), or from a way within one segment.
Status assemble(Query::Work& w, const EdgeCosts& costs, const End& start, const End& end, const Way* first,
                const Array<uint32_t>* between, const Way* last, const Way* inside, Route* route);

}  // namespace road
}  // namespace astrada

#endif
