// The oracle of road snapping and of routes between road positions: every
// road's shape scanned for the nearest point, and a plain Dijkstra from a
// road position's ways. Keep it literal: never optimise it.
#ifndef ASTRADA_TESTS_ROAD_CHECK_H
#define ASTRADA_TESTS_ROAD_CHECK_H

#include <astrada/astrada.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <queue>
#include <utility>
#include <vector>

#include "hierarchy_check.h"

namespace astrada::test {

// Every road of an opened network with its shape and its edges, by scanning.
struct PlainRoad {
    int32_t segment;
    uint32_t from, to;                                     // ids, in the shape's direction
    std::vector<double> xs, ys;                            // the shape
    uint32_t forward = UINT32_MAX, backward = UINT32_MAX;  // edge indices
};

inline std::vector<PlainRoad> plain_roads(const astrada::Network& net) {
    std::map<int32_t, PlainRoad> by_segment;
    const astrada::MapData* map = net.map_data();
    for (uint32_t v = 1; v <= net.vertex_count(); ++v) {
        for (uint32_t i = net.first_edge(v); i < net.first_edge(v + 1); ++i) {
            const astrada::Edge e = net.edge(i);
            auto it = by_segment.find(e.segment);
            if (it == by_segment.end()) {
                PlainRoad r{e.segment, v, e.to, {}, {}};
                astrada::Road road;
                if (map && map->road(e.segment, &road) && road.count >= 2) {
                    r.from = road.from;
                    r.to = road.to;
                    for (uint32_t k = 0; k < road.count; ++k) {
                        r.xs.push_back(map->points()[road.first + k].x);
                        r.ys.push_back(map->points()[road.first + k].y);
                    }
                } else {
                    for (uint32_t id : {r.from, r.to}) {
                        r.xs.push_back(net.point(id).x);
                        r.ys.push_back(net.point(id).y);
                    }
                }
                it = by_segment.emplace(e.segment, r).first;
            }
            PlainRoad& r = it->second;
            if (v == r.from && e.to == r.to && r.forward == UINT32_MAX) r.forward = i;
            else if (v == r.to && e.to == r.from && r.backward == UINT32_MAX) r.backward = i;
        }
    }
    std::vector<PlainRoad> roads;
    for (auto& [segment, r] : by_segment) roads.push_back(r);
    return roads;
}

// The nearest distance from (x, y) to any road that may be driven one way:
// weight(edge index) finite.
inline double plain_nearest_by(const std::vector<PlainRoad>& roads, const std::function<double(uint32_t)>& weight,
                               double x, double y) {
    double best = INFINITY;
    for (const PlainRoad& r : roads) {
        const bool fw = r.forward != UINT32_MAX && weight(r.forward) < INFINITY;
        const bool bw = r.backward != UINT32_MAX && weight(r.backward) < INFINITY;
        if (!fw && !bw) continue;
        for (size_t k = 0; k + 1 < r.xs.size(); ++k) {
            const double dx = r.xs[k + 1] - r.xs[k], dy = r.ys[k + 1] - r.ys[k];
            const double l2 = dx * dx + dy * dy;
            double t = l2 > 0 ? ((x - r.xs[k]) * dx + (y - r.ys[k]) * dy) / l2 : 0;
            t = std::max(0.0, std::min(1.0, t));
            best = std::min(best, std::hypot(r.xs[k] + t * dx - x, r.ys[k] + t * dy - y));
        }
    }
    return best;
}

// The same for the roads the profile may drive.
inline double plain_nearest(const astrada::Network& net, const std::vector<PlainRoad>& roads, const astrada::Profile& p,
                            double x, double y) {
    return plain_nearest_by(
        roads, [&](uint32_t e) { return plain_weight(p, net.edge(e)); }, x, y);
}

inline const PlainRoad* road_of(const std::vector<PlainRoad>& roads, int32_t segment) {
    for (const PlainRoad& r : roads) {
        if (r.segment == segment) return &r;
    }
    return nullptr;
}

// The least cost from one road position to another: a plain Dijkstra from
// the start's ways (plain_costs_by), the end's ways added, and the way
// within one segment. weight(edge index) is the edge's cost, INFINITY where
// it may not be driven.
inline double plain_route_cost(const astrada::Network& net, const std::vector<PlainRoad>& roads,
                               const std::function<double(uint32_t)>& weight, const astrada::RoadPosition& a,
                               const astrada::RoadPosition& b) {
    const PlainRoad* ra = road_of(roads, a.segment);
    const PlainRoad* rb = road_of(roads, b.segment);
    auto w = [&](uint32_t e) { return e == UINT32_MAX ? INFINITY : weight(e); };
    double best = INFINITY;
    if (a.segment == b.segment) {
        if (a.fraction <= b.fraction) best = std::min(best, w(ra->forward) * (b.fraction - a.fraction));
        if (a.fraction >= b.fraction) best = std::min(best, w(ra->backward) * (a.fraction - b.fraction));
    }
    // The start's two ways: on to `to`, back to `from`.
    const std::pair<uint32_t, double> starts[2] = {{ra->to, w(ra->forward) * (1 - a.fraction)},
                                                   {ra->from, w(ra->backward) * a.fraction}};
    const std::pair<uint32_t, double> ends[2] = {{rb->from, w(rb->forward) * b.fraction},
                                                 {rb->to, w(rb->backward) * (1 - b.fraction)}};
    for (const auto& [vertex, cost] : starts) {
        if (!(cost < INFINITY)) continue;
        const std::vector<double> from_here = plain_costs_by(net, weight, vertex);
        for (const auto& [end_vertex, end_cost] : ends) {
            if (end_cost < INFINITY) best = std::min(best, cost + from_here[end_vertex - 1] + end_cost);
        }
    }
    return best;
}

}  // namespace astrada::test

#endif
