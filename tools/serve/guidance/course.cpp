#include "course.h"

#include <algorithm>

#include "../map.h"
#include "../query.h"

namespace astrada::serve::guidance {

namespace {

constexpr size_t kMostRingSegments = 64;  // going round a roundabout gives up after this many

std::string_view text(const MapData& data, uint32_t number) {
    size_t size = 0;
    const char* s = data.string(number, &size);
    return {s, size};
}

RoadInfo info_of(const MapData& data, const Road& r) {
    RoadInfo info;
    info.name = text(data, r.name);
    info.ref = text(data, r.ref);
    info.destination = text(data, r.destination);
    info.destination_ref = text(data, r.destination_ref);
    info.exit = text(data, r.exit);
    info.highway = r.highway;
    info.ring = (r.flags & (kRoundabout | kCircular)) != 0;
    info.circular = (r.flags & kCircular) != 0;
    return info;
}

class Maker {
public:
    Maker(const Map& map, const Profile& profile, const Path& path, const std::vector<size_t>& start, const Leg& leg)
        : map_(map),
          net_(*map.network),
          data_(*map.map_data),
          profile_(profile),
          path_(path),
          start_(start),
          leg_(leg) {}

    Course run() {
        Course c;
        const size_t m = path_.edges.size();
        c.from = path_.from;
        c.to = path_.to;
        c.segments.reserve(m);
        for (size_t k = 0; k < m; ++k) {
            c.segments.push_back(road_info(net_.edge(path_.edges[k]).segment));
            if (c.segments.back().highway != Highway::Unknown) c.attributed = true;
        }
        c.attributed = c.attributed && data_.version() >= 3;
        c.junctions.reserve(m + 1);
        for (size_t k = 0; k <= m; ++k) c.junctions.push_back(junction(k));
        double along = 0;
        size_t p = 0;
        for (Junction& j : c.junctions) {
            for (; p < j.point && p < leg_.pieces.size(); ++p) along += leg_.pieces[p].distance;
            j.at_m = along;
        }
        if (c.attributed) {
            for (size_t k = 0; k < m; ++k)
                if (c.segments[k].ring && (k == 0 || !c.segments[k - 1].ring)) c.rings.push_back(ring_from(k));
        }
        return c;
    }

private:
    RoadInfo road_info(int32_t segment) const {
        Road r;
        return data_.road(segment, &r) ? info_of(data_, r) : RoadInfo{};
    }
    size_t point_of(size_t k) const { return k < start_.size() ? start_[k] : leg_.points.size() - 1; }

    // The road of edge e as it leaves vertex v, by its shape; `backwards`
    // picks the shape's end for a road whose both ends are v.
    double shape_bearing(uint32_t v, const Edge& e, bool backwards) const {
        Road s;
        if (data_.road(e.segment, &s) && s.count >= 2 && s.first + s.count <= map_.point_lonlat.size()) {
            const size_t first = s.first, last = s.first + s.count - 1;
            if (s.from == v && !(backwards && s.to == v)) return bearing_along(map_.point_lonlat, first, last);
            if (s.to == v) return bearing_along(map_.point_lonlat, last, first);
        }
        if (e.to >= 1 && e.to <= map_.vertex_count())
            return bearing_deg(map_.vertex_lonlat[v - 1], map_.vertex_lonlat[e.to - 1]);
        return 0;
    }

    // Whether the road of edge e (at vertex v) may be driven into v.
    bool inbound(uint32_t v, const Edge& e) const {
        if (profile_.use_disabled_edges) return true;
        if (e.to < 1 || e.to > map_.vertex_count()) return false;
        for (uint32_t i = net_.first_edge(e.to); i < net_.first_edge(e.to + 1); ++i) {
            const Edge back = net_.edge(i);
            if (back.segment == e.segment && back.to == v) return back.enabled;
        }
        return false;
    }

    Junction junction(size_t k) const {
        const size_t m = path_.edges.size();
        const uint32_t v = path_.vertices[k];
        Junction j;
        j.point = point_of(k);
        j.location = leg_.points[j.point];
        const int32_t came_by = k > 0 ? net_.edge(path_.edges[k - 1]).segment : 0;
        // A leg that begins or ends part-way along a road has no junction
        // there: only the route's own road.
        const bool midway = (k == 0 && m > 0 && k < path_.spans.size() && path_.spans[0].begin > 0) ||
                            (k == m && m > 0 && m - 1 < path_.spans.size() && path_.spans[m - 1].end < 1);
        const uint32_t first = midway ? 0 : net_.first_edge(v), end = midway ? 0 : net_.first_edge(v + 1);
        j.roads.reserve(end - first);
        for (uint32_t i = first; i < end; ++i) {
            const Edge e = net_.edge(i);
            CourseRoad r;
            Road road;
            const bool known = data_.road(e.segment, &road);
            if (known) {
                r.road = info_of(data_, road);
                const uint8_t mini =
                    (road.from == v ? kMiniRoundaboutFrom : 0) | (road.to == v ? kMiniRoundaboutTo : 0);
                if (road.flags & mini) j.mini_roundabout = true;
            }
            r.exit = e.enabled || profile_.use_disabled_edges;
            r.inbound = inbound(v, e);
            // The route's own roads are measured on the route's points, so
            // that the junction's bearings and the maneuver's agree.
            // (At a dead end the way in and the way out are one road.)
            const bool out = k < m && i == path_.edges[k];
            const bool in = k > 0 && j.in < 0 && e.segment == came_by && e.to == path_.vertices[k - 1];
            if (in) j.in = static_cast<int>(j.roads.size());
            if (out) j.out = static_cast<int>(j.roads.size());
            if (out) {
                r.bearing = bearing_along(leg_.points, j.point, point_of(k + 1));
            } else if (in) {
                r.bearing = bearing_along(leg_.points, j.point, point_of(k - 1));
            } else {
                bool again = false;  // the second record of a road with both ends here
                for (uint32_t p = first; p < i; ++p) again = again || net_.edge(p).segment == e.segment;
                r.bearing = shape_bearing(v, e, again);
            }
            j.roads.push_back(r);
        }
        // A network whose edge lists lack the route's own records (every
        // segment should have one at each end): the route's roads all the
        // same, from its points, so that every junction between two
        // segments has both.
        if (k > 0 && j.in < 0) {
            j.in = static_cast<int>(j.roads.size());
            j.roads.push_back({road_info(came_by), bearing_along(leg_.points, j.point, point_of(k - 1)), false, true});
        }
        if (k < m && j.out < 0) {
            j.out = static_cast<int>(j.roads.size());
            j.roads.push_back({road_info(net_.edge(path_.edges[k]).segment),
                               bearing_along(leg_.points, j.point, point_of(k + 1)), true, false});
        }
        return j;
    }

    // Goes round the roundabout the route joins with segment k, along its
    // one-way roads, back to where it started.
    Ring ring_from(size_t k) const {
        Ring ring;
        ring.first_segment = k;
        const uint32_t start = path_.vertices[k];
        std::vector<LonLat> points;
        std::vector<std::string_view> names;
        uint32_t v = start;
        uint32_t edge = path_.edges[k];
        size_t on_route = k;  // the route's segment while it is still on the roundabout
        bool closed = false;
        for (size_t n = 0; n < kMostRingSegments; ++n) {
            const Edge e = net_.edge(edge);
            Road road;
            if (!data_.road(e.segment, &road) || e.to < 1 || e.to > map_.vertex_count()) break;
            names.push_back(text(data_, road.name));
            if (road.count >= 2 && road.first + road.count <= map_.point_lonlat.size()) {
                for (uint32_t p = 0; p + 1 < road.count; ++p) {
                    const uint32_t i = road.from == v ? p : road.count - 1 - p;
                    points.push_back(map_.point_lonlat[road.first + i]);
                }
            } else {
                points.push_back(map_.vertex_lonlat[v - 1]);
            }
            const uint32_t previous = v;
            v = e.to;
            if (v == start) {
                closed = true;
                break;
            }
            // On along the route while it stays on the roundabout, else by
            // the roundabout's own road out of v.
            ++on_route;
            if (on_route < path_.edges.size() && path_.vertices[on_route] == v &&
                (road_info(net_.edge(path_.edges[on_route]).segment).ring)) {
                edge = path_.edges[on_route];
                continue;
            }
            on_route = path_.edges.size();
            bool found = false;
            for (uint32_t i = net_.first_edge(v); i < net_.first_edge(v + 1) && !found; ++i) {
                const Edge next = net_.edge(i);
                if (!next.enabled || next.segment == e.segment || next.to == previous) continue;
                if (!road_info(next.segment).ring) continue;
                edge = i;
                found = true;
            }
            if (!found) break;
        }
        if (closed && points.size() >= 3) {
            double lon = 0, lat = 0;
            for (LonLat p : points) {
                lon += p.lon;
                lat += p.lat;
            }
            const LonLat centre{lon / static_cast<double>(points.size()), lat / static_cast<double>(points.size())};
            double sum = 0;
            for (LonLat p : points) sum += distance_m(centre, p);
            ring.radius_m = sum / static_cast<double>(points.size());
        }
        // The name most of its roads carry.
        size_t best = 0;
        for (std::string_view name : names) {
            if (name.empty()) continue;
            const size_t count = static_cast<size_t>(std::count(names.begin(), names.end(), name));
            if (count > best) {
                best = count;
                ring.name = name;
            }
        }
        return ring;
    }

    const Map& map_;
    const Network& net_;
    const MapData& data_;
    const Profile& profile_;
    const Path& path_;
    const std::vector<size_t>& start_;
    const Leg& leg_;
};

}  // namespace

double bearing_along(const std::vector<LonLat>& points, size_t first, size_t last) {
    if (first == last || first >= points.size() || last >= points.size()) return 0;
    const LonLat origin = points[first];
    size_t i = first;
    do {
        i = last > first ? i + 1 : i - 1;
    } while (i != last && distance_m(origin, points[i]) < kBearingReach);
    return bearing_deg(origin, points[i]);
}

Course course_of(const Map& map, const Profile& profile, const Path& path, const std::vector<size_t>& segment_point,
                 const Leg& leg) {
    return Maker(map, profile, path, segment_point, leg).run();
}

}  // namespace astrada::serve::guidance
