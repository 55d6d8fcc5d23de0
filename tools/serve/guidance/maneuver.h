// The steps of a leg, made from its course (course.h) in passes that each
// do one thing:
//
//   turns        a maneuver for each junction where a driver must be told
//                something, by one rule per kind of junction (turns.cpp)
//   roundabouts  each roundabout driven on becomes one maneuver with the
//                exit taken (roundabouts.cpp)
//   collapse     turns a few metres apart become one; a name that changes
//                and changes back at once is not announced (collapse.cpp)
//   assemble     the maneuvers become the API's steps, with depart and
//                arrive, distances, bearings and intersections (assemble.cpp)
//
// On a network without the roads' highway and junction values (a sidecar
// before version 3, a generated network) only the plain rule of `turns`
// runs: a step where the name changes or the route turns by 60 degrees or
// more at a junction.
#ifndef ASTRADA_SERVE_GUIDANCE_MANEUVER_H
#define ASTRADA_SERVE_GUIDANCE_MANEUVER_H

#include <string_view>
#include <vector>

#include "course.h"

namespace astrada::serve::guidance {

struct Maneuver {
    size_t junction = 0;  // where it is: course.junctions[junction], where segment `junction` begins
    const char* type = "turn";
    const char* modifier = nullptr;
    int exit = 0;                  // of a roundabout, counted from the way in; 0: none
    std::string_view rotary_name;  // of a rotary that has one
    size_t road = 0;               // the segment whose road the step is named after
};
using Maneuvers = std::vector<Maneuver>;  // in driving order, depart and arrive left out

Maneuvers turns(const Course& course);
void roundabouts(const Course& course, Maneuvers& maneuvers);
void collapse(const Course& course, Maneuvers& maneuvers);
void assemble(const Course& course, const Maneuvers& maneuvers, Leg& leg);

// ---- What the passes share ----

constexpr double kUturnDegrees = 170;  // a turn at least this sharp goes back the way it came

// From bearing `before` to bearing `after`, -180 to 180, positive to the right.
double angle_between(double before, double after);
// The turn from the way in to road `road` of junction j.
double turn_angle(const Junction& j, int road);
// By the angle: straight below 20, slight below 60, plain below 140,
// sharp below 175, then uturn.
const char* modifier_of(double angle);
// Whether two roads bear one label to a driver: the same ref, or the same
// name (a numbered road keeps its number through the villages that name it).
bool same_label(const RoadInfo& a, const RoadInfo& b);
// ... and are one road: the same label, both links or neither.
bool same_road(const RoadInfo& a, const RoadInfo& b);
inline const RoadInfo& in_road(const Junction& j) { return j.roads[static_cast<size_t>(j.in)].road; }
inline const RoadInfo& out_road(const Junction& j) { return j.roads[static_cast<size_t>(j.out)].road; }

}  // namespace astrada::serve::guidance

#endif
