// Searches on a customized hierarchy. A search from a vertex only ever
// reaches the vertex's ancestors in the elimination tree (every upper
// neighbour of a vertex is one of them), so it scans them in rising rank,
// with no queue: the forward search from the sources over the arcs' weights
// upwards, the backward one from the targets over their weights downwards,
// and the best path is the cheapest sum over a vertex both reached.
//
// The ends are general: each side is a set of seeds, vertices with the cost
// of reaching them (a point on a road seeds both ends of its segment).
//
// A path over arcs is turned back into the network's edges by unpacking:
// an arc is the edge that gave it its weight, or else the two arcs of the
// lower triangle that did, as the customization recorded.
#ifndef ASTRADA_HIERARCHY_SEARCH_H
#define ASTRADA_HIERARCHY_SEARCH_H

#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include "hierarchy/hierarchy.h"
#include "hierarchy/metric.h"
#include "platform/array.h"

namespace astrada {

// A vertex a search starts from (or a target ends at), with the cost of the
// way between it and the point asked for, and that way's length and duration.
struct Seed {
    uint32_t slot;
    double cost;
    double length_m;
    double hundredths;
};

enum class Searched { Found, NoRoute, NoMemory, Damaged };

// One thread's working storage for searches on hierarchies with up to a
// given number of vertices; obtained when first needed, then reused.
class HierarchySearch {
public:
    // The cheapest path from a source seed to a target seed under the
    // metric. Found leaves the path ready for unpack().
    Searched route(const MetricData& metric, const Seed* sources, size_t source_count, const Seed* targets,
                   size_t target_count);
    // The network edges of the path found last, in driving order, and the
    // slots its ends start from (seeds with an empty path: both the same).
    Searched unpack(const MetricData& metric, const GraphView& graph, Array<uint32_t>* edges, uint32_t* source_slot,
                    uint32_t* target_slot);

    // Row-major least costs from every source set to every target set, and
    // the carried lengths (m) and durations (s) of those paths; a set may be
    // empty (its row or column stays INFINITY). costs, lengths_m and
    // durations_s hold sources x targets cells, set to INFINITY by the caller;
    // either of the last two may be null.
    Searched table(const MetricData& metric, const Seed* const* sources, const size_t* source_counts,
                   size_t source_sets, const Seed* const* targets, const size_t* target_counts, size_t target_sets,
                   double* costs, double* lengths_m, double* durations_s);

    size_t memory_bytes() const;

private:
    struct Side {
        Array<double> dist;                // INFINITY outside a search
        Array<uint32_t> pred;              // the arc the distance came over; kNoArc for a seed
        Array<uint8_t> listed;             // in `list`
        Array<uint32_t> list;              // the ancestors of the seeds, by rising rank
        Array<double> length, hundredths;  // carried, for tables
    };
    struct Entry {
        uint32_t rank;
        uint32_t target;
        double dist;
        double length;
        double hundredths;
    };

    bool ready(uint32_t n, bool carried);
    bool collect(const Hierarchy& h, Side& side, const Seed* seeds, size_t count, bool carry);
    template <bool Forward, bool Carry>
    void scan(const MetricData& metric, Side& side);
    void clear(Side& side);

    Side f_, b_;
    uint32_t meet_ = kNoRank;
    uint32_t size_ = 0;
    bool carried_ = false;  // the sides have room for carried quantities
    Array<Entry> entries_;
    Array<uint32_t> bucket_;  // per rank: its first entry, or kNoArc
    // Unpacking: a node is an arc (code), then the edge it stands for once
    // first_child says it has none, or else the first of its two children.
    struct Node {
        uint32_t code;
        uint32_t first_child;
    };
    Array<Node> nodes_;
    Array<uint32_t> frontier_, next_, stack_;
};

}  // namespace astrada

#endif
