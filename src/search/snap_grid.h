// A uniform grid over the vertices that snapping may choose (all but the
// last of the array), built once a network is loaded: the coordinates of a
// loaded network never change. With it a point is snapped by looking at the
// cells around it instead of every vertex, with the same result.
#ifndef ASTRADA_SEARCH_SNAP_GRID_H
#define ASTRADA_SEARCH_SNAP_GRID_H

#include <stdint.h>

#include "search/vertex_coords.h"

namespace astrada {

struct SnapGrid;

// Null when there are no candidates or the storage cannot be had.
template <class Vertices>
SnapGrid* build_snap_grid(const Vertices& vertices, uint32_t count);
void free_snap_grid(SnapGrid* grid);
// Bytes the grid holds.
size_t snap_grid_bytes(const SnapGrid* grid);

// The slot of the vertex snapping chooses for the point in a network whose
// ids are nonzero: the nearest of the vertices in the first window that
// holds any, the lowest slot among equals.
template <class Vertices>
uint32_t grid_snap_slot(const SnapGrid& grid, const Vertices& vertices, int64_t px, int64_t py);

}  // namespace astrada

#endif
