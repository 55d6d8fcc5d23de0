// Drawing one tile of the network with Cairo, and its PNG. Roads are drawn
// from the minor classes up, so that motorways lie on top; closed roads are
// dashed.
#ifndef ASTRADA_SERVE_TILE_RENDER_H
#define ASTRADA_SERVE_TILE_RENDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "tile_index.h"

namespace astrada::serve {

// Line width in pixels of a road class at a zoom.
double line_width(const ClassZooms& zooms, int road_class, int zoom);

// Tile (zoom, x, y) into kTileSize x kTileSize pixels, row by row, as
// Cairo's ARGB32 holds them (premultiplied alpha; transparent where no road
// is).
std::vector<uint32_t> draw_tile(const TileIndex& index, int zoom, uint32_t x, uint32_t y);

// The PNG of such pixels.
std::string png_of(const std::vector<uint32_t>& pixels);

}  // namespace astrada::serve

#endif
