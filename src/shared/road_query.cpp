// Routes and tables between points snapped onto roads. An end is a road
// position part-way along a segment; it reaches the network over the
// segment's edges that may be driven, each for its share: towards `to` the
// share after the position, towards `from` the share before it. Those ways
// seed the search at both of the segment's vertices with their partial
// costs (the hierarchy's search and the exact one alike), so that the least
// cost is found among all four ways at once; a route with both ends on one
// segment may also stay within it.
#include <math.h>

#include <new>

#include "hierarchy/search.h"
#include "platform/memory.h"
#include "search/cost_model.h"
#include "search/snapping.h"
#include "shared/metric_data.h"
#include "shared/query_work.h"
#include "shared/road_route.h"
#include "shared/road_snap.h"

namespace astrada {

namespace road {

Status status_of(Searched s) {
    switch (s) {
        case Searched::Found: return Status::Ok;
        case Searched::NoRoute: return Status::NoRoute;
        case Searched::Damaged: return Status::DamagedNetwork;
        case Searched::NoMemory: break;
    }
    return Status::OutOfMemory;
}

HierarchySearch* search_of(Query::Work& w) {
    if (!w.hierarchy) {
        void* block = mem_alloc(sizeof(HierarchySearch));
        if (block) w.hierarchy = new (block) HierarchySearch();
    }
    return w.hierarchy;
}

Point rounded(double x, double y) { return Point{static_cast<int32_t>(llround(x)), static_cast<int32_t>(llround(y))}; }

// Snaps a point as the options say. False when nothing is there to snap to.
bool snap_end(const Network::Data& net, const RoadIndex* index, const EdgeCosts& costs, const RouteOptions& o, Point p,
              End* end, bool off_minor) {
    *end = End();
    if (o.snap == Snap::Vertex) {
        int32_t x = p.x, y = p.y;
        const uint32_t id = snap_point(net.coords(), net.vertex_count, net.grid, x, y);
        if (!id) return false;
        end->vertex = id - 1;
        end->point = Point{x, y};
        return true;
    }
    if (!index || !snap_to_road(net, *index, p.x, p.y, costs, o.radius_m, &end->fix, off_minor)) {
        return false;
    }
    end->road = true;
    end->segment = end->fix.segment;
    end->part = index->part[end->segment];
    end->minor = index->minor[end->segment] != 0;
    end->point = rounded(end->fix.x, end->fix.y);
    return true;
}

bool join_parts(const Network::Data& net, const RoadIndex* index, const EdgeCosts& costs, const RouteOptions& o,
                Point from, Point to, End* a, End* b) {
    if (!a->road || !b->road || a->part == b->part) return false;
    bool moved = false;
    End e;
    if (a->minor && snap_end(net, index, costs, o, from, &e, true)) {
        *a = e;
        moved = true;
    }
    if (b->minor && snap_end(net, index, costs, o, to, &e, true)) {
        *b = e;
        moved = true;
    }
    return moved;
}

// The ways from a start (outgoing) or to an end (incoming), priced by costs.
void ways_of(const Network::Data& net, const RoadIndex* index, const EdgeCosts& costs, bool outgoing, End* end) {
    end->count = 0;
    if (!end->road) {
        end->way[end->count++] = Way{end->vertex, kNoEdgeIndex, 0, 0, 0, 0};
        return;
    }
    if (!index) return;  // a road end was snapped on the index
    const RoadSegment& s = index->segments[end->segment];
    const double f = end->fix.fraction;
    auto add = [&](uint32_t edge, uint32_t slot, double share) {
        if (edge == kNoEdgeIndex) return;
        const double w = costs.weight(edge);
        if (!(w < INFINITY)) return;
        end->way[end->count++] =
            Way{slot, edge, share, w * share, costs.length_m(edge) * share, costs.hundredths(edge) * share};
    };
    (void)net;
    if (outgoing) {
        add(s.forward, s.to, 1 - f);  // on towards `to`
        add(s.backward, s.from, f);   // back towards `from`
    } else {
        add(s.forward, s.from, f);     // arriving from `from`
        add(s.backward, s.to, 1 - f);  // arriving from `to`
    }
}

// The way within one segment from a start to an end on it, where its
// direction lets it; cost INFINITY when there is none.
Way within(const RoadIndex* index, const EdgeCosts& costs, const End& from, const End& to) {
    Way none{kNoSlot, kNoEdgeIndex, 0, INFINITY, 0, 0};
    if (!index || !from.road || !to.road || from.segment != to.segment) return none;
    const RoadSegment& s = index->segments[from.segment];
    const double a = from.fix.fraction, b = to.fix.fraction;
    Way best = none;
    auto consider = [&](uint32_t edge, double share) {
        if (edge == kNoEdgeIndex) return;
        const double w = costs.weight(edge);
        if (!(w < INFINITY) || !(w * share < best.cost)) return;
        best = Way{kNoSlot, edge, share, w * share, costs.length_m(edge) * share, costs.hundredths(edge) * share};
    };
    if (a <= b) consider(s.forward, b - a);
    if (a >= b) consider(s.backward, a - b);
    return best;
}

// Of an end's ways through one vertex, the cheapest.
const Way* way_at(const End& end, uint32_t slot) {
    const Way* best = nullptr;
    for (uint32_t i = 0; i < end.count; ++i) {
        if (end.way[i].slot == slot && (!best || end.way[i].cost < best->cost)) best = &end.way[i];
    }
    return best;
}

RoadPosition position_of(const Network::Data& net, const RoadIndex* index, const End& end, Point requested) {
    RoadPosition p;
    p.requested = requested;
    p.point = end.point;
    p.distance_m = straight_distance(requested.x, requested.y, end.point.x, end.point.y);
    if (!end.road || !index) {
        p.vertex = end.vertex + 1;
        return p;
    }
    const RoadSegment& s = index->segments[end.segment];
    p.distance_m = end.fix.distance;
    p.segment = s.id;
    p.fraction = end.fix.fraction;
    p.from = s.from + 1;
    p.to = s.to + 1;
    (void)net;
    return p;
}

// The route's lists and totals from its first way, the edges between and
// its last way (either way may be missing: vertex snapping), or from a way
// within one segment.
Status assemble(Query::Work& w, const EdgeCosts& costs, const End& start, const End& end, const Way* first,
                const Array<uint32_t>* between, const Way* last, const Way* inside, Route* route) {
    const Network::Data& net = *w.net;
    const size_t middle = between ? between->size() : 0;
    const size_t steps =
        inside ? 1 : (first && first->edge != kNoEdgeIndex) + middle + (last && last->edge != kNoEdgeIndex);
    if (steps >= UINT32_MAX || !w.make_room_for_path(static_cast<uint32_t>(steps) + 1)) return Status::OutOfMemory;
    double cost = 0, length = 0, hundredths = 0;
    size_t k = 0;
    auto partial = [&](const Way& way) {
        w.edges[k] = way.edge;
        w.segments[k] = net.edges[way.edge].segment;
        cost = way.cost + cost;
        length = way.length + length;
        hundredths = way.hundredths + hundredths;
        ++k;
    };
    if (inside) {
        partial(*inside);
    } else {
        if (first && first->edge != kNoEdgeIndex) partial(*first);
        // In time mode the weight is the duration, to the last bit: priced once.
        const bool timed = costs.weight_is_hundredths();
        for (size_t i = 0; i < middle; ++i) {
            if (i + 16 < middle) prefetch_edge(net, (*between)[i + 16]);
            const uint32_t e = (*between)[i];
            w.edges[k] = e;
            w.segments[k] = net.edges[e].segment;
            const double weight = costs.weight(e);
            cost = weight + cost;
            length = costs.length_m(e) + length;
            hundredths = (timed && weight < INFINITY ? weight : costs.hundredths(e)) + hundredths;
            ++k;
        }
        if (last && last->edge != kNoEdgeIndex) partial(*last);
    }
    // The vertices: each edge's tail, then the last edge's head. An edge
    // leaves the vertex the one before it entered (the first, a start's
    // vertex); only where one does not is its tail found by bisection.
    uint32_t tail = start.road ? kNoSlot : start.vertex;
    for (size_t i = 0; i < steps; ++i) {
        const uint32_t e = w.edges[i];
        if (!(tail < net.vertex_count && net.first[tail] <= e && e < net.first[tail + 1])) tail = net.owner(e);
        w.vertices[i] = tail + 1;
        tail = net.edges[e].target;
    }
    if (steps) w.vertices[steps] = net.edges[w.edges[steps - 1]].target + 1;
    else w.vertices[0] = start.vertex + 1;

    // The box: both ends and every vertex passed between them.
    Box box = Box::at(start.point.x, start.point.y);
    box.widen(end.point.x, end.point.y);
    const size_t from_vertex = start.road ? 1 : 0, to_vertex = end.road ? steps - 1 : steps;
    for (size_t i = from_vertex; !inside && i <= to_vertex && i <= steps; ++i) {
        const XY p = net.points[w.vertices[i] - 1];
        box.widen(p.x, p.y);
    }
    return w.answer(route, static_cast<uint32_t>(steps), cost, length, hundredths, box);
}

// The exact search from a start's ways to an end's: Dijkstra's order with an
// estimate that never overshoots (the straight line at the least cost a
// metre may have), stopped once no queued vertex can improve the best end.
template <class Costs>
Searched exact_search(Query::Work& w, const Costs& costs, double per_metre, const End& start, const End& end,
                      uint32_t* source_slot, uint32_t* target_slot) {
    const Network::Data& net = *w.net;
    const uint32_t n = net.vertex_count;
    w.begin();
    w.reached = 0;
    auto estimate = [&](uint32_t v) {
        if (per_metre <= 0) return 0.0;
        double d = INFINITY;
        for (uint32_t i = 0; i < end.count; ++i) {
            const XY a = net.points[v], b = net.points[end.way[i].slot];
            const double s = straight_distance(a.x, a.y, b.x, b.y);
            if (s < d) d = s;
        }
        return d * per_metre;
    };
    auto reach = [&](uint32_t t, double cost, uint32_t pred) {
        State& s = w.state[t];
        const bool fresh = s.stamp != w.stamp && s.stamp != (w.stamp | kClosed);
        if (!fresh && (s.stamp & kClosed)) return true;
        if (!fresh && !(cost < s.cost)) return true;
        s = State{cost, w.stamp, pred};
        ++w.reached;
        if (fresh) {
            if (!w.make_room_in_heap()) return false;
            w.heap.push_new(t, cost + estimate(t), 0);
        } else {
            w.heap.lower(t, cost + estimate(t));
        }
        return true;
    };
    for (uint32_t i = 0; i < start.count; ++i) {
        if (!reach(start.way[i].slot, start.way[i].cost, kNoEdge)) return Searched::NoMemory;
    }
    double best = INFINITY;
    uint32_t best_slot = kNoSlot;
    while (w.heap.size() > 0) {
        if (!(w.heap.top().key < best)) break;
        const uint32_t v = w.heap.pop();
        State& sv = w.state[v];
        sv.stamp = w.stamp | kClosed;
        const double dv = sv.cost;
        for (uint32_t i = 0; i < end.count; ++i) {
            if (end.way[i].slot == v && dv + end.way[i].cost < best) {
                best = dv + end.way[i].cost;
                best_slot = v;
            }
        }
        for (uint32_t e = net.first[v], stop = net.first[v + 1]; e < stop; ++e) {
            const double wt = costs.weight(e);
            if (!(wt < INFINITY)) continue;
            const uint32_t t = net.edges[e].target;
            if (t >= n) return Searched::Damaged;
            if (!reach(t, dv + wt, e)) return Searched::NoMemory;
        }
    }
    if (best_slot == kNoSlot) return Searched::NoRoute;
    // The way back, then turned round into w.path_edges.
    w.path_edges.clear();
    uint32_t v = best_slot;
    for (uint32_t guard = 0; w.state[v].pred != kNoEdge; ++guard) {
        if (guard > net.edge_count) return Searched::Damaged;
        const uint32_t e = w.state[v].pred;
        if (!w.path_edges.push_back(e)) return Searched::NoMemory;
        v = net.owner(e);
    }
    for (size_t i = 0, j = w.path_edges.size(); i + 1 < j--; ++i) {
        const uint32_t x = w.path_edges[i];
        w.path_edges[i] = w.path_edges[j];
        w.path_edges[j] = x;
    }
    *source_slot = v;
    *target_slot = best_slot;
    return Searched::Found;
}

// The least cost a metre of road may have under the costs: what keeps the
// exact search's estimate below every true cost.
double least_per_metre(const Network::Data& net, const Profile& profile, const RoadProfile* road) {
    const double ratio = net.length_ratio();
    if (!(ratio > 0)) return 0;
    switch (profile.mode) {
        case Mode::Distance: return ratio;
        case Mode::Time: {
            double fastest = 0;
            if (road) {
                fastest = road->max_speed_kmh;
            } else {
                for (uint16_t s : profile.speed) fastest = s > fastest ? s : fastest;
            }
            return fastest > 0 ? ratio * 100.0 / (fastest * kKmhToMs) : 0;
        }
        case Mode::Cost: break;
    }
    double cheapest = INFINITY;
    for (uint16_t r : profile.cost_rate) cheapest = r * kRateScale < cheapest ? r * kRateScale : cheapest;
    return ratio * cheapest;
}

Status check_request(const Query::Work& w, const RouteOptions& o, const RoadIndex** index) {
    const Network::Data& net = *w.net;
    if (net.damaged) return Status::DamagedNetwork;
    if (o.snap != Snap::Vertex && o.snap != Snap::Road) return Status::InvalidArgument;
    if (!(o.radius_m == o.radius_m)) return Status::InvalidArgument;  // NaN
    *index = nullptr;
    if (o.snap == Snap::Road) {
        *index = net.road_index();
        if (!*index) return Status::OutOfMemory;
    }
    return Status::Ok;
}

void fill_positions(const Network::Data& net, const RoadIndex* index, const End* a, const End* b, Point from, Point to,
                    RoadPosition* start, RoadPosition* end) {
    if (start) *start = a ? position_of(net, index, *a, from) : RoadPosition{from, from};
    if (end) *end = b ? position_of(net, index, *b, to) : RoadPosition{to, to};
}

}  // namespace road

using namespace road;

Status Network::snap(const Profile& profile, Point point, double radius_m, RoadPosition* position) const noexcept {
    return snap(profile, nullptr, point, radius_m, position);
}

Status Network::snap(const Profile& profile, const RoadProfile* road, Point point, double radius_m,
                     RoadPosition* position) const noexcept {
    if (!position) return Status::InvalidArgument;
    *position = RoadPosition{point, point};
    if (Query::check(profile) != Status::Ok || !(radius_m == radius_m) ||
        (road && astrada::check(*road) != Status::Ok)) {
        return Status::InvalidArgument;
    }
    const Data& d = *data_;
    if (d.damaged) return Status::DamagedNetwork;
    const RoadIndex* index = d.road_index();
    if (!index) return Status::OutOfMemory;
    RouteOptions o;
    o.radius_m = radius_m;
    End end;
    // The roads a route under the same profiles may start on.
    const ClassCosts by_class(d, profile);
    const RoadCosts by_road(d, profile, road ? *road : RoadProfile(), false);
    const EdgeCosts& costs = road && roads_known(d) ? static_cast<const EdgeCosts&>(by_road) : by_class;
    if (!snap_end(d, index, costs, o, point, &end)) return Status::StartNotFound;
    *position = position_of(d, index, end, point);
    return Status::Ok;
}

namespace {

// A route by whichever search: `search` finds the edges between a start's
// way and an end's way (w.path_edges) and the vertices it began and ended at.
template <class Search>
Status road_route(Query::Work& w, const EdgeCosts& costs, Point from, Point to, const RouteOptions& o, Route* route,
                  RoadPosition* start_out, RoadPosition* end_out, Search search) {
    *route = Route();
    route->start = from;
    route->end = to;
    fill_positions(*w.net, nullptr, nullptr, nullptr, from, to, start_out, end_out);
    const RoadIndex* index = nullptr;
    const Status valid = check_request(w, o, &index);
    if (valid != Status::Ok) return valid;
    const Network::Data& net = *w.net;
    End start, end;
    const bool have_start = snap_end(net, index, costs, o, from, &start);
    const bool have_end = snap_end(net, index, costs, o, to, &end);
    if (have_start && have_end) join_parts(net, index, costs, o, from, to, &start, &end);
    fill_positions(net, index, have_start ? &start : nullptr, have_end ? &end : nullptr, from, to, start_out, end_out);
    if (have_start) {
        route->start = start.point;
        route->start_vertex = start.road ? 0 : start.vertex + 1;
    }
    if (have_end) {
        route->end = end.point;
        route->end_vertex = end.road ? 0 : end.vertex + 1;
    }
    if (!have_start) return Status::StartNotFound;
    if (!have_end) return Status::EndNotFound;
    // Two points on one vertex: no route, as the exact search has it.
    if (!start.road && start.vertex == end.vertex) return Status::NoRoute;
    ways_of(net, index, costs, true, &start);
    ways_of(net, index, costs, false, &end);
    const Way inside = within(index, costs, start, end);

    uint32_t source = kNoSlot, target = kNoSlot;
    Searched found = Searched::NoRoute;
    if (start.count && end.count) found = search(start, end, &source, &target);
    if (found != Searched::Found && found != Searched::NoRoute) return status_of(found);
    const Way* first = nullptr;
    const Way* last = nullptr;
    double through = INFINITY;
    if (found == Searched::Found) {
        first = way_at(start, source);
        last = way_at(end, target);
        if (!first || !last) return Status::DamagedNetwork;
        // What the path costs, added as the route will add it.
        through = first->cost;
        const size_t n = w.path_edges.size();
        for (size_t i = 0; i < n; ++i) {
            if (i + 16 < n) prefetch_edge(net, w.path_edges[i + 16]);
            through = costs.weight(w.path_edges[i]) + through;
        }
        through = last->cost + through;
    }
    if (inside.cost < INFINITY && !(through < inside.cost)) {
        return assemble(w, costs, start, end, nullptr, nullptr, nullptr, &inside, route);
    }
    if (found != Searched::Found) return Status::NoRoute;
    return assemble(w, costs, start, end, first, &w.path_edges, last, nullptr, route);
}

}  // namespace

Status Query::route(const Metric& metric, Point from, Point to, const RouteOptions& o, Route* route,
                    RoadPosition* start, RoadPosition* end) noexcept {
    if (!route) return Status::InvalidArgument;
    Work& w = *work_;
    if (&metric.network() != w.network) {
        *route = Route();
        return Status::InvalidArgument;
    }
    const Metric::Data& m = metric.data();
    HierarchySearch* search = search_of(w);
    if (!search) return Status::OutOfMemory;
    return road_route(w, m.costs(), from, to, o, route, start, end,
                      [&](const End& a, const End& b, uint32_t* source, uint32_t* target) {
                          Seed s[2], t[2];
                          for (uint32_t i = 0; i < a.count; ++i) s[i] = Seed{a.way[i].slot, a.way[i].cost, 0, 0};
                          for (uint32_t i = 0; i < b.count; ++i) t[i] = Seed{b.way[i].slot, b.way[i].cost, 0, 0};
                          const Searched found = search->route(m.weights, s, a.count, t, b.count);
                          if (found != Searched::Found) return found;
                          return search->unpack(m.weights, w.net->graph(), &w.path_edges, source, target);
                      });
}

Status Query::route(const Profile& profile, const RoadProfile* road, Point from, Point to, const RouteOptions& o,
                    Route* route, RoadPosition* start, RoadPosition* end) noexcept {
    if (!route) return Status::InvalidArgument;
    *route = Route();
    route->start = from;
    route->end = to;
    if (check(profile) != Status::Ok || (road && astrada::check(*road) != Status::Ok)) return Status::InvalidArgument;
    Work& w = *work_;
    const Network::Data& net = *w.net;
    const bool roads = road && roads_known(net);
    const ClassCosts by_class(net, profile);
    const RoadProfile defaults;
    const RoadCosts by_road(net, profile, road ? *road : defaults, roads);
    const double per_metre = least_per_metre(net, profile, roads ? road : nullptr);
    auto run = [&](const auto& costs) {
        return road_route(w, costs, from, to, o, route, start, end,
                          [&](const End& a, const End& b, uint32_t* source, uint32_t* target) {
                              return exact_search(w, costs, per_metre, a, b, source, target);
                          });
    };
    return roads ? run(by_road) : run(by_class);
}

namespace {

// Tables: every point snapped once; the cells by whichever search, then a
// cell of two points on one segment takes the way within it where that is
// cheaper.
struct TablePoints {
    Array<End> ends;         // sources, then targets
    bool off_minor = false;  // every point off the minor parts, where it can be
    bool snap(const Network::Data& net, const RoadIndex* index, const EdgeCosts& costs, const RouteOptions& o,
              const Point* sources, size_t source_count, const Point* targets, size_t target_count) {
        if (!ends.allocate(source_count + target_count)) return false;
        for (size_t i = 0; i < source_count + target_count; ++i) {
            const bool source = i < source_count;
            End& e = ends[i];
            const Point p = source ? sources[i] : targets[i - source_count];
            if (off_minor && snap_end(net, index, costs, o, p, &e, true)) {
                ways_of(net, index, costs, source, &e);
                continue;
            }
            if (!snap_end(net, index, costs, o, p, &e)) {
                e = End();
                continue;
            }
            ways_of(net, index, costs, source, &e);
        }
        return true;
    }
};

void inside_cells(const RoadIndex* index, const EdgeCosts& costs, const TablePoints& p, size_t source_count,
                  size_t target_count, double* cells, double* lengths_m, double* durations_s) {
    if (!index) return;
    for (size_t i = 0; i < source_count; ++i) {
        const End& a = p.ends[i];
        if (!a.road) continue;
        for (size_t j = 0; j < target_count; ++j) {
            const End& b = p.ends[source_count + j];
            if (!b.road || a.segment != b.segment) continue;
            const Way way = within(index, costs, a, b);
            const size_t c = i * target_count + j;
            if (!(way.cost < INFINITY) || cells[c] < way.cost) continue;
            cells[c] = way.cost;
            if (lengths_m) lengths_m[c] = way.length;
            if (durations_s) durations_s[c] = way.hundredths / 100.0;
        }
    }
}

// A cell between points on different parts of the network is the route's
// (join_parts): its ends off the minor parts. table(points, costs, lengths,
// durations) fills a table with its points snapped as points.off_minor says.
template <class Table>
Status join_table_parts(const TablePoints& first, size_t source_count, size_t target_count, double* costs,
                        double* lengths_m, double* durations_s, Table table) {
    auto apart = [&](size_t i, size_t j) {
        const End& a = first.ends[i];
        const End& b = first.ends[source_count + j];
        return a.road && b.road && a.part != b.part && (a.minor || b.minor);
    };
    bool any = false;
    for (size_t i = 0; i < source_count + target_count && !any; ++i) any = first.ends[i].minor;
    if (!any) return Status::Ok;
    const size_t cells = source_count * target_count;
    Array<double> c, l, d;
    if (!c.allocate(cells) || (lengths_m && !l.allocate(cells)) || (durations_s && !d.allocate(cells))) {
        return Status::OutOfMemory;
    }
    TablePoints moved;
    moved.off_minor = true;
    const Status s = table(&moved, c.data(), lengths_m ? l.data() : nullptr, durations_s ? d.data() : nullptr);
    if (s != Status::Ok) return s;
    for (size_t i = 0; i < source_count; ++i) {
        for (size_t j = 0; j < target_count; ++j) {
            if (!apart(i, j)) continue;
            const size_t k = i * target_count + j;
            costs[k] = c[k];
            if (lengths_m) lengths_m[k] = l[k];
            if (durations_s) durations_s[k] = d[k];
        }
    }
    return Status::Ok;
}

Status metric_table(Query::Work& w, const Metric& metric, const Point* sources, size_t source_count,
                    const Point* targets, size_t target_count, const RouteOptions& o, double* costs, double* lengths_m,
                    double* durations_s, TablePoints& points);
Status exact_table(Query::Work& w, const Profile& profile, const RoadProfile* road, const Point* sources,
                   size_t source_count, const Point* targets, size_t target_count, const RouteOptions& o, double* costs,
                   double* lengths_m, double* durations_s, TablePoints& points);

}  // namespace

Status Query::table(const Metric& metric, const Point* sources, size_t source_count, const Point* targets,
                    size_t target_count, const RouteOptions& o, double* costs, double* lengths_m,
                    double* durations_s) noexcept {
    TablePoints points;
    const Status s = metric_table(*work_, metric, sources, source_count, targets, target_count, o, costs, lengths_m,
                                  durations_s, points);
    if (s != Status::Ok || points.ends.size() != source_count + target_count) return s;
    return join_table_parts(points, source_count, target_count, costs, lengths_m, durations_s,
                            [&](TablePoints* moved, double* c, double* l, double* d) {
                                return metric_table(*work_, metric, sources, source_count, targets, target_count, o, c,
                                                    l, d, *moved);
                            });
}

Status Query::table(const Profile& profile, const RoadProfile* road, const Point* sources, size_t source_count,
                    const Point* targets, size_t target_count, const RouteOptions& o, double* costs, double* lengths_m,
                    double* durations_s) noexcept {
    TablePoints points;
    const Status s = exact_table(*work_, profile, road, sources, source_count, targets, target_count, o, costs,
                                 lengths_m, durations_s, points);
    if (s != Status::Ok || points.ends.size() != source_count + target_count) return s;
    return join_table_parts(points, source_count, target_count, costs, lengths_m, durations_s,
                            [&](TablePoints* moved, double* c, double* l, double* d) {
                                return exact_table(*work_, profile, road, sources, source_count, targets, target_count,
                                                   o, c, l, d, *moved);
                            });
}

namespace {

Status metric_table(Query::Work& w, const Metric& metric, const Point* sources, size_t source_count,
                    const Point* targets, size_t target_count, const RouteOptions& o, double* costs, double* lengths_m,
                    double* durations_s, TablePoints& points) {
    const Status arrays = check_table(sources, source_count, targets, target_count, costs);
    if (arrays != Status::Ok) return arrays;
    const size_t cells = source_count * target_count;
    if (&metric.network() != w.network) return Status::InvalidArgument;
    const RoadIndex* index = nullptr;
    const Status valid = check_request(w, o, &index);
    if (valid != Status::Ok) return valid;
    clear_cells(cells, costs, lengths_m, durations_s);
    if (cells == 0) return Status::Ok;
    const Network::Data& net = *w.net;
    const Metric::Data& m = metric.data();
    HierarchySearch* search = search_of(w);
    if (!search) return Status::OutOfMemory;
    if ((lengths_m || durations_s) && !m.weights.carry(net.graph(), m.costs())) return Status::OutOfMemory;
    if (!points.snap(net, index, m.costs(), o, sources, source_count, targets, target_count)) {
        return Status::OutOfMemory;
    }
    const size_t total = source_count + target_count;
    Array<Seed> seeds;
    Array<const Seed*> sets;
    Array<size_t> counts;
    if (!seeds.allocate(2 * total) || !sets.allocate(total) || !counts.allocate(total)) return Status::OutOfMemory;
    for (size_t i = 0; i < total; ++i) {
        const End& e = points.ends[i];
        for (uint32_t k = 0; k < e.count; ++k) {
            seeds[2 * i + k] = Seed{e.way[k].slot, e.way[k].cost, e.way[k].length, e.way[k].hundredths};
        }
        sets[i] = &seeds[2 * i];
        counts[i] = e.count;
    }
    const Searched s = search->table(m.weights, sets.data(), counts.data(), source_count, sets.data() + source_count,
                                     counts.data() + source_count, target_count, costs, lengths_m, durations_s);
    if (s != Searched::Found) return status_of(s);
    inside_cells(index, m.costs(), points, source_count, target_count, costs, lengths_m, durations_s);
    return Status::Ok;
}

Status exact_table(Query::Work& w, const Profile& profile, const RoadProfile* road, const Point* sources,
                   size_t source_count, const Point* targets, size_t target_count, const RouteOptions& o, double* costs,
                   double* lengths_m, double* durations_s, TablePoints& points) {
    const Status arrays = check_table(sources, source_count, targets, target_count, costs);
    if (arrays != Status::Ok) return arrays;
    const size_t cells = source_count * target_count;
    if (Query::check(profile) != Status::Ok || (road && astrada::check(*road) != Status::Ok)) {
        return Status::InvalidArgument;
    }
    const RoadIndex* index = nullptr;
    const Status valid = check_request(w, o, &index);
    if (valid != Status::Ok) return valid;
    clear_cells(cells, costs, lengths_m, durations_s);
    if (cells == 0) return Status::Ok;
    const Network::Data& net = *w.net;
    const bool roads = road && roads_known(net);
    const ClassCosts by_class(net, profile);
    const RoadProfile defaults;
    const RoadCosts by_road(net, profile, road ? *road : defaults, roads);
    const EdgeCosts& priced = roads ? static_cast<const EdgeCosts&>(by_road) : by_class;
    if (!points.snap(net, index, priced, o, sources, source_count, targets, target_count)) {
        return Status::OutOfMemory;
    }
    // One search a row: Dijkstra's order from the source's ways, until every
    // target's ways have been settled.
    auto rows = [&](const auto& price) {
        for (size_t i = 0; i < source_count; ++i) {
            const End& a = points.ends[i];
            if (a.count == 0) continue;
            w.begin();
            uint32_t left = 0;
            for (size_t j = 0; j < target_count; ++j) {
                const End& b = points.ends[source_count + j];
                for (uint32_t k = 0; k < b.count; ++k) {
                    if (!w.is_target(b.way[k].slot)) {
                        w.set_target(b.way[k].slot);
                        ++left;
                    }
                }
            }
            auto reach = [&](uint32_t t, double cost, uint32_t pred) {
                State& s = w.state[t];
                const bool fresh = s.stamp != w.stamp && s.stamp != (w.stamp | kClosed);
                if (!fresh && ((s.stamp & kClosed) || !(cost < s.cost))) return true;
                s = State{cost, w.stamp, pred};
                if (fresh) {
                    if (!w.make_room_in_heap()) return false;
                    w.heap.push_new(t, cost, 0);
                } else {
                    w.heap.lower(t, cost);
                }
                return true;
            };
            Status status = Status::Ok;
            for (uint32_t k = 0; k < a.count && status == Status::Ok; ++k) {
                if (!reach(a.way[k].slot, a.way[k].cost, kNoEdge)) status = Status::OutOfMemory;
            }
            while (status == Status::Ok && left > 0 && w.heap.size() > 0) {
                const uint32_t v = w.heap.pop();
                State& sv = w.state[v];
                sv.stamp = w.stamp | kClosed;
                if (w.take_target(v)) --left;
                for (uint32_t e = net.first[v], stop = net.first[v + 1]; e < stop; ++e) {
                    const double wt = price.weight(e);
                    if (!(wt < INFINITY)) continue;
                    const uint32_t t = net.edges[e].target;
                    if (t >= net.vertex_count) {
                        status = Status::DamagedNetwork;
                        break;
                    }
                    if (!reach(t, sv.cost + wt, e)) {
                        status = Status::OutOfMemory;
                        break;
                    }
                }
            }
            // Targets not settled keep their marks: cleared for the next row.
            for (size_t j = 0; j < target_count; ++j) {
                const End& b = points.ends[source_count + j];
                for (uint32_t k = 0; k < b.count; ++k) w.take_target(b.way[k].slot);
            }
            if (status != Status::Ok) return status;
            for (size_t j = 0; j < target_count; ++j) {
                const End& b = points.ends[source_count + j];
                const size_t c = i * target_count + j;
                for (uint32_t k = 0; k < b.count; ++k) {
                    const Way& way = b.way[k];
                    const State& sv = w.state[way.slot];
                    if (sv.stamp != (w.stamp | kClosed)) continue;
                    const double total = sv.cost + way.cost;
                    if (!(total < costs[c])) continue;
                    costs[c] = total;
                    if (!lengths_m && !durations_s) continue;
                    // The path's edges back to the source's way, added from the start.
                    double length = 0, hundredths = 0;
                    uint32_t v = way.slot, guard = 0;
                    w.path_edges.clear();
                    while (w.state[v].pred != kNoEdge) {
                        if (++guard > net.edge_count) return Status::DamagedNetwork;
                        if (!w.path_edges.push_back(w.state[v].pred)) return Status::OutOfMemory;
                        v = net.owner(w.state[v].pred);
                    }
                    const Way* from = way_at(a, v);
                    if (!from) return Status::DamagedNetwork;
                    length = from->length;
                    hundredths = from->hundredths;
                    for (size_t q = w.path_edges.size(); q-- > 0;) {
                        length = price.length_m(w.path_edges[q]) + length;
                        hundredths = price.hundredths(w.path_edges[q]) + hundredths;
                    }
                    if (lengths_m) lengths_m[c] = way.length + length;
                    if (durations_s) durations_s[c] = (way.hundredths + hundredths) / 100.0;
                }
            }
        }
        return Status::Ok;
    };
    const Status status = roads ? rows(by_road) : rows(by_class);
    if (status != Status::Ok) return status;
    inside_cells(index, priced, points, source_count, target_count, costs, lengths_m, durations_s);
    return Status::Ok;
}

}  // namespace

}  // namespace astrada
