#include "hierarchy/search.h"

#include <algorithm>

namespace astrada {

namespace {

// A side's pred is the vertex below that the cost came up from, or after
// settle() this bit and the arc it came down, from its head. Vertices and
// arcs stay below it (customize() refuses more arcs).
constexpr uint32_t kDownwards = 0x80000000u;

}  // namespace

bool HierarchySearch::ready(uint32_t n, bool carried) {
    if (n != size_) {
        for (Side* s : {&f_, &b_}) {
            if (!s->dist.assign(n, INFINITY) || !s->pred.allocate(n) || !s->listed.allocate(n, true)) {
                size_ = 0;
                return false;
            }
            s->length.release();
            s->hundredths.release();
            s->list.clear();
        }
        if (!bucket_.assign(n, kNoArc)) {
            size_ = 0;
            return false;
        }
        size_ = n;
        carried_ = false;
    }
    if (carried && !carried_) {
        for (Side* s : {&f_, &b_}) {
            if (!s->length.allocate(n) || !s->hundredths.allocate(n)) return false;
        }
        carried_ = true;
    }
    return true;
}

size_t HierarchySearch::memory_bytes() const {
    size_t bytes = sizeof(*this) + entries_.bytes() + bucket_.bytes() + stack_.bytes() + nodes_.bytes() +
                   frontier_.bytes() + next_.bytes() + codes_.bytes();
    for (const Side* s : {&f_, &b_}) {
        bytes += s->dist.bytes() + s->pred.bytes() + s->listed.bytes() + s->list.bytes() + s->length.bytes() +
                 s->hundredths.bytes();
    }
    return bytes;
}

// The seeds' ancestors, by rising rank, with the seeds' costs in place.
bool HierarchySearch::collect(const Hierarchy& h, Side& side, const Seed* seeds, size_t count, bool carry) {
    side.list.clear();
    for (size_t i = 0; i < count; ++i) {
        for (uint32_t v = h.rank[seeds[i].slot]; v != kNoRank && !side.listed[v]; v = h.parent[v]) {
            // Marked once listed, so that a failure leaves nothing behind that clear() misses.
            if (!side.list.push_back(v)) return false;
            side.listed[v] = 1;
        }
    }
    // A path up the tree rises already; only several seeds need sorting.
    if (count > 1) std::sort(side.list.begin(), side.list.end());
    for (size_t i = 0; i < count; ++i) {
        const uint32_t r = h.rank[seeds[i].slot];
        if (seeds[i].cost < side.dist[r]) {
            side.dist[r] = seeds[i].cost;
            side.pred[r] = kNoArc;
            if (carry) {
                side.length[r] = seeds[i].length_m;
                side.hundredths[r] = seeds[i].hundredths;
            }
        }
    }
    return true;
}

void HierarchySearch::clear(Side& side) {
    for (uint32_t v : side.list) {
        side.dist[v] = INFINITY;
        side.listed[v] = 0;
    }
    side.list.clear();
}

template <bool Forward, bool Carry>
void HierarchySearch::scan(const MetricData& m, Side& side) {
    const Hierarchy& h = *m.hierarchy;
    const uint32_t* first = h.up_first.data();
    const uint32_t* head = h.up_head.data();
    const Both* w = m.weight.data();
    const Both* len = m.lengths();
    const Both* dur = m.durations();
    double* dist = side.dist.data();
    uint32_t* pred = side.pred.data();
    for (uint32_t v : side.list) {
        const double d = dist[v];
        if (!(d < INFINITY)) continue;
        for (uint32_t a = first[v], end = first[v + 1]; a < end; ++a) {
            const uint32_t y = head[a];
            const double nd = d + (Forward ? w[a].fw : w[a].bw);
            if (nd < dist[y]) {
                dist[y] = nd;
                pred[y] = v;
                if (Carry) {
                    side.length[y] = side.length[v] + (Forward ? len[a].fw : len[a].bw);
                    side.hundredths[y] = side.hundredths[v] + (Forward ? dur[a].fw : dur[a].bw);
                }
            }
        }
    }
}

Searched HierarchySearch::route(const MetricData& m, const Seed* sources, size_t source_count, const Seed* targets,
                                size_t target_count) {
    const Hierarchy& h = *m.hierarchy;
    meet_ = kNoRank;
    if (!ready(h.vertex_count, false)) return Searched::NoMemory;
    clear(f_);
    clear(b_);
    // Routes unpack their path: they carry nothing.
    if (!collect(h, f_, sources, source_count, false) || !collect(h, b_, targets, target_count, false)) {
        return Searched::NoMemory;
    }
    scan<true, false>(m, f_);
    scan<false, false>(m, b_);
    // The lowest of the cheapest meeting vertices.
    double best = INFINITY;
    for (uint32_t v : f_.list) {
        if (!b_.listed[v]) continue;
        const double total = f_.dist[v] + b_.dist[v];
        if (total < best) {
            best = total;
            meet_ = v;
        }
    }
    return meet_ == kNoRank ? Searched::NoRoute : Searched::Found;
}

double HierarchySearch::cost() const { return meet_ == kNoRank ? INFINITY : f_.dist[meet_] + b_.dist[meet_]; }

Searched HierarchySearch::unpack(const MetricData& m, const GraphView& graph, Array<uint32_t>* edges,
                                 uint32_t* source_slot, uint32_t* target_slot) {
    edges->clear();
    if (meet_ == kNoRank) return Searched::NoRoute;
    codes_.clear();
    size_t before = 0;
    const Searched packed = path_through(m, meet_, &codes_, &before, source_slot, target_slot);
    if (packed != Searched::Found) return packed;
    return unpack(m, graph, codes_.data(), codes_.size(), edges);
}

template <bool Forward>
void HierarchySearch::settle(const MetricData& m, Side& side) {
    const Hierarchy& h = *m.hierarchy;
    const uint32_t* first = h.up_first.data();
    const uint32_t* head = h.up_head.data();
    const Both* w = m.weight.data();
    double* dist = side.dist.data();
    uint32_t* pred = side.pred.data();
    // Every upper neighbour of a vertex is an ancestor, listed and settled
    // before it: a least-cost path rises and then falls, and its falling part
    // ends here over one of these arcs.
    for (size_t i = side.list.size(); i-- > 0;) {
        const uint32_t x = side.list[i];
        for (uint32_t a = first[x], end = first[x + 1]; a < end; ++a) {
            // Forward: from the head down to x; backward: from x up to the head.
            const double through = dist[head[a]] + (Forward ? w[a].bw : w[a].fw);
            if (through < dist[x]) {
                dist[x] = through;
                pred[x] = a | kDownwards;
            }
        }
    }
}

bool HierarchySearch::widen(const MetricData& m, const uint32_t* ranks, size_t count) {
    const Hierarchy& h = *m.hierarchy;
    for (Side* side : {&f_, &b_}) {
        const size_t before = side->list.size();
        for (size_t i = 0; i < count; ++i) {
            for (uint32_t v = ranks[i]; v != kNoRank && !side->listed[v]; v = h.parent[v]) {
                if (!side->list.push_back(v)) return false;
                side->listed[v] = 1;  // unreached: its dist is INFINITY outside a search
            }
        }
        if (side->list.size() != before) std::sort(side->list.begin(), side->list.end());
    }
    return true;
}

void HierarchySearch::settle(const MetricData& m) {
    settle<true>(m, f_);
    settle<false>(m, b_);
}

bool HierarchySearch::meetings(double bound, Array<Meeting>* out) const {
    for (uint32_t v : f_.list) {
        if (!b_.listed[v]) continue;
        const double total = f_.dist[v] + b_.dist[v];
        if (total <= bound && !out->push_back(Meeting{v, total})) return false;
    }
    return true;
}

template <bool Forward>
Searched HierarchySearch::chain(const Hierarchy& h, const Side& side, uint32_t rank, Array<uint32_t>* codes,
                                uint32_t* slot) const {
    uint32_t v = rank;
    for (uint32_t steps = 0;; ++steps) {
        if (!(side.dist[v] < INFINITY)) break;
        const uint32_t p = side.pred[v];
        if (p == kNoArc) break;
        const bool fell = (p & kDownwards) != 0;
        if (steps > h.vertex_count || (!fell && p >= v)) return Searched::Damaged;
        const uint32_t a = fell ? p & ~kDownwards : h.find_arc(p, v);
        if (a >= h.arc_count) return Searched::Damaged;
        // Forward, an arc rising into v was driven upwards and one from above
        // downwards; backward the other way round.
        if (!codes->push_back(a << 1 | (Forward == fell ? 1u : 0u))) return Searched::NoMemory;
        v = fell ? h.up_head[a] : p;
    }
    *slot = h.order[v];
    return Searched::Found;
}

Searched HierarchySearch::detours(const MetricData& m, double span, double slack, size_t most, Array<uint32_t>* ranks) {
    const Hierarchy& h = *m.hierarchy;
    if (meet_ == kNoRank) return Searched::NoRoute;
    codes_.clear();
    size_t before = 0;
    uint32_t source = 0, target = 0;
    const Searched packed = path_through(m, meet_, &codes_, &before, &source, &target);
    if (packed != Searched::Found) return packed;
    stack_.clear();
    for (uint32_t code : codes_) {
        if (!stack_.push_back(code)) return Searched::NoMemory;
    }
    const Both* w = m.weight.data();
    // A sound unpacking visits fewer arcs than this; a damaged one may loop.
    for (size_t visited = 0; !stack_.empty() && ranks->size() < most; ++visited) {
        if (visited > 2 * static_cast<size_t>(h.arc_count) + codes_.size()) return Searched::Damaged;
        const uint32_t code = stack_.back();
        stack_.pop_back();
        const uint32_t a = code >> 1;
        const bool downwards = code & 1;
        const double stretch = downwards ? w[a].bw : w[a].fw;
        if (!(stretch >= span)) continue;  // the arcs below it stretch less still
        const uint32_t x = h.tail_of(a), y = h.up_head[a];
        for (uint32_t k = h.down_first[x]; k < h.down_first[x + 1] && ranks->size() < most; ++k) {
            const DownArc below = h.down[k];  // from z up to x
            const uint32_t c = h.find_arc(below.tail, y);
            if (c == kNoArc) continue;
            const double round = downwards ? w[c].bw + w[below.arc].fw : w[below.arc].bw + w[c].fw;
            if (round <= stretch + slack && !ranks->push_back(below.tail)) return Searched::NoMemory;
        }
        const uint32_t via = downwards ? m.via[a].bw : m.via[a].fw;
        if (via & kViaEdge) continue;
        const Triangle t = m.triangle(a, via);
        const uint32_t b = t.tail_side, c = t.head_side;
        if (b >= h.arc_count || c >= h.arc_count) return Searched::Damaged;
        if (!stack_.push_back(b << 1 | (downwards ? 0u : 1u)) || !stack_.push_back(c << 1 | (downwards ? 1u : 0u))) {
            return Searched::NoMemory;
        }
    }
    return Searched::Found;
}

uint32_t HierarchySearch::step(const MetricData& m, bool forward, uint32_t rank) const {
    const Side& side = forward ? f_ : b_;
    const uint32_t p = side.pred[rank];
    if (!(side.dist[rank] < INFINITY) || p == kNoArc) return kNoRank;
    return (p & kDownwards) ? m.hierarchy->up_head[p & ~kDownwards] : p;
}

Searched HierarchySearch::path_through(const MetricData& m, uint32_t rank, Array<uint32_t>* codes, size_t* before,
                                       uint32_t* source_slot, uint32_t* target_slot) const {
    const Hierarchy& h = *m.hierarchy;
    const size_t first = codes->size();
    const Searched up = chain<true>(h, f_, rank, codes, source_slot);
    if (up != Searched::Found) return up;
    std::reverse(codes->begin() + first, codes->end());
    *before = codes->size() - first;
    return chain<false>(h, b_, rank, codes, target_slot);
}

Searched HierarchySearch::unpack(const MetricData& m, const GraphView& graph, const uint32_t* codes, size_t count,
                                 Array<uint32_t>* edges) {
    const Hierarchy& h = *m.hierarchy;
    if (count >= UINT32_MAX / 2) return Searched::Damaged;
    nodes_.clear();
    for (size_t i = 0; i < count; ++i) {
        if ((codes[i] >> 1) >= h.arc_count) return Searched::Damaged;
        if (!nodes_.push_back(Node{codes[i], kNoArc})) return Searched::NoMemory;
    }
    const uint32_t roots = static_cast<uint32_t>(count);

    // Unpacked a tree level at a time: the arcs of one level are read
    // together, so that their cache misses overlap, and each arc's children
    // are asked for as soon as they are known, a level ahead. An arc becomes
    // the edge that gave its weight (a leaf), or its triangle's two arcs in
    // driving order (two children, side by side).
    frontier_.clear();
    for (uint32_t i = 0; i < roots; ++i) {
        if (!frontier_.push_back(i)) return Searched::NoMemory;
        __builtin_prefetch(&m.via[codes[i] >> 1]);
    }
    while (!frontier_.empty()) {
        next_.clear();
        const size_t level = frontier_.size();
        for (size_t k = 0; k < level; ++k) {
            const uint32_t i = frontier_[k];
            const uint32_t code = nodes_[i].code;
            const uint32_t a = code >> 1;
            const bool downwards = code & 1;
            const uint32_t via = downwards ? m.via[a].bw : m.via[a].fw;
            if (via & kViaEdge) {
                // An arc no edge and no triangle ever reached is never on a path found.
                const uint32_t e = via & ~kViaEdge;
                if (e >= graph.edge_count) return Searched::Damaged;
                nodes_[i].code = e;
                __builtin_prefetch(&graph.edges[e]);  // the caller reads it next
                continue;
            }
            // Up: tail to z (down the tail side), z to head (up the head side).
            // Down: head to z (down the head side), z to tail (up the tail side).
            const Triangle t = m.triangle(a, via);
            const uint32_t b = t.tail_side, c = t.head_side;
            if (b >= h.arc_count || c >= h.arc_count) return Searched::Damaged;
            __builtin_prefetch(&m.via[b]);
            __builtin_prefetch(&m.via[c]);
            const uint32_t child = static_cast<uint32_t>(nodes_.size());
            if (child > 2 * static_cast<size_t>(graph.edge_count) + roots) return Searched::Damaged;
            nodes_[i].first_child = child;
            const bool pushed =
                downwards ? nodes_.push_back(Node{c << 1 | 1, kNoArc}) && nodes_.push_back(Node{b << 1, kNoArc})
                          : nodes_.push_back(Node{b << 1 | 1, kNoArc}) && nodes_.push_back(Node{c << 1, kNoArc});
            if (!pushed || !next_.push_back(child) || !next_.push_back(child + 1)) return Searched::NoMemory;
        }
        frontier_.swap(next_);
    }
    // The leaves, left to right. The stack never holds more than the nodes.
    const size_t leaves = (nodes_.size() + roots) / 2;
    if (!stack_.reserve(nodes_.size() + 1) || !edges->reserve(edges->size() + leaves)) return Searched::NoMemory;
    stack_.clear();
    for (uint32_t r = roots; r-- > 0;) stack_.push_back(r);
    const Node* node_of = nodes_.data();
    while (!stack_.empty()) {
        const Node node = node_of[stack_.back()];
        stack_.pop_back();
        if (node.first_child == kNoArc) {
            edges->push_back(node.code);
            __builtin_prefetch(&graph.points[graph.edges[node.code].target]);  // its end, which the caller reads
            continue;
        }
        stack_.push_back(node.first_child + 1);
        stack_.push_back(node.first_child);
    }
    return Searched::Found;
}

Searched HierarchySearch::table(const MetricData& m, const Seed* const* sources, const size_t* source_counts,
                                size_t source_sets, const Seed* const* targets, const size_t* target_counts,
                                size_t target_sets, double* costs, double* lengths_m, double* durations_s) {
    const Hierarchy& h = *m.hierarchy;
    const bool carry = lengths_m || durations_s;
    if (!ready(h.vertex_count, carry)) return Searched::NoMemory;
    clear(f_);
    clear(b_);

    // Every target's backward search leaves an entry at each vertex it reaches.
    entries_.clear();
    Searched result = Searched::Found;
    for (size_t j = 0; j < target_sets && result == Searched::Found; ++j) {
        if (!collect(h, b_, targets[j], target_counts[j], carry)) {
            result = Searched::NoMemory;
            break;
        }
        if (carry) scan<false, true>(m, b_);
        else scan<false, false>(m, b_);
        for (uint32_t v : b_.list) {
            const double d = b_.dist[v];
            if (!(d < INFINITY)) continue;
            const Entry e{v, static_cast<uint32_t>(j), d, carry ? b_.length[v] : 0.0, carry ? b_.hundredths[v] : 0.0};
            if (!entries_.push_back(e)) {
                result = Searched::NoMemory;
                break;
            }
        }
        clear(b_);
    }
    if (result == Searched::Found) {
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.rank < b.rank || (a.rank == b.rank && a.target < b.target);
        });
        for (size_t k = entries_.size(); k-- > 0;) bucket_[entries_[k].rank] = static_cast<uint32_t>(k);

        for (size_t i = 0; i < source_sets && result == Searched::Found; ++i) {
            if (!collect(h, f_, sources[i], source_counts[i], carry)) {
                result = Searched::NoMemory;
                break;
            }
            if (carry) scan<true, true>(m, f_);
            else scan<true, false>(m, f_);
            double* row = costs + i * target_sets;
            const size_t cells = i * target_sets;
            // Rising rank, strictly better only: the lowest cheapest vertex
            // meets, as for a route.
            for (uint32_t v : f_.list) {
                const double d = f_.dist[v];
                if (!(d < INFINITY)) continue;
                for (size_t k = bucket_[v]; k < entries_.size() && entries_[k].rank == v; ++k) {
                    const Entry& e = entries_[k];
                    const double total = d + e.dist;
                    if (!(total < row[e.target])) continue;
                    row[e.target] = total;
                    if (lengths_m) lengths_m[cells + e.target] = f_.length[v] + e.length;
                    if (durations_s) durations_s[cells + e.target] = (f_.hundredths[v] + e.hundredths) / 100.0;
                }
            }
            clear(f_);
        }
        for (const Entry& e : entries_) bucket_[e.rank] = kNoArc;
    }
    entries_.clear();
    return result;
}

}  // namespace astrada
