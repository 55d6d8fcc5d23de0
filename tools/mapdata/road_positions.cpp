#include "road_positions.h"

#include <algorithm>
#include <cmath>

namespace astrada::tools {

namespace {

// Whether the leg drives from `from` to `to`. A road from a vertex to
// itself has both its edges at that vertex: the library takes the lower of
// the pair as the one along its shape.
bool drives(const Network& net, const Leg& leg, uint32_t from, uint32_t to) {
    if (from != to) return leg.from == from && leg.to == to;
    if (leg.from != from || leg.to != to) return false;
    for (uint32_t e = net.first_edge(from); e < net.first_edge(from + 1); ++e) {
        if (e != leg.edge && net.edge(e).segment == leg.segment && net.edge(e).to == from) return leg.edge < e;
    }
    return true;
}

// A segment's shape as the library snaps onto it: the map data's points
// where they run between the position's vertices, else the straight line.
std::vector<Point> position_shape(const Network& net, const RoadPosition& at) {
    const MapData* map = net.map_data();
    Road road;
    if (map && map->road(at.segment, &road) && road.from == at.from && road.to == at.to && road.count >= 2)
        return std::vector<Point>(map->points() + road.first, map->points() + road.first + road.count);
    return {net.point(at.from), net.point(at.to)};
}

// Adds the shape's points in the direction driven, from share `from` of its
// length to share `to` (0 to 1 along that direction), the ends themselves
// left to the caller.
void add_between(std::vector<Point> shape, bool forward, double from, double to, std::vector<Point>* line) {
    if (!forward) std::reverse(shape.begin(), shape.end());
    std::vector<double> at(shape.size(), 0.0);
    for (size_t i = 1; i < shape.size(); ++i)
        at[i] = at[i - 1] + std::hypot(double(shape[i].x) - shape[i - 1].x, double(shape[i].y) - shape[i - 1].y);
    const double length = at.back();
    for (size_t i = 0; i < shape.size(); ++i) {
        if (at[i] > from * length && at[i] < to * length) line->push_back(shape[i]);
    }
}

void add(std::vector<Point>* line, Point p) {
    if (line->empty() || line->back() != p) line->push_back(p);
}

}  // namespace

bool has_road_attributes(const MapData* map) {
    if (!map || map->version() < 3) return false;
    for (uint32_t i = 0; i < map->road_count(); ++i) {
        if (map->road_at(i).highway != Highway::Unknown) return true;
    }
    return false;
}

std::vector<Leg> legs_of(const Route& route) {
    std::vector<Leg> legs(route.segment_count);
    for (size_t i = 0; i < route.segment_count; ++i)
        legs[i] = Leg{route.segments[i], route.edges[i], route.vertices[i], route.vertices[i + 1]};
    return legs;
}

bool along_shape(const Network& network, const Leg& leg, const RoadPosition& at) {
    return drives(network, leg, at.from, at.to);
}

std::vector<double> leg_shares(const Network& network, const std::vector<Leg>& legs, const RoadPosition* start,
                               const RoadPosition* end) {
    std::vector<double> shares(legs.size(), 1.0);
    if (legs.empty() || !start || !end) return shares;
    if (legs.size() == 1) {
        shares[0] = std::fabs(end->fraction - start->fraction);
        return shares;
    }
    shares.front() = along_shape(network, legs.front(), *start) ? 1 - start->fraction : start->fraction;
    shares.back() = along_shape(network, legs.back(), *end) ? end->fraction : 1 - end->fraction;
    return shares;
}

std::vector<Point> route_line(const Network& network, const std::vector<Leg>& legs, const RoadPosition* start,
                              const RoadPosition* end) {
    std::vector<Point> line;
    const bool cut = start && end;
    const MapData* map = network.map_data();
    for (size_t i = 0; i < legs.size(); ++i) {
        const Leg& leg = legs[i];
        const bool first = cut && i == 0, last = cut && i + 1 == legs.size();
        if (first || last) {
            const RoadPosition& at = first ? *start : *end;
            const bool forward = along_shape(network, leg, at);
            // Shares along the direction driven.
            auto along = [&](const RoadPosition& p) { return forward ? p.fraction : 1 - p.fraction; };
            const double from = first ? along(*start) : -1.0, to = last ? along(*end) : 2.0;
            if (first) add(&line, start->point);
            std::vector<Point> between;
            add_between(position_shape(network, at), forward, from, to, &between);
            for (const Point& p : between) add(&line, p);
            if (last) add(&line, end->point);
            continue;
        }
        Road road;
        if (map && map->road(leg.segment, &road) && road.count >= 2 &&
            ((road.from == leg.from && road.to == leg.to) || (road.from == leg.to && road.to == leg.from))) {
            const Point* p = map->points() + road.first;
            if (drives(network, leg, road.from, road.to)) {
                for (uint32_t k = 0; k < road.count; ++k) add(&line, p[k]);
            } else {
                for (uint32_t k = road.count; k-- > 0;) add(&line, p[k]);
            }
            continue;
        }
        add(&line, network.point(leg.from));
        add(&line, network.point(leg.to));
    }
    return line;
}

}  // namespace astrada::tools
