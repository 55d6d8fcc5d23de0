// The engine's form of the queue during one request.
//
// It behaves exactly as CPQueue's Add(v, false), Add(v, true) and GetMin on
// the engine's queue, and leaves the queue's members as they would have
// left them, but works on the fast form of the same heap (indexed_heap.h),
// whose index from array slot to heap position makes re-positioning
// constant-time. Neither the vertex records
// nor the queue's slots are touched while it runs; the slots are written
// once, when it ends.
//
// That is exact as long as the key of every queued vertex changes only
// through lower(), and the queue's rule "find the vertex by id" names the
// same vertex as its array slot. Both hold unless a vertex is queued twice
// (its cost was exactly UnreachedCost when it was reached again) or a
// vertex's id is not its slot + 1 (a damaged network). At the first sign of
// either, the heap is written back to the slots and CPQueue's own
// operations take over for the rest of the request. They also serve when
// the working storage cannot be had, or when a copy shares the slots.
#ifndef ASTRADA_SEARCH_SEARCH_QUEUE_H
#define ASTRADA_SEARCH_SEARCH_QUEUE_H

#include <stdint.h>

#include "astrada/route.h"
#include "search/indexed_heap.h"

namespace astrada {

class SearchQueue {
public:
    // queue must be empty; vertices/count are the network searched.
    SearchQueue(CPQueue& queue, vertex* vertices, uint32_t count);
    ~SearchQueue() { finish(); }
    SearchQueue(const SearchQueue&) = delete;
    SearchQueue& operator=(const SearchQueue&) = delete;

    // Add(t, false), t being the vertex in array slot `slot`. False when no
    // room could be had for it (nothing is stored then).
    bool push(vertex* t, uint32_t slot);
    // Add(t, true) after t's cost was lowered.
    void lower(vertex* t, uint32_t slot);
    // GetMin().
    vertex* pop();
    // Writes the heap into the queue's slots; later calls go to CPQueue.
    void finish();

private:
    CPQueue& queue_;
    vertex* vertices_;
    IndexedHeap heap_;
    bool fast_ = false;  // false: CPQueue's own operations
};

}  // namespace astrada

#endif
