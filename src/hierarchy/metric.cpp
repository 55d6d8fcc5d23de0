#include "hierarchy/metric.h"

#include <new>
#include <thread>

#include "platform/threads.h"

namespace astrada {

namespace {

// Networks this small customize on the calling thread alone.
constexpr uint32_t kParallelArcs = 200000;
constexpr uint32_t kEdgeChunk = 1024;

class Customizer {
public:
    Customizer(const Hierarchy& h, MetricData& m)
        : h_(h),
          head_(h.up_head.data()),
          first_(h.up_first.data()),
          w_(m.weight.data()),
          via_(m.via.data()),
          len_(m.length.data()),
          dur_(m.hundredths.data()) {}

    // Lowers the arcs leaving x over every lower triangle: for each lower
    // neighbour z (arc b from z up to x), each higher neighbour y of z above x
    // (arc c) closes a triangle with arc a from x up to y. mark[y] holds a.
    template <bool Length, bool Duration>
    void relax(uint32_t x, uint32_t* mark) const {
        const uint32_t down_begin = h_.down_first[x], down_end = h_.down_first[x + 1];
        if (down_begin == down_end) return;
        for (uint32_t a = first_[x]; a < first_[x + 1]; ++a) mark[head_[a]] = a;
        for (uint32_t k = down_begin; k < down_end; ++k) {
            const DownArc d = h_.down[k];
            const uint32_t b = d.arc;
            const Both wb = w_[b];
            for (uint32_t c = b + 1, end = first_[d.tail + 1]; c < end; ++c) {
                const uint32_t a = mark[head_[c]];
                const Both wc = w_[c];
                Both& wa = w_[a];
                const double up = wb.bw + wc.fw;    // x to z to y
                const double down = wc.bw + wb.fw;  // y to z to x
                if (up < wa.fw) {
                    wa.fw = up;
                    via_[a].fw = Via{b, c};
                    if (Length) len_[a].fw = len_[b].bw + len_[c].fw;
                    if (Duration) dur_[a].fw = dur_[b].bw + dur_[c].fw;
                }
                if (down < wa.bw) {
                    wa.bw = down;
                    via_[a].bw = Via{b, c};
                    if (Length) len_[a].bw = len_[c].bw + len_[b].fw;
                    if (Duration) dur_[a].bw = dur_[c].bw + dur_[b].fw;
                }
            }
        }
    }

    void relax(uint32_t x, uint32_t* mark, bool length, bool duration) const {
        if (length && duration) relax<true, true>(x, mark);
        else if (length) relax<true, false>(x, mark);
        else if (duration) relax<false, true>(x, mark);
        else relax<false, false>(x, mark);
    }

private:
    const Hierarchy& h_;
    const uint32_t* head_;
    const uint32_t* first_;
    Both* w_;
    BothVia* via_;
    Both* len_;
    Both* dur_;
};

// One thread's room: the marks of the relaxation and the edge costs of a chunk.
struct Room {
    Array<uint32_t> mark;
    Array<double> weight, length, hundredths;
    bool allocate(uint32_t n) {
        return mark.allocate(n) && weight.allocate(kEdgeChunk) && length.allocate(kEdgeChunk) &&
               hundredths.allocate(kEdgeChunk);
    }
};

}  // namespace

bool customize(const Hierarchy& h, const GraphView& graph, const EdgeCosts& costs, int threads, MetricData* m) {
    const uint32_t n = h.vertex_count, arcs = h.arc_count;
    m->hierarchy = &h;
    m->weight_is_length = costs.weight_is_length();
    m->weight_is_hundredths = costs.weight_is_hundredths();
    const bool length = !m->weight_is_length, duration = !m->weight_is_hundredths;
    if (graph.edge_count >= kViaEdge || arcs >= kViaEdge) return false;
    if (!m->weight.allocate(arcs) || !m->via.allocate(arcs)) return false;
    if (length && !m->length.allocate(arcs)) return false;
    if (duration && !m->hundredths.allocate(arcs)) return false;
    if (arcs < kParallelArcs) threads = 1;
    threads = threads_for(threads);
    Room rooms[kMostThreads];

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
        Room& room = rooms[t];
        if (!room.allocate(n)) failed = true;
        auto next_phase = [&](size_t start) {
            barrier->wait();
            if (t == 0) next.store(start, std::memory_order_relaxed);
            barrier->wait();
        };
        size_t begin, stop;
        // Every arc starts unreached.
        while (take(arcs, 65536, &begin, &stop)) {
            for (size_t a = begin; a < stop; ++a) {
                m->weight[a] = Both{INFINITY, INFINITY};
                m->via[a] = BothVia{Via{kViaEdge, 0}, Via{kViaEdge, 0}};
                if (length) m->length[a] = Both{INFINITY, INFINITY};
                if (duration) m->hundredths[a] = Both{INFINITY, INFINITY};
            }
        }
        next_phase(0);
        if (failed) return;
        // Then each arc takes its cheapest edge in each direction. An arc and
        // direction is written from the edges of one vertex only, so vertices
        // may be spread over threads.
        while (take(n, 256, &begin, &stop)) {
            for (size_t v = begin; v < stop; ++v) {
                for (uint32_t e0 = graph.first[v], e_end = graph.first[v + 1]; e0 < e_end; e0 += kEdgeChunk) {
                    const uint32_t count = e_end - e0 < kEdgeChunk ? e_end - e0 : kEdgeChunk;
                    costs.fill(e0, count, room.weight.data(), room.length.data(), room.hundredths.data());
                    for (uint32_t i = 0; i < count; ++i) {
                        const uint32_t e = e0 + i, code = h.edge_arc[e];
                        const double w = room.weight[i];
                        if (code == kNoArc || !(w < INFINITY)) continue;
                        const uint32_t a = code >> 1;
                        const bool downwards = code & 1;
                        double& slot = downwards ? m->weight[a].bw : m->weight[a].fw;
                        if (!(w < slot)) continue;
                        slot = w;
                        (downwards ? m->via[a].bw : m->via[a].fw) = Via{kViaEdge | e, 0};
                        if (length) (downwards ? m->length[a].bw : m->length[a].fw) = room.length[i];
                        if (duration) (downwards ? m->hundredths[a].bw : m->hundredths[a].fw) = room.hundredths[i];
                    }
                }
            }
        }
        uint32_t* mark = room.mark.data();
        if (team == 1) {
            // Rank order is an order of dependence too, and the kindest to caches.
            for (uint32_t x = 0; x < n; ++x) customizer.relax(x, mark, length, duration);
            return;
        }
        // The subtrees, each on one thread, largest first; then the ranks
        // above them, level by level.
        next_phase(0);
        while (take(h.subtrees.size(), 1, &begin, &stop)) {
            const RankRange r = h.subtrees[begin];
            for (uint32_t x = r.lo; x <= r.hi; ++x) customizer.relax(x, mark, length, duration);
        }
        for (uint32_t l = 0; l < h.top_levels; ++l) {
            next_phase(h.top_level_first[l]);
            const size_t end = h.top_level_first[l + 1];
            const size_t chunk = (end - h.top_level_first[l]) / (4 * static_cast<size_t>(team)) + 1;
            while (take(end, chunk, &begin, &stop)) {
                for (size_t i = begin; i < stop; ++i) customizer.relax(h.top[i], mark, length, duration);
            }
        }
    };
    run_threads(threads, member);
    return !failed;
}

}  // namespace astrada
