#include "tiles.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "tile_index.h"
#include "tile_render.h"

namespace astrada::serve {

namespace {

// Bumped when the drawing changes, so that browsers drop what they kept.
constexpr const char* kDrawingVersion = "1";

bool parse_number(std::string_view text, uint32_t* value) {
    if (text.empty() || text.size() > 9) return false;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    *value = v;
    return true;
}

bool ends_with(const std::string& text, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

uint64_t key_of(const TileAddress& t) {
    return static_cast<uint64_t>(t.zoom) << 48 | static_cast<uint64_t>(t.x) << 24 | t.y;
}

}  // namespace

bool parse_tile_address(std::string_view zoom, std::string_view x, std::string_view y, TileAddress* tile,
                        Error* error) {
    uint32_t z = 0, tx = 0, ty = 0;
    if (!parse_number(zoom, &z) || !parse_number(x, &tx) || !parse_number(y, &ty)) {
        *error = {Code::InvalidQuery, "a tile is /tile/v1/{profile}/{z}/{x}/{y}.png with whole numbers"};
        return false;
    }
    if (z > kMostTileZoom) {
        *error = {Code::InvalidValue,
                  "tile zoom " + std::to_string(z) + " is beyond the most, " + std::to_string(kMostTileZoom)};
        return false;
    }
    const uint32_t side = 1u << z;
    if (tx >= side || ty >= side) {
        *error = {Code::InvalidValue, "tile " + std::to_string(z) + "/" + std::to_string(tx) + "/" +
                                          std::to_string(ty) + " does not exist: x and y run from 0 to " +
                                          std::to_string(side - 1) + " at zoom " + std::to_string(z)};
        return false;
    }
    *tile = {static_cast<int>(z), tx, ty};
    return true;
}

bool from_openstreetmap(const std::string& source) {
    std::string s = source;
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* suffix : {".osm", ".osm.pbf", ".osm.gz", ".osm.bz2", ".pbf"})
        if (ends_with(s, suffix)) return true;
    return false;
}

std::string data_attribution(const Map& map) {
    if (!from_openstreetmap(map.map_data->source())) return "";
    return "\xc2\xa9 <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap contributors</a>";
}

Tiles::Tiles(const Map& map, size_t cache_bytes)
    : map_(map),
      cache_(cache_bytes),
      empty_(std::make_shared<const std::string>(png_of(std::vector<uint32_t>(size_t{kTileSize} * kTileSize, 0)))) {
    char tag[64];
    std::snprintf(tag, sizeof tag, "\"%016llx-%s\"", static_cast<unsigned long long>(map.fingerprint), kDrawingVersion);
    etag_ = tag;
}

std::shared_ptr<const std::string> Tiles::png(const TileAddress& t) {
    const TileIndex& index = *map_.tiles;
    if (index.outside(t.zoom, t.x, t.y)) return empty_;
    const uint64_t key = key_of(t);
    if (std::shared_ptr<const std::string> kept = cache_.find(key)) return kept;
    auto drawn = std::make_shared<const std::string>(png_of(draw_tile(index, t.zoom, t.x, t.y)));
    cache_.put(key, drawn);
    return drawn;
}

std::string Tiles::tilejson(const std::string& base_url) const {
    const nlohmann::json j = {
        {"tilejson", "3.0.0"},
        {"name", "astrada"},
        {"tiles", {base_url + "{z}/{x}/{y}.png"}},
        {"minzoom", 0},
        {"maxzoom", kMostTileZoom},
        {"bounds", {map_.min.lon, map_.min.lat, map_.max.lon, map_.max.lat}},
        {"attribution", data_attribution(map_)},
    };
    return j.dump();
}

}  // namespace astrada::serve
