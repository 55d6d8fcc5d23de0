// The shared network in memory: plain arrays, written once by open and only
// read afterwards, so that any number of threads may search it at once.
//
//   points[i]          coordinates of the vertex in slot i (id i + 1)
//   first[i]..first[i + 1]   the edges of slot i in `edges`, in file order
//   edges[k].target    slot of the vertex edge k enters (to - 1, unchecked:
//                      the search refuses one outside the array, as CRoute does)
//
// The files' ids and `from` fields are not kept: open checks that every id
// is its slot + 1 and every `from` the id of its vertex, and marks the
// network damaged where they are not, since the search relies on both.
#ifndef ASTRADA_SHARED_NETWORK_DATA_H
#define ASTRADA_SHARED_NETWORK_DATA_H

#include <stdint.h>

#include <atomic>
#include <mutex>

#include "astrada/astrada.hpp"
#include "hierarchy/hierarchy.h"
#include "network/edge_item.h"
#include "search/snap_grid.h"
#include "search/vertex_coords.h"
#include "shared/map_data.h"
#include "shared/road_index.h"

namespace astrada {

struct Network::Data {
    uint32_t vertex_count = 0;
    uint32_t edge_count = 0;
    XY* points = nullptr;
    uint32_t* first = nullptr;  // vertex_count + 1 offsets
    EdgeItem* edges = nullptr;
    SnapGrid* grid = nullptr;        // null: snapping scans (no storage, or a layout too sparse for cells)
    bool damaged = false;            // ids or `from` fields break the rules the search relies on
    Hierarchy* hierarchy = nullptr;  // null: none was loaded, for the reason below
    char hierarchy_why[512] = "";
    MapData::Data* map = nullptr;  // null: no map data, map_report says why
    MapData* map_view = nullptr;   // what map_data() gives the caller, over `map`
    MapDataReport map_report;

    GraphView graph() const { return GraphView{vertex_count, edge_count, points, first, edges}; }

    // Snapping onto roads: the index, made the first time it is asked for
    // (null when storage cannot be had), and the least ratio of an edge's
    // length to the straight line between its vertices, which keeps the
    // estimate of the exact road search from overshooting.
    const RoadIndex* road_index() const;
    double length_ratio() const;
    mutable RoadIndex* roads = nullptr;
    mutable double least_ratio = 0;
    mutable std::atomic<bool> roads_made{false};
    mutable std::mutex roads_mutex;

    PointVertices coords() const { return PointVertices{points}; }
    // The slot of the vertex whose list holds edge k.
    uint32_t owner(uint32_t k) const {
        uint32_t lo = 0, hi = vertex_count;  // first[lo] <= k < first[hi]
        while (hi - lo > 1) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (first[mid] <= k) lo = mid;
            else hi = mid;
        }
        return lo;
    }
};

// Reads the sidecar of vertex_file (its name + ".sidecar") against the
// network: the map data, or null with the report saying why not.
MapData::Data* read_map_data(const char* vertex_file, const Network::Data& net, MapDataReport* report);

}  // namespace astrada

#endif
