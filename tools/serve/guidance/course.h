// What the steps of a leg are made from: the roads the route drives, each
// junction it passes with every road there, and the roundabouts it drives
// on. Plain values, made once from the path and the map data (course.cpp,
// the only part of the steps that reads the network); the maneuver passes
// (maneuver.h) read nothing else, so a rule can be tried on any junction a
// test draws.
#ifndef ASTRADA_SERVE_GUIDANCE_COURSE_H
#define ASTRADA_SERVE_GUIDANCE_COURSE_H

#include <astrada/astrada.hpp>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "../answer.h"

namespace astrada::serve {

struct Map;
struct Path;

namespace guidance {

// A road's attributes, as far as the steps use them. The texts point into
// the map data, which lives as long as the network.
struct RoadInfo {
    std::string_view name, ref;
    std::string_view destination, destination_ref, exit;  // signposts of exits
    Highway highway = Highway::Unknown;
    bool ring = false;      // junction=roundabout or junction=circular
    bool circular = false;  // junction=circular
};

// A road at a junction, as seen from the junction's vertex.
struct CourseRoad {
    RoadInfo road;
    double bearing = 0;    // degrees from north, leaving the vertex along the road
    bool exit = false;     // may be driven away from the vertex (the API's `entry`)
    bool inbound = false;  // may be driven towards the vertex
};

// A vertex of the route: the start (junctions[0]), every vertex between two
// segments, and the end.
struct Junction {
    LonLat location;
    size_t point = 0;               // its index in the leg's points
    double at_m = 0;                // metres along the leg
    std::vector<CourseRoad> roads;  // every road of the vertex, in the network's order
    int in = -1;                    // the road the route arrives by; -1 at the start
    int out = -1;                   // the road it leaves on; -1 at the end
    bool mini_roundabout = false;   // highway=mini_roundabout on its node
};

// A roundabout the route drives on, whole: found by going round it from
// where the route joins it.
struct Ring {
    size_t first_segment = 0;  // the route's first segment on it
    double radius_m = 0;       // mean distance of its points from their centre; 0 when it does not close
    std::string_view name;     // of its roads, when they share one
};

struct Course {
    std::vector<RoadInfo> segments;   // per segment driven
    std::vector<Junction> junctions;  // segments.size() + 1
    std::vector<Ring> rings;          // by first segment, in driving order
    bool attributed = false;          // the map data has the roads' highway and junction values
    std::optional<LonLat> from, to;   // the places asked for, when known
};

// The course of a leg whose points are filled in; segment_point[i] is where
// segment i's points begin.
Course course_of(const Map& map, const Profile& profile, const Path& path, const std::vector<size_t>& segment_point,
                 const Leg& leg);

// Bearing in degrees from north of the line points[first], ... points[last]
// (either way round) as it leaves points[first]: towards its first point at
// least kBearingReach metres away, or its end, so that the last metres of a
// drawing do not decide it. Every bearing of the steps, the junctions' and
// the maneuvers', is measured so.
constexpr double kBearingReach = 20;  // metres
double bearing_along(const std::vector<LonLat>& points, size_t first, size_t last);

}  // namespace guidance
}  // namespace astrada::serve

#endif
