// What the query step answers, as plain values for the JSON step: lengths in
// metres, durations in seconds, weights in the mode's unit, places in
// longitude and latitude. Nothing here refers to the network.
#ifndef ASTRADA_SERVE_ANSWER_H
#define ASTRADA_SERVE_ANSWER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "polyline.h"

namespace astrada::serve {

struct Waypoint {
    LonLat location;            // the place snapped to: on a road, or a vertex
    double distance = 0;        // metres from the requested point
    std::string name;           // of the road it lies on; may be empty
    std::string hint;           // empty when not asked for
    int64_t nodes[2] = {0, 0};  // OSM node ids around the place on its road (nearest)
    int32_t segment = 0;        // the segment snapped onto; 0 with vertex snapping
    double fraction = 0;        // along its shape from its first vertex
};

// Between two consecutive points of a leg's geometry.
struct Piece {
    double distance = 0;
    double duration = 0;
    double weight = 0;
};

struct Intersection {
    LonLat location;
    std::vector<int> bearings;  // ascending, degrees from north
    std::vector<bool> entry;    // may the road of each bearing be entered from here?
    int in = -1;                // index of the bearing the route comes from; -1 at the start
    int out = -1;               // index of the bearing it leaves on; -1 at the end
};

struct Step {
    double distance = 0, duration = 0, weight = 0;
    std::string name, ref;
    std::string destinations;                // the signposts of its road: "REFS: PLACES"; may be empty
    std::string exits;                       // the exit number of its road; may be empty
    std::string rotary_name;                 // of a rotary that has a name of its own
    size_t first_point = 0, last_point = 0;  // the step's geometry within the leg's points, both included
    LonLat location;                         // of the maneuver
    int bearing_before = 0, bearing_after = 0;
    const char* type = "turn";
    const char* modifier = nullptr;  // null where the API has none
    int exit = 0;                    // the roundabout exit taken; 0: none
    std::vector<Intersection> intersections;
};

struct Leg {
    double distance = 0, duration = 0, weight = 0;
    std::string summary;
    std::vector<LonLat> points;  // the full geometry, start to end
    std::vector<int64_t> nodes;  // the OSM node id of each point, 0 where none
    std::vector<Piece> pieces;   // points.size() - 1 of them
    std::vector<Step> steps;     // when asked for
};

// One route of an answer: the best, or an alternative to it.
struct AnswerRoute {
    double distance = 0, duration = 0, weight = 0;
    const char* weight_name = "duration";
    std::vector<LonLat> overview;  // empty for overview=false
    std::vector<Leg> legs;
};

struct RouteAnswer {
    std::vector<AnswerRoute> routes;  // the best first, then the alternatives in rising weight
    std::vector<Waypoint> waypoints;  // the same for every route
};

struct TableAnswer {
    size_t rows = 0, columns = 0;
    std::vector<double> durations;  // row-major; NaN where there is no route
    std::vector<double> distances;
    std::vector<Waypoint> sources, destinations;
    std::vector<std::pair<size_t, size_t>> fallback_cells;  // filled in by fallback_speed
};

struct NearestAnswer {
    std::vector<Waypoint> waypoints;  // nearest first
};

}  // namespace astrada::serve

#endif
