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
    // The cost of the path found last.
    double cost() const;

    // Via vertices, after route(), for alternative routes. The searches'
    // upward costs are least costs only where a least-cost path rises all the
    // way; settle() makes them least costs from the sources and to the
    // targets at every vertex the sides list, by a pass down those vertices,
    // highest first, over the arcs downwards. Every vertex both sides reached
    // is then a via vertex: the cheapest path through it is a least-cost path
    // to it and one on from it.
    //
    // detours(), before settle(): ways round stretches of the path found. An
    // arc the path unpacks through stands for the cheapest way between its
    // ends below them; a lower vertex z that closes a triangle with it is the
    // way round that stretch through z. Of the arcs whose stretch costs span
    // or more, the vertices z whose triangle costs at most slack more are
    // appended to ranks, at most `most` of them.
    Searched detours(const MetricData& metric, double span, double slack, size_t most, Array<uint32_t>* ranks);
    // Before settle(): the given vertices (ranks) and their ancestors join
    // both sides, so that settle() reaches them too. A least-cost path from
    // the seeds to a vertex rises and falls through the seeds' ancestors and
    // the vertex's alone, so that the sides stay closed upwards.
    bool widen(const MetricData& metric, const uint32_t* ranks, size_t count);
    void settle(const MetricData& metric);
    struct Meeting {
        uint32_t rank;
        double cost;  // of the cheapest path through it
    };
    // The vertices both sides reached whose cheapest path costs at most
    // bound, appended to out.
    bool meetings(double bound, Array<Meeting>* out) const;
    // The cheapest path through a vertex both sides reached, packed: its
    // arcs in driving order as codes (arc << 1, | 1 when driven from head down
    // to tail) appended to codes, how many of them lead to the vertex, and the
    // slots the path starts and ends at.
    Searched path_through(const MetricData& metric, uint32_t rank, Array<uint32_t>* codes, size_t* before,
                          uint32_t* source_slot, uint32_t* target_slot) const;
    // The vertex before rank on its cheapest path from the sources
    // (forward), or after it on its cheapest path to the targets; kNoRank at
    // a seed.
    uint32_t step(const MetricData& metric, bool forward, uint32_t rank) const;
    // The network edges of count arc codes, in driving order, appended to edges.
    Searched unpack(const MetricData& metric, const GraphView& graph, const uint32_t* codes, size_t count,
                    Array<uint32_t>* edges);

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
        Array<uint32_t> pred;              // where the distance came from (search.cpp); kNoArc for a seed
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
    template <bool Forward>
    void settle(const MetricData& metric, Side& side);
    // Appends the codes of the way from a vertex back to the side's seeds:
    // nearest the vertex first.
    template <bool Forward>
    Searched chain(const Hierarchy& h, const Side& side, uint32_t rank, Array<uint32_t>* codes, uint32_t* slot) const;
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
    Array<uint32_t> codes_, frontier_, next_, stack_;
};

}  // namespace astrada

#endif
