// The queue's slot storage, shared by CPQueue and the engine's fast form of it.
#ifndef ASTRADA_SEARCH_SLOTS_H
#define ASTRADA_SEARCH_SLOTS_H

#include <stdint.h>

class CPQueue;
struct vertex;

namespace astrada {

constexpr int32_t kInitialSlots = 100000;

// Room for slots 0 to new_capacity, keeping the first slots; null when it
// cannot be had or represented. A block shared with a copy is left to it.
vertex** resize_slots(vertex** items, int32_t old_capacity, int32_t new_capacity);

// A full queue doubles its capacity (from none: the initial one). When the
// storage cannot be had, nothing changes.
void grow_slots_if_full(CPQueue& queue);

// Drops one holder of the slot block and frees it, with the working storage
// kept in its header, when that was the last.
void release_slots(vertex** items);

}  // namespace astrada

#endif
