#include "search/search_queue.h"

#include <string.h>

#include "platform/memory.h"
#include "search/slots.h"

namespace astrada {

namespace {

inline double key(const vertex* v) { return v->estimate + v->cost; }

// The working storage lives in the slot block's header (spare_ptr), sized
// for spare_int vertices, and is kept from one request to the next.
using Entry = IndexedHeap::Entry;

bool storage_for(vertex** items, uint32_t vertices, IndexedHeap& heap) {
    if (!items || vertices >= static_cast<uint32_t>(INT32_MAX)) return false;
    BlockHeader* h = header_of(items);
    if (h->h.holders != 1) return false;  // a copy shares the slots: leave them to CPQueue
    const size_t n = static_cast<size_t>(vertices) + 1;
    if (!h->h.spare_ptr || static_cast<uint32_t>(h->h.spare_int) < vertices) {
        if (n > (SIZE_MAX - 16) / (sizeof(Entry) + sizeof(uint32_t))) return false;
        const size_t bytes = n * (sizeof(Entry) + sizeof(uint32_t));
        // Obtained before the search; without it the plain operations answer.
        void* fresh = mem_alloc(bytes);
        if (!fresh) return false;
        memset(fresh, 0, bytes);  // positions read before they are written must be defined
        mem_free(h->h.spare_ptr);
        h->h.spare_ptr = fresh;
        h->h.spare_int = static_cast<int32_t>(vertices);
    }
    const uint32_t room = static_cast<uint32_t>(h->h.spare_int);
    auto* entries = static_cast<Entry*>(h->h.spare_ptr);
    heap.attach(entries, room, reinterpret_cast<uint32_t*>(entries + (static_cast<size_t>(room) + 1)));
    return true;
}

}  // namespace

SearchQueue::SearchQueue(CPQueue& queue, vertex* vertices, uint32_t count) : queue_(queue), vertices_(vertices) {
    fast_ = queue.count == 0 && storage_for(queue.items, count, heap_);
}

void SearchQueue::finish() {
    if (!fast_) return;
    vertex** items = queue_.items;
    const Entry* entries = heap_.entries();
    const uint32_t n = heap_.size();
    for (uint32_t i = 1; i <= n; ++i) items[i] = vertices_ + entries[i].slot;
    queue_.count = static_cast<int32_t>(n);
    fast_ = false;
}

bool SearchQueue::push(vertex* t, uint32_t slot) {
    // A vertex queued twice, or one whose id is not its slot, leaves the
    // index unable to name it as CPQueue would: CPQueue takes over.
    if (fast_ && (t->id != slot + 1 || heap_.queued(slot))) finish();
    if (!fast_) {
        const int32_t before = queue_.count;
        queue_.Add(t, false);
        return queue_.count != before;
    }
    // The capacity grows exactly when CPQueue's would; the slots' contents
    // are written when the heap ends.
    queue_.count = static_cast<int32_t>(heap_.size());
    grow_slots_if_full(queue_);
    if (heap_.size() >= static_cast<uint32_t>(queue_.capacity)) return false;
    if (heap_.full()) {  // only with more entries than vertices, which the check above rules out
        finish();
        return push(t, slot);
    }
    heap_.push(slot, key(t));
    return true;
}

void SearchQueue::lower(vertex* t, uint32_t slot) {
    if (fast_ && t->id != slot + 1) finish();
    if (!fast_) {
        queue_.Add(t, true);
        return;
    }
    queue_.count = static_cast<int32_t>(heap_.size());
    grow_slots_if_full(queue_);
    heap_.lower(slot, key(t));
}

vertex* SearchQueue::pop() {
    if (!fast_) return queue_.GetMin();
    if (heap_.size() == 0) return nullptr;
    const uint32_t top = heap_.pop();
    // The next vertex to be expanded is known now: start fetching its edges.
    if (heap_.size() > 0) __builtin_prefetch(vertices_[heap_.top().slot].edges);
    return vertices_ + top;
}

}  // namespace astrada
