// The vertex order of a hierarchy, by nested dissection: a small set of
// vertices (a separator) that cuts the network into two balanced parts goes
// to the top, and each part is ordered the same way below it. Separators
// come from inertial flow: the vertices are projected onto a line, the
// first and the last quarter become source and sink, and a minimum vertex
// cut between them is the separator; of four lines the one with the
// smallest cut wins.
//
// The order depends on the network alone: the same for any thread count.
#ifndef ASTRADA_HIERARCHY_ORDER_H
#define ASTRADA_HIERARCHY_ORDER_H

#include <stdint.h>

#include <atomic>

#include "hierarchy/hierarchy.h"
#include "platform/array.h"

namespace astrada {

// How an order's computation reports and is stopped: `ordered` counts the
// vertices placed so far (written by any thread); `tick` is called often, on
// any thread, and returns false to stop.
struct OrderControl {
    std::atomic<uint64_t> ordered{0};
    bool (*tick)(void* context) = nullptr;
    void* context = nullptr;
};

enum class Ordered { Ok, NoMemory, Cancelled };

// order receives the slots by rising rank.
Ordered nested_dissection_order(const GraphView& graph, int threads, OrderControl* control, Array<uint32_t>* order);

}  // namespace astrada

#endif
