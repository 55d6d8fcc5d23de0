// CPQueue: binary min-heap of vertex pointers keyed by estimate + cost.
//
// The engine's requests work on a faster form of the same heap
// (search/search_queue.h), which keeps its storage in the spare fields of
// the slot block's header; the operations here never look at it.
#include <limits.h>
#include <stdint.h>

#include "astrada/route.h"
#include "platform/memory.h"
#include "search/heap_order.h"
#include "search/slots.h"

namespace {

// Recomputed at every comparison: the caller may lower the cost of a queued
// vertex and then ask for its new place.
inline double key(const vertex* v) { return v->estimate + v->cost; }

void move_up(vertex** items, int64_t i) {
    astrada::heap_rise(items, i, key, [items](int64_t at, vertex* v) { items[at] = v; });
}

void move_down(vertex** items, int64_t count, int64_t i) {
    astrada::heap_sink(items, count, i, key, [items](int64_t at, vertex* v) { items[at] = v; });
}

}  // namespace

// When the slots cannot be had the queue starts with capacity 0; the first
// Add tries again, and an insertion that finds no room stores nothing.
CPQueue::CPQueue() : items(nullptr), count(0), capacity(0) {
    items = astrada::resize_slots(nullptr, 0, astrada::kInitialSlots);
    if (items) capacity = astrada::kInitialSlots;
}

CPQueue::CPQueue(const CPQueue& other) : items(other.items), count(other.count), capacity(other.capacity) {
    astrada::shared_hold(items);
}

CPQueue& CPQueue::operator=(const CPQueue& other) {
    if (this == &other) return *this;
    astrada::shared_hold(other.items);
    astrada::release_slots(items);
    items = other.items;
    count = other.count;
    capacity = other.capacity;
    return *this;
}

CPQueue::~CPQueue() { astrada::release_slots(items); }

void CPQueue::Add(vertex* v, bool reposition) {
    astrada::grow_slots_if_full(*this);
    if (reposition) {
        MoveUp(GetItemIndex(v));
        return;
    }
    if (count >= capacity) return;  // no room could be had: the engine sees count unchanged
    ++count;
    items[count] = v;
    move_up(items, count);
}

vertex* CPQueue::GetMin() {
    if (count == 0) return nullptr;
    vertex* min = items[1];
    items[1] = items[count];
    --count;
    if (count > 0) move_down(items, count, 1);
    return min;
}

void CPQueue::Reset() { count = 0; }

int CPQueue::GetItemIndex(vertex* v) {
    const uint32_t id = v->id;
    for (int32_t i = 1; i <= count; ++i) {
        if (items[i]->id == id) return i;
    }
    return 0;
}

void CPQueue::MoveUp(int slot) {
    if (slot <= 1 || slot > count) return;  // slot 1 cannot rise; beyond count no vertex is queued
    move_up(items, slot);
}

void CPQueue::MoveDown(int slot) {
    if (slot < 1 || slot > count) return;  // slot 0 holds no vertex
    move_down(items, count, slot);
}

namespace astrada {

vertex** resize_slots(vertex** items, int32_t old_capacity, int32_t new_capacity) {
    const size_t slots = static_cast<size_t>(new_capacity) + 1;
    constexpr size_t kSlot = sizeof(vertex*);  // NOLINT(bugprone-sizeof-expression): the slots hold pointers
    if (slots > SIZE_MAX / kSlot) return nullptr;
    const size_t old_bytes = items ? (static_cast<size_t>(old_capacity) + 1) * kSlot : 0;
    return static_cast<vertex**>(shared_resize(items, old_bytes, slots * kSlot));
}

void grow_slots_if_full(CPQueue& q) {
    if (q.count < q.capacity) return;
    const int32_t grown = q.capacity == 0 ? kInitialSlots : (q.capacity <= INT32_MAX / 2 ? q.capacity * 2 : 0);
    vertex** slots = grown ? resize_slots(q.items, q.capacity, grown) : nullptr;
    if (slots) {
        q.items = slots;
        q.capacity = grown;
    }
}

void release_slots(vertex** items) {
    if (!shared_unhold(items)) return;
    mem_free(header_of(items)->h.spare_ptr);  // the engine's working storage, if any
    shared_free(items);
}

}  // namespace astrada
