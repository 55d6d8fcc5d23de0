// The search rules, written once. CRoute runs them on the packed records of
// its network (search/route_search.cpp); the shared network's queries run
// them on arrays of their own (shared/query.cpp). A Space says where the
// per-vertex state lives and how an edge's weight and a vertex's key are had:
//
//   uint32_t vertex_count() const;
//   Range edges(uint32_t v) const;              // v's edges: begin, end, next(e)
//   bool enabled(E e) const;  uint32_t target(E e) const;  // to - 1, unchecked
//   double weight(E e) const;
//   void close(uint32_t v);  bool closed(uint32_t t) const;
//   double cost(uint32_t v) const;  bool unreached(uint32_t t) const;
//   void reach(uint32_t t, double cost, E e);   // cost and predecessor, together
//   bool push(uint32_t t);  void lower(uint32_t t);  bool pop(uint32_t* v);
//   bool is_end(uint32_t v);
//   void prefetch_targets(uint32_t v) const;
//
// The vertex taken from the queue ends the search when is_end says so;
// every other one is expanded, and a closed vertex is never updated.
#ifndef ASTRADA_SEARCH_ROUTE_SEARCH_H
#define ASTRADA_SEARCH_ROUTE_SEARCH_H

#include <stdint.h>

namespace astrada {

enum class SearchEnd {
    Reached,  // is_end accepted the vertex in *end
    NoRoute,  // the queue ran empty
    Damaged,  // an admitted edge leads outside the vertex array
    NoMemory  // the queue could not grow
};

template <class Space>
SearchEnd run_search(Space& s, uint32_t start, bool follow_disabled, uint32_t* end) {
    const uint32_t count = s.vertex_count();
    uint32_t v = start;
    for (;;) {
        s.close(v);
        const double base = s.cost(v);  // a closed vertex is never updated, v included
        s.prefetch_targets(v);
        const auto range = s.edges(v);
        for (auto e = range.begin; e != range.end; e = range.next(e)) {
            if (!s.enabled(e) && !follow_disabled) continue;
            const uint32_t t = s.target(e);
            if (t >= count) return SearchEnd::Damaged;
            if (s.closed(t)) continue;
            const double sum = s.weight(e) + base;
            if (s.unreached(t)) {
                // The first arrival is taken whatever its cost.
                s.reach(t, sum, e);
                if (!s.push(t)) return SearchEnd::NoMemory;
            } else if (!(sum >= s.cost(t))) {
                // Replaced unless not cheaper: an equal cost keeps the first way
                // found, and a NaN on either side always replaces.
                s.reach(t, sum, e);
                s.lower(t);
            }
        }
        if (!s.pop(&v)) return SearchEnd::NoRoute;
        if (s.is_end(v)) {
            *end = v;
            return SearchEnd::Reached;
        }
    }
}

}  // namespace astrada

#endif
