// What a driver must be told at each junction of the route, one rule per
// kind of junction, tried in this order:
//
//   uturn            the route goes back the way it came
//   ramps            off ramp (motorway or trunk onto its link), on ramp
//                    (any other road onto such a link), merge (onto a
//                    motorway or trunk that another carriageway runs into)
//   mini roundabout  straight through on the same road: nothing; else
//                    `roundabout turn` with the exit counted from the right
//   no choice        the only way on: nothing, or where the road's name
//                    and ref change, `new name` (a `turn` where it turns)
//   same road        the road goes on: nothing where that is the obvious
//                    way, else `fork` or `continue`
//   new road         `new name` where the obvious way on is another road;
//                    else `fork` (two or three ways ahead, none obvious),
//                    `end of road` (a T: one way left, one right, none
//                    ahead), or `turn`
//
// "The obvious way" is the one a driver takes without being told: clearly
// straighter than every other (by kClearDegrees), or the only one that
// keeps the road (same_road) and either ahead (kAheadDegrees) or still the
// straightest (by kKeepDegrees). Service roads and tracks are no choice for
// a driver on a greater road.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "maneuver.h"

namespace astrada::serve::guidance {

namespace {

constexpr double kPlainTurnDegrees = 60;  // the plain rule: a turn at least this sharp is a step
constexpr double kAheadDegrees = 35;      // within this of straight, a way is ahead
constexpr double kForkDegrees = 60;       // the branches of a fork lie within this of straight
constexpr double kClearDegrees = 20;      // straighter than every other way by this much: obvious
constexpr double kKeepDegrees = 10;       // ... or by this much, keeping the road's name or ref
constexpr double kEndOfRoadDegrees = 50;  // at a T, no way is within this of straight

bool motorway_like(Highway h) { return h == Highway::Motorway || h == Highway::Trunk; }
bool link(Highway h) { return h == Highway::MotorwayLink || h == Highway::TrunkLink; }
bool minor(Highway h) { return h == Highway::Service || h == Highway::Track; }
bool slip(Highway h) {
    return link(h) || h == Highway::PrimaryLink || h == Highway::SecondaryLink || h == Highway::TertiaryLink;
}

struct Choice {
    int road;
    double angle;
};

// The ways on a driver may take at j: every road that may be entered, but
// the way back.
std::vector<Choice> choices_at(const Junction& j, bool with_minor) {
    std::vector<Choice> out;
    for (size_t i = 0; i < j.roads.size(); ++i) {
        const int r = static_cast<int>(i);
        if (r == j.in || (!j.roads[i].exit && r != j.out)) continue;
        if (!with_minor && r != j.out && minor(j.roads[i].road.highway)) continue;
        out.push_back({r, turn_angle(j, r)});
    }
    return out;
}

const Choice& choice_of(const std::vector<Choice>& choices, int road) {
    return *std::find_if(choices.begin(), choices.end(), [&](const Choice& c) { return c.road == road; });
}

// Whether taking road `road` at j is the obvious way on (see above).
bool obvious(const Junction& j, const std::vector<Choice>& choices, int road) {
    const Choice& c = choice_of(choices, road);
    const RoadInfo& in = in_road(j);
    const bool keeps = same_road(in, j.roads[static_cast<size_t>(road)].road);
    bool clear = true, straighter = true, only_one_keeping = keeps;
    for (const Choice& o : choices) {
        if (o.road == road) continue;
        if (std::fabs(o.angle) < std::fabs(c.angle) + kClearDegrees) clear = false;
        if (std::fabs(o.angle) < std::fabs(c.angle) + kKeepDegrees) straighter = false;
        if (same_road(in, j.roads[static_cast<size_t>(o.road)].road)) only_one_keeping = false;
    }
    return clear || (only_one_keeping && (std::fabs(c.angle) < kAheadDegrees || straighter));
}

// The modifier of a turn by its angle; a turn that leaves a straighter way
// for a nearly straight one is a slight one to its side of that way.
const char* side_of(const std::vector<Choice>& choices, int road, double angle) {
    const char* modifier = modifier_of(angle);
    if (std::string_view(modifier) != "straight") return modifier;
    for (const Choice& c : choices)
        if (c.road != road && std::fabs(c.angle) < std::fabs(angle) + kKeepDegrees)
            return angle > c.angle ? "slight right" : "slight left";
    return modifier;
}

Maneuver at(size_t k, const char* type, const char* modifier) {
    Maneuver m;
    m.junction = k;
    m.road = k;
    m.type = type;
    m.modifier = modifier;
    return m;
}

// A road of j, other than the route's own, that runs into j: a carriageway
// the route merges with.
const CourseRoad* merging_with(const Junction& j) {
    for (size_t i = 0; i < j.roads.size(); ++i) {
        const int r = static_cast<int>(i);
        if (r != j.in && r != j.out && j.roads[i].inbound && motorway_like(j.roads[i].road.highway)) return &j.roads[i];
    }
    return nullptr;
}

// Leaving a motorway by a link, joining a link from another road, or
// joining a motorway from a link or another road.
bool ramp(const Junction& j, size_t k, const std::vector<Choice>& choices, Maneuver* m) {
    const RoadInfo& in = in_road(j);
    const RoadInfo& out = out_road(j);
    const double angle = turn_angle(j, j.out);
    if (motorway_like(in.highway) && link(out.highway)) {
        // The side of the exit: from the straightest other way on.
        const Choice* through = nullptr;
        for (const Choice& c : choices)
            if (c.road != j.out && (!through || std::fabs(c.angle) < std::fabs(through->angle))) through = &c;
        const char* side = modifier_of(angle);
        if (through && std::fabs(angle) < kPlainTurnDegrees)
            side = angle >= through->angle ? "slight right" : "slight left";
        *m = at(k, "off ramp", side);
        return true;
    }
    if (!motorway_like(in.highway) && !link(in.highway) && link(out.highway)) {
        *m = at(k, "on ramp", modifier_of(angle));
        return true;
    }
    if (motorway_like(out.highway) && !same_road(in, out)) {
        const CourseRoad* main = merging_with(j);
        if (!main) return false;
        // Merging to the left is heading left of the carriageway joined.
        const double heading = j.roads[static_cast<size_t>(j.in)].bearing + 180;
        const double relative = angle_between(main->bearing + 180, heading);
        *m = at(k, "merge", relative < 0 ? "slight left" : "slight right");
        return true;
    }
    return false;
}

// Two or three ways ahead and none obvious: which side of the fork.
bool fork(const Junction& j, size_t k, const std::vector<Choice>& choices, Maneuver* m) {
    std::vector<Choice> ahead;
    for (const Choice& c : choices)
        if (std::fabs(c.angle) < kForkDegrees) ahead.push_back(c);
    if (ahead.size() < 2 || ahead.size() > 3) return false;
    if (std::none_of(ahead.begin(), ahead.end(), [&](const Choice& c) { return c.road == j.out; })) return false;
    for (const Choice& c : ahead)
        if (obvious(j, choices, c.road)) return false;
    std::sort(ahead.begin(), ahead.end(), [](const Choice& a, const Choice& b) { return a.angle < b.angle; });
    const char* side = ahead.front().road == j.out  ? "slight left"
                       : ahead.back().road == j.out ? "slight right"
                                                    : "straight";
    *m = at(k, "fork", side);
    return true;
}

// A T: one way to each side and none ahead, the two opposite each other.
bool end_of_road(const Junction& j, size_t k, const std::vector<Choice>& choices, Maneuver* m) {
    if (choices.size() != 2) return false;
    const double a = choices[0].angle, b = choices[1].angle;
    if (std::fabs(a) < kEndOfRoadDegrees || std::fabs(b) < kEndOfRoadDegrees || (a > 0) == (b > 0)) return false;
    if (std::fabs(angle_between(j.roads[static_cast<size_t>(choices[0].road)].bearing,
                                j.roads[static_cast<size_t>(choices[1].road)].bearing)) < 120)
        return false;
    *m = at(k, "end of road", turn_angle(j, j.out) < 0 ? "left" : "right");
    return true;
}

// A straight pass through a mini roundabout on the same road says nothing;
// anything else is a turn there, its exit counted from the right.
void mini_roundabout(const Junction& j, size_t k, Maneuvers& out) {
    std::vector<Choice> choices = choices_at(j, true);
    std::sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) { return a.angle > b.angle; });
    const double angle = turn_angle(j, j.out);
    if (same_road(in_road(j), out_road(j)) && std::fabs(angle) < kAheadDegrees &&
        std::all_of(choices.begin(), choices.end(),
                    [&](const Choice& c) { return std::fabs(c.angle) >= std::fabs(angle); }))
        return;
    Maneuver m = at(k, "roundabout turn", modifier_of(angle));
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].road == j.out) m.exit = static_cast<int>(i + 1);
    out.push_back(m);
}

void guided(const Course& course, size_t k, Maneuvers& out) {
    const Junction& j = course.junctions[k];
    const RoadInfo& in = in_road(j);
    const RoadInfo& to = out_road(j);
    const double angle = turn_angle(j, j.out);
    // A new name is worth saying where the road is another one to a driver,
    // and has a name or ref to say.
    const bool renamed = !same_label(in, to) && (!to.name.empty() || !to.ref.empty());
    if (std::fabs(angle) >= kUturnDegrees) {
        out.push_back(at(k, same_road(in, to) ? "continue" : "turn", "uturn"));
        return;
    }
    const std::vector<Choice> choices = choices_at(j, minor(in.highway) || minor(to.highway));
    Maneuver m;
    if (ramp(j, k, choices, &m)) {
        out.push_back(m);
        return;
    }
    if (j.mini_roundabout) {
        mini_roundabout(j, k, out);
        return;
    }
    if (choices.size() <= 1) {
        // No choice: only a new name is worth saying, as a turn where the
        // road turns.
        if (renamed)
            out.push_back(at(k, std::fabs(angle) < kPlainTurnDegrees ? "new name" : "turn", modifier_of(angle)));
        return;
    }
    if (same_road(in, to)) {
        if (obvious(j, choices, j.out)) return;
        if (fork(j, k, choices, &m)) {
            out.push_back(m);
            return;
        }
        out.push_back(at(k, "continue", side_of(choices, j.out, angle)));
        return;
    }
    const bool road_goes_on = std::any_of(choices.begin(), choices.end(), [&](const Choice& c) {
        return c.road != j.out && same_road(in, j.roads[static_cast<size_t>(c.road)].road);
    });
    if (!road_goes_on && std::fabs(angle) < kAheadDegrees && obvious(j, choices, j.out)) {
        if (renamed) out.push_back(at(k, "new name", modifier_of(angle)));
        return;
    }
    if (fork(j, k, choices, &m) || end_of_road(j, k, choices, &m)) {
        out.push_back(m);
        return;
    }
    out.push_back(at(k, "turn", side_of(choices, j.out, angle)));
}

// Without the roads' attributes: a step where the name or ref changes, or
// where the route turns by kPlainTurnDegrees or more at a junction.
void plain(const Course& course, size_t k, Maneuvers& out) {
    const Junction& j = course.junctions[k];
    const RoadInfo& in = course.segments[k - 1];
    const RoadInfo& to = course.segments[k];
    const double angle = turn_angle(j, j.out);
    const bool renamed = in.name != to.name || in.ref != to.ref;
    const bool turns = j.roads.size() >= 3 && std::fabs(angle) >= kPlainTurnDegrees;
    if (!renamed && !turns) return;
    const char* type = renamed ? (std::fabs(angle) < kPlainTurnDegrees ? "new name" : "turn") : "continue";
    out.push_back(at(k, type, modifier_of(angle)));
}

}  // namespace

double angle_between(double before, double after) {
    double a = std::fmod(after - before, 360.0);
    if (a <= -180) a += 360;
    if (a > 180) a -= 360;
    return a;
}

double turn_angle(const Junction& j, int road) {
    return angle_between(j.roads[static_cast<size_t>(j.in)].bearing + 180, j.roads[static_cast<size_t>(road)].bearing);
}

const char* modifier_of(double angle) {
    const double a = std::fabs(angle);
    const bool right = angle > 0;
    if (a < 20) return "straight";
    if (a < 60) return right ? "slight right" : "slight left";
    if (a < 140) return right ? "right" : "left";
    if (a < 175) return right ? "sharp right" : "sharp left";
    return "uturn";
}

bool same_label(const RoadInfo& a, const RoadInfo& b) {
    return (!a.ref.empty() && a.ref == b.ref) || (!a.name.empty() && a.name == b.name);
}

bool same_road(const RoadInfo& a, const RoadInfo& b) {
    // A link is a way off the road, whatever its name or ref.
    return slip(a.highway) == slip(b.highway) && same_label(a, b);
}

Maneuvers turns(const Course& course) {
    Maneuvers out;
    for (size_t k = 1; k < course.segments.size(); ++k) {
        const Junction& j = course.junctions[k];
        if (j.in < 0 || j.out < 0) continue;
        if (course.attributed) guided(course, k, out);
        else plain(course, k, out);
    }
    return out;
}

}  // namespace astrada::serve::guidance
