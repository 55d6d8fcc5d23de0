// CPQueue: binary min-heap of vertex pointers keyed by estimate + cost.
#include <limits.h>
#include <stdint.h>

#include "astrada/route.h"
#include "platform/memory.h"

namespace {

constexpr int32_t kInitialCapacity = 100000;

// Recomputed at every comparison: the search lowers costs of queued vertices.
inline double key(const vertex* v) { return v->estimate + v->cost; }

// Room for slots 0 to capacity; null when it cannot be had or represented.
vertex** resize_slots(vertex** items, int32_t old_capacity, int32_t new_capacity) {
    size_t slots = static_cast<size_t>(new_capacity) + 1;
    if (slots > SIZE_MAX / sizeof(vertex*)) return nullptr;
    size_t old_bytes = items ? (static_cast<size_t>(old_capacity) + 1) * sizeof(vertex*) : 0;
    return static_cast<vertex**>(astrada::shared_resize(items, old_bytes, slots * sizeof(vertex*)));
}

}  // namespace

// When the slots cannot be had the queue starts with capacity 0; the first
// Add tries again, and an insertion that finds no room stores nothing.
CPQueue::CPQueue() : items(nullptr), count(0), capacity(0) {
    items = resize_slots(nullptr, 0, kInitialCapacity);
    if (items) capacity = kInitialCapacity;
}

CPQueue::CPQueue(const CPQueue& other) : items(other.items), count(other.count), capacity(other.capacity) {
    astrada::shared_hold(items);
}

CPQueue& CPQueue::operator=(const CPQueue& other) {
    if (this == &other) return *this;
    astrada::shared_hold(other.items);
    astrada::shared_release(items);
    items = other.items;
    count = other.count;
    capacity = other.capacity;
    return *this;
}

CPQueue::~CPQueue() { astrada::shared_release(items); }

void CPQueue::Add(vertex* v, bool reposition) {
    if (count >= capacity) {
        int32_t grown = capacity == 0 ? kInitialCapacity : (capacity <= INT32_MAX / 2 ? capacity * 2 : 0);
        vertex** slots = grown ? resize_slots(items, capacity, grown) : nullptr;
        if (slots) {
            items = slots;
            capacity = grown;
        }
    }
    if (reposition) {
        MoveUp(GetItemIndex(v));
        return;
    }
    if (count >= capacity) return;  // no room could be had: the engine sees count unchanged
    ++count;
    items[count] = v;
    MoveUp(count);
}

vertex* CPQueue::GetMin() {
    if (count == 0) return nullptr;
    vertex* min = items[1];
    items[1] = items[count];
    --count;
    MoveDown(1);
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
    int i = slot;
    while (i > 1) {
        int p = i / 2;
        // Strictly greater: a vertex never rises above one with the same key.
        if (!(key(items[p]) > key(items[i]))) break;
        vertex* t = items[p];
        items[p] = items[i];
        items[i] = t;
        i = p;
    }
}

void CPQueue::MoveDown(int slot) {
    if (slot < 1) return;  // slot 0 holds no vertex
    int64_t i = slot;
    while (i <= count) {
        int64_t c = 2 * i;
        // Equal child keys keep the left child.
        if (c + 1 <= count && key(items[c]) > key(items[c + 1])) ++c;
        if (c > count) break;
        if (key(items[c]) >= key(items[i])) break;
        vertex* t = items[i];
        items[i] = items[c];
        items[c] = t;
        i = c;
    }
}
