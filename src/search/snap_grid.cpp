// The window of pass k holds the vertices less than 100 + 50k away along
// both axes, so the first window with any candidate is fixed by the least
// such (Chebyshev) distance m* over all candidates, and its candidates are
// exactly the vertices less than W = 100 + 50 * pass(m*) away. The grid
// finds m* by searching rings of cells outward, then looks at the cells that
// the window W overlaps.
#include "search/snap_grid.h"

#include <math.h>
#include <string.h>

#include "platform/memory.h"
#include "search/snapping.h"

namespace astrada {

struct SnapGrid {
    int64_t min_x, min_y;   // corner of cell (0, 0)
    int64_t cell;           // side of a cell, in coordinate units
    int64_t width, height;  // cells along x and y
    uint32_t* start;        // width * height + 1 offsets into slots
    uint32_t* slots;        // the candidates' slots, cell by cell, ascending within a cell
    uint32_t candidates;
};

namespace {

inline int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

template <class Vertices>
SnapGrid* build_snap_grid(const Vertices& vertices, uint32_t count) {
    if (count < 2) return nullptr;
    const uint32_t candidates = count - 1;
    int64_t min_x = vertices.x(0), max_x = min_x, min_y = vertices.y(0), max_y = min_y;
    for (uint32_t i = 1; i < candidates; ++i) {
        const int64_t x = vertices.x(i), y = vertices.y(i);
        if (x < min_x) min_x = x;
        if (x > max_x) max_x = x;
        if (y < min_y) min_y = y;
        if (y > max_y) max_y = y;
    }
    // About two candidates a cell; the side a power of two of at least 16 units.
    const double area = static_cast<double>(max_x - min_x + 1) * static_cast<double>(max_y - min_y + 1);
    const double wanted = sqrt(area / (static_cast<double>(candidates) / 2.0 + 1.0));
    int64_t cell = 16;
    while (static_cast<double>(cell) < wanted && cell < (int64_t{1} << 33)) cell *= 2;
    const int64_t width = (max_x - min_x) / cell + 1;
    const int64_t height = (max_y - min_y) / cell + 1;
    const int64_t cells = width * height;
    if (cells > 4 * static_cast<int64_t>(candidates) + 16) return nullptr;  // too sparse a layout to pay

    auto* grid = static_cast<SnapGrid*>(mem_alloc(sizeof(SnapGrid)));
    if (!grid) return nullptr;
    grid->min_x = min_x;
    grid->min_y = min_y;
    grid->cell = cell;
    grid->width = width;
    grid->height = height;
    grid->candidates = candidates;
    grid->start = static_cast<uint32_t*>(mem_alloc((static_cast<size_t>(cells) + 1) * sizeof(uint32_t)));
    grid->slots = static_cast<uint32_t*>(mem_alloc(static_cast<size_t>(candidates) * sizeof(uint32_t)));
    if (!grid->start || !grid->slots) {
        free_snap_grid(grid);
        return nullptr;
    }
    // A counting sort by cell, in slot order, keeps each cell's slots ascending.
    memset(grid->start, 0, (static_cast<size_t>(cells) + 1) * sizeof(uint32_t));
    auto cell_of = [&](uint32_t i) {
        return static_cast<size_t>(((vertices.y(i) - min_y) / cell) * width + (vertices.x(i) - min_x) / cell);
    };
    for (uint32_t i = 0; i < candidates; ++i) ++grid->start[cell_of(i) + 1];
    for (int64_t c = 0; c < cells; ++c) grid->start[c + 1] += grid->start[c];
    for (uint32_t i = 0; i < candidates; ++i) {
        const size_t c = cell_of(i);
        grid->slots[grid->start[c]++] = i;
    }
    for (int64_t c = cells; c > 0; --c) grid->start[c] = grid->start[c - 1];
    grid->start[0] = 0;
    return grid;
}

size_t snap_grid_bytes(const SnapGrid* grid) {
    if (!grid) return 0;
    return sizeof(SnapGrid) +
           (static_cast<size_t>(grid->width * grid->height) + 1 + grid->candidates) * sizeof(uint32_t);
}

void free_snap_grid(SnapGrid* grid) {
    if (!grid) return;
    mem_free(grid->start);
    mem_free(grid->slots);
    mem_free(grid);
}

template <class Vertices>
uint32_t grid_snap_slot(const SnapGrid& g, const Vertices& vertices, int64_t px, int64_t py) {
    const int64_t cx = floor_div(px - g.min_x, g.cell);
    const int64_t cy = floor_div(py - g.min_y, g.cell);

    // The least Chebyshev distance: rings of cells around the point's cell,
    // from the first ring that touches the grid, until no nearer one can follow.
    int64_t best_m = INT64_MAX;
    auto visit = [&](int64_t i, int64_t j) {
        const size_t c = static_cast<size_t>(j * g.width + i);
        for (uint32_t k = g.start[c]; k < g.start[c + 1]; ++k) {
            const uint32_t slot = g.slots[k];
            const int64_t dx = abs64(px - vertices.x(slot)), dy = abs64(py - vertices.y(slot));
            const int64_t m = dx > dy ? dx : dy;
            if (m < best_m) best_m = m;
        }
    };
    int64_t r = cx < 0 ? -cx : (cx >= g.width ? cx - g.width + 1 : 0);
    const int64_t ry = cy < 0 ? -cy : (cy >= g.height ? cy - g.height + 1 : 0);
    if (ry > r) r = ry;
    for (;; ++r) {
        // Every cell of ring r lies more than (r - 1) cells away along one axis.
        if (best_m != INT64_MAX && (r - 1) * g.cell > best_m) break;
        const int64_t i0 = cx - r, i1 = cx + r, j0 = cy - r, j1 = cy + r;
        const int64_t ia = i0 > 0 ? i0 : 0, ib = i1 < g.width - 1 ? i1 : g.width - 1;
        const int64_t ja = j0 + 1 > 0 ? j0 + 1 : 0, jb = j1 - 1 < g.height - 1 ? j1 - 1 : g.height - 1;
        if (ia <= ib) {
            if (j0 >= 0 && j0 < g.height) {
                for (int64_t i = ia; i <= ib; ++i) visit(i, j0);
            }
            if (r > 0 && j1 >= 0 && j1 < g.height) {
                for (int64_t i = ia; i <= ib; ++i) visit(i, j1);
            }
        }
        if (ja <= jb) {
            if (i0 >= 0 && i0 < g.width) {
                for (int64_t j = ja; j <= jb; ++j) visit(i0, j);
            }
            if (r > 0 && i1 >= 0 && i1 < g.width) {
                for (int64_t j = ja; j <= jb; ++j) visit(i1, j);
            }
        }
    }

    // The window of the first pass that holds a candidate, and the nearest in it.
    const int64_t w = window_of_pass(first_pass(best_m));
    const int64_t ia = clamp64(floor_div(px - w + 1 - g.min_x, g.cell), 0, g.width - 1);
    const int64_t ib = clamp64(floor_div(px + w - 1 - g.min_x, g.cell), 0, g.width - 1);
    const int64_t ja = clamp64(floor_div(py - w + 1 - g.min_y, g.cell), 0, g.height - 1);
    const int64_t jb = clamp64(floor_div(py + w - 1 - g.min_y, g.cell), 0, g.height - 1);
    double best = 0;
    uint32_t best_slot = UINT32_MAX;
    for (int64_t j = ja; j <= jb; ++j) {
        for (int64_t i = ia; i <= ib; ++i) {
            const size_t c = static_cast<size_t>(j * g.width + i);
            for (uint32_t k = g.start[c]; k < g.start[c + 1]; ++k) {
                const uint32_t slot = g.slots[k];
                const int64_t x = vertices.x(slot), y = vertices.y(slot);
                if (abs64(px - x) >= w || abs64(py - y) >= w) continue;
                const double dx = static_cast<double>(px - x);
                const double dy = static_cast<double>(py - y);
                const double d = sqrt(dx * dx + dy * dy);
                // Among equal distances the lowest slot, as a scan in slot order finds it.
                if (best_slot == UINT32_MAX || d < best || (d == best && slot < best_slot)) {
                    best = d;
                    best_slot = slot;
                }
            }
        }
    }
    return best_slot;
}

template SnapGrid* build_snap_grid(const RecordVertices&, uint32_t);
template SnapGrid* build_snap_grid(const PointVertices&, uint32_t);
template uint32_t grid_snap_slot(const SnapGrid&, const RecordVertices&, int64_t, int64_t);
template uint32_t grid_snap_slot(const SnapGrid&, const PointVertices&, int64_t, int64_t);

}  // namespace astrada
