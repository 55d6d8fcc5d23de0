// The steps of a leg: a new step where the road's name (or ref) changes, or
// where the route turns by kTurnDegrees or more at a junction (a vertex of
// three or more roads) and keeps its name. A turn's angle is measured
// between points kBearingReach metres before and after the vertex, so that
// the last metres of a drawing do not decide it. Modifiers by the angle,
// positive to the right:
//
//   |angle| <  20       straight
//   20  <= |angle| <  60   slight right / slight left
//   60  <= |angle| < 140   right / left
//   140 <= |angle| < 175   sharp right / sharp left
//   175 <= |angle|         uturn
//
// Types: "new name" where the name changes and the route goes on straight or
// slightly, "turn" where the name changes with a sharper turn, "continue"
// where it turns and keeps the name; "depart" and "arrive" at the ends.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "query.h"

namespace astrada::serve {

namespace {

constexpr double kTurnDegrees = 60;
constexpr double kBearingReach = 20;  // metres

int rounded(double bearing) { return static_cast<int>(std::lround(bearing)) % 360; }

double angle_between(double before, double after) {
    double a = std::fmod(after - before, 360.0);
    if (a <= -180) a += 360;
    if (a > 180) a -= 360;
    return a;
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

class Walker {
public:
    Walker(const Map& map, const Profile& profile, const Path& path, const std::vector<size_t>& segment_point, Leg& leg)
        : map_(map), net_(*map.network), profile_(profile), path_(path), start_(segment_point), leg_(leg) {}

    void run() {
        const size_t m = path_.edges.size();
        Step depart = begin_step(0, "depart", nullptr, 0, m ? start_bearing(0) : 0);
        depart.intersections.push_back(intersection(0));
        leg_.steps.push_back(std::move(depart));
        for (size_t k = 1; k < m; ++k) {
            const uint32_t v = path_.vertices[k];
            const double before = end_bearing(k - 1), after = start_bearing(k);
            const double angle = angle_between(before, after);
            const bool junction = net_.first_edge(v + 1) - net_.first_edge(v) >= 3;
            const bool renamed = name(k) != name(k - 1) || ref(k) != ref(k - 1);
            const bool turns = junction && std::fabs(angle) >= kTurnDegrees;
            if (!renamed && !turns) {
                if (junction) leg_.steps.back().intersections.push_back(intersection(k));
                continue;
            }
            finish_step(start_[k]);
            const char* modifier = modifier_of(angle);
            const bool gentle = std::fabs(angle) < 60;
            const char* type = renamed ? (gentle ? "new name" : "turn") : "continue";
            Step step = begin_step(k, type, modifier, before, after);
            step.intersections.push_back(intersection(k));
            leg_.steps.push_back(std::move(step));
        }
        const size_t last = leg_.points.size() - 1;
        finish_step(last);

        Step arrive;
        arrive.type = "arrive";
        arrive.first_point = arrive.last_point = last;
        arrive.location = leg_.points[last];
        arrive.bearing_before = m ? rounded(end_bearing(m - 1)) : 0;
        if (m) {
            arrive.name = name(m - 1);
            arrive.ref = ref(m - 1);
        }
        Intersection end;
        end.location = arrive.location;
        end.bearings = {(arrive.bearing_before + 180) % 360};
        end.entry = {true};
        end.in = 0;
        arrive.intersections.push_back(std::move(end));
        leg_.steps.push_back(std::move(arrive));
    }

private:
    std::string name(size_t segment) const { return map_.name(net_.edge(path_.edges[segment]).segment); }
    std::string ref(size_t segment) const { return map_.ref(net_.edge(path_.edges[segment]).segment); }
    size_t end_point(size_t segment) const {
        return segment + 1 < start_.size() ? start_[segment + 1] : leg_.points.size() - 1;
    }
    // Bearings of a segment as it leaves its first vertex and as it reaches
    // its last: towards the point kBearingReach metres along (or its other
    // end, when shorter).
    double start_bearing(size_t segment) const {
        const size_t a = start_[segment], b = end_point(segment);
        size_t i = a + 1;
        while (i < b && distance_m(leg_.points[a], leg_.points[i]) < kBearingReach) ++i;
        return bearing_deg(leg_.points[a], leg_.points[std::min(i, b)]);
    }
    double end_bearing(size_t segment) const {
        const size_t a = start_[segment], b = end_point(segment);
        size_t i = b;
        while (i > a + 1 && distance_m(leg_.points[i - 1], leg_.points[b]) < kBearingReach) --i;
        return bearing_deg(leg_.points[i > a ? i - 1 : a], leg_.points[b]);
    }

    Step begin_step(size_t segment, const char* type, const char* modifier, double before, double after) {
        Step s;
        s.type = type;
        s.modifier = modifier;
        s.first_point = segment < start_.size() ? start_[segment] : leg_.points.size() - 1;
        s.location = leg_.points[s.first_point];
        s.bearing_before = rounded(before);
        s.bearing_after = rounded(after);
        if (segment < path_.edges.size()) {
            s.name = name(segment);
            s.ref = ref(segment);
        }
        return s;
    }

    void finish_step(size_t last_point) {
        Step& s = leg_.steps.back();
        s.last_point = std::max(last_point, s.first_point);
        for (size_t i = s.first_point; i < s.last_point && i < leg_.pieces.size(); ++i) {
            s.distance += leg_.pieces[i].distance;
            s.duration += leg_.pieces[i].duration;
            s.weight += leg_.pieces[i].weight;
        }
        if (s.last_point == s.first_point) s.last_point = std::min(s.first_point + 1, leg_.points.size() - 1);
    }

    // The first piece of the road of edge e, leaving vertex v.
    double road_bearing(uint32_t v, const Edge& e) const {
        const std::optional<Road> s = map_.shape(e.segment);
        const LonLat at = map_.vertex_lonlat[v - 1];
        if (s && s->count >= 2 && s->first + s->count <= map_.point_lonlat.size()) {
            if (s->from == v) return bearing_deg(at, map_.point_lonlat[s->first + 1]);
            if (s->to == v) return bearing_deg(at, map_.point_lonlat[s->first + s->count - 2]);
        }
        if (e.to >= 1 && e.to <= map_.vertex_count()) return bearing_deg(at, map_.vertex_lonlat[e.to - 1]);
        return 0;
    }

    // The junction at the start of segment k: every road with its bearing,
    // whether it may be entered, and which one the route comes in by and
    // leaves on.
    Intersection intersection(size_t k) const {
        const uint32_t v = path_.vertices[k];
        Intersection x;
        x.location = map_.vertex_lonlat[v - 1];
        struct Road {
            int bearing;
            bool entry;
            bool in, out;
        };
        std::vector<Road> roads;
        const int32_t came_by = k > 0 ? net_.edge(path_.edges[k - 1]).segment : 0;
        for (uint32_t i = net_.first_edge(v); i < net_.first_edge(v + 1); ++i) {
            const Edge e = net_.edge(i);
            const bool out = k < path_.edges.size() && i == path_.edges[k];
            const bool in = k > 0 && e.segment == came_by && e.to == path_.vertices[k - 1];
            roads.push_back({rounded(road_bearing(v, e)), e.enabled || profile_.use_disabled_edges, in, out});
        }
        std::stable_sort(roads.begin(), roads.end(),
                         [](const Road& a, const Road& b) { return a.bearing < b.bearing; });
        for (size_t i = 0; i < roads.size(); ++i) {
            x.bearings.push_back(roads[i].bearing);
            x.entry.push_back(roads[i].entry);
            if (roads[i].in) x.in = static_cast<int>(i);
            if (roads[i].out) x.out = static_cast<int>(i);
        }
        return x;
    }

    const Map& map_;
    const Network& net_;
    const Profile& profile_;
    const Path& path_;
    const std::vector<size_t>& start_;
    Leg& leg_;
};

}  // namespace

void build_steps(const Map& map, const Profile& profile, const Path& path, const std::vector<size_t>& segment_point,
                 Leg* leg) {
    Walker(map, profile, path, segment_point, *leg).run();
}

}  // namespace astrada::serve
