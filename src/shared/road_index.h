// Snapping onto roads: every segment of the network with its shape (from the
// map data, or straight between its vertices), and a grid over the shapes'
// pieces, so that the nearest point of the nearest road costs what the cells
// around a point hold. Made once, the first time a network is asked to snap
// onto a road; read-only after, by any number of threads.
//
// A segment is a road between two vertices: its shape runs from `from` to
// `to`, `forward` is the edge that drives it that way and `backward` the one
// back (either may be missing). Its pieces are the straight lines between
// consecutive shape points.
#ifndef ASTRADA_SHARED_ROAD_INDEX_H
#define ASTRADA_SHARED_ROAD_INDEX_H

#include <stdint.h>

#include "platform/array.h"

namespace astrada {

constexpr uint32_t kNoEdgeIndex = UINT32_MAX;

struct RoadSegment {
    int32_t id;         // the segment id of the edge file
    uint32_t from, to;  // vertex slots, in the shape's direction
    uint32_t forward;   // edge from `from` to `to`; kNoEdgeIndex when none
    uint32_t backward;  // edge from `to` to `from`; kNoEdgeIndex when none
    uint32_t first;     // its first shape point in the map data; kNoEdgeIndex: straight between its vertices
    uint32_t count;     // its shape points, at least 2
};

// The road position nearest a point.
struct RoadFix {
    uint32_t segment = kNoEdgeIndex;  // into RoadIndex::segments
    uint32_t piece = 0;               // the piece it lies on
    double x = 0, y = 0;              // the point on the road
    double distance = 0;              // from the point asked for, metres
    double fraction = 0;              // along the shape from `from`, 0 to 1
};

struct RoadIndex {
    Array<RoadSegment> segments;
    // The grid: cell (cx, cy) covers [min_x + cx cell, ...) x [min_y + cy cell, ...).
    double min_x = 0, min_y = 0, cell = 1;
    int64_t columns = 0, rows = 0;
    Array<uint32_t> cell_first;  // columns * rows + 1
    // Which blocks of kBlock x kBlock cells hold any piece: far from the
    // roads a snap passes over many empty cells, and this is small enough
    // to stay in the cache.
    static constexpr int64_t kBlock = 8;
    int64_t block_columns = 0;
    Array<uint8_t> occupied;
    // A piece names its first point in the map data, so that a snap reads
    // its two points without the segment's record; kNoEdgeIndex for the
    // one piece of a straight segment.
    struct Piece {
        uint32_t segment;
        uint32_t point;
    };
    Array<Piece> pieces;  // by cell: every piece under each cell it crosses
    // The parts of the network: segments joined through their vertices,
    // whatever may drive them. A part is minor (an island: a road cut off
    // at an extract's border, a private estate) when it has fewer than
    // kMinorPart vertices and is not the largest.
    static constexpr uint32_t kMinorPart = 1000;
    Array<uint32_t> part;  // by segment: a vertex slot naming its part
    Array<uint8_t> minor;  // by segment: 1 on a minor part

    size_t memory_bytes() const {
        return sizeof(*this) + segments.bytes() + cell_first.bytes() + pieces.bytes() + occupied.bytes() +
               part.bytes() + minor.bytes();
    }
};

}  // namespace astrada

#endif
