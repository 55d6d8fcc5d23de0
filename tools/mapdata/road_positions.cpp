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

// Where a position lies along the leg, as a share of it in the direction
// driven; `otherwise` for a position on another segment, which lies at the
// leg's vertex (a route's lists whose undriven end was dropped).
double share_at(const Network& net, const Leg& leg, const RoadPosition& at, double otherwise) {
    if (leg.segment != at.segment) return otherwise;
    return along_shape(net, leg, at) ? at.fraction : 1 - at.fraction;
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

std::vector<Span> leg_spans(const Network& network, const std::vector<Leg>& legs, const RoadPosition* start,
                            const RoadPosition* end) {
    std::vector<Span> spans(legs.size());
    if (legs.empty() || !start || !end) return spans;
    if (start->segment) spans.front().begin = share_at(network, legs.front(), *start, 0.0);
    if (end->segment) spans.back().end = share_at(network, legs.back(), *end, 1.0);
    return spans;
}

std::vector<double> leg_shares(const Network& network, const std::vector<Leg>& legs, const RoadPosition* start,
                               const RoadPosition* end) {
    // The spans' shares, with the arithmetic the CLI has always printed.
    std::vector<double> shares(legs.size(), 1.0);
    if (legs.empty() || !start || !end) return shares;
    const bool from = start->segment && legs.front().segment == start->segment;
    const bool to = end->segment && legs.back().segment == end->segment;
    if (from) shares.front() = along_shape(network, legs.front(), *start) ? 1 - start->fraction : start->fraction;
    if (to) shares.back() = along_shape(network, legs.back(), *end) ? end->fraction : 1 - end->fraction;
    if (from && to && legs.size() == 1) shares[0] = std::fabs(end->fraction - start->fraction);
    return shares;
}

void drop_undriven_ends(const Network& network, Route* route, const RoadPosition* start, const RoadPosition* end) {
    const std::vector<Span> spans = leg_spans(network, legs_of(*route), start, end);
    size_t first = 0, last = spans.size();
    if (last - first > 1 && spans.front().begin >= 1) ++first;
    if (last - first > 1 && spans.back().end <= 0) --last;
    route->segments += first;
    route->edges += first;
    route->vertices += first;
    route->segment_count = last - first;
}

LegShape shape_of(const Network& network, const Leg& leg) {
    const MapData* map = network.map_data();
    Road road;
    if (map && map->road(leg.segment, &road) && road.count >= 2 &&
        ((road.from == leg.from && road.to == leg.to) || (road.from == leg.to && road.to == leg.from)))
        return {road.first, road.count, drives(network, leg, road.from, road.to)};
    return {};
}

std::vector<Point> drawing_of(const Network& network, const Leg& leg) {
    const LegShape shape = shape_of(network, leg);
    if (!shape.count) return {network.point(leg.from), network.point(leg.to)};
    const Point* p = network.map_data()->points() + shape.first;
    std::vector<Point> points(p, p + shape.count);
    if (!shape.forward) std::reverse(points.begin(), points.end());
    return points;
}

std::vector<double> piece_lengths(const std::vector<Point>& line) {
    std::vector<double> lengths;
    for (size_t k = 1; k < line.size(); ++k)
        lengths.push_back(std::hypot(double(line[k].x) - line[k - 1].x, double(line[k].y) - line[k - 1].y));
    return lengths;
}

Cut cut_at(const std::vector<double>& lengths, double fraction, bool begins) {
    double total = 0;
    for (double l : lengths) total += l;
    double want = std::min(std::max(fraction, 0.0), 1.0) * total;
    for (size_t k = 0; k < lengths.size(); ++k) {
        if ((begins ? want < lengths[k] : want <= lengths[k]) || k + 1 == lengths.size()) {
            return {k, lengths[k] > 0 ? std::min(1.0, want / lengths[k]) : 0.0};
        }
        want -= lengths[k];
    }
    return {};
}

std::vector<Point> route_line(const Network& network, const std::vector<Leg>& legs, const RoadPosition* start,
                              const RoadPosition* end) {
    std::vector<Point> line;
    const bool cut = start && end;
    const std::vector<Span> spans = leg_spans(network, legs, start, end);
    for (size_t i = 0; i < legs.size(); ++i) {
        const std::vector<Point> d = drawing_of(network, legs[i]);
        const bool first = cut && i == 0, last = cut && i + 1 == legs.size();
        // The drawing's points strictly inside the span, between its ends.
        size_t from = 1, to = d.size() - 2;
        if (first || last) {
            const std::vector<double> lengths = piece_lengths(d);
            if (first) from = cut_at(lengths, spans[i].begin, true).piece + 1;
            if (last) to = cut_at(lengths, spans[i].end).piece;
        }
        add(&line, first ? start->point : d.front());
        for (size_t k = from; k <= to; ++k) add(&line, d[k]);
        add(&line, last ? end->point : d.back());
    }
    return line;
}

}  // namespace astrada::tools
