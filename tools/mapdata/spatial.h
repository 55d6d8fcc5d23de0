// Orderings and groupings shared by `build`, `gen` and `check`.
#ifndef ASTRADA_TOOLS_SPATIAL_H
#define ASTRADA_TOOLS_SPATIAL_H

#include <cstdint>
#include <numeric>
#include <vector>

#include "sidecar.h"

namespace astrada::tools {

// The positions of points sorted along a Hilbert curve over their bounding
// box: neighbours on the map end up near each other in the vertex array, so
// a search touches far fewer cache lines. Ties keep the input order.
std::vector<uint32_t> hilbert_order(const std::vector<Point>& points);

// Connected components over vertex indices 0..n-1.
class UnionFind {
public:
    explicit UnionFind(size_t n) : parent_(n), size_(n, 1) { std::iota(parent_.begin(), parent_.end(), 0u); }
    uint32_t find(uint32_t v) {
        while (parent_[v] != v) {
            parent_[v] = parent_[parent_[v]];
            v = parent_[v];
        }
        return v;
    }
    void unite(uint32_t a, uint32_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        if (size_[a] < size_[b]) std::swap(a, b);
        parent_[b] = a;
        size_[a] += size_[b];
    }
    uint32_t size_of(uint32_t v) { return size_[find(v)]; }

private:
    std::vector<uint32_t> parent_;
    std::vector<uint32_t> size_;
};

// Counts of connected components, and the size of the largest, over the
// vertices for which `counted` is true (e.g. all but isolated sentinels).
struct Components {
    uint64_t count = 0;
    uint64_t largest = 0;
    uint64_t isolated = 0;  // vertices without edges
};
Components summarize_components(UnionFind& sets, const std::vector<uint32_t>& degree);

}  // namespace astrada::tools

#endif
