// Where snapping reads the vertices it may choose: CRoute's packed records,
// or the shared network's coordinate array, whose vertex in slot i has id
// i + 1 (the network refuses to search files where that does not hold).
#ifndef ASTRADA_SEARCH_VERTEX_COORDS_H
#define ASTRADA_SEARCH_VERTEX_COORDS_H

#include <stdint.h>

#include "astrada/route.h"

namespace astrada {

struct RecordVertices {
    const vertex* records;
    int32_t x(uint32_t slot) const { return records[slot].x; }
    int32_t y(uint32_t slot) const { return records[slot].y; }
    uint32_t id(uint32_t slot) const { return records[slot].id; }
};

struct XY {
    int32_t x;
    int32_t y;
};

struct PointVertices {
    const XY* points;
    int32_t x(uint32_t slot) const { return points[slot].x; }
    int32_t y(uint32_t slot) const { return points[slot].y; }
    uint32_t id(uint32_t slot) const { return slot + 1; }
};

}  // namespace astrada

#endif
