#include "hierarchy/metric.h"

#include <string.h>

#include <new>
#include <thread>

#include "platform/threads.h"

namespace astrada {

namespace {

// Networks this small customize on the calling thread alone.
constexpr uint32_t kParallelArcs = 200000;
// Edges whose items are asked for ahead of their arc, so that the misses of
// the edges, which lie anywhere, overlap.
constexpr uint32_t kEdgesAhead = 24;

// A weight in both directions as the processor's pair of doubles; each lane
// rounds as the scalar sum does.
typedef double Pair __attribute__((vector_size(16)));
static_assert(sizeof(Both) == sizeof(Pair), "the two lanes of one arc");
inline Pair load(const Both* w) {
    Pair p;
    memcpy(&p, w, sizeof p);
    return p;
}
inline void store(Both* w, Pair p) { memcpy(w, &p, sizeof p); }

// How far apart a triangle's two arcs may lie among their lower vertex's
// arcs for its via to say so. Test builds say it for next to none on every
// other network, so that the look-up the networks of roads never need is
// held against the same answers by every test.
uint32_t most_apart(const MetricData& m) {
    const uint32_t reach = m.arc_bits < 31 ? (1u << (31 - m.arc_bits)) - 1 : 0;
#if defined(ASTRADA_FAULT_INJECTION)
    if (m.hierarchy->arc_count % 2 == 1) return reach < 1 ? reach : 1;
#endif
    return reach;
}

class Customizer {
public:
    Customizer(const Hierarchy& h, MetricData& m)
        : h_(h),
          head_(h.up_head.data()),
          first_(h.up_first.data()),
          w_(m.weight.data()),
          via_(m.via.data()),
          arc_bits_(m.arc_bits),
          most_apart_(most_apart(m)) {}

    // Every arc of [begin, end) takes the cheapest of its edges in each
    // direction (the first of them on a tie), or stays unreached. Written in
    // arc order, each arc once.
    void start(const GraphView& graph, const EdgeCosts& costs, uint32_t begin, uint32_t end) const {
        const uint32_t* edge_first = h_.arc_edge_first.data();
        const uint32_t* edges = h_.arc_edges.data();
        const uint32_t listed = edge_first[h_.arc_count];
        for (uint32_t a = begin; a < end; ++a) {
            Both w{INFINITY, INFINITY};
            BothVia v{kNoVia, kNoVia};
            for (uint32_t k = edge_first[a], k_end = edge_first[a + 1]; k < k_end; ++k) {
                if (k + kEdgesAhead < listed) __builtin_prefetch(&graph.edges[edges[k + kEdgesAhead] >> 1]);
                const uint32_t e = edges[k] >> 1;
                const double x = costs.weight(e);
                if (edges[k] & 1) {
                    if (x < w.bw) {
                        w.bw = x;
                        v.bw = kViaEdge | e;
                    }
                } else if (x < w.fw) {
                    w.fw = x;
                    v.fw = kViaEdge | e;
                }
            }
            w_[a] = w;
            via_[a] = v;
        }
    }

    // Lowers the arcs leaving x over every lower triangle: for each lower
    // neighbour z (arc b from z up to x), each higher neighbour y of z above x
    // (arc c) closes a triangle with arc a from x up to y. mark[y] holds a.
    // Written without branches: whether a triangle is cheaper is a coin toss
    // to the processor, and the arc's via is in the cache with its weight.
    void relax(uint32_t x, uint32_t* mark) const {
        const uint32_t down_begin = h_.down_first[x], down_end = h_.down_first[x + 1];
        if (down_begin == down_end) return;
        const uint32_t* head = head_;
        const uint32_t* first = first_;
        Both* w = w_;
        BothVia* via = via_;
        const uint32_t arc_bits = arc_bits_, most_apart = most_apart_;
        for (uint32_t a = first[x]; a < first[x + 1]; ++a) mark[head[a]] = a;
        for (uint32_t k = down_begin; k < down_end; ++k) {
            const DownArc d = h_.down[k];
            const uint32_t b = d.arc;
            // Both directions at once: (x to z to y, y to z to x) is the
            // lower arc's weights crosswise plus the upper arc's.
            const Pair wb_crosswise = {w[b].bw, w[b].fw};
            uint32_t through = b + (1u << arc_bits), apart = 1;
            for (uint32_t c = b + 1, end = first[d.tail + 1]; c < end; ++c, ++apart, through += 1u << arc_bits) {
                const uint32_t a = mark[head[c]];
                const Pair around = wb_crosswise + load(w + c);
                const Pair wa = load(w + a);
                const auto better = around < wa;  // each lane all ones or none
                store(w + a, better ? around : wa);
                // Too far apart to say: the arc over z is looked up when needed.
                const uint32_t t = apart <= most_apart ? through : b;
                BothVia& v = via[a];
                v.fw ^= (v.fw ^ t) & static_cast<uint32_t>(better[0]);
                v.bw ^= (v.bw ^ t) & static_cast<uint32_t>(better[1]);
            }
        }
    }

private:
    const Hierarchy& h_;
    const uint32_t* head_;
    const uint32_t* first_;
    Both* w_;
    BothVia* via_;
    uint32_t arc_bits_;
    uint32_t most_apart_;
};

}  // namespace

bool customize(const Hierarchy& h, const GraphView& graph, const EdgeCosts& costs, int threads, MetricData* m) {
    const uint32_t n = h.vertex_count, arcs = h.arc_count;
    m->hierarchy = &h;
    m->weight_is_length = costs.weight_is_length();
    m->weight_is_hundredths = costs.weight_is_hundredths();
    if (graph.edge_count >= kViaEdge || arcs >= kViaEdge || n >= kViaEdge ||
        h.arc_edge_first.size() != static_cast<size_t>(arcs) + 1)
        return false;
    m->arc_bits = 1;
    while (m->arc_bits < 31 && (1u << m->arc_bits) < arcs) ++m->arc_bits;
    if (!m->weight.allocate(arcs) || !m->via.allocate(arcs)) return false;
    if (arcs < kParallelArcs) threads = 1;
    threads = threads_for(threads);
    Array<uint32_t> marks[kMostThreads];

    const Customizer customizer(h, *m);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    Barrier* barrier = nullptr;
    alignas(Barrier) unsigned char barrier_room[sizeof(Barrier)];
    std::atomic<int> team_size{0};
    // Takes the next chunk of [0, end) from the shared counter.
    auto take = [&](size_t end, size_t chunk, size_t* begin, size_t* stop) {
        *begin = next.fetch_add(chunk, std::memory_order_relaxed);
        if (*begin >= end) return false;
        *stop = *begin + chunk < end ? *begin + chunk : end;
        return true;
    };
    auto member = [&](int t, int team) {
        if (t == 0) {
            barrier = new (barrier_room) Barrier(team);
            team_size.store(team, std::memory_order_release);
        }
        while (team_size.load(std::memory_order_acquire) == 0) std::this_thread::yield();
        if (!marks[t].allocate(n)) failed = true;
        auto next_phase = [&](size_t start) {
            barrier->wait();
            if (t == 0) next.store(start, std::memory_order_relaxed);
            barrier->wait();
        };
        size_t begin, stop;
        // Every arc starts at its cheapest edges.
        while (take(arcs, 65536, &begin, &stop)) {
            customizer.start(graph, costs, static_cast<uint32_t>(begin), static_cast<uint32_t>(stop));
        }
        uint32_t* mark = marks[t].data();
        if (team == 1) {
            if (failed) return;
            // Rank order is an order of dependence too, and the kindest to caches.
            for (uint32_t x = 0; x < n; ++x) customizer.relax(x, mark);
            return;
        }
        // The subtrees, each on one thread, largest first; then the ranks
        // above them, level by level.
        next_phase(0);
        if (failed) return;
        while (take(h.subtrees.size(), 1, &begin, &stop)) {
            const RankRange r = h.subtrees[begin];
            for (uint32_t x = r.lo; x <= r.hi; ++x) customizer.relax(x, mark);
        }
        for (uint32_t l = 0; l < h.top_levels; ++l) {
            next_phase(h.top_level_first[l]);
            const size_t end = h.top_level_first[l + 1];
            const size_t chunk = (end - h.top_level_first[l]) / (4 * static_cast<size_t>(team)) + 1;
            while (take(end, chunk, &begin, &stop)) {
                for (size_t i = begin; i < stop; ++i) customizer.relax(h.top[i], mark);
            }
        }
    };
    run_threads(threads, member);
    return !failed;
}

bool MetricData::carry(const GraphView& graph, const EdgeCosts& costs) const {
    if (carried_.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> lock(carry_mutex_);
    if (carried_.load(std::memory_order_relaxed)) return true;
    const Hierarchy& h = *hierarchy;
    const uint32_t arcs = h.arc_count;
    const bool lengths = !weight_is_length, durations = !weight_is_hundredths;
    if ((lengths && !length.allocate(arcs)) || (durations && !hundredths.allocate(arcs))) {
        length.release();
        hundredths.release();
        return false;
    }
    // Rising rank: the two arcs of a triangle leave a lower vertex than the
    // arc they make, so their values are there before it is needed.
    auto one = [&](uint32_t v, bool downwards, double edge_value, Both* q, uint32_t a) {
        double& slot = downwards ? q[a].bw : q[a].fw;
        if (v & kViaEdge) {
            slot = (v & ~kViaEdge) < graph.edge_count ? edge_value : INFINITY;
            return;
        }
        const Triangle t = triangle(a, v);
        if (t.tail_side >= a || t.head_side >= a) {
            slot = INFINITY;  // never so: a triangle's arcs leave a lower vertex
            return;
        }
        slot = downwards ? q[t.head_side].bw + q[t.tail_side].fw : q[t.tail_side].bw + q[t.head_side].fw;
    };
    // The triangles' arcs lie anywhere: their values are asked for a few
    // arcs ahead, so that the misses overlap.
    constexpr uint32_t kAhead = 16;
    auto fetch = [&](uint32_t v) {
        if (v & kViaEdge) return;
        const uint32_t b = v & ((1u << arc_bits) - 1), c = b + (v >> arc_bits);
        if (lengths) {
            __builtin_prefetch(&length[b]);
            __builtin_prefetch(&length[c]);
        }
        if (durations) {
            __builtin_prefetch(&hundredths[b]);
            __builtin_prefetch(&hundredths[c]);
        }
    };
    for (uint32_t a = 0; a < arcs; ++a) {
        if (a + kAhead < arcs) {
            fetch(via[a + kAhead].fw);
            fetch(via[a + kAhead].bw);
        }
        const BothVia v = via[a];
        const uint32_t ef = v.fw & ~kViaEdge, eb = v.bw & ~kViaEdge;
        const bool edge_fw = (v.fw & kViaEdge) && ef < graph.edge_count;
        const bool edge_bw = (v.bw & kViaEdge) && eb < graph.edge_count;
        if (lengths) {
            one(v.fw, false, edge_fw ? costs.length_m(ef) : 0.0, length.data(), a);
            one(v.bw, true, edge_bw ? costs.length_m(eb) : 0.0, length.data(), a);
        }
        if (durations) {
            one(v.fw, false, edge_fw ? costs.hundredths(ef) : 0.0, hundredths.data(), a);
            one(v.bw, true, edge_bw ? costs.hundredths(eb) : 0.0, hundredths.data(), a);
        }
    }
    carried_.store(true, std::memory_order_release);
    return true;
}

}  // namespace astrada
