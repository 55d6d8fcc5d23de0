// Queries on the shared network: the search rules of search/route_search.h
// on a workspace of the query's own. A vertex's state is valid only when its
// stamp is the present search's, so starting a search costs nothing and a
// search costs what it reaches, not what the network holds.
#include <math.h>
#include <string.h>

#include <memory>
#include <new>

#include "astrada/astrada.hpp"
#include "platform/memory.h"
#include "search/cost_model.h"
#include "search/indexed_heap.h"
#include "search/route_search.h"
#include "search/route_walk.h"
#include "search/snapping.h"
#include "shared/network_data.h"
#include "shared/query_work.h"

namespace astrada {

namespace {

// The search's state in the query's arrays. Weights and estimates come from
// the mode's rules as the search reaches each edge and vertex; Rules is
// ModeRules<mode>. With Estimate false every estimate is 0 (the tables'
// searches), and the search ends when the last target is settled.
template <class Rules, bool Estimate>
class ArraySpace {
public:
    ArraySpace(Query::Work& w, const double* factor) : w_(w), net_(*w.net), stamp_(w.stamp) {
        memcpy(factor_, factor, sizeof factor_);
    }

    void aim_at(uint32_t end_slot) {
        end_slot_ = end_slot;
        end_ = net_.points[end_slot];
    }
    void count_targets(uint32_t left) { targets_left_ = left; }

    struct Range {
        uint32_t begin;
        uint32_t end;
        static uint32_t next(uint32_t e) { return e + 1; }
    };

    uint32_t vertex_count() const { return net_.vertex_count; }
    Range edges(uint32_t v) const { return {net_.first[v], net_.first[v + 1]}; }
    bool enabled(uint32_t e) const { return net_.edges[e].enabled != 0; }
    uint32_t target(uint32_t e) const { return net_.edges[e].target; }
    double weight(uint32_t e) const {
        const EdgeItem& item = net_.edges[e];
        return Rules::weight(factor_, item.length, item.road_class);
    }

    void start_at(uint32_t slot) { w_.state[slot] = State{0.0, stamp_, kNoEdge}; }
    void close(uint32_t v) { w_.state[v].stamp = stamp_ | kClosed; }
    bool closed(uint32_t t) const { return w_.state[t].stamp == (stamp_ | kClosed); }
    double cost(uint32_t v) const { return w_.state[v].cost; }
    bool unreached(uint32_t t) const {
        const State& s = w_.state[t];
        return s.stamp != stamp_ || is_unreached(s.cost);
    }
    void reach(uint32_t t, double cost, uint32_t e) {
        State& s = w_.state[t];
        first_time_ = s.stamp != stamp_;
        s = State{cost, stamp_, e};
    }
    bool push(uint32_t t) {
        ++w_.reached;
        if (!w_.make_room_in_heap()) return false;
        // A vertex this search never reached cannot be queued: no need to ask the heap.
        if (first_time_) w_.heap.push_new(t, key(t), net_.first[t]);
        else w_.heap.push(t, key(t), net_.first[t]);
        return true;
    }
    void lower(uint32_t t) { w_.heap.lower(t, key(t)); }
    bool pop(uint32_t* v) {
        if (w_.heap.size() == 0) return false;
        // The vertex taken out is expanded next: fetch its targets' state
        // while the heap sinks its last entry, and the edges of the next one.
        fetch_targets(w_.heap.top().slot);
        *v = w_.heap.pop();
        if (w_.heap.size() > 0) {
            const IndexedHeap::Entry& next = w_.heap.top();
            __builtin_prefetch(&net_.first[next.slot + 1]);
            __builtin_prefetch(&net_.edges[next.aux]);
        }
        return true;
    }
    bool is_end(uint32_t v) {
        if (Estimate) return v == end_slot_;
        return w_.take_target(v) && --targets_left_ == 0;
    }

    // pop() has fetched them already.
    void prefetch_targets(uint32_t) const {}

private:
    // The targets lie anywhere in the arrays: ask for all of them at once.
    void fetch_targets(uint32_t v) const {
        const uint32_t n = net_.vertex_count;
        for (uint32_t e = net_.first[v], end = net_.first[v + 1]; e < end; ++e) {
            const uint32_t t = net_.edges[e].target;
            if (t >= n) continue;
            __builtin_prefetch(&w_.state[t]);
            if (Estimate) __builtin_prefetch(&net_.points[t]);
        }
    }

    // As the preparation of CRoute computes it: the same formula, the same bits.
    double key(uint32_t t) const {
        const double cost = w_.state[t].cost;
        if (!Estimate) return 0.0 + cost;
        const XY p = net_.points[t];
        return Rules::estimate(factor_, straight_distance(end_.x, end_.y, p.x, p.y)) + cost;
    }

    Query::Work& w_;
    const Network::Data& net_;
    const uint32_t stamp_;
    double factor_[4];
    uint32_t end_slot_ = kNoSlot;
    XY end_ = {0, 0};
    uint32_t targets_left_ = 0;
    bool first_time_ = false;  // the vertex reach() saw last had no state of this search
};

// The predecessors as the walk back reads them.
struct ArrayChain {
    const Network::Data& net;
    const State* state;
    int32_t segment(uint32_t v) const {
        const uint32_t e = state[v].pred;
        return e == kNoEdge ? 0 : net.edges[e].segment;
    }
    int32_t previous(uint32_t v) const { return static_cast<int32_t>(net.owner(state[v].pred) + 1); }
    bool way_back(uint32_t v, int32_t segment, int32_t previous, uint32_t* to) const {
        const uint32_t want = static_cast<uint32_t>(previous) - 1u;
        for (uint32_t e = net.first[v], end = net.first[v + 1]; e < end; ++e) {
            if (net.edges[e].segment == segment && net.edges[e].target == want) {
                *to = want;
                return true;
            }
        }
        return false;
    }
};

Status status_of(WalkEnd end) {
    switch (end) {
        case WalkEnd::Done: return Status::Ok;
        case WalkEnd::NoWayBack: return Status::NoOppositeEdge;
        case WalkEnd::Damaged: return Status::DamagedNetwork;
        case WalkEnd::Stopped: break;
    }
    return Status::OutOfMemory;
}

Status status_of(SearchEnd end) {
    switch (end) {
        case SearchEnd::Reached: return Status::Ok;
        case SearchEnd::NoRoute: return Status::NoRoute;
        case SearchEnd::Damaged: return Status::DamagedNetwork;
        case SearchEnd::NoMemory: break;
    }
    return Status::OutOfMemory;
}

// Seconds of an edge at the profile's speeds: the time mode's weight, which
// is in hundredths of a second, summed and divided by 100 at the end.
struct Durations {
    double factor[4];
    explicit Durations(const Profile& p) {
        for (int k = 0; k < 4; ++k) factor[k] = p.speed[k] * kKmhToMs;
    }
    double hundredths(const EdgeItem& e) const { return ModeRules<kModeTime>::weight(factor, e.length, e.road_class); }
};

// Calls f with the mode's rules as a type.
template <class F>
void with_rules(Mode mode, F&& f) {
    with_mode_rules(static_cast<int>(mode), f);
}

}  // namespace

Status Query::check(const Profile& profile) noexcept {
    if (profile.mode != Mode::Time && profile.mode != Mode::Distance && profile.mode != Mode::Cost) {
        return Status::InvalidArgument;
    }
    // Durations need the speeds in every mode.
    for (uint16_t s : profile.speed) {
        if (s == 0) return Status::InvalidArgument;
    }
    if (profile.mode == Mode::Cost) {
        for (uint16_t r : profile.cost_rate) {
            if (r == 0) return Status::InvalidArgument;
        }
    }
    return Status::Ok;
}

std::unique_ptr<Query> Query::create(const Network& network, Status* status) noexcept {
    if (status) *status = Status::OutOfMemory;
    const Network::Data& net = network.data();
    void* block = mem_alloc(sizeof(Work));
    if (!block) return nullptr;
    Work* w = new (block) Work();
    w->network = &network;
    w->net = &net;
    const size_t n = net.vertex_count;
    // Zeroed: stamp 0 is no search's, and the index may be read before it is written.
    w->state = static_cast<State*>(mem_alloc_array(n, sizeof(State), true));
    w->position = static_cast<uint32_t*>(mem_alloc_array(n, sizeof(uint32_t), true));
    w->targets = static_cast<uint64_t*>(mem_alloc_array(n / 64 + 1, sizeof(uint64_t), true));
    void* object = w->state && w->position && w->targets ? mem_alloc(sizeof(Query)) : nullptr;
    if (!object) {
        mem_free(w->state);
        mem_free(w->position);
        mem_free(w->targets);
        w->~Work();
        mem_free(w);
        return nullptr;
    }
    w->heap.attach(nullptr, 0, w->position);
    w->heap.keys_are_numbers(true);  // valid profiles give finite weights and estimates
    if (status) *status = Status::Ok;
    return std::unique_ptr<Query>(new (object) Query(w));
}

Query::~Query() {
    mem_free(work_->state);
    mem_free(work_->position);
    mem_free(work_->targets);
    mem_free(work_->entries_block);
    mem_free(work_->segments);
    mem_free(work_->vertices);
    mem_free(work_->edges);
    if (work_->hierarchy) {
        work_->hierarchy->~HierarchySearch();
        mem_free(work_->hierarchy);
    }
    work_->~Work();
    mem_free(work_);
}

void Query::operator delete(void* block) noexcept { mem_free(block); }

const Network& Query::network() const noexcept { return *work_->network; }
uint64_t Query::reached() const noexcept { return work_->reached; }

size_t Query::memory_bytes() const noexcept {
    const size_t n = work_->net->vertex_count;
    return sizeof(Query) + sizeof(Work) + n * (sizeof(State) + sizeof(uint32_t)) + (n / 64 + 1) * sizeof(uint64_t) +
           (work_->entries ? (static_cast<size_t>(work_->entry_capacity) + 1) * sizeof(IndexedHeap::Entry) + 64 : 0) +
           static_cast<size_t>(work_->path_capacity) * (2 * sizeof(uint32_t) + sizeof(int32_t)) +
           (work_->hierarchy ? work_->hierarchy->memory_bytes() : 0) + work_->path_edges.bytes() +
           work_->routes_segments.bytes() + work_->routes_vertices.bytes() + work_->routes_edges.bytes() +
           work_->leaves_best.bytes() + work_->joins_best.bytes();
}

Status Query::route(const Profile& profile, Point from, Point to, Route* route) noexcept {
    if (!route) return Status::InvalidArgument;
    *route = Route();
    route->start = from;
    route->end = to;
    const Status valid = check(profile);
    if (valid != Status::Ok) return valid;
    Work& w = *work_;
    const Network::Data& net = *w.net;
    if (net.damaged) return Status::DamagedNetwork;

    // Both points are snapped before either is looked at, as CRoute does.
    const uint32_t start_id = snap_point(net.coords(), net.vertex_count, net.grid, route->start.x, route->start.y);
    const uint32_t end_id = snap_point(net.coords(), net.vertex_count, net.grid, route->end.x, route->end.y);
    route->start_vertex = start_id;
    route->end_vertex = end_id;
    w.reached = 0;
    if (start_id == 0) return Status::StartNotFound;
    if (end_id == 0) return Status::EndNotFound;
    // CRoute closes the start before it looks at anything and so never
    // finds it again: it searches all it can reach to learn that.
    if (start_id == end_id) return Status::NoRoute;

    double factor[4];
    weight_factors(static_cast<int>(profile.mode), profile.speed, profile.cost_rate, factor);
    const uint32_t start = start_id - 1, end = end_id - 1;
    w.begin();
    SearchEnd found = SearchEnd::NoRoute;
    uint32_t end_slot = 0;
    with_rules(profile.mode, [&](auto rules) {
        ArraySpace<decltype(rules), true> space(w, factor);
        space.aim_at(end);
        space.start_at(start);
        found = run_search(space, start, profile.use_disabled_edges, &end_slot);
    });
    if (found != SearchEnd::Reached) return status_of(found);

    // The walk fills the lists from the end; they are turned round after.
    uint32_t steps = 0;
    auto store = [&](uint32_t n, int32_t segment) {
        if (!w.make_room_for_path(n + 1)) return false;
        w.segments[n] = segment;
        steps = n + 1;
        return true;
    };
    const WalkEnd walk = walk_back(ArrayChain{net, w.state}, end_slot, net.vertex_count, store, [](uint32_t) {});
    if (walk != WalkEnd::Done) return status_of(walk);
    if (!w.make_room_for_path(steps + 1)) return Status::OutOfMemory;

    // Walk again for the vertices and edges driven: the chain is known to be sound now.
    uint32_t v = end_slot;
    w.vertices[steps] = v + 1;
    for (uint32_t i = steps; i-- > 0;) {
        const uint32_t e = w.state[v].pred;
        w.edges[i] = e;
        v = net.owner(e);
        w.vertices[i] = v + 1;
    }
    for (uint32_t i = 0, j = steps; i + 1 < j--; ++i) {
        const int32_t s = w.segments[i];
        w.segments[i] = w.segments[j];
        w.segments[j] = s;
    }

    const Durations durations(profile);
    double length = 0, hundredths = 0;
    Box box = Box::at(net.points[end_slot].x, net.points[end_slot].y);
    for (uint32_t i = 0; i < steps; ++i) {
        const EdgeItem& e = net.edges[w.edges[i]];
        length = e.length + length;
        hundredths = durations.hundredths(e) + hundredths;
        const XY p = net.points[w.vertices[i] - 1];
        box.widen(p.x, p.y);
    }
    return w.answer(route, steps, w.state[end_slot].cost, length, hundredths, box);
}

Status Query::table(const Profile& profile, const Point* sources, size_t source_count, const Point* targets,
                    size_t target_count, double* costs, double* lengths_m, double* durations_s) noexcept {
    const Status arrays = check_table(sources, source_count, targets, target_count, costs);
    if (arrays != Status::Ok) return arrays;
    const size_t cells = source_count * target_count;
    const Status valid = check(profile);
    if (valid != Status::Ok) return valid;
    Work& w = *work_;
    const Network::Data& net = *w.net;
    if (net.damaged) return Status::DamagedNetwork;
    clear_cells(cells, costs, lengths_m, durations_s);
    if (cells == 0) return Status::Ok;

    // The targets' slots, snapped once for every row.
    uint32_t* slots = static_cast<uint32_t*>(mem_alloc_array(target_count, sizeof(uint32_t), false));
    if (!slots) return Status::OutOfMemory;
    for (size_t j = 0; j < target_count; ++j) {
        int32_t x = targets[j].x, y = targets[j].y;
        const uint32_t id = snap_point(net.coords(), net.vertex_count, net.grid, x, y);
        slots[j] = id ? id - 1 : kNoSlot;
    }

    double factor[4];
    weight_factors(static_cast<int>(profile.mode), profile.speed, profile.cost_rate, factor);
    const Durations durations(profile);
    const bool paths = lengths_m || durations_s;
    Status result = Status::Ok;
    for (size_t i = 0; i < source_count && result == Status::Ok; ++i) {
        int32_t x = sources[i].x, y = sources[i].y;
        const uint32_t id = snap_point(net.coords(), net.vertex_count, net.grid, x, y);
        if (id == 0) continue;
        const uint32_t source = id - 1;
        w.begin();
        // Each target vertex counts once, however many points snap to it; the
        // source itself is settled before the search starts.
        uint32_t left = 0;
        for (size_t j = 0; j < target_count; ++j) {
            const uint32_t t = slots[j];
            if (t == kNoSlot || t == source || w.is_target(t)) continue;
            w.set_target(t);
            ++left;
        }
        if (left > 0) {
            with_rules(profile.mode, [&](auto rules) {
                ArraySpace<decltype(rules), false> space(w, factor);
                space.count_targets(left);
                space.start_at(source);
                uint32_t last = 0;
                const SearchEnd end = run_search(space, source, profile.use_disabled_edges, &last);
                if (end == SearchEnd::NoMemory) result = Status::OutOfMemory;
                if (end == SearchEnd::Damaged) result = Status::DamagedNetwork;
            });
            // Targets the search did not settle keep their bits: clear them for the next row.
            for (size_t j = 0; j < target_count; ++j) {
                if (slots[j] != kNoSlot) w.take_target(slots[j]);
            }
            if (result != Status::Ok) break;
        }
        double* row = costs + i * target_count;
        for (size_t j = 0; j < target_count; ++j) {
            const uint32_t t = slots[j];
            if (t == kNoSlot) continue;
            const size_t cell = i * target_count + j;
            if (t == source) {
                row[j] = 0.0;
                if (lengths_m) lengths_m[cell] = 0.0;
                if (durations_s) durations_s[cell] = 0.0;
                continue;
            }
            const State& s = w.state[t];
            if ((s.stamp & ~kClosed) != w.stamp) continue;
            row[j] = s.cost;
            if (!paths) continue;
            // The path's edges from the target back to the source, summed from the source.
            uint32_t steps = 0;
            for (uint32_t v = t; w.state[v].pred != kNoEdge; v = net.owner(w.state[v].pred)) {
                if (!w.make_room_for_path(steps + 1)) {
                    result = Status::OutOfMemory;
                    break;
                }
                w.edges[steps++] = w.state[v].pred;
            }
            if (result != Status::Ok) break;
            double length = 0, hundredths = 0;
            for (uint32_t k = steps; k-- > 0;) {
                const EdgeItem& e = net.edges[w.edges[k]];
                length = e.length + length;
                hundredths = durations.hundredths(e) + hundredths;
            }
            if (lengths_m) lengths_m[cell] = length;
            if (durations_s) durations_s[cell] = hundredths / 100.0;
        }
    }
    mem_free(slots);
    return result;
}

}  // namespace astrada
