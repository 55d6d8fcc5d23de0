#ifndef ASTRADA_SEARCH_SNAPPING_H
#define ASTRADA_SEARCH_SNAPPING_H

#include <stdint.h>

#include "astrada/route.h"
#include "search/vertex_coords.h"

namespace astrada {

struct SnapGrid;

// Pass k of snapping takes the vertices less than window_of_pass(k) away from
// the point along both axes; a vertex m units away (the larger of its
// distances along x and y) enters in pass first_pass(m). 64 bits: near the
// ends of the 32-bit range the window bounds would overflow 32.
inline int64_t window_of_pass(uint64_t k) { return 100 + 50 * static_cast<int64_t>(k); }
inline uint64_t first_pass(int64_t m) { return m < 100 ? 0 : static_cast<uint64_t>((m - 100) / 50 + 1); }

// Snaps one point as GetVertexID does: the chosen vertex's id (0: none),
// with (x, y) moved onto it. The grid, when there is one, finds the same
// vertex faster.
template <class Vertices>
uint32_t snap_point(const Vertices& vertices, uint32_t count, const SnapGrid* grid, int32_t& x, int32_t& y);

// Snaps both request points in one scan of the vertex array when there is
// no grid, exactly as two calls of GetVertexID would: each point is moved
// onto its vertex when one is chosen, and each id is 0 when none can be.
void snap_points(const vertex* vertices, uint32_t count, const SnapGrid* grid, tagPOINT& start, uint32_t& start_id,
                 tagPOINT& end, uint32_t& end_id);

}  // namespace astrada

#endif
