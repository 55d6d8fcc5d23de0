// Turns the vertices and road segments that `build` and `gen` produce into
// network files: vertex ids along a Hilbert curve, segment ids 1..M, both
// directed edges of every segment, lengths kept at or above the straight-line
// distance, a sentinel vertex at the end, and the sidecar.
#ifndef ASTRADA_TOOLS_ASSEMBLY_H
#define ASTRADA_TOOLS_ASSEMBLY_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "network_writer.h"
#include "sidecar.h"

namespace astrada::tools {

// The longest segment `build` and `gen` make; longer roads get intermediate
// vertices, leaving room below 65535 for the rounding of their ends.
constexpr double kLongestSegment = 60000.0;

struct SegmentSpec {
    uint32_t a = 0;  // vertex indices into RawNetwork::vertices
    uint32_t b = 0;
    uint32_t length = 0;  // metres; raised to the straight-line distance if shorter
    uint8_t roadClass = 3;
    bool forward = true;      // a -> b may be driven
    bool backward = true;     // b -> a may be driven
    int64_t way = 0;          // OSM way id, 0 when none
    uint32_t shapeFirst = 0;  // into RawNetwork::shapePoints; shapeCount 0: straight line
    uint32_t shapeCount = 0;
    uint32_t name = 0;  // into RawNetwork::strings; 0: none
    uint32_t ref = 0;
    RoadAttributes attributes;  // its strings into RawNetwork::strings too
};

struct RawNetwork {
    std::vector<Point> vertices;
    std::vector<SegmentSpec> segments;
    std::vector<Point> shapePoints;   // each shape runs from vertex a to vertex b
    std::vector<int64_t> shapeNodes;  // the OSM node id of each shape point (0: none); empty when none has one
    std::vector<std::string> strings{std::string()};  // names and refs; [0] is "none"
};

enum class VertexOrder { Hilbert, Input, Random };
bool parse_vertex_order(const std::string& name, VertexOrder* order);

struct Summary {
    uint64_t vertices = 0;  // the sentinel included
    uint64_t segments = 0;
    uint64_t oneway = 0;         // exactly one direction enabled
    uint64_t closed = 0;         // both directions disabled
    uint64_t raisedLengths = 0;  // lengths raised to the straight-line distance
    uint64_t components = 0;
    uint64_t largestComponent = 0;       // vertices
    uint64_t byClass[4] = {0, 0, 0, 0};  // segments of class 0, 1, 2 and 3 and up
    double totalLengthKm = 0;
};

struct Assembled {
    netfile::FlatNetwork network;
    Sidecar sidecar;
    Summary summary;
};

// Consumes raw. False with a message when a segment cannot be stored (a
// straight-line distance above 65535 m, too many segments).
bool assemble(RawNetwork& raw, VertexOrder order, uint64_t seed, bool keep_shapes, Assembled* out, std::string* error);

// Writes the vertex file, the edge file and the sidecar in one commit.
bool write_assembled(const std::string& vertex_path, const Assembled& assembled, std::string* error);

void print_summary(std::ostream& out, const Summary& summary);

// What `build` and `gen` wrote, for callers that report it their own way.
struct Written {
    uint64_t vertices = 0;  // the sentinel included
    uint64_t segments = 0;
    std::string crs;
    bool keep_sidecar = false;  // set by the caller: the sidecar as written, in `sidecar`
    Sidecar sidecar;
};

}  // namespace astrada::tools

#endif
