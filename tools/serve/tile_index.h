// The network's drawing for map tiles: every segment once, in web mercator,
// joined into long lines (a road goes on through a junction by its
// straightest continuation of its class), with a spatial index whose cells
// are aligned to tiles, so that a tile reads only the cells under it and
// costs what it shows. Low zooms get their own copies of the drawing, made
// once at load: snapped to their pixels, simplified within half a pixel, and
// with the lines that fall onto the same pixels kept once; higher zooms draw
// the full geometry. Immutable once built.
#ifndef ASTRADA_SERVE_TILE_INDEX_H
#define ASTRADA_SERVE_TILE_INDEX_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "polyline.h"

namespace astrada::serve {

struct Map;

constexpr int kMostTileZoom = 22;
constexpr int kTileSize = 256;  // pixels

// Web mercator in fixed point: the world is [0, 2^32) on each axis, x to
// the east and y to the south, as tiles number it. A pixel of zoom z is
// 2^(24 - z) units.
struct WorldPoint {
    uint32_t x = 0;
    uint32_t y = 0;
};
WorldPoint to_world(LonLat p);
constexpr int pixel_shift(int zoom) { return 24 - zoom; }

// Road classes shown at a zoom: the main roads at every zoom, the others
// from the zoom where their density reads as roads and not as a grey area.
// The main roads are the motorways (class 0), or on a network without any
// its lowest class, so that a country of primary roads still draws at the
// widest zoom.
struct ClassZooms {
    int first[4] = {0, 9, 10, 12};
    bool shown(int road_class, int zoom) const { return zoom >= first[road_class]; }
};
// present[k]: the network has roads of class k.
ClassZooms class_zooms(const bool present[4]);

// How a piece is drawn: its road class (3 for 3 and up) and whether it is
// closed both ways.
constexpr uint8_t kClosed = 4;
inline int style_class(uint8_t style) { return style & 3; }

// Half the widest line a zoom draws, its antialiasing included (pixels):
// how far from a cell a piece may still touch it.
constexpr int kMarginPixels = 5;
// The full geometry's cells: tiles of this zoom (a couple of kilometres),
// small enough that a tile of any higher zoom reads few lines it does not
// show.
constexpr int kFullCellZoom = 14;

// Polylines: piece i is points[first[i] .. first[i + 1]).
struct Pieces {
    std::vector<WorldPoint> points;
    std::vector<uint32_t> first{0};
    std::vector<uint8_t> style;
    size_t size() const { return style.size(); }
};

// A stretch of consecutive points of one piece that touches a cell.
struct Run {
    uint32_t first = 0;  // into the drawing's points
    uint16_t count = 0;  // points; 1 is a dot
    uint8_t style = 0;
};

constexpr uint64_t kMostCells = uint64_t{1} << 22;

// Runs by cell; cells are the tiles of zoom `cell_zoom` in the box of
// tiles [x0, x0 + columns) x [y0, y0 + rows).
struct CellGrid {
    int cell_zoom = 0;
    uint32_t x0 = 0, y0 = 0, columns = 0, rows = 0;
    std::vector<uint32_t> first;  // columns * rows + 1 offsets into runs
    std::vector<Run> runs;

    // Calls visit(begin, end) with the runs of each cell under tile
    // (zoom, x, y): one cell when zoom >= cell_zoom, else 4^(cell_zoom - zoom).
    template <typename Visit>
    void cells_of(int zoom, uint32_t x, uint32_t y, Visit visit) const {
        if (columns == 0) return;
        int64_t lx, ly, hx, hy;
        if (zoom >= cell_zoom) {
            lx = hx = x >> (zoom - cell_zoom);
            ly = hy = y >> (zoom - cell_zoom);
        } else {
            lx = int64_t{x} << (cell_zoom - zoom);
            ly = int64_t{y} << (cell_zoom - zoom);
            hx = lx + (int64_t{1} << (cell_zoom - zoom)) - 1;
            hy = ly + (int64_t{1} << (cell_zoom - zoom)) - 1;
        }
        lx = std::max<int64_t>(lx, x0);
        ly = std::max<int64_t>(ly, y0);
        hx = std::min<int64_t>(hx, int64_t{x0} + columns - 1);
        hy = std::min<int64_t>(hy, int64_t{y0} + rows - 1);
        for (int64_t cy = ly; cy <= hy; ++cy) {
            const size_t row = static_cast<size_t>(cy - y0) * columns;
            const size_t a = row + static_cast<size_t>(lx - x0), b = row + static_cast<size_t>(hx - x0);
            if (lx <= hx) visit(runs.data() + first[a], runs.data() + first[b + 1]);
        }
    }
    // Places every piece (of one class, when only_class >= 0) under each cell
    // that a stroke `margin` units wide around it touches. Cells grow (the
    // zoom drops) while the box would hold more than kMostCells of them.
    void build(const Pieces& pieces, int cell_zoom, uint32_t margin, int only_class = -1);
};

// What one zoom draws from: its points and the grids to read (by class for
// the full geometry, one for a zoom's own copy).
struct TileSource {
    const std::vector<WorldPoint>* points = nullptr;
    std::vector<const CellGrid*> grids;
    bool snapped = false;  // points are pixel centres of this zoom
};

class TileIndex {
public:
    // threads: how many levels are made at once.
    static std::unique_ptr<TileIndex> build(const Map& map, unsigned threads);

    // What tile zoom z draws: classes it does not show are not in it.
    TileSource source(int zoom) const;
    // Tiles wholly outside the drawing's box (its lines' width included)
    // are empty.
    bool outside(int zoom, uint32_t x, uint32_t y) const;
    // Zooms 0 .. snapped_zooms() - 1 have their own copy.
    int snapped_zooms() const { return static_cast<int>(levels_.size()); }
    const Pieces& full() const { return full_; }
    const ClassZooms& zooms() const { return zooms_; }
    size_t bytes() const;

private:
    struct Level {
        Pieces pieces;
        CellGrid grid;
    };
    Pieces full_;
    ClassZooms zooms_;
    CellGrid full_grids_[4];  // by class
    std::vector<Level> levels_;
    WorldPoint min_, max_;
};

}  // namespace astrada::serve

#endif
