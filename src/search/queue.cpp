// CPQueue: binary min-heap of vertex pointers keyed by estimate + cost.
//
// Re-positioning must find the first slot holding a vertex of a given id.
// Besides the plain scan, the slot block's header can carry an index from
// id to slot, kept up to date on every move. It answers only while it is
// exact: the block has one holder (a copy would move slots behind its back),
// every id it covers is queued at most once, and it was armed on an empty
// queue. Anything else disarms it until the queue is emptied again, and the
// scan answers, so results never depend on it.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "astrada/route.h"
#include "platform/memory.h"
#include "search/queue_index.h"

namespace {

constexpr int32_t kInitialCapacity = 100000;

// Recomputed at every comparison: the search lowers costs of queued vertices.
inline double key(const vertex* v) { return v->estimate + v->cost; }

// The index in a slot block's header: spare_ptr holds the slot of each id,
// spare_int the number of ids covered, negated while the index is disarmed.
struct Index {
    int32_t* slots = nullptr;
    uint32_t size = 0;  // 0: not answering

    void note(const vertex* v, int32_t slot) const {
        const uint32_t id = v->id;
        if (id < size) slots[id] = slot;
    }
};

void disarm(vertex** items) {
    if (!items) return;
    astrada::BlockHeader* h = astrada::header_of(items);
    if (h->h.spare_int > 0) h->h.spare_int = -h->h.spare_int;
}

// The index, when it answers. A block shared with a copy disarms it: the
// copy moves slots without keeping it.
Index index_of(vertex** items) {
    Index ix;
    if (!items) return ix;
    const astrada::BlockHeader* h = astrada::header_of(items);
    if (h->h.spare_int <= 0) return ix;
    if (h->h.holders != 1) {
        disarm(items);
        return ix;
    }
    ix.slots = static_cast<int32_t*>(h->h.spare_ptr);
    ix.size = static_cast<uint32_t>(h->h.spare_int);
    return ix;
}

void rearm(vertex** items) {
    if (!items) return;
    astrada::BlockHeader* h = astrada::header_of(items);
    if (h->h.holders == 1 && h->h.spare_int < 0) h->h.spare_int = -h->h.spare_int;
}

void release_slots(vertex** items) {
    if (!astrada::shared_unhold(items)) return;
    astrada::mem_free(astrada::header_of(items)->h.spare_ptr);
    astrada::shared_free(items);
}

// Room for slots 0 to capacity; null when it cannot be had or represented.
vertex** resize_slots(vertex** items, int32_t old_capacity, int32_t new_capacity) {
    size_t slots = static_cast<size_t>(new_capacity) + 1;
    if (slots > SIZE_MAX / sizeof(vertex*)) return nullptr;
    size_t old_bytes = items ? (static_cast<size_t>(old_capacity) + 1) * sizeof(vertex*) : 0;
    return static_cast<vertex**>(astrada::shared_resize(items, old_bytes, slots * sizeof(vertex*)));
}

// The heap walks, with the index kept up to date when it answers.
void move_up(vertex** items, int64_t i, Index ix) {
    vertex* moving = items[i];
    const double k = key(moving);
    while (i > 1) {
        const int64_t p = i / 2;
        // Strictly greater: a vertex never rises above one with the same key.
        if (!(key(items[p]) > k)) break;
        items[i] = items[p];
        ix.note(items[i], static_cast<int32_t>(i));
        i = p;
    }
    items[i] = moving;
    ix.note(moving, static_cast<int32_t>(i));
}

void move_down(vertex** items, int64_t count, int64_t i, Index ix) {
    vertex* moving = items[i];
    const double k = key(moving);
    while (i <= count) {
        int64_t c = 2 * i;
        if (c > count) break;
        vertex* child = items[c];
        double ck = key(child);
        // Equal child keys keep the left child.
        if (c + 1 <= count) {
            const double rk = key(items[c + 1]);
            if (ck > rk) {
                ++c;
                child = items[c];
                ck = rk;
            }
        }
        if (ck >= k) break;
        items[i] = child;
        ix.note(child, static_cast<int32_t>(i));
        i = c;
    }
    items[i] = moving;
    ix.note(moving, static_cast<int32_t>(i));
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
    release_slots(items);
    items = other.items;
    count = other.count;
    capacity = other.capacity;
    return *this;
}

CPQueue::~CPQueue() { release_slots(items); }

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
    Index ix = index_of(items);
    if (ix.size) {
        const uint32_t id = v->id;
        if (id < ix.size) {
            const int32_t s = ix.slots[id];
            if (s >= 1 && s <= count && items[s]->id == id) {
                // Queued twice: the index could name only one slot.
                disarm(items);
                ix = Index();
            }
        }
    }
    ++count;
    items[count] = v;
    move_up(items, count, ix);
}

vertex* CPQueue::GetMin() {
    if (count == 0) return nullptr;
    vertex* min = items[1];
    items[1] = items[count];
    --count;
    if (count > 0) move_down(items, count, 1, index_of(items));
    return min;
}

void CPQueue::Reset() {
    count = 0;
    rearm(items);
}

int CPQueue::GetItemIndex(vertex* v) {
    const uint32_t id = v->id;
    const Index ix = index_of(items);
    if (id < ix.size) {
        const int32_t s = ix.slots[id];
        return s >= 1 && s <= count && items[s]->id == id ? s : 0;
    }
    for (int32_t i = 1; i <= count; ++i) {
        if (items[i]->id == id) return i;
    }
    return 0;
}

void CPQueue::MoveUp(int slot) {
    if (slot <= 1 || slot > count) return;  // slot 1 cannot rise; beyond count no vertex is queued
    move_up(items, slot, index_of(items));
}

void CPQueue::MoveDown(int slot) {
    if (slot < 1 || slot > count) return;  // slot 0 holds no vertex
    move_down(items, count, slot, index_of(items));
}

namespace astrada {

void queue_prepare_index(CPQueue& queue, uint32_t max_id) {
    if (!queue.items || queue.count != 0 || max_id >= static_cast<uint32_t>(INT32_MAX)) return;
    BlockHeader* h = header_of(queue.items);
    if (h->h.holders != 1) return;
    const uint32_t covered = h->h.spare_int < 0 ? static_cast<uint32_t>(-h->h.spare_int)
                                                : static_cast<uint32_t>(h->h.spare_int);
    if (covered > max_id) {
        h->h.spare_int = static_cast<int32_t>(covered);
        return;
    }
    const size_t size = static_cast<size_t>(max_id) + 1;
    if (size > SIZE_MAX / sizeof(int32_t)) return;
    // Zeroed, so that every entry reads as "not queued" until it is written.
    void* fresh = mem_alloc(size * sizeof(int32_t));
    if (!fresh) return;  // the scan answers
    memset(fresh, 0, size * sizeof(int32_t));
    mem_free(h->h.spare_ptr);
    h->h.spare_ptr = fresh;
    h->h.spare_int = static_cast<int32_t>(size);
}

}  // namespace astrada
