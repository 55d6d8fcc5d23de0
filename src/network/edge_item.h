// A directed edge as the shared network keeps it in memory: the edge file's
// record without the `from` field (the vertex whose list holds it).
#ifndef ASTRADA_NETWORK_EDGE_ITEM_H
#define ASTRADA_NETWORK_EDGE_ITEM_H

#include <stdint.h>

namespace astrada {

struct EdgeItem {
    uint32_t target;  // slot of the vertex it enters (to - 1, unchecked)
    int32_t segment;
    uint16_t length;
    uint8_t road_class;
    uint8_t enabled;
};
static_assert(sizeof(EdgeItem) == 12, "an edge in 12 bytes");

}  // namespace astrada

#endif
