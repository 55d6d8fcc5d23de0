// `GET /roads?bbox=min_lon,min_lat,max_lon,max_lat` (ours, for the map
// page, which has no map tiles offline): the road segments that a view
// shows, in bounded answers at any network size. Minor classes are left out
// while the view holds more than kMostRoads segments of them.
#ifndef ASTRADA_SERVE_ROADS_H
#define ASTRADA_SERVE_ROADS_H

#include <string>
#include <string_view>

#include "error.h"
#include "map.h"
#include "query.h"

namespace astrada::serve {

constexpr size_t kMostRoads = 20000;        // segments in one answer
constexpr size_t kMostRoadPoints = 250000;  // their points

// JSON: {"code": "Ok", "classes": [...], "left_out": [...], "truncated": bool,
//        "roads": [[class, state, [lon, lat, lon, lat, ...]], ...]}
// state: 0 open both ways, 1 one-way, 2 closed both ways.
bool roads_json(const Map& map, Worker& worker, std::string_view bbox, std::string* json, Error* error);

}  // namespace astrada::serve

#endif
