// What the engine keeps beside a loaded network, reached through the spare
// pointer of the vertex array's block header, so that copies of an engine
// object share it with the network. Everything in it is optional: when its
// storage cannot be had, the plain ways serve.
#ifndef ASTRADA_NETWORK_NETWORK_EXTRAS_H
#define ASTRADA_NETWORK_NETWORK_EXTRAS_H

#include "astrada/route.h"
#include "platform/memory.h"

namespace astrada {

struct SnapGrid;

struct NetworkExtras {
    edge* arena = nullptr;     // one block holding every vertex's edges; null: a block per vertex
    SnapGrid* grid = nullptr;  // where the vertices lie, for snapping; null: snapping scans
};

inline NetworkExtras* extras_of(vertex* vertices) {
    return vertices ? static_cast<NetworkExtras*>(header_of(vertices)->h.spare_ptr) : nullptr;
}

}  // namespace astrada

#endif
