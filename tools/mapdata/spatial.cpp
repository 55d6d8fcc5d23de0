#include "spatial.h"

#include <algorithm>

namespace astrada::tools {

namespace {

// Position of cell (x, y) on the Hilbert curve filling an n x n square
// (n a power of two).
uint64_t hilbert_index(uint32_t n, uint32_t x, uint32_t y) {
    uint64_t d = 0;
    for (uint32_t s = n / 2; s > 0; s /= 2) {
        const uint32_t rx = (x & s) ? 1 : 0;
        const uint32_t ry = (y & s) ? 1 : 0;
        d += static_cast<uint64_t>(s) * s * ((3 * rx) ^ ry);
        if (ry == 0) {  // turn the quadrant so that the curve stays continuous
            if (rx == 1) {
                x = n - 1 - x;
                y = n - 1 - y;
            }
            std::swap(x, y);
        }
    }
    return d;
}

}  // namespace

std::vector<uint32_t> hilbert_order(const std::vector<Point>& points) {
    std::vector<uint32_t> order(points.size());
    std::iota(order.begin(), order.end(), 0u);
    if (points.empty()) return order;
    int64_t min_x = INT64_MAX, min_y = INT64_MAX, max_x = INT64_MIN, max_y = INT64_MIN;
    for (const Point& p : points) {
        min_x = std::min<int64_t>(min_x, p.x);
        min_y = std::min<int64_t>(min_y, p.y);
        max_x = std::max<int64_t>(max_x, p.x);
        max_y = std::max<int64_t>(max_y, p.y);
    }
    // A 2^20 grid: cells of a few metres even for a continent.
    constexpr int kOrder = 20;
    const int64_t span = std::max<int64_t>({max_x - min_x, max_y - min_y, 1});
    const double scale = static_cast<double>((1u << kOrder) - 1) / static_cast<double>(span);
    std::vector<uint64_t> keys(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const auto cx = static_cast<uint32_t>(static_cast<double>(points[i].x - min_x) * scale);
        const auto cy = static_cast<uint32_t>(static_cast<double>(points[i].y - min_y) * scale);
        keys[i] = hilbert_index(1u << kOrder, cx, cy);
    }
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    return order;
}

Components summarize_components(UnionFind& sets, const std::vector<uint32_t>& degree) {
    Components c;
    for (uint32_t v = 0; v < degree.size(); ++v) {
        if (degree[v] == 0) {
            ++c.isolated;
            continue;
        }
        if (sets.find(v) == v) {
            ++c.count;
            c.largest = std::max<uint64_t>(c.largest, sets.size_of(v));
        }
    }
    return c;
}

}  // namespace astrada::tools
