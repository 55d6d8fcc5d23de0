// The walk back along the predecessor chain from the end vertex of a search,
// written once for CRoute's records and the shared network's queries. A
// Chain says where the predecessors are:
//
//   int32_t segment(uint32_t v) const;   // segment v was reached over; 0: none (the start)
//   int32_t previous(uint32_t v) const;  // id of the vertex it was reached from
//   bool way_back(uint32_t v, int32_t segment, int32_t previous, uint32_t* to) const;
//       // the first edge of v's list with that segment leading to `previous`: its to - 1
//
// Each step must find the way back: the far vertex lists the segment in the
// opposite direction, enabled or not.
#ifndef ASTRADA_SEARCH_ROUTE_WALK_H
#define ASTRADA_SEARCH_ROUTE_WALK_H

#include <stdint.h>

namespace astrada {

enum class WalkEnd {
    Done,       // reached a vertex without predecessor
    NoWayBack,  // a segment lacks its opposite direction; the step stored it
    Damaged,    // the chain leaves the vertex array or does not end
    Stopped     // the step refused (no memory for the list)
};

// store(n, segment): the n-th segment from the end; false stops the walk.
// moved(v): the walk moved to vertex slot v.
template <class Chain, class Store, class Moved>
WalkEnd walk_back(const Chain& chain, uint32_t end, uint32_t count, Store store, Moved moved) {
    uint32_t v = end;
    for (uint32_t n = 0;; ++n) {
        const int32_t segment = chain.segment(v);
        if (segment == 0) return WalkEnd::Done;
        // A valid chain has fewer steps than there are vertices, each vertex on
        // it having been closed before the one that names it.
        if (n >= count) return WalkEnd::Damaged;
        if (!store(n, segment)) return WalkEnd::Stopped;
        uint32_t to;
        if (!chain.way_back(v, segment, chain.previous(v), &to)) return WalkEnd::NoWayBack;
        if (to >= count) return WalkEnd::Damaged;
        v = to;
        moved(v);
    }
}

}  // namespace astrada

#endif
