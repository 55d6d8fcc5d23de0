// Routes and tables on the hierarchy: snapped as the A* search snaps, searched
// on the metric, and the path unpacked into the network's edges, whose
// weights, lengths and durations are then added up in driving order.
#include <math.h>

#include <new>

#include "platform/memory.h"
#include "search/snapping.h"
#include "shared/metric_data.h"
#include "shared/query_work.h"

namespace astrada {

namespace {

HierarchySearch* search_of(Query::Work& w) {
    if (!w.hierarchy) {
        void* block = mem_alloc(sizeof(HierarchySearch));
        if (block) w.hierarchy = new (block) HierarchySearch();
    }
    return w.hierarchy;
}

Status status_of(Searched s) {
    switch (s) {
        case Searched::Found: return Status::Ok;
        case Searched::NoRoute: return Status::NoRoute;
        case Searched::Damaged: return Status::DamagedNetwork;
        case Searched::NoMemory: break;
    }
    return Status::OutOfMemory;
}

uint32_t snap(const Network::Data& net, Point* p) {
    return snap_point(net.coords(), net.vertex_count, net.grid, p->x, p->y);
}

}  // namespace

Status Query::route(const Metric& metric, Point from, Point to, Route* route) noexcept {
    if (!route) return Status::InvalidArgument;
    *route = Route();
    route->start = from;
    route->end = to;
    Work& w = *work_;
    if (&metric.network() != w.network) return Status::InvalidArgument;
    const Network::Data& net = *w.net;
    if (net.damaged) return Status::DamagedNetwork;

    const uint32_t start_id = snap(net, &route->start);
    const uint32_t end_id = snap(net, &route->end);
    route->start_vertex = start_id;
    route->end_vertex = end_id;
    w.reached = 0;
    if (start_id == 0) return Status::StartNotFound;
    if (end_id == 0) return Status::EndNotFound;
    if (start_id == end_id) return Status::NoRoute;

    HierarchySearch* search = search_of(w);
    if (!search) return Status::OutOfMemory;
    const Metric::Data& m = metric.data();
    const Seed source{start_id - 1, 0.0, 0.0, 0.0}, target{end_id - 1, 0.0, 0.0, 0.0};
    const Searched found = search->route(m.weights, &source, 1, &target, 1);
    if (found != Searched::Found) return status_of(found);
    uint32_t first_slot = 0, last_slot = 0;
    const Searched unpacked = search->unpack(m.weights, net.graph(), &w.path_edges, &first_slot, &last_slot);
    if (unpacked != Searched::Found) return status_of(unpacked);
    const size_t steps = w.path_edges.size();
    if (steps >= UINT32_MAX || !w.make_room_for_path(static_cast<uint32_t>(steps) + 1)) return Status::OutOfMemory;
    const EdgeCosts& costs = m.costs();
    // In time mode the weight is the duration, in distance mode the length,
    // to the last bit: priced once.
    const bool timed = costs.weight_is_hundredths(), metred = costs.weight_is_length();
    double cost = 0, length = 0, hundredths = 0;
    uint32_t v = start_id - 1;
    Box box = Box::at(net.points[v].x, net.points[v].y);
    w.vertices[0] = start_id;
    for (size_t i = 0; i < steps; ++i) {
        // The edges lie anywhere in the network: ask for those ahead early.
        if (i + 8 < steps) {
            const EdgeItem& ahead = net.edges[w.path_edges[i + 8]];
            __builtin_prefetch(&ahead);
            if (i + 16 < steps) prefetch_edge(net, w.path_edges[i + 16]);
            __builtin_prefetch(&net.points[ahead.target]);
        }
        const uint32_t e = w.path_edges[i];
        const EdgeItem& item = net.edges[e];
        const double weight = costs.weight(e);
        cost = weight + cost;
        length = (metred && weight < INFINITY ? weight : costs.length_m(e)) + length;
        hundredths = (timed && weight < INFINITY ? weight : costs.hundredths(e)) + hundredths;
        w.edges[i] = e;
        w.segments[i] = item.segment;
        v = item.target;
        w.vertices[i + 1] = v + 1;
        const XY p = net.points[v];
        box.widen(p.x, p.y);
    }
    return w.answer(route, static_cast<uint32_t>(steps), cost, length, hundredths, box);
}

Status Query::table(const Metric& metric, const Point* sources, size_t source_count, const Point* targets,
                    size_t target_count, double* costs, double* lengths_m, double* durations_s) noexcept {
    const Status arrays = check_table(sources, source_count, targets, target_count, costs);
    if (arrays != Status::Ok) return arrays;
    const size_t cells = source_count * target_count;
    Work& w = *work_;
    if (&metric.network() != w.network) return Status::InvalidArgument;
    const Network::Data& net = *w.net;
    if (net.damaged) return Status::DamagedNetwork;
    clear_cells(cells, costs, lengths_m, durations_s);
    if (cells == 0) return Status::Ok;
    HierarchySearch* search = search_of(w);
    if (!search) return Status::OutOfMemory;
    const Metric::Data& m = metric.data();
    if ((lengths_m || durations_s) && !m.weights.carry(net.graph(), m.costs())) return Status::OutOfMemory;

    // One seed a snapped point, none for a point that does not snap.
    Array<Seed> seeds;
    Array<const Seed*> sets;
    Array<size_t> counts;
    const size_t points = source_count + target_count;
    if (!seeds.allocate(points) || !sets.allocate(points) || !counts.allocate(points)) return Status::OutOfMemory;
    for (size_t i = 0; i < points; ++i) {
        Point p = i < source_count ? sources[i] : targets[i - source_count];
        const uint32_t id = snap(net, &p);
        seeds[i] = Seed{id ? id - 1 : 0, 0.0, 0.0, 0.0};
        sets[i] = &seeds[i];
        counts[i] = id ? 1 : 0;
    }
    const Searched s =
        search->table(metric.data().weights, sets.data(), counts.data(), source_count, sets.data() + source_count,
                      counts.data() + source_count, target_count, costs, lengths_m, durations_s);
    return s == Searched::Found ? Status::Ok : status_of(s);
}

}  // namespace astrada
