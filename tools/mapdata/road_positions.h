// What the CLI, the service and the Python package make of a route between
// road positions: the legs it drives (none of which nothing is driven at
// its ends), the share of each (the first and the last only in part), how a
// leg is drawn, where a share of a line falls, its line along the road
// shapes cut at the two positions, and whether a network's map data knows
// the roads' attributes at all. One rule for all three.
#ifndef ASTRADA_TOOLS_ROAD_POSITIONS_H
#define ASTRADA_TOOLS_ROAD_POSITIONS_H

#include <astrada/astrada.hpp>

#include <cstddef>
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

// The share of a leg driven, as fractions of its length in the direction
// driven: 0 to 1 for the whole leg; less where a route begins or ends
// part-way along it.
struct Span {
    double begin = 0, end = 1;
};

// The legs of a route the library answered (edges, and segment_count + 1
// vertices).
std::vector<Leg> legs_of(const Route& route);

// Whether the leg drives the position's segment in its shape's direction,
// from `at.from` to `at.to`.
bool along_shape(const Network& network, const Leg& leg, const RoadPosition& at);

// The span of each leg: the whole leg, but with road snapping (start and end
// not null, on a segment) the first leg is driven from the start's position
// and the last to the end's, or a lone leg between the two. A position on
// another segment than its leg's lies at the leg's vertex: where it begins
// for the start, where it ends for the end.
std::vector<Span> leg_spans(const Network& network, const std::vector<Leg>& legs, const RoadPosition* start,
                            const RoadPosition* end);

// The share of each leg driven: its span's end less its begin.
std::vector<double> leg_shares(const Network& network, const std::vector<Leg>& legs, const RoadPosition* start,
                               const RoadPosition* end);

// With road snapping a position exactly at a vertex can leave the library's
// route a first edge that ends where the position lies, or a last one that
// begins there: 0 m of them is driven. Takes them off the route's lists
// (not its totals, to which they add nothing), unless no other edge is left.
void drop_undriven_ends(const Network& network, Route* route, const RoadPosition* start, const RoadPosition* end);

// How a leg is drawn: its segment's shape in the map data (count points from
// `first`, taken in their order or against it) where the shape runs between
// the leg's vertices; else count 0, straight between the vertices.
struct LegShape {
    uint32_t first = 0;
    uint32_t count = 0;
    bool forward = true;
};
LegShape shape_of(const Network& network, const Leg& leg);

// The leg's drawing in network metres, in the direction driven.
std::vector<Point> drawing_of(const Network& network, const Leg& leg);

// The lengths of a line's pieces, from each point to the next.
std::vector<double> piece_lengths(const std::vector<Point>& line);

// Where a share of a line's length falls: on the piece from point `piece` to
// the next, at share t of that piece. A cut that begins a span lies at the
// start of the later of two pieces it falls between; one that ends it, at
// the end of the earlier.
struct Cut {
    size_t piece = 0;
    double t = 0;
};
Cut cut_at(const std::vector<double>& lengths, double fraction, bool begins = false);

// The route's line in network metres: each leg's drawing in the direction
// driven, without repeated points. With road snapping the line begins at the
// start's snapped point and ends at the end's, the first and last drawings
// cut at their spans.
std::vector<Point> route_line(const Network& network, const std::vector<Leg>& legs, const RoadPosition* start,
                              const RoadPosition* end);

}  // namespace astrada::tools

#endif
