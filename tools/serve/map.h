// What the service holds of one network for all its threads: the shared
// network with its map data (names, shapes, node ids, from the library),
// every vertex and shape point in longitude and latitude (computed once, so
// no request needs PROJ to draw), the grid of vertices for `nearest`, and the
// tile index the map tiles are drawn from. Immutable once loaded.
#ifndef ASTRADA_SERVE_MAP_H
#define ASTRADA_SERVE_MAP_H

#include <astrada/astrada.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "polyline.h"

namespace astrada::serve {

// Buckets of ids over square cells of the network's plane.
class Grid {
public:
    void build(int64_t min_x, int64_t min_y, int64_t max_x, int64_t max_y, double cell_m);
    // Cells [x0..x1] x [y0..y1] that a box covers, clamped to the grid.
    void cells(double min_x, double min_y, double max_x, double max_y, int64_t* x0, int64_t* y0, int64_t* x1,
               int64_t* y1) const;
    size_t index(int64_t cx, int64_t cy) const { return static_cast<size_t>(cy * columns_ + cx); }
    int64_t columns() const { return columns_; }
    int64_t rows() const { return rows_; }
    double cell_m() const { return cell_m_; }
    double min_x() const { return min_x_; }
    double min_y() const { return min_y_; }

    // Filled in two passes: count, then place.
    std::vector<uint32_t> first;  // columns * rows + 1 offsets into ids
    std::vector<uint32_t> ids;

private:
    double min_x_ = 0, min_y_ = 0, cell_m_ = 1;
    int64_t columns_ = 1, rows_ = 1;
};

class TileIndex;

struct Map {
    std::unique_ptr<Network> network;
    const MapData* map_data = nullptr;  // the network's; never null once loaded
    std::string path;
    std::vector<LonLat> vertex_lonlat;  // by vertex id - 1
    std::vector<LonLat> point_lonlat;   // by map data point
    Grid vertices;                      // every vertex but the last, which the engine never snaps to
    std::shared_ptr<const TileIndex> tiles;
    LonLat min, max;           // the vertices' box, the last vertex left out
    uint64_t fingerprint = 0;  // of the network's counts and coordinates, for hints

    // Loads the network with its map data (required: it gives the
    // projection) and builds the rest, the tile index on up to `threads`
    // threads (0: one per core). False with a message.
    static bool load(const std::string& vertex_path, Map* map, std::string* error, unsigned threads = 0);

    uint32_t vertex_count() const { return network->vertex_count(); }
    const char* crs() const { return map_data->crs(); }
    // The map data of a segment (its shape, name, attributes), or none for a straight one.
    std::optional<Road> shape(int32_t segment) const;
    // The name and ref of a segment; empty when unknown.
    std::string name(int32_t segment) const;
    std::string ref(int32_t segment) const;
    // The OSM node ids of a shape's points, in its own order.
    std::vector<int64_t> nodes(const Road& shape) const;
    // The OSM node id of a vertex, where a shape knows it; 0 otherwise.
    int64_t node_of(uint32_t vertex, int32_t segment) const;
};

// Great-circle distance in metres and initial bearing in degrees (0 to 360,
// clockwise from north) between two points.
double distance_m(LonLat a, LonLat b);
double bearing_deg(LonLat a, LonLat b);

}  // namespace astrada::serve

#endif
