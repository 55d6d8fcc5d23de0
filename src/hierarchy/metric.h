// A metric: one profile's weights on the arcs of a hierarchy. Customizing
// starts from the weights of the network's edges (the cheapest edge of each
// arc and direction) and lowers each arc to the cheapest path over a lower
// vertex, lowest ranks first, so that an arc's weight is that of the best
// path between its ends through vertices below both. Any per-edge weights
// customize: a profile of road classes or one of road types alike.
//
// Every arc remembers the edge or the triangle that gave its weight; from
// those, the length and duration of each arc's path, which tables report,
// are made once when a table first asks. A quantity that equals the weight
// exactly is not stored twice.
#ifndef ASTRADA_HIERARCHY_METRIC_H
#define ASTRADA_HIERARCHY_METRIC_H

#include <math.h>
#include <stdint.h>

#include <atomic>
#include <mutex>

#include "hierarchy/hierarchy.h"
#include "platform/array.h"

namespace astrada {

// What one profile makes of the network's edges.
class EdgeCosts {
public:
    virtual ~EdgeCosts() = default;
    // INFINITY for an edge the profile does not use.
    virtual double weight(uint32_t edge) const = 0;
    virtual double length_m(uint32_t edge) const = 0;
    virtual double hundredths(uint32_t edge) const = 0;  // duration, in 1/100 s
    // The three of count edges from first on, into arrays of count each.
    virtual void fill(uint32_t first, uint32_t count, double* weight, double* length_m, double* hundredths) const {
        for (uint32_t i = 0; i < count; ++i) {
            weight[i] = this->weight(first + i);
            length_m[i] = this->length_m(first + i);
            hundredths[i] = this->hundredths(first + i);
        }
    }
    // Which of the two is the weight itself, to the last bit.
    virtual bool weight_is_length() const { return false; }
    virtual bool weight_is_hundredths() const { return false; }
};

// A quantity of an arc in both directions, side by side: a customization
// always reads and writes the two together.
struct Both {
    double fw;  // tail to head
    double bw;  // head to tail
};

// How an arc got its weight in one direction, in 32 bits: kViaEdge | edge,
// from an edge of the network; kNoVia, from nothing (its weight stays
// infinite); or else over a lower vertex z, by the arc b from z up to the
// arc's tail and the arc c from z up to its head. b fills the low arc_bits
// bits; the bits above say how far after b, among z's arcs, c lies, or 0 when
// that is too far for them (c is then looked up). Half the room of the two
// arcs whole, and no search for c on the networks of roads.
constexpr uint32_t kViaEdge = 0x80000000u;
constexpr uint32_t kNoVia = 0xFFFFFFFFu;
struct BothVia {
    uint32_t fw;
    uint32_t bw;
};
// The two arcs of a lower triangle: from z up to the tail, from z up to the head.
struct Triangle {
    uint32_t tail_side;
    uint32_t head_side;
};

struct MetricData {
    const Hierarchy* hierarchy = nullptr;
    Array<Both> weight;
    Array<BothVia> via;
    uint32_t arc_bits = 31;
    bool weight_is_length = false;
    bool weight_is_hundredths = false;

    // The triangle of a via that is neither an edge nor kNoVia. Its arcs may
    // lie out of range when the via does not belong to the arc: callers check.
    Triangle triangle(uint32_t arc, uint32_t v) const {
        const uint32_t b = v & ((1u << arc_bits) - 1), d = v >> arc_bits;
        if (d) return Triangle{b, b + d};
        if (b >= hierarchy->arc_count) return Triangle{b, kNoArc};
        return Triangle{b, hierarchy->find_arc(hierarchy->tail_of(b), hierarchy->up_head[arc])};
    }

    // The length and duration of every arc's path, which tables report:
    // made the first time a table asks (routes add up their edges instead),
    // by whichever thread asks first. False when storage cannot be had.
    bool carry(const GraphView& graph, const EdgeCosts& costs) const;
    // After carry(): the carried quantities per arc, whether stored or the
    // weights themselves.
    const Both* lengths() const { return weight_is_length ? weight.data() : length.data(); }
    const Both* durations() const { return weight_is_hundredths ? weight.data() : hundredths.data(); }
    size_t memory_bytes() const { return weight.bytes() + via.bytes() + length.bytes() + hundredths.bytes(); }

private:
    mutable Array<Both> length;      // empty when the weight is the length
    mutable Array<Both> hundredths;  // empty when the weight is the duration
    mutable std::mutex carry_mutex_;
    mutable std::atomic<bool> carried_{false};
};

// False when storage cannot be had.
bool customize(const Hierarchy& hierarchy, const GraphView& graph, const EdgeCosts& costs, int threads,
               MetricData* metric);

}  // namespace astrada

#endif
