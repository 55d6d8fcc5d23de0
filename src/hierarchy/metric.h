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
    // Which of the two is the weight itself, to the last bit.
    virtual bool weight_is_length() const { return false; }
    virtual bool weight_is_hundredths() const { return false; }
};

struct MetricData {
    const Hierarchy* hierarchy = nullptr;
    Array<double> fw, bw;          // per arc: tail to head, head to tail
    Array<double> fw_len, bw_len;  // carried lengths; empty when the weight is the length
    Array<double> fw_dur, bw_dur;  // carried hundredths; empty when the weight is the duration
    bool weight_is_length = false;
    bool weight_is_hundredths = false;

    // The carried quantities per arc, whether stored or the weights themselves.
    const double* fw_length() const { return weight_is_length ? fw.data() : fw_len.data(); }
    const double* bw_length() const { return weight_is_length ? bw.data() : bw_len.data(); }
    const double* fw_hundredths() const { return weight_is_hundredths ? fw.data() : fw_dur.data(); }
    const double* bw_hundredths() const { return weight_is_hundredths ? bw.data() : bw_dur.data(); }
    size_t memory_bytes() const {
        return fw.bytes() + bw.bytes() + fw_len.bytes() + bw_len.bytes() + fw_dur.bytes() + bw_dur.bytes();
    }
};

// False when storage cannot be had.
bool customize(const Hierarchy& hierarchy, const GraphView& graph, const EdgeCosts& costs, int threads,
               MetricData* metric);

}  // namespace astrada

#endif
