// The answers of `astrada route` as text, JSON and GeoJSON.
#ifndef ASTRADA_TOOLS_OUTPUT_H
#define ASTRADA_TOOLS_OUTPUT_H

#include <iosfwd>
#include <string>
#include <vector>

#include <astrada/astrada.hpp>
#include <nlohmann/json.hpp>

#include "projection.h"
#include "road_positions.h"
#include "router.h"
#include "sidecar.h"  // Point

namespace astrada::tools {

// What the outputs may draw on: the loaded network (CRoute's, or the shared
// one) and, when the network has its map data, its shapes and projection.
struct Geography {
    const CRoute* network = nullptr;           // the drawing needs this one
    const astrada::MapData* map = nullptr;     // null without map data
    const Projection* projection = nullptr;    // null without map data
    const astrada::Network* shared = nullptr;  // when network is null
    Point vertex(uint32_t id) const;
    // The segment's map data; false for a straight one.
    bool road(int32_t segment, astrada::Road* road) const { return map && map->road(segment, road); }
    Point point(uint32_t index) const { return {map->points()[index].x, map->points()[index].y}; }
};

// The route's line in network coordinates, along the road shapes where the
// map data has them and straight from vertex to vertex elsewhere; with road
// snapping from the start's snapped point to the end's.
std::vector<Point> route_line(const Answer& answer, const Geography& geo);
// An end of the answer as the library's position (point and road).
astrada::RoadPosition road_position(const Position& at, POINT snapped);

void print_text(std::ostream& out, const Answer& answer);
nlohmann::json answer_json(const Answer& answer);
// The same with the road of every segment, from the map data: "names" and
// "refs" beside "segments", "" where a segment has none.
nlohmann::json answer_json(const Answer& answer, const Geography& geo);
// Features of one answer: the route as a LineString (when found), the start
// and the end as Points, in WGS 84 when a projection is known.
nlohmann::json answer_features(const Answer& answer, const Geography& geo);
nlohmann::json feature_collection(nlohmann::json features, const Geography& geo);

std::string format_duration(double seconds);

}  // namespace astrada::tools

#endif
