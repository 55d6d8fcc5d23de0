// A metric: one profile's weights on the arcs of a hierarchy. Customizing
// starts from the weights of the network's edges (the cheapest edge of each
// arc and direction) and lowers each arc to the cheapest path over a lower
// vertex, lowest ranks first, so that an arc's weight is that of the best
// path between its ends through vertices below both. Any per-edge weights
// customize: a profile of road classes or one of road types alike.
//
// Besides its weight every arc carries the length and duration of the path
// that gave the weight, for tables; a quantity that equals the weight
// exactly is not stored twice.
#ifndef ASTRADA_HIERARCHY_METRIC_H
#define ASTRADA_HIERARCHY_METRIC_H

#include <math.h>
#include <stdint.h>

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

// How an arc got its weight, per direction: from an edge of the network
// (tail_side = kViaEdge | edge), or over a lower vertex z, by the arcs from z
// up to the arc's tail and from z up to its head.
constexpr uint32_t kViaEdge = 0x80000000u;
struct Via {
    uint32_t tail_side;
    uint32_t head_side;
};
struct BothVia {
    Via fw, bw;
};

struct MetricData {
    const Hierarchy* hierarchy = nullptr;
    Array<Both> weight;
    Array<BothVia> via;
    Array<Both> length;      // carried; empty when the weight is the length
    Array<Both> hundredths;  // carried; empty when the weight is the duration
    bool weight_is_length = false;
    bool weight_is_hundredths = false;

    // The carried quantities per arc, whether stored or the weights themselves.
    const Both* lengths() const { return weight_is_length ? weight.data() : length.data(); }
    const Both* durations() const { return weight_is_hundredths ? weight.data() : hundredths.data(); }
    size_t memory_bytes() const { return weight.bytes() + via.bytes() + length.bytes() + hundredths.bytes(); }
};

// False when storage cannot be had.
bool customize(const Hierarchy& hierarchy, const GraphView& graph, const EdgeCosts& costs, int threads,
               MetricData* metric);

}  // namespace astrada

#endif
