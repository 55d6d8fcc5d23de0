// The fast form of the queue: entries of (key, slot) in heap order, with an
// index from a vertex's slot to its heap position, so that lowering a key
// costs a walk towards the top and no search for the vertex.
//
// CPQueue recomputes a vertex's key at every comparison; this heap stores the
// key when the vertex enters or its key is lowered. The two agree as long as
// every stored key is the vertex's present key, which holds when a queued
// vertex changes only through lower(). A vertex queued a second time (its
// cost was exactly UnreachedCost when it was reached again) breaks that for
// the entry it already has; the heap then turns to scanning, as CPQueue
// does: every entry of the vertex takes the new key where it stands, and
// lowering moves the first entry of the vertex, counting from the top slot.
// The storage is the owner's; the heap never obtains any.
#ifndef ASTRADA_SEARCH_INDEXED_HEAP_H
#define ASTRADA_SEARCH_INDEXED_HEAP_H

#include <stdint.h>

#include "search/heap_order.h"

namespace astrada {

class IndexedHeap {
public:
    struct Entry {
        double key;
        uint32_t slot;
        uint32_t aux;  // the owner's, carried along (e.g. where the vertex's edges begin)
    };

    // entries has room for positions 0 to capacity (0 unused); position has
    // one element per vertex slot, with any contents. The entries held so far
    // are kept (the owner moved them when it grew the storage).
    void attach(Entry* entries, uint32_t capacity, uint32_t* position) {
        heap_ = entries;
        capacity_ = capacity;
        position_ = position;
    }
    void clear() {
        count_ = 0;
        scanning_ = false;
    }

    uint32_t size() const { return count_; }
    uint32_t capacity() const { return capacity_; }
    bool full() const { return count_ >= capacity_; }
    // Positions 1 to size(), in heap order.
    const Entry* entries() const { return heap_; }
    const Entry& top() const { return heap_[1]; }

    bool queued(uint32_t slot) const { return scanning_ ? first_of(slot) != 0 : indexed(slot); }

    // Inserts the vertex in `slot`, which may be queued already; needs !full().
    void push(uint32_t slot, double key, uint32_t aux = 0) {
        if (!scanning_ && indexed(slot)) scanning_ = true;
        if (scanning_) rekey(slot, key);
        ++count_;
        heap_[count_] = Entry{key, slot, aux};
        rise(count_);
    }

    // The same for a vertex the caller knows is not queued.
    void push_new(uint32_t slot, double key, uint32_t aux = 0) {
        if (scanning_) {
            push(slot, key, aux);
            return;
        }
        ++count_;
        heap_[count_] = Entry{key, slot, aux};
        rise(count_);
    }

    // The vertex's key has dropped to `key`; a vertex not queued is left alone.
    void lower(uint32_t slot, double key) {
        uint32_t i;
        if (scanning_) {
            rekey(slot, key);
            i = first_of(slot);
        } else {
            i = indexed(slot) ? position_[slot] : 0;
            if (i) heap_[i].key = key;
        }
        if (i) rise(i);
    }

    // Takes out the entry with the least key; needs size() > 0.
    uint32_t pop() {
        const uint32_t slot = heap_[1].slot;
        heap_[1] = heap_[count_];
        --count_;
        if (count_ > 0) {
            if (ordered_ && !scanning_) sink_from_leaf();
            else sink(1);
        }
        return slot;
    }

    // The owner promises keys that are never NaN: then the heap is in order
    // at all times (but after scanning began), and taking out the least
    // entry may sink the hole to a leaf first and let the moved entry rise
    // from there: the same arrangement with one comparison a level fewer.
    void keys_are_numbers(bool yes) { ordered_ = yes; }

private:
    bool indexed(uint32_t slot) const {
        const uint32_t p = position_[slot];
        return p >= 1 && p <= count_ && heap_[p].slot == slot;
    }
    uint32_t first_of(uint32_t slot) const {
        for (uint32_t i = 1; i <= count_; ++i) {
            if (heap_[i].slot == slot) return i;
        }
        return 0;
    }
    void rekey(uint32_t slot, double key) {
        for (uint32_t i = 1; i <= count_; ++i) {
            if (heap_[i].slot == slot) heap_[i].key = key;
        }
    }
    void rise(uint32_t i) { heap_rise(heap_, i, key_of, Place{heap_, position_}); }
    void sink(uint32_t i) { heap_sink(heap_, count_, i, key_of, Place{heap_, position_}); }

    // Along the path of lesser children the keys only grow, so the entry
    // stops below the last key less than its own, exactly where sinking
    // from the top stops at the first key not less.
    void sink_from_leaf() {
        const Entry moving = heap_[1];
        const uint32_t n = count_;
        uint32_t i = 1;
        for (;;) {
            uint32_t c = 2 * i;
            if (c >= n) {
                if (c == n) {  // a left child alone
                    move(i, c);
                    i = c;
                }
                break;
            }
            // The grandchildren, compared next: one cache line in a 64-byte
            // aligned array, on its way while this level is decided.
            __builtin_prefetch(&heap_[2 * static_cast<size_t>(c)]);
            // Which child is random: a comparison turned into an index, not a branch.
            c += static_cast<uint32_t>(heap_[c].key > heap_[c + 1].key);
            move(i, c);
            i = c;
        }
        while (i > 1 && heap_[i / 2].key >= moving.key) {
            move(i, i / 2);  // back down
            i /= 2;
        }
        heap_[i] = moving;
        position_[moving.slot] = i;
    }

    // The entry at `from` goes to `to`.
    void move(uint32_t to, uint32_t from) {
        heap_[to] = heap_[from];
        position_[heap_[to].slot] = to;
    }

    static double key_of(const Entry& e) { return e.key; }
    struct Place {
        Entry* heap;
        uint32_t* position;
        void operator()(int64_t i, const Entry& e) const {
            heap[i] = e;
            position[e.slot] = static_cast<uint32_t>(i);
        }
    };

    Entry* heap_ = nullptr;
    uint32_t* position_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    bool scanning_ = false;
    bool ordered_ = false;
};

}  // namespace astrada

#endif
