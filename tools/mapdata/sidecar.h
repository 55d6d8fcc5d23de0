// Writing the sidecar file beside a network: its projection and, for networks
// built from OpenStreetMap, each segment's way id, road name and reference,
// road attributes, and its geometry with the OSM node id of every point.
// docs/sidecar.md describes the format (version 3). The library reads it
// (astrada::MapData, when the network opens); nothing here reads it back.
#ifndef ASTRADA_TOOLS_SIDECAR_H
#define ASTRADA_TOOLS_SIDECAR_H

#include <astrada/astrada.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace astrada::tools {

struct Point {
    int32_t x = 0;  // metres, projected
    int32_t y = 0;
};

// What a road is, beyond its shape and name: astrada::Road's fields of the same names.
struct RoadAttributes {
    Highway highway = Highway::Unknown;
    uint8_t maxspeed_forward = kMaxspeedUntagged;  // along the shape, from `from` to `to`
    uint8_t maxspeed_backward = kMaxspeedUntagged;
    uint8_t flags = 0;         // astrada::RoadFlag bits
    uint32_t destination = 0;  // into Sidecar::strings; 0: none
    uint32_t destination_ref = 0;
    uint32_t exit = 0;
};

// The road geometry of one segment, running from vertex `from` to vertex `to`.
struct Shape {
    int32_t segment = 0;
    int64_t way = 0;  // OSM way id; 0 when none
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t first = 0;  // into Sidecar::points and Sidecar::nodes
    uint32_t count = 0;
    uint32_t name = 0;  // into Sidecar::strings; 0: none
    uint32_t ref = 0;   // the road's reference ("CG-1"); 0: none
    RoadAttributes attributes;
};

struct Sidecar {
    std::string crs;        // e.g. "EPSG:32631"
    std::string source;     // what the network was made from
    uint64_t vertices = 0;  // the network it belongs to
    uint64_t segments = 0;
    std::vector<Shape> shapes;  // in segment order
    std::vector<Point> points;
    std::vector<int64_t> nodes;                       // OSM node id of each point; 0 when none (interpolated)
    std::vector<std::string> strings{std::string()};  // names and refs; strings[0] is the empty "none"

    // Appends a shape with its points and, when given, their node ids.
    void add_shape(int32_t segment, int64_t way, uint32_t from, uint32_t to, const std::vector<Point>& line,
                   uint32_t name = 0, uint32_t ref = 0, const std::vector<int64_t>* line_nodes = nullptr,
                   const RoadAttributes& attributes = {});
};

// text with every byte that is not part of well-formed UTF-8 replaced by
// U+FFFD, so that names from any map data can go into JSON.
std::string valid_utf8(const std::string& text);

// The sidecar's name: the vertex file's name + ".sidecar".
std::string sidecar_name(const std::string& vertex_path);

// The file's bytes, version 3.
std::string sidecar_bytes(const Sidecar& sidecar);

// The map data the library read beside a network, as a Sidecar to write
// again (for tools that make one network of another: a copy, tiles). Its
// vertex and segment counts are the caller's to set.
Sidecar sidecar_of(const MapData& map);

// The map data beside vertex_path, read by the library: true with *has_map
// false when there is no sidecar; false with the library's reason when the
// network or its sidecar is refused.
bool read_map_data(const std::string& vertex_path, Sidecar* sidecar, bool* has_map, std::string* error);

}  // namespace astrada::tools

#endif
