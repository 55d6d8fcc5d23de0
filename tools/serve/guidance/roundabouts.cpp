// Each roundabout the route drives on becomes one maneuver where the route
// joins it, with the exit it leaves by, in place of whatever the junctions
// on it said:
//
//   joined and left        `rotary`, `roundabout turn` or `roundabout`, with `exit`
//   joined, not left       the same without `exit` (the leg ends on it)
//   left, not joined       `exit rotary` or `exit roundabout` (the leg starts on it)
//   neither                nothing: depart and arrive say it all
//
// Which kind: a rotary is a junction=circular one, one with a name of its
// own (one that neither the way in nor the way out has; it is the step's
// `rotary_name`), or a large one (kRotaryRadius); a small one without a name
// (kSmallRadius) is a `roundabout turn`, read as a turn at a junction.
// Exits are the roads that may be driven away from the roundabout, counted
// in driving order from the way in, the one taken included.
#include <algorithm>

#include "maneuver.h"

namespace astrada::serve::guidance {

namespace {

constexpr double kRotaryRadius = 30;  // metres, mean distance of the roundabout's points from its centre
constexpr double kSmallRadius = 15;

enum class Kind { Rotary, Roundabout, Small };

// Its name, when neither the way in nor the way out has it.
std::string_view own_name(const Course& course, const Ring& ring, size_t first, size_t last) {
    if ((first > 0 && course.segments[first - 1].name == ring.name) ||
        (last + 1 < course.segments.size() && course.segments[last + 1].name == ring.name))
        return {};
    return ring.name;
}

Kind kind_of(const Course& course, const Ring& ring, size_t first, size_t last) {
    bool circular = false;
    for (size_t k = first; k <= last; ++k) circular = circular || course.segments[k].circular;
    if (circular || ring.radius_m >= kRotaryRadius || !own_name(course, ring, first, last).empty()) return Kind::Rotary;
    if (ring.radius_m > 0 && ring.radius_m < kSmallRadius) return Kind::Small;
    return Kind::Roundabout;
}

// The roads at j that leave the roundabout, right first, which is the order
// a driver passes them in.
std::vector<std::pair<double, int>> exits_at(const Junction& j) {
    std::vector<std::pair<double, int>> exits;
    for (size_t i = 0; i < j.roads.size(); ++i) {
        const int r = static_cast<int>(i);
        if (r != j.in && j.roads[i].exit && !j.roads[i].road.ring) exits.emplace_back(turn_angle(j, r), r);
    }
    std::sort(exits.begin(), exits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return exits;
}

}  // namespace

void roundabouts(const Course& course, Maneuvers& maneuvers) {
    if (!course.attributed) return;
    const size_t m = course.segments.size();
    for (const Ring& ring : course.rings) {
        const size_t first = ring.first_segment;
        size_t last = first;
        while (last + 1 < m && course.segments[last + 1].ring) ++last;
        const bool joined = first > 0, left = last + 1 < m;
        maneuvers.erase(
            std::remove_if(maneuvers.begin(), maneuvers.end(),
                           [&](const Maneuver& x) { return x.junction >= first && x.junction <= last + 1; }),
            maneuvers.end());
        int exit = 0;
        for (size_t k = first + 1; k <= last; ++k) exit += static_cast<int>(exits_at(course.junctions[k]).size());
        if (left) {
            const Junction& j = course.junctions[last + 1];
            const auto exits = exits_at(j);
            for (size_t i = 0; i < exits.size(); ++i)
                if (exits[i].second == j.out) exit += static_cast<int>(i + 1);
        }
        const Kind kind = kind_of(course, ring, first, last);
        Maneuver x;
        if (joined) {
            const Junction& in = course.junctions[first];
            x.junction = first;
            x.type = kind == Kind::Rotary ? "rotary" : kind == Kind::Small ? "roundabout turn" : "roundabout";
            x.road = left ? last + 1 : first;
            // Its direction: from the way in to the way out.
            const double angle =
                left
                    ? angle_between(
                          in.roads[static_cast<size_t>(in.in)].bearing + 180,
                          course.junctions[last + 1].roads[static_cast<size_t>(course.junctions[last + 1].out)].bearing)
                    : turn_angle(in, in.out);
            x.modifier = modifier_of(angle);
            if (left) x.exit = std::max(exit, 1);
        } else if (left) {
            const Junction& out = course.junctions[last + 1];
            x.junction = last + 1;
            x.type = kind == Kind::Rotary ? "exit rotary" : "exit roundabout";
            x.road = last + 1;
            x.modifier = modifier_of(turn_angle(out, out.out));
            x.exit = std::max(exit, 1);
        } else {
            continue;
        }
        if (kind == Kind::Rotary) x.rotary_name = own_name(course, ring, first, last);
        const auto place = std::lower_bound(maneuvers.begin(), maneuvers.end(), x.junction,
                                            [](const Maneuver& a, size_t k) { return a.junction < k; });
        maneuvers.insert(place, x);
    }
}

}  // namespace astrada::serve::guidance
