// The hierarchy of a network: its vertices in a nested-dissection order and
// the arcs of the graph that eliminating them in that order leaves (every
// road, and a shortcut wherever eliminating a vertex joins two of its higher
// neighbours). It depends on the network alone, never on a profile: a metric
// (metric.h) gives its arcs weights for one profile.
//
// Vertices are numbered by rank here. Arcs run upwards: arc a leaves its
// tail (the lower end) and enters up_head[a]; the arcs of rank x are
// up_first[x] .. up_first[x + 1], sorted by head. What the searches rely on,
// and what loading a file checks before anything else reads it:
//
//   - order is a permutation of the slots, rank its inverse;
//   - up_first runs from 0 to arc_count without falling; every head is
//     above its tail and below vertex_count, and the heads of a rank rise
//     strictly;
//   - the upper neighbours of every rank form a clique: all but the lowest
//     of them are upper neighbours of the lowest (its parent in the
//     elimination tree), so every triangle a customization looks for exists;
//   - every edge of the network between two vertices has an arc.
#ifndef ASTRADA_HIERARCHY_HIERARCHY_H
#define ASTRADA_HIERARCHY_HIERARCHY_H

#include <stdint.h>

#include "network/edge_item.h"
#include "platform/array.h"
#include "search/vertex_coords.h"

namespace astrada {

constexpr uint32_t kNoRank = UINT32_MAX;
constexpr uint32_t kNoArc = UINT32_MAX;

// The network a hierarchy is made for, as the shared network holds it.
struct GraphView {
    uint32_t vertex_count;
    uint32_t edge_count;
    const XY* points;
    const uint32_t* first;  // vertex_count + 1
    const EdgeItem* edges;
};

// An arc seen from its head: the arc and its tail.
struct DownArc {
    uint32_t tail;
    uint32_t arc;
};

enum class Built { Ok, NoMemory, Damaged };

// Ranks lo to hi, both included.
struct RankRange {
    uint32_t lo;
    uint32_t hi;
};

constexpr uint32_t kTailBlock = 256;

struct Hierarchy {
    uint32_t vertex_count = 0;
    uint32_t arc_count = 0;
    Array<uint32_t> order;     // rank -> slot
    Array<uint32_t> rank;      // slot -> rank
    Array<uint32_t> up_first;  // vertex_count + 1
    Array<uint32_t> up_head;   // arc_count
    // Derived when made or loaded:
    Array<uint32_t> parent;      // rank -> its lowest upper neighbour; kNoRank for a root
    Array<uint32_t> down_first;  // vertex_count + 1
    Array<DownArc> down;         // the arcs entering each rank, by rising tail
    // How customizing splits over threads: subtrees of the elimination tree
    // whose ranks are a contiguous range each, largest first (they depend on
    // nothing outside themselves), and the ranks above them, by level (a
    // rank after every rank below it that it depends on).
    Array<RankRange> subtrees;
    Array<uint32_t> top;              // by level, then rank
    Array<uint32_t> top_level_first;  // top_levels + 1
    uint32_t top_levels = 0;
    // The network's edges of each arc, so that a customization writes the
    // arcs' first weights in arc order: arc_edges[arc_edge_first[a] ..
    // arc_edge_first[a + 1]] are (edge << 1) | 1 when the edge runs from the
    // arc's head down to its tail, by rising edge. An edge from a vertex to
    // itself has no arc.
    uint32_t edge_count = 0;
    Array<uint32_t> arc_edge_first;  // arc_count + 1
    Array<uint32_t> arc_edges;

    // The tail of every kTailBlock-th arc: an arc's tail lies between those
    // of its block and the next, a few ranks apart.
    Array<uint32_t> block_tail;

    uint32_t tail_of(uint32_t arc) const {
        const size_t block = arc / kTailBlock;
        uint32_t lo = 0, hi = vertex_count;  // up_first[lo] <= arc < up_first[hi]
        if (block < block_tail.size()) {
            lo = block_tail[block];
            if (block + 1 < block_tail.size()) hi = block_tail[block + 1] + 1;
        }
        while (hi - lo > 1) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (up_first[mid] <= arc) lo = mid;
            else hi = mid;
        }
        return lo;
    }
    // The arc from rank lo up to rank hi, or kNoArc.
    uint32_t find_arc(uint32_t lo, uint32_t hi) const;
    size_t memory_bytes() const;
};

// The arcs of the elimination order `order` (rank -> slot; taken over by the
// hierarchy), and everything derived from them. Edges whose target lies
// outside the network must have been refused before.
Built build_hierarchy(const GraphView& graph, Array<uint32_t>&& order, Hierarchy* hierarchy);

// Subtrees of no more ranks than this go to one thread whole.
constexpr uint32_t subtree_limit(uint32_t vertex_count) {
    return vertex_count / 256 > 4096 ? vertex_count / 256 : 4096;
}

// Checks a hierarchy whose order, up_first and up_head were read from a file
// against the rules above and the network, and derives the rest. Damaged
// when any rule is broken.
Built adopt_hierarchy(const GraphView& graph, Hierarchy* hierarchy);

}  // namespace astrada

#endif
