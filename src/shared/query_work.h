// A query's working storage, shared by its searches: the A* search's
// stamped per-vertex state and heap, the path of the last route, and the
// hierarchy's search, obtained when first used.
#ifndef ASTRADA_SHARED_QUERY_WORK_H
#define ASTRADA_SHARED_QUERY_WORK_H

#include <stdint.h>
#include <string.h>

#include <memory>

#include "astrada/astrada.hpp"
#include "hierarchy/search.h"
#include "platform/memory.h"
#include "search/indexed_heap.h"
#include "shared/network_data.h"

namespace astrada {

constexpr uint32_t kClosed = 0x80000000u;  // in a stamp: the vertex was expanded
constexpr uint32_t kNoEdge = UINT32_MAX;   // predecessor of the start vertex
constexpr uint32_t kNoSlot = UINT32_MAX;
constexpr uint32_t kFirstHeap = 1024;

// One vertex's state in one search. The stamp says which search wrote it;
// any other search sees the vertex unreached.
struct State {
    double cost;
    uint32_t stamp;  // search number, with kClosed once expanded
    uint32_t pred;   // edge the present cost came over; kNoEdge for the start
};
static_assert(sizeof(State) == 16, "four states a cache line");

struct Query::Work {
    const Network* network = nullptr;
    const Network::Data* net = nullptr;
    State* state = nullptr;                 // vertex_count
    uint32_t* position = nullptr;           // vertex_count: heap position, for the index
    uint64_t* targets = nullptr;            // one bit a vertex: a table's targets not yet settled
    IndexedHeap::Entry* entries = nullptr;  // within entries_block
    void* entries_block = nullptr;
    uint32_t entry_capacity = 0;
    IndexedHeap heap;
    uint32_t stamp = 0;
    uint64_t reached = 0;
    // The last route, start to end.
    int32_t* segments = nullptr;
    uint32_t* vertices = nullptr;
    uint32_t* edges = nullptr;
    uint32_t path_capacity = 0;            // room in segments and edges; vertices has one more
    HierarchySearch* hierarchy = nullptr;  // made on the first search on a hierarchy
    Array<uint32_t> path_edges;            // the hierarchy's path, unpacked
    // The lists of the last request's alternative routes, one after another.
    Array<int32_t> routes_segments;
    Array<uint32_t> routes_vertices, routes_edges;
    // Alternatives, by rank and 0 between requests: where a via vertex's way
    // from the start last leaves the best route, and where its way on to the
    // end first joins it (a place on the route + 1, or UINT32_MAX for none).
    Array<uint32_t> leaves_best, joins_best;

    // A new search: every vertex unreached.
    void begin() {
        heap.clear();
        reached = 0;
        if (++stamp >= kClosed) {
            for (uint32_t i = 0; i < net->vertex_count; ++i) state[i].stamp = 0;
            stamp = 1;
        }
    }

    // The heap's storage, 64-byte aligned: an entry's two children share a
    // cache line, and so do its four grandchildren.
    bool make_room_in_heap() {
        if (!heap.full()) return true;
        const uint64_t grown = entry_capacity ? 2ull * entry_capacity : kFirstHeap;
        if (grown >= UINT32_MAX) return false;
        const size_t bytes = (grown + 1) * sizeof(IndexedHeap::Entry);
        void* block = mem_alloc(bytes + 64);
        if (!block) return false;
        void* aligned_block = block;
        size_t room = bytes + 64;
        auto* aligned = static_cast<IndexedHeap::Entry*>(std::align(64, bytes, aligned_block, room));
        if (entries) memcpy(aligned, entries, (static_cast<size_t>(heap.size()) + 1) * sizeof(IndexedHeap::Entry));
        mem_free(entries_block);
        entries_block = block;
        entries = aligned;
        entry_capacity = static_cast<uint32_t>(grown);
        heap.attach(entries, entry_capacity, position);
        return true;
    }

    bool make_room_for_path(uint32_t n) {
        if (n <= path_capacity) return true;
        uint64_t grown = path_capacity ? path_capacity : 256;
        while (grown < n) grown *= 2;
        if (grown >= UINT32_MAX) return false;
        void* s = mem_realloc(segments, grown * sizeof(int32_t));
        if (!s) return false;
        segments = static_cast<int32_t*>(s);
        void* e = mem_realloc(edges, grown * sizeof(uint32_t));
        if (!e) return false;
        edges = static_cast<uint32_t*>(e);
        void* v = mem_realloc(vertices, (grown + 1) * sizeof(uint32_t));
        if (!v) return false;
        vertices = static_cast<uint32_t*>(v);
        path_capacity = static_cast<uint32_t>(grown);
        return true;
    }

    bool is_target(uint32_t slot) const { return (targets[slot >> 6] >> (slot & 63)) & 1; }
    void set_target(uint32_t slot) { targets[slot >> 6] |= uint64_t{1} << (slot & 63); }
    bool take_target(uint32_t slot) {
        uint64_t& word = targets[slot >> 6];
        const uint64_t bit = uint64_t{1} << (slot & 63);
        if (!(word & bit)) return false;
        word &= ~bit;
        return true;
    }
};

}  // namespace astrada

#endif
