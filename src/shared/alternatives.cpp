// Alternative routes on the hierarchy, by via vertices. The two searches of
// the best route, widened and settled to least costs (HierarchySearch::
// widen, settle), make each vertex both reached a via vertex: its path is a
// least-cost way to it and one on from it. The vertices reached are the
// ancestors of the ends, of the best route's vertices and of the lower
// vertices of the arcs the best route unpacks through, each of those a way
// round a stretch of it (HierarchySearch::detours).
//
// A via path is admissible when it costs at most 1 + kStretch times the
// best route, shares at most kSharing of the best route's length with it and
// with every alternative taken before it, passes no vertex twice, and passes
// the T-test: from the vertex kReach of the best cost before the via vertex
// to the one kReach after it (or the path's ends where it is shorter), the
// path is a least-cost one, which one more search tells. Both halves being
// least-cost paths, a stretch that is not must hold the via vertex, where the
// test looks.
//
// Up to where a via vertex's packed way from the start last meets the best
// route, and from where its way on to the end first meets it, the via path
// is the best route (a least-cost path there as well); between lie its own
// arcs. Those two places bound its sharing from below before anything is
// unpacked, so that a via vertex that would share too much costs next to
// nothing. Of the others, the cheapest are unpacked and measured, at most
// kCandidates of them and fewer once kEnough for each alternative asked for
// may be admissible; those are taken in the order of a score (twice the cost
// plus the sharing, each relative to the best route's), each after its
// T-test and its sharing with those taken before. One request costs at most
// that many unpackings and T-tests.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "hierarchy/search.h"
#include "platform/array.h"
#include "platform/hash.h"
#include "shared/metric_data.h"
#include "shared/query_work.h"
#include "shared/road_route.h"

namespace astrada {

namespace {

using road::End;
using road::Way;

constexpr double kStretch = 0.25;
constexpr double kSharing = 0.8;
constexpr double kReach = 0.25;
constexpr size_t kCandidates = 32;
constexpr size_t kEnough = 4;      // candidates measured for each alternative asked for, at most
constexpr size_t kDetours = 1024;  // ways round stretches of the best route, at most
// Sums of the same edges in another order round differently.
constexpr double kRounding = 1e-9;
// Work::leaves_best and joins_best.
constexpr uint32_t kUnknown = 0;
constexpr uint32_t kNowhere = UINT32_MAX;

// An edge of a path, or the share of it driven at a road end.
struct Leg {
    uint32_t edge;
    double cost;
    double length;
    bool partial;
};

// A via vertex's path: the best route up to node `leaves` of it, then
// edges of its own (unpacked, `before` of them up to the via vertex), then
// the best route from node `joins` on. An end that never meets the best
// route starts (or ends) with the way of the end through slot `source`
// (`target`) instead.
struct Candidate {
    uint32_t rank;  // of the via vertex
    uint32_t leaves, joins;
    uint32_t source, target;
    size_t edges, count, before;  // its own edges, among all candidates' edges
    double cost, shared, score;
    uint64_t hash;  // of its own part, to tell paths that two via vertices share
};

// A route taken: its legs (from node `tail`) among all legs taken, and its
// lists among the routes' lists.
struct Taken {
    size_t legs, leg_count;
    uint32_t tail;
    size_t segments, vertices;
    Route route;
};

class Finder {
public:
    Finder(Query::Work& w, const Metric::Data& m, HierarchySearch& search, const End& start, const End& end)
        : w_(w), net_(*w.net), m_(m), costs_(m.costs()), search_(search), start_(start), end_(end) {}

    // routes[0] holds the best route; the alternatives join it.
    Status run(size_t most, Route* routes, size_t* count);

private:
    Status best_route(const Route& best);
    // Where a via vertex's path leaves and joins the best route; *may when
    // that leaves it admissible.
    Status places(Candidate* c, bool* may);
    double along(const Candidate& c) const;  // the best route's length it follows at its ends
    // Unpacks and measures its path: *kept when it may be admissible.
    Status examine(Candidate* c, bool* kept);
    Status place(bool forward, uint32_t rank, uint32_t* node);
    void forget_places();
    // A candidate's whole path into legs_ and between_ (the full edges).
    Status build(const Candidate& c, const Way** first, const Way** last, size_t* via, uint32_t* tail);
    Status select(size_t most, Route* routes, size_t* count);

    // The nodes of a path: node 0 is `tail`, node j the head of leg j - 1.
    uint32_t node(const Leg* legs, size_t j, uint32_t tail) const {
        return j == 0 ? tail : net_.edges[legs[j - 1].edge].target;
    }
    // The nodes a path passes: all but the ends of partial legs.
    static size_t first_passed(const Leg* legs) { return legs[0].partial ? 1 : 0; }
    static size_t last_passed(const Leg* legs, size_t count) { return legs[count - 1].partial ? count - 1 : count; }
    // Marks a path in the query's vertex states (a stamp of their own): each
    // node it passes, with its place on the path and the full edge it
    // leaves by.
    void mark(const Leg* legs, size_t count, uint32_t tail);
    bool marked(uint32_t slot) const { return w_.state[slot].stamp == w_.stamp; }
    uint32_t place_of(uint32_t slot) const { return static_cast<uint32_t>(w_.state[slot].cost); }
    // The length legs drive on the marked path's edges.
    double shared_with_marked(const Leg* legs, size_t count, uint32_t tail) const;
    Status locally_optimal(const Leg* legs, size_t count, uint32_t tail, size_t via, bool* optimal);
    bool keep(const Route& r, Taken* t);

    Query::Work& w_;
    const Network::Data& net_;
    const Metric::Data& m_;
    const EdgeCosts& costs_;
    HierarchySearch& search_;
    const End& start_;
    const End& end_;

    double best_cost_ = 0, best_length_ = 0;
    Array<Leg> best_legs_;
    Array<double> best_at_;  // the best route's length up to each node
    uint32_t best_tail_ = 0;
    const Way* best_first_ = nullptr;  // its ways at road ends
    const Way* best_last_ = nullptr;

    Array<uint32_t> codes_, edges_, between_, trail_, remembered_;
    Array<Leg> legs_;
    Array<double> prefix_;
    // The marked path's partial legs (at most its two ends).
    Leg partial_[2] = {};
    size_t partials_ = 0;
};

void Finder::mark(const Leg* legs, size_t count, uint32_t tail) {
    w_.begin();
    partials_ = 0;
    for (size_t j = 0; j < count; ++j) {
        if (legs[j].partial && partials_ < 2) partial_[partials_++] = legs[j];
    }
    for (size_t j = first_passed(legs), last = last_passed(legs, count); j <= last; ++j) {
        const bool leaves = j < count && !legs[j].partial;
        w_.state[node(legs, j, tail)] = State{static_cast<double>(j), w_.stamp, leaves ? legs[j].edge : kNoEdge};
    }
}

double Finder::shared_with_marked(const Leg* legs, size_t count, uint32_t tail) const {
    double shared = 0;
    for (size_t j = 0; j < count; ++j) {
        const Leg& leg = legs[j];
        bool found = false;
        for (size_t k = 0; k < partials_ && !found; ++k) {
            if (partial_[k].edge != leg.edge) continue;
            shared += std::min(leg.length, partial_[k].length);
            found = true;
        }
        if (found) continue;
        const State& s = w_.state[node(legs, j, tail)];
        if (s.stamp == w_.stamp && s.pred == leg.edge) shared += leg.length;
    }
    return shared;
}

// Where a via vertex's way from the start (forward) last leaves the best
// route, or its way on to the end first joins it: the node of the route
// nearest the vertex on its packed path, or kNowhere. The places are the
// same all along a way until it meets the route, so they are remembered by
// rank for the rest of the request.
Status Finder::place(bool forward, uint32_t rank, uint32_t* node) {
    Array<uint32_t>& memo = forward ? w_.leaves_best : w_.joins_best;
    const Hierarchy& h = *m_.weights.hierarchy;
    trail_.clear();
    uint32_t found = kNowhere;
    for (uint32_t v = rank; v != kNoRank; v = search_.step(m_.weights, forward, v)) {
        if (memo[v] != kUnknown) {
            found = memo[v] == kNowhere ? kNowhere : memo[v] - 1;
            break;
        }
        const uint32_t slot = h.order[v];
        if (marked(slot)) {
            found = place_of(slot);
            break;
        }
        if (trail_.size() > h.vertex_count) return Status::DamagedNetwork;  // no way back to the seeds
        if (!trail_.push_back(v)) return Status::OutOfMemory;
    }
    for (uint32_t v : trail_) {
        if (!remembered_.push_back(v << 1 | (forward ? 1 : 0))) return Status::OutOfMemory;
        memo[v] = found == kNowhere ? kNowhere : found + 1;
    }
    *node = found;
    return Status::Ok;
}

void Finder::forget_places() {
    for (uint32_t code : remembered_) (code & 1 ? w_.leaves_best : w_.joins_best)[code >> 1] = kUnknown;
    remembered_.clear();
}

Status Finder::best_route(const Route& best) {
    best_cost_ = best.cost;
    best_length_ = best.length_m;
    const size_t n = best.segment_count;
    if (!best_legs_.allocate(n) || !best_at_.allocate(n + 1)) return Status::OutOfMemory;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t e = best.edges[i];
        best_legs_[i] = Leg{e, costs_.weight(e), costs_.length_m(e), false};
    }
    // A road end's partial edge is the way of that end over it (or, within
    // one segment, the whole route).
    if (start_.road && n == 1) {
        best_legs_[0] = Leg{best.edges[0], best.cost, best.length_m, true};
    } else if (start_.road) {
        for (const End* end : {&start_, &end_}) {
            Leg& leg = best_legs_[end == &start_ ? 0 : n - 1];
            for (uint32_t k = 0; k < end->count; ++k) {
                if (end->way[k].edge != leg.edge) continue;
                leg = Leg{leg.edge, end->way[k].cost, end->way[k].length, true};
                (end == &start_ ? best_first_ : best_last_) = &end->way[k];
            }
        }
        if (!best_first_ || !best_last_) return Status::DamagedNetwork;
    }
    best_tail_ = net_.owner(best.edges[0]);
    best_at_[0] = 0;
    for (size_t i = 0; i < n; ++i) best_at_[i + 1] = best_at_[i] + best_legs_[i].length;
    mark(best_legs_.data(), n, best_tail_);
    return Status::Ok;
}

double Finder::along(const Candidate& c) const {
    return (c.leaves != kNowhere ? best_at_[c.leaves] : 0) +
           (c.joins != kNowhere ? best_length_ - best_at_[c.joins] : 0);
}

Status Finder::places(Candidate* c, bool* may) {
    Status s = place(true, c->rank, &c->leaves);
    if (s == Status::Ok) s = place(false, c->rank, &c->joins);
    // Sharing too much before anything is unpacked, or driving a stretch of
    // the best route twice.
    *may = along(*c) <= kSharing * best_length_ &&
           !(c->leaves != kNowhere && c->joins != kNowhere && c->leaves >= c->joins);
    return s;
}

Status Finder::examine(Candidate* c, bool* kept) {
    *kept = false;
    const Hierarchy& h = *m_.weights.hierarchy;
    const uint32_t rank = c->rank;
    const bool leaves = c->leaves != kNowhere, joins = c->joins != kNowhere;
    codes_.clear();
    size_t before = 0;
    Searched found = search_.path_through(m_.weights, rank, &codes_, &before, &c->source, &c->target);
    if (found != Searched::Found) return road::status_of(found);
    // Its own arcs: those after the last node of the best route on the way
    // from the start, and before the first one on the way on.
    size_t own_before = before, own_after = codes_.size() - before;
    for (int side = 0; side < 2; ++side) {
        if (!(side == 0 ? leaves : joins)) continue;
        size_t steps = 0;
        for (uint32_t v = rank; v == kNoRank || !marked(h.order[v]); v = search_.step(m_.weights, side == 0, v)) {
            if (v == kNoRank || ++steps > (side == 0 ? before : codes_.size() - before)) return Status::DamagedNetwork;
        }
        (side == 0 ? own_before : own_after) = steps;
    }
    c->edges = edges_.size();
    found = search_.unpack(m_.weights, net_.graph(), codes_.data() + before - own_before, own_before, &edges_);
    c->before = edges_.size() - c->edges;
    if (found == Searched::Found) {
        found = search_.unpack(m_.weights, net_.graph(), codes_.data() + before, own_after, &edges_);
    }
    if (found != Searched::Found) return road::status_of(found);
    c->count = edges_.size() - c->edges;

    // Its own legs: the start's way where it never meets the best route, its
    // edges, and the end's way likewise.
    legs_.clear();
    bool pushed = true;
    uint32_t tail = leaves ? node(best_legs_.data(), c->leaves, best_tail_) : c->source;
    if (!leaves) {
        const Way* first = road::way_at(start_, c->source);
        if (!first) return Status::DamagedNetwork;
        if (first->edge != kNoEdgeIndex) {
            pushed = legs_.push_back(Leg{first->edge, first->cost, first->length, true});
            tail = net_.owner(first->edge);
        }
    }
    for (size_t i = 0; i < c->count && pushed; ++i) {
        const uint32_t e = edges_[c->edges + i];
        pushed = legs_.push_back(Leg{e, 0, costs_.length_m(e), false});
    }
    if (!joins && pushed) {
        const Way* last = road::way_at(end_, c->target);
        if (!last) return Status::DamagedNetwork;
        if (last->edge != kNoEdgeIndex) pushed = legs_.push_back(Leg{last->edge, last->cost, last->length, true});
    }
    if (!pushed) return Status::OutOfMemory;
    if (legs_.empty()) return Status::Ok;
    c->shared = along(*c) + shared_with_marked(legs_.data(), legs_.size(), tail);
    if (c->shared > kSharing * best_length_) {
        edges_.resize(c->edges);
        return Status::Ok;
    }

    // No vertex twice: none of its own twice (the query's bits of table
    // targets tell, which are clear between requests and are left so), and
    // none of the best route's stretches it drives too.
    const size_t first = leaves ? 1 : first_passed(legs_.data());
    const size_t last = joins ? legs_.size() - 1 : last_passed(legs_.data(), legs_.size());
    size_t j = first;
    bool loop = false;
    for (; j <= last && !loop; ++j) {
        const uint32_t slot = node(legs_.data(), j, tail);
        if (marked(slot)) {
            const uint32_t at = place_of(slot);
            loop = (leaves && at <= c->leaves) || (joins && at >= c->joins);
        }
        loop = loop || w_.is_target(slot);
        if (!loop) w_.set_target(slot);
    }
    for (size_t k = first; k < j; ++k) w_.take_target(node(legs_.data(), k, tail));
    if (loop) {
        edges_.resize(c->edges);
        return Status::Ok;
    }
    StreamHash hash;
    hash.update(&c->leaves, sizeof c->leaves);
    hash.update(&c->joins, sizeof c->joins);
    if (!leaves) hash.update(&c->source, sizeof c->source);
    if (!joins) hash.update(&c->target, sizeof c->target);
    hash.update(edges_.data() + c->edges, c->count * sizeof(uint32_t));
    c->hash = hash.digest();
    *kept = true;
    return Status::Ok;
}

Status Finder::build(const Candidate& c, const Way** first, const Way** last, size_t* via, uint32_t* tail) {
    legs_.clear();
    between_.clear();
    const bool leaves = c.leaves != kNowhere, joins = c.joins != kNowhere;
    bool pushed = true;
    auto full = [&](const Leg& leg) { return legs_.push_back(leg) && (leg.partial || between_.push_back(leg.edge)); };
    if (leaves) {
        *first = best_first_;
        *tail = best_tail_;
        for (size_t j = 0; j < c.leaves && pushed; ++j) pushed = full(best_legs_[j]);
    } else {
        *first = road::way_at(start_, c.source);
        if (!*first) return Status::DamagedNetwork;
        *tail = c.source;
        if ((*first)->edge != kNoEdgeIndex) {
            pushed = legs_.push_back(Leg{(*first)->edge, (*first)->cost, (*first)->length, true});
            *tail = net_.owner((*first)->edge);
        }
    }
    *via = legs_.size() + c.before;
    for (size_t i = 0; i < c.count && pushed; ++i) {
        const uint32_t e = edges_[c.edges + i];
        pushed = full(Leg{e, costs_.weight(e), costs_.length_m(e), false});
    }
    if (joins) {
        *last = best_last_;
        for (size_t j = c.joins; j < best_legs_.size() && pushed; ++j) pushed = full(best_legs_[j]);
    } else {
        *last = road::way_at(end_, c.target);
        if (!*last) return Status::DamagedNetwork;
        if ((*last)->edge != kNoEdgeIndex && pushed) {
            pushed = legs_.push_back(Leg{(*last)->edge, (*last)->cost, (*last)->length, true});
        }
    }
    return pushed ? Status::Ok : Status::OutOfMemory;
}

Status Finder::locally_optimal(const Leg* legs, size_t count, uint32_t tail, size_t via, bool* optimal) {
    *optimal = true;
    const size_t first = first_passed(legs), last = last_passed(legs, count);
    if (first > last) return Status::Ok;
    if (!prefix_.resize(count + 1)) return Status::OutOfMemory;
    prefix_[0] = 0;
    for (size_t j = 0; j < count; ++j) prefix_[j + 1] = prefix_[j] + legs[j].cost;
    via = std::min(std::max(via, first), last);
    const double reach = kReach * best_cost_;
    size_t u = via, x = via;
    while (u > first && prefix_[via] - prefix_[u] < reach) --u;
    while (x < last && prefix_[x] - prefix_[via] < reach) ++x;
    if (u >= x) return Status::Ok;
    double along = 0;
    for (size_t j = u; j < x; ++j) along = along + legs[j].cost;
    const Seed from{node(legs, u, tail), 0, 0, 0}, to{node(legs, x, tail), 0, 0, 0};
    const Searched found = search_.route(m_.weights, &from, 1, &to, 1);
    if (found == Searched::NoRoute) {
        *optimal = false;
        return Status::Ok;
    }
    if (found != Searched::Found) return road::status_of(found);
    const double least = search_.cost();
    *optimal = along <= least + kRounding * least;
    return Status::Ok;
}

// Copies a route's lists into the routes' storage.
bool Finder::keep(const Route& r, Taken* t) {
    t->segments = w_.routes_segments.size();
    t->vertices = w_.routes_vertices.size();
    const size_t n = r.segment_count;
    if (!w_.routes_segments.resize(t->segments + n) || !w_.routes_edges.resize(t->segments + n) ||
        !w_.routes_vertices.resize(t->vertices + n + 1)) {
        return false;
    }
    if (n) {
        memcpy(w_.routes_segments.data() + t->segments, r.segments, n * sizeof(int32_t));
        memcpy(w_.routes_edges.data() + t->segments, r.edges, n * sizeof(uint32_t));
    }
    memcpy(w_.routes_vertices.data() + t->vertices, r.vertices, (n + 1) * sizeof(uint32_t));
    return true;
}

Status Finder::run(size_t most, Route* routes, size_t* count) {
    const uint32_t n = m_.weights.hierarchy->vertex_count;
    if (w_.leaves_best.size() != n || w_.joins_best.size() != n) {
        if (!w_.leaves_best.allocate(n, true) || !w_.joins_best.allocate(n, true)) return Status::OutOfMemory;
    }
    const Status status = select(most, routes, count);
    forget_places();
    return status;
}

Status Finder::select(size_t most, Route* routes, size_t* count) {
    const Route& best = routes[0];
    if (best.segment_count == 0) return Status::Ok;
    Status status = best_route(best);
    if (status != Status::Ok) return status;

    // The via vertices, cheapest first.
    const Hierarchy& h = *m_.weights.hierarchy;
    Array<uint32_t> wider;
    const Searched round = search_.detours(m_.weights, kReach * best_cost_, kStretch * best_cost_, kDetours, &wider);
    if (round != Searched::Found) return road::status_of(round);
    for (size_t j = first_passed(best_legs_.data()), last = last_passed(best_legs_.data(), best_legs_.size());
         j <= last; ++j) {
        if (!wider.push_back(h.rank[node(best_legs_.data(), j, best_tail_)])) return Status::OutOfMemory;
    }
    if (!search_.widen(m_.weights, wider.data(), wider.size())) return Status::OutOfMemory;
    search_.settle(m_.weights);
    Array<HierarchySearch::Meeting> meetings;
    if (!search_.meetings((1 + kStretch) * best_cost_ * (1 + kRounding), &meetings)) return Status::OutOfMemory;
    Array<Candidate> waiting;
    for (const HierarchySearch::Meeting& meeting : meetings) {
        if (marked(h.order[meeting.rank])) continue;
        Candidate c{meeting.rank, kNowhere, kNowhere, 0, 0, 0, 0, 0, meeting.cost, 0, 0, 0};
        bool may = false;
        status = places(&c, &may);
        if (status != Status::Ok) return status;
        if (may && !waiting.push_back(c)) return Status::OutOfMemory;
    }
    std::sort(waiting.begin(), waiting.end(), [](const Candidate& a, const Candidate& b) {
        return a.cost < b.cost || (a.cost == b.cost && a.rank < b.rank);
    });

    // The cheapest of those, measured, until enough may be admissible.
    Array<Candidate> candidates;
    size_t examined = 0;
    for (Candidate& c : waiting) {
        if (examined == kCandidates || candidates.size() == kEnough * std::min(most - 1, kCandidates)) break;
        ++examined;
        bool kept = false;
        const size_t edges = edges_.size();
        status = examine(&c, &kept);
        if (status != Status::Ok) return status;
        for (const Candidate& other : candidates) kept = kept && other.hash != c.hash;
        if (!kept) {
            edges_.resize(edges);
            continue;
        }
        c.score =
            2 * (best_cost_ > 0 ? c.cost / best_cost_ : c.cost) + (best_length_ > 0 ? c.shared / best_length_ : 0);
        if (!candidates.push_back(c)) return Status::OutOfMemory;
    }
    if (candidates.empty()) return Status::Ok;
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.score < b.score || (a.score == b.score && a.hash < b.hash);
    });

    // Taken by score: the T-test, and little sharing with those taken before.
    // The best route's lists first move out of the query's path storage, in
    // which each route taken is assembled.
    Array<Leg> taken_legs;
    Array<Taken> taken;
    w_.routes_segments.clear();
    w_.routes_vertices.clear();
    w_.routes_edges.clear();
    Taken first_route{0, 0, 0, 0, 0, best};
    if (!keep(best, &first_route) || !taken.push_back(first_route)) return Status::OutOfMemory;
    for (const Candidate& c : candidates) {
        if (taken.size() == most) break;
        const Way* first = nullptr;
        const Way* last = nullptr;
        size_t via = 0;
        uint32_t tail = 0;
        status = build(c, &first, &last, &via, &tail);
        if (status != Status::Ok) return status;
        bool fit = true;
        for (size_t k = 1; k < taken.size() && fit; ++k) {
            mark(taken_legs.data() + taken[k].legs, taken[k].leg_count, taken[k].tail);
            fit = shared_with_marked(legs_.data(), legs_.size(), tail) <= kSharing * best_length_;
        }
        if (!fit) continue;
        status = locally_optimal(legs_.data(), legs_.size(), tail, via, &fit);
        if (status != Status::Ok) return status;
        if (!fit) continue;
        Taken t{taken_legs.size(), legs_.size(), tail, 0, 0, best};
        status = road::assemble(w_, costs_, start_, end_, first, &between_, last, nullptr, &t.route);
        if (status != Status::Ok) return status;
        if (!(t.route.cost <= (1 + kStretch) * best_cost_)) continue;
        for (const Leg& leg : legs_) {
            if (!taken_legs.push_back(leg)) return Status::OutOfMemory;
        }
        if (!keep(t.route, &t) || !taken.push_back(t)) return Status::OutOfMemory;
    }

    // In rising cost after the best; the lists pointed into once they no
    // longer move.
    std::sort(taken.begin() + 1, taken.end(), [](const Taken& a, const Taken& b) {
        return a.route.cost < b.route.cost || (a.route.cost == b.route.cost && a.legs < b.legs);
    });
    for (size_t k = 0; k < taken.size(); ++k) {
        Route r = taken[k].route;
        r.segments = w_.routes_segments.data() + taken[k].segments;
        r.edges = w_.routes_edges.data() + taken[k].segments;
        r.vertices = w_.routes_vertices.data() + taken[k].vertices;
        routes[k] = r;
    }
    *count = taken.size();
    return Status::Ok;
}

}  // namespace

Status Query::alternatives(const Metric& metric, Point from, Point to, const RouteOptions& o, size_t most,
                           Route* routes, size_t* count, RoadPosition* start, RoadPosition* end) noexcept {
    if (count) *count = 0;
    if (!routes || !count || most == 0) {
        if (routes) *routes = Route();
        return Status::InvalidArgument;
    }
    const Status found = route(metric, from, to, o, routes, start, end);
    if (found != Status::Ok) return found;
    *count = 1;
    // A route of no length (both ends at one place) has no alternative:
    // sharing at most 80 % of nothing would let any other route of no
    // cost through.
    if (most == 1 || !(routes[0].length_m > 0)) return Status::Ok;

    // The ends snapped again, as the route snapped them, and its search again,
    // whose two sides give the via vertices.
    Work& w = *work_;
    const Network::Data& net = *w.net;
    const Metric::Data& m = metric.data();
    const RoadIndex* index = nullptr;
    Status status = road::check_request(w, o, &index);
    End a, b;
    HierarchySearch* search = road::search_of(w);
    if (status == Status::Ok && !search) status = Status::OutOfMemory;
    if (status == Status::Ok &&
        !(road::snap_end(net, index, m.costs(), o, from, &a) && road::snap_end(net, index, m.costs(), o, to, &b))) {
        status = Status::DamagedNetwork;  // snapped a moment ago
    }
    if (status == Status::Ok) {
        road::join_parts(net, index, m.costs(), o, from, to, &a, &b);
        road::ways_of(net, index, m.costs(), true, &a);
        road::ways_of(net, index, m.costs(), false, &b);
        Seed s[2], t[2];
        for (uint32_t i = 0; i < a.count; ++i) s[i] = Seed{a.way[i].slot, a.way[i].cost, 0, 0};
        for (uint32_t i = 0; i < b.count; ++i) t[i] = Seed{b.way[i].slot, b.way[i].cost, 0, 0};
        const Searched searched = search->route(m.weights, s, a.count, t, b.count);
        // None through the network: the route stays within its segment.
        if (searched == Searched::NoRoute) return Status::Ok;
        status = road::status_of(searched);
    }
    if (status == Status::Ok) {
        Finder finder(w, m, *search, a, b);
        status = finder.run(most, routes, count);
    }
    if (status != Status::Ok) {
        *count = 0;
        routes[0].segment_count = 0;
        routes[0].segments = nullptr;
        routes[0].vertices = nullptr;
        routes[0].edges = nullptr;
    }
    return status;
}

}  // namespace astrada
