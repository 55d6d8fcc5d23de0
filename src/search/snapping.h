#ifndef ASTRADA_SEARCH_SNAPPING_H
#define ASTRADA_SEARCH_SNAPPING_H

#include <stdint.h>

#include "astrada/route.h"

namespace astrada {

// Snaps both request points in one scan of the vertex array, exactly as two
// calls of GetVertexID would: each point is moved onto its vertex when one is
// chosen, and each id is 0 when none can be.
void snap_points(const vertex* vertices, uint32_t count, tagPOINT& start, uint32_t& start_id, tagPOINT& end,
                 uint32_t& end_id);

}  // namespace astrada

#endif
