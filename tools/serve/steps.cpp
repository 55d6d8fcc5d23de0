// The steps of a leg: its course from the path and the map data, then the
// maneuver passes of guidance/maneuver.h, one after the other.
#include "guidance/maneuver.h"
#include "query.h"

namespace astrada::serve {

void build_steps(const Map& map, const Profile& profile, const Path& path, const std::vector<size_t>& segment_point,
                 Leg* leg) {
    const guidance::Course course = guidance::course_of(map, profile, path, segment_point, *leg);
    guidance::Maneuvers maneuvers = guidance::turns(course);
    guidance::roundabouts(course, maneuvers);
    guidance::collapse(course, maneuvers);
    guidance::assemble(course, maneuvers, *leg);
}

}  // namespace astrada::serve
