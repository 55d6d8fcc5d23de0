#include "search/search_queue.h"

#include <string.h>

#include "platform/memory.h"
#include "search/slots.h"

namespace astrada {

namespace {

inline double key(const vertex* v) { return v->estimate + v->cost; }

// The working storage lives in the slot block's header (spare_ptr), sized
// for spare_int vertices, and is kept from one request to the next.
struct Storage {
    SearchQueue::Entry* heap;
    uint32_t* position;
};

bool storage_for(vertex** items, uint32_t vertices, Storage& out) {
    if (!items || vertices >= static_cast<uint32_t>(INT32_MAX)) return false;
    BlockHeader* h = header_of(items);
    if (h->h.holders != 1) return false;  // a copy shares the slots: leave them to CPQueue
    const size_t n = static_cast<size_t>(vertices) + 1;
    if (!h->h.spare_ptr || static_cast<uint32_t>(h->h.spare_int) < vertices) {
        if (n > (SIZE_MAX - 16) / (sizeof(SearchQueue::Entry) + sizeof(uint32_t))) return false;
        const size_t bytes = n * (sizeof(SearchQueue::Entry) + sizeof(uint32_t));
        // Obtained before the search; without it the plain operations answer.
        void* fresh = mem_alloc(bytes);
        if (!fresh) return false;
        memset(fresh, 0, bytes);  // positions read before they are written must be defined
        mem_free(h->h.spare_ptr);
        h->h.spare_ptr = fresh;
        h->h.spare_int = static_cast<int32_t>(vertices);
    }
    auto* heap = static_cast<SearchQueue::Entry*>(h->h.spare_ptr);
    out.heap = heap;
    out.position = reinterpret_cast<uint32_t*>(heap + (static_cast<size_t>(static_cast<uint32_t>(h->h.spare_int)) + 1));
    return true;
}

}  // namespace

SearchQueue::SearchQueue(CPQueue& queue, vertex* vertices, uint32_t count) : queue_(queue), vertices_(vertices) {
    Storage s;
    if (queue.count == 0 && storage_for(queue.items, count, s)) {
        heap_ = s.heap;
        position_ = s.position;
    }
}

void SearchQueue::finish() {
    if (!fast()) return;
    vertex** items = queue_.items;
    for (uint32_t i = 1; i <= count_; ++i) items[i] = vertices_ + heap_[i].slot;
    queue_.count = static_cast<int32_t>(count_);
    heap_ = nullptr;
}

// Strictly greater: a vertex never rises above one with the same key.
void SearchQueue::up(uint32_t i, Entry e) {
    while (i > 1) {
        const uint32_t p = i / 2;
        if (!(heap_[p].key > e.key)) break;
        heap_[i] = heap_[p];
        position_[heap_[i].slot] = i;
        i = p;
    }
    heap_[i] = e;
    position_[e.slot] = i;
}

// Equal child keys keep the left child.
void SearchQueue::down(uint32_t i, Entry e) {
    const uint32_t n = count_;
    for (;;) {
        uint32_t c = 2 * i;
        if (c > n) break;
        if (c + 1 <= n && heap_[c].key > heap_[c + 1].key) ++c;
        if (heap_[c].key >= e.key) break;
        heap_[i] = heap_[c];
        position_[heap_[i].slot] = i;
        i = c;
    }
    heap_[i] = e;
    position_[e.slot] = i;
}

bool SearchQueue::push(vertex* t, uint32_t slot) {
    if (fast() && (t->id != slot + 1 || queued(slot))) finish();
    if (!fast()) {
        const int32_t before = queue_.count;
        queue_.Add(t, false);
        return queue_.count != before;
    }
    // The capacity grows exactly when CPQueue's would; the slots' contents
    // are written when the heap ends.
    queue_.count = static_cast<int32_t>(count_);
    grow_slots_if_full(queue_);
    if (count_ >= static_cast<uint32_t>(queue_.capacity)) return false;
    ++count_;
    up(count_, Entry{key(t), slot});
    return true;
}

void SearchQueue::lower(vertex* t, uint32_t slot) {
    if (fast() && t->id != slot + 1) finish();
    if (!fast()) {
        queue_.Add(t, true);
        return;
    }
    queue_.count = static_cast<int32_t>(count_);
    grow_slots_if_full(queue_);
    if (!queued(slot)) return;  // not queued: nothing happens
    const uint32_t i = position_[slot];
    up(i, Entry{key(t), slot});
}

vertex* SearchQueue::pop() {
    if (!fast()) return queue_.GetMin();
    if (count_ == 0) return nullptr;
    const uint32_t top = heap_[1].slot;
    const Entry last = heap_[count_];
    --count_;
    if (count_ > 0) {
        down(1, last);
        // The next vertex to be expanded is known now: start fetching its edges.
        __builtin_prefetch(vertices_[heap_[1].slot].edges);
    }
    return vertices_ + top;
}

}  // namespace astrada
