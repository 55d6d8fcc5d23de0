// The maneuvers as the API's steps: a depart step, one per maneuver, an
// arrive step. Each step runs from its maneuver to the next one's; its
// intersections are the maneuver's junction and every junction of three or
// more roads it passes. A maneuver's bearings are those of its first
// intersection: bearing_before is the way in turned round, bearing_after
// the way out, both measured on the route's own points (course.h).
#include <algorithm>
#include <cmath>

#include "../map.h"
#include "maneuver.h"

namespace astrada::serve::guidance {

namespace {

constexpr double kBesideMetres = 1;  // a place asked for this close to the route is on it: no side

int rounded(double bearing) {
    const long b = std::lround(bearing) % 360;
    return static_cast<int>(b < 0 ? b + 360 : b);
}

// Where a place lies from the route at `at`, heading `heading`: for depart
// and arrive.
const char* side_of(const std::optional<LonLat>& place, LonLat at, double heading) {
    if (!place || distance_m(at, *place) < kBesideMetres) return nullptr;
    const double a = angle_between(heading, bearing_deg(at, *place));
    if (std::fabs(a) < 20 || std::fabs(a) > 160) return "straight";
    return a > 0 ? "right" : "left";
}

// OpenStreetMap's lists ("a;b") as the API writes them ("a, b").
std::string listed(std::string_view values) {
    std::string out;
    for (char c : values) {
        if (c == ';') out += ", ";
        else out += c;
    }
    return out;
}

std::string destinations_of(const RoadInfo& road) {
    std::string out = listed(road.destination_ref);
    if (!road.destination.empty()) out += (out.empty() ? "" : ": ") + listed(road.destination);
    return out;
}

Intersection intersection_of(const Junction& j) {
    struct Road {
        int bearing;
        bool entry;
        int index;
    };
    std::vector<Road> roads;
    roads.reserve(j.roads.size());
    for (size_t i = 0; i < j.roads.size(); ++i)
        roads.push_back({rounded(j.roads[i].bearing), j.roads[i].exit, static_cast<int>(i)});
    std::stable_sort(roads.begin(), roads.end(), [](const Road& a, const Road& b) { return a.bearing < b.bearing; });
    Intersection x;
    x.location = j.location;
    for (size_t i = 0; i < roads.size(); ++i) {
        x.bearings.push_back(roads[i].bearing);
        x.entry.push_back(roads[i].entry);
        if (roads[i].index == j.in) x.in = static_cast<int>(i);
        if (roads[i].index == j.out) x.out = static_cast<int>(i);
    }
    return x;
}

class Assembler {
public:
    Assembler(const Course& course, Leg& leg) : course_(course), leg_(leg) {}

    void run(const Maneuvers& maneuvers) {
        const size_t m = course_.segments.size();
        const Junction& start = course_.junctions.front();
        Step depart = begin(start, 0);
        depart.type = "depart";
        depart.bearing_before = 0;
        depart.modifier =
            m ? side_of(course_.from, start.location, start.roads[static_cast<size_t>(start.out)].bearing) : nullptr;
        leg_.steps.push_back(std::move(depart));
        size_t next = 0;
        for (size_t k = 1; k < m; ++k) {
            if (next < maneuvers.size() && maneuvers[next].junction == k) {
                const Maneuver& x = maneuvers[next++];
                finish(course_.junctions[k].point);
                Step s = begin(course_.junctions[k], x.road);
                s.type = x.type;
                s.modifier = x.modifier;
                s.exit = x.exit;
                s.rotary_name = std::string(x.rotary_name);
                leg_.steps.push_back(std::move(s));
            } else if (course_.junctions[k].roads.size() >= 3) {
                leg_.steps.back().intersections.push_back(intersection_of(course_.junctions[k]));
            }
        }
        const size_t last = leg_.points.size() - 1;
        finish(last);

        const Junction& end = course_.junctions.back();
        Step arrive;
        arrive.type = "arrive";
        arrive.first_point = arrive.last_point = last;
        arrive.location = leg_.points[last];
        if (m) {
            const double in = end.roads[static_cast<size_t>(end.in)].bearing;
            arrive.bearing_before = (rounded(in) + 180) % 360;
            arrive.modifier = side_of(course_.to, arrive.location, in + 180);
            arrive.name = std::string(course_.segments[m - 1].name);
            arrive.ref = std::string(course_.segments[m - 1].ref);
        }
        Intersection x;
        x.location = arrive.location;
        x.bearings = {(arrive.bearing_before + 180) % 360};
        x.entry = {true};
        x.in = 0;
        arrive.intersections.push_back(std::move(x));
        leg_.steps.push_back(std::move(arrive));
    }

private:
    void name(Step& s, size_t segment) const {
        const RoadInfo& road = course_.segments[segment];
        s.name = std::string(road.name);
        s.ref = std::string(road.ref);
        s.destinations = destinations_of(road);
        s.exits = listed(road.exit);
    }

    Step begin(const Junction& j, size_t road) const {
        Step s;
        s.first_point = j.point;
        s.location = j.location;
        if (j.in >= 0) s.bearing_before = (rounded(j.roads[static_cast<size_t>(j.in)].bearing) + 180) % 360;
        if (j.out >= 0) s.bearing_after = rounded(j.roads[static_cast<size_t>(j.out)].bearing);
        if (road < course_.segments.size()) name(s, road);
        s.intersections.push_back(intersection_of(j));
        return s;
    }

    void finish(size_t last_point) {
        Step& s = leg_.steps.back();
        s.last_point = std::max(last_point, s.first_point);
        for (size_t i = s.first_point; i < s.last_point && i < leg_.pieces.size(); ++i) {
            s.distance += leg_.pieces[i].distance;
            s.duration += leg_.pieces[i].duration;
            s.weight += leg_.pieces[i].weight;
        }
        // A step of no length still has a line.
        if (s.last_point == s.first_point) s.last_point = std::min(s.first_point + 1, leg_.points.size() - 1);
    }

    const Course& course_;
    Leg& leg_;
};

}  // namespace

void assemble(const Course& course, const Maneuvers& maneuvers, Leg& leg) { Assembler(course, leg).run(maneuvers); }

}  // namespace astrada::serve::guidance
