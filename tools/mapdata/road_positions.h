// What the CLI and the Python package make of a route between road
// positions: the share of each edge it drove (the first and the last only in
// part), its line along the road shapes cut at the two positions, and
// whether a network's map data knows the roads' attributes at all.
#ifndef ASTRADA_TOOLS_ROAD_POSITIONS_H
#define ASTRADA_TOOLS_ROAD_POSITIONS_H

#include <astrada/astrada.hpp>

#include <cstdint>
#include <vector>

namespace astrada::tools {

// True when some road of the map data has its highway value: a version 3
// sidecar as `build` writes it. Sidecars of `gen` (version 3, no roads) and of
// versions 1 and 2 have none, and there the class profile prices every road.
bool has_road_attributes(const MapData* map);

// One edge of a route: edge `edge` of the network, driven from vertex `from`
// to vertex `to` over `segment`.
struct Leg {
    int32_t segment = 0;
    uint32_t edge = 0;
    uint32_t from = 0;
    uint32_t to = 0;
};

// The legs of a route the library answered (edges, and segment_count + 1
// vertices).
std::vector<Leg> legs_of(const Route& route);

// Whether the leg drives the position's segment in its shape's direction,
// from `at.from` to `at.to`.
bool along_shape(const Network& network, const Leg& leg, const RoadPosition& at);

// The share of each leg driven: 1, but with road snapping (start and end not
// null) the first leg drives from the start's position and the last to the
// end's, or a lone leg between the two.
std::vector<double> leg_shares(const Network& network, const std::vector<Leg>& legs, const RoadPosition* start,
                               const RoadPosition* end);

// The route's line in network metres: each leg's shape from the map data in
// the direction driven (straight between its vertices where it has none, or
// where the library drew it straight), without repeated points. With road
// snapping the line begins at the start's snapped point and ends at the
// end's, the first and last shapes cut there.
std::vector<Point> route_line(const Network& network, const std::vector<Leg>& legs, const RoadPosition* start,
                              const RoadPosition* end);

}  // namespace astrada::tools

#endif
