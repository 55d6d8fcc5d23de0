// A query's working storage, shared by its searches: the A* search's
// stamped per-vertex state and heap, the path of the last route, and the
// hierarchy's search, obtained when first used.
#ifndef ASTRADA_SHARED_QUERY_WORK_H
#define ASTRADA_SHARED_QUERY_WORK_H

#include <math.h>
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

// A route's box, widened point by point.
struct Box {
    int32_t min_x, min_y, max_x, max_y;
    static Box at(int32_t x, int32_t y) { return Box{x, y, x, y}; }
    void widen(int32_t x, int32_t y) {
        if (x < min_x) min_x = x;
        if (y < min_y) min_y = y;
        if (x > max_x) max_x = x;
        if (y > max_y) max_y = y;
    }
};

// A table's arrays as every table call takes them: InvalidArgument for
// missing points or costs, or more cells than a size holds.
inline Status check_table(const Point* sources, size_t source_count, const Point* targets, size_t target_count,
                          const double* costs) {
    if ((source_count && !sources) || (target_count && !targets)) return Status::InvalidArgument;
    const size_t cells = source_count * target_count;
    if (target_count && cells / target_count != source_count) return Status::InvalidArgument;
    if (cells && !costs) return Status::InvalidArgument;
    return Status::Ok;
}

// Every cell unreached, until a search reaches it.
inline void clear_cells(size_t cells, double* costs, double* lengths_m, double* durations_s) {
    for (size_t i = 0; i < cells; ++i) {
        costs[i] = INFINITY;
        if (lengths_m) lengths_m[i] = INFINITY;
        if (durations_s) durations_s[i] = INFINITY;
    }
}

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

    // The answer of the route whose steps edges the lists hold, with its
    // totals and box.
    Status answer(Route* route, uint32_t steps, double cost, double length_m, double hundredths, const Box& box) const {
        route->cost = cost;
        route->length_m = length_m;
        route->duration_s = hundredths / 100.0;
        route->segment_count = steps;
        route->segments = segments;
        route->vertices = vertices;
        route->edges = edges;
        route->min_x = box.min_x;
        route->min_y = box.min_y;
        route->max_x = box.max_x;
        route->max_y = box.max_y;
        return Status::Ok;
    }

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
