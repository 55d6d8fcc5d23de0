// What a driver takes for one maneuver, said once:
//
//   - two turns (or a turn, then a fork) less than kCollapseMetres apart (a junction drawn as two
//     vertices, a divided road crossed) are one turn, by the angle from the
//     way into the first to the way out of the second: a U-turn where that
//     goes back (kCollapsedUturnDegrees), nothing where it goes straight on
//     along the same road (a jog); a new name that near a turn is the
//     turn's;
//   - a turn or fork less than kCollapseMetres before a roundabout is the
//     way into it: the roundabout's maneuver says it;
//   - a name that changes and changes back within kBriefNameMetres, the
//     road going on straight, is not announced.
//
// Roundabouts, ramps, merges and forks keep their own maneuvers.
#include <cmath>

#include "maneuver.h"

namespace astrada::serve::guidance {

namespace {

constexpr double kCollapseMetres = 30;
constexpr double kBriefNameMetres = 200;
constexpr double kCollapsedUturnDegrees = 150;
constexpr double kStraightDegrees = 20;

bool plain_turn(const Maneuver& m) {
    const std::string_view type = m.type;
    return type == "turn" || type == "continue" || type == "new name" || type == "end of road";
}

}  // namespace

void collapse(const Course& course, Maneuvers& maneuvers) {
    if (!course.attributed) return;
    for (size_t i = 0; i + 1 < maneuvers.size();) {
        Maneuver& a = maneuvers[i];
        const Maneuver& b = maneuvers[i + 1];
        const Junction& ja = course.junctions[a.junction];
        const Junction& jb = course.junctions[b.junction];
        const bool then_fork = std::string_view(b.type) == "fork";
        if (!plain_turn(a) || !(plain_turn(b) || then_fork) || jb.at_m - ja.at_m >= kCollapseMetres) {
            ++i;
            continue;
        }
        // A new name just before or after a turn: the turn says it.
        if (std::string_view(a.type) == "new name") {
            maneuvers.erase(maneuvers.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        if (std::string_view(b.type) == "new name") {
            a.road = b.road;
            maneuvers.erase(maneuvers.begin() + static_cast<ptrdiff_t>(i + 1));
            continue;
        }
        const double angle = angle_between(ja.roads[static_cast<size_t>(ja.in)].bearing + 180,
                                           jb.roads[static_cast<size_t>(jb.out)].bearing);
        const RoadInfo& before = in_road(ja);
        const RoadInfo& after = out_road(jb);
        if (std::fabs(angle) < kStraightDegrees && same_road(before, after)) {
            maneuvers.erase(maneuvers.begin() + static_cast<ptrdiff_t>(i),
                            maneuvers.begin() + static_cast<ptrdiff_t>(i + 2));
            continue;
        }
        a.type = same_road(before, after) ? "continue" : "turn";
        a.modifier = std::fabs(angle) >= kCollapsedUturnDegrees ? "uturn" : modifier_of(angle);
        a.road = b.road;
        maneuvers.erase(maneuvers.begin() + static_cast<ptrdiff_t>(i + 1));
    }
    // A turn or fork on the way into a roundabout, just before it.
    for (size_t i = 0; i + 1 < maneuvers.size();) {
        const Maneuver& a = maneuvers[i];
        const std::string_view next = maneuvers[i + 1].type;
        const bool into = next == "roundabout" || next == "rotary" || next == "roundabout turn";
        if ((plain_turn(a) || std::string_view(a.type) == "fork") && into &&
            course.junctions[maneuvers[i + 1].junction].at_m - course.junctions[a.junction].at_m < kCollapseMetres) {
            maneuvers.erase(maneuvers.begin() + static_cast<ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    for (size_t i = 0; i + 1 < maneuvers.size();) {
        const Maneuver& a = maneuvers[i];
        const Maneuver& b = maneuvers[i + 1];
        const Junction& ja = course.junctions[a.junction];
        const Junction& jb = course.junctions[b.junction];
        const bool brief = std::string_view(a.type) == "new name" && std::string_view(b.type) == "new name" &&
                           jb.at_m - ja.at_m < kBriefNameMetres && same_road(in_road(ja), out_road(jb)) &&
                           std::fabs(turn_angle(ja, ja.out)) < kStraightDegrees &&
                           std::fabs(turn_angle(jb, jb.out)) < kStraightDegrees;
        if (brief) {
            maneuvers.erase(maneuvers.begin() + static_cast<ptrdiff_t>(i),
                            maneuvers.begin() + static_cast<ptrdiff_t>(i + 2));
        } else {
            ++i;
        }
    }
}

}  // namespace astrada::serve::guidance
