#include "hierarchy/metric.h"

#include <new>
#include <thread>

#include "platform/threads.h"

namespace astrada {

namespace {

// Networks this small customize on the calling thread alone.
constexpr uint32_t kParallelArcs = 200000;

class Customizer {
public:
    Customizer(const Hierarchy& h, MetricData& m)
        : h_(h),
          head_(h.up_head.data()),
          first_(h.up_first.data()),
          fw_(m.fw.data()),
          bw_(m.bw.data()),
          fw_len_(m.fw_len.data()),
          bw_len_(m.bw_len.data()),
          fw_dur_(m.fw_dur.data()),
          bw_dur_(m.bw_dur.data()) {}

    // Lowers the arcs leaving x over every lower triangle: for each lower
    // neighbour z (arc b from z up to x), each higher neighbour y of z above x
    // (arc c) closes a triangle with arc a from x up to y. mark[y] holds a.
    template <bool Length, bool Duration>
    void relax(uint32_t x, uint32_t* mark) const {
        for (uint32_t a = first_[x]; a < first_[x + 1]; ++a) mark[head_[a]] = a;
        for (uint32_t k = h_.down_first[x]; k < h_.down_first[x + 1]; ++k) {
            const DownArc d = h_.down[k];
            const uint32_t b = d.arc;
            const double b_fw = fw_[b], b_bw = bw_[b];
            for (uint32_t c = b + 1, end = first_[d.tail + 1]; c < end; ++c) {
                const uint32_t a = mark[head_[c]];
                const double up = b_bw + fw_[c];  // x to z to y
                if (up < fw_[a]) {
                    fw_[a] = up;
                    if (Length) fw_len_[a] = bw_len_[b] + fw_len_[c];
                    if (Duration) fw_dur_[a] = bw_dur_[b] + fw_dur_[c];
                }
                const double down = bw_[c] + b_fw;  // y to z to x
                if (down < bw_[a]) {
                    bw_[a] = down;
                    if (Length) bw_len_[a] = bw_len_[c] + fw_len_[b];
                    if (Duration) bw_dur_[a] = bw_dur_[c] + fw_dur_[b];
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
    double* fw_;
    double* bw_;
    double* fw_len_;
    double* bw_len_;
    double* fw_dur_;
    double* bw_dur_;
};

}  // namespace

bool customize(const Hierarchy& h, const GraphView& graph, const EdgeCosts& costs, int threads, MetricData* m) {
    const uint32_t n = h.vertex_count, arcs = h.arc_count;
    m->hierarchy = &h;
    m->weight_is_length = costs.weight_is_length();
    m->weight_is_hundredths = costs.weight_is_hundredths();
    const bool length = !m->weight_is_length, duration = !m->weight_is_hundredths;
    if (!m->fw.allocate(arcs) || !m->bw.allocate(arcs)) return false;
    if (length && (!m->fw_len.allocate(arcs) || !m->bw_len.allocate(arcs))) return false;
    if (duration && (!m->fw_dur.allocate(arcs) || !m->bw_dur.allocate(arcs))) return false;
    if (arcs < kParallelArcs) threads = 1;

    // Every arc starts at its cheapest edge in each direction; an arc and
    // direction is written from the edges of one vertex only, so vertices
    // may be spread over threads.
    auto start = [&](size_t a) {
        m->fw[a] = INFINITY;
        m->bw[a] = INFINITY;
        if (length) m->fw_len[a] = m->bw_len[a] = INFINITY;
        if (duration) m->fw_dur[a] = m->bw_dur[a] = INFINITY;
    };
    parallel_for(threads, arcs, 65536, start);
    auto edges_of = [&](size_t v) {
        for (uint32_t e = graph.first[v]; e < graph.first[v + 1]; ++e) {
            const uint32_t code = h.edge_arc[e];
            if (code == kNoArc) continue;
            const double w = costs.weight(e);
            if (!(w < INFINITY)) continue;
            const uint32_t a = code >> 1;
            const bool downwards = code & 1;
            double& slot = downwards ? m->bw[a] : m->fw[a];
            if (!(w < slot)) continue;
            slot = w;
            if (length) (downwards ? m->bw_len[a] : m->fw_len[a]) = costs.length_m(e);
            if (duration) (downwards ? m->bw_dur[a] : m->fw_dur[a]) = costs.hundredths(e);
        }
    };
    parallel_for(threads, n, 4096, edges_of);

    const Customizer customizer(h, *m);
    if (threads <= 1) {
        Array<uint32_t> mark;
        if (!mark.allocate(n)) return false;
        // Rank order is an order of levels too: every lower neighbour comes first.
        for (uint32_t x = 0; x < n; ++x) customizer.relax(x, mark.data(), length, duration);
        return true;
    }

    // Level by level: the ranks of one level depend only on lower levels.
    Array<uint32_t> marks;
    threads = threads_for(threads);
    if (!marks.allocate(static_cast<size_t>(threads) * n)) return false;
    std::atomic<size_t> next{0};
    Barrier* barrier = nullptr;
    alignas(Barrier) unsigned char barrier_room[sizeof(Barrier)];
    std::atomic<int> team_size{0};
    auto member = [&](int t, int team) {
        if (t == 0) {
            barrier = new (barrier_room) Barrier(team);
            team_size.store(team, std::memory_order_release);
        }
        while (team_size.load(std::memory_order_acquire) == 0) std::this_thread::yield();
        uint32_t* mark = marks.data() + static_cast<size_t>(t) * n;
        for (uint32_t l = 0; l < h.level_count; ++l) {
            const size_t end = h.level_first[l + 1];
            const size_t chunk = (end - h.level_first[l]) / (8 * static_cast<size_t>(team)) + 1;
            while (true) {
                const size_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
                if (begin >= end) break;
                const size_t stop = begin + chunk < end ? begin + chunk : end;
                for (size_t i = begin; i < stop; ++i) customizer.relax(h.by_level[i], mark, length, duration);
            }
            barrier->wait();
            if (t == 0) next.store(end, std::memory_order_relaxed);
            barrier->wait();
        }
    };
    run_threads(threads, member);
    return true;
}

}  // namespace astrada
