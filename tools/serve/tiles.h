// The map tiles the service answers (ours, in the XYZ scheme that web maps
// draw): GET /tile/v1/{profile}/{z}/{x}/{y}.png, PNGs of 256 x 256 pixels
// drawn from the map's tile index and kept in a bounded cache; and
// GET /tile/v1/{profile}/tiles.json, the TileJSON that describes them with
// the attribution the network's data asks for.
#ifndef ASTRADA_SERVE_TILES_H
#define ASTRADA_SERVE_TILES_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "error.h"
#include "map.h"
#include "tile_cache.h"

namespace astrada::serve {

struct TileAddress {
    int zoom = 0;
    uint32_t x = 0;
    uint32_t y = 0;
};

// Zoom 0 to kMostTileZoom, x and y below 2^zoom: false with an error for
// anything else (the texts are decimal digits, as the URL's pattern takes
// them).
bool parse_tile_address(std::string_view zoom, std::string_view x, std::string_view y, TileAddress* tile, Error* error);

// Whether a network was made from OpenStreetMap data, by its sidecar's
// source: the name of an .osm, .osm.pbf, .osm.gz, .osm.bz2 (or .pbf) file.
bool from_openstreetmap(const std::string& source);
// HTML for the map's attribution line: OpenStreetMap's credit for such a
// network, empty otherwise.
std::string data_attribution(const Map& map);

class Tiles {
public:
    // cache_bytes: the bound of the PNGs kept; 0 keeps none.
    Tiles(const Map& map, size_t cache_bytes);

    // From the cache, or drawn (and kept).
    std::shared_ptr<const std::string> png(const TileAddress& tile);
    // TileJSON 3.0.0; base_url is where the tiles are ("http://host/tile/v1/driving/").
    std::string tilejson(const std::string& base_url) const;
    // The same for every tile of this network and drawing: browsers
    // revalidate with it and get 304 while it holds.
    const std::string& etag() const { return etag_; }
    const TileCache& cache() const { return cache_; }

private:
    const Map& map_;
    TileCache cache_;
    std::shared_ptr<const std::string> empty_;  // the PNG of a tile without roads
    std::string etag_;
};

}  // namespace astrada::serve

#endif
