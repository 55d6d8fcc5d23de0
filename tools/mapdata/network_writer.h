// Writes network files (the vertex file and the edge file) from plain arrays.
// Used by `astrada build`, `astrada gen` and the tests' fixtures alike.
#ifndef ASTRADA_TOOLS_NETWORK_WRITER_H
#define ASTRADA_TOOLS_NETWORK_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace astrada::netfile {

struct Vertex {
    int32_t x = 0;  // metres, in the network's projected coordinates
    int32_t y = 0;
    uint32_t id = 0;
};

// One directed edge as the edge file stores it.
struct Edge {
    int32_t segment = 0;
    uint16_t length = 0;  // metres
    uint8_t roadClass = 0;
    int32_t from = 0;
    int32_t to = 0;
    uint8_t enabled = 1;
    uint8_t reserved = 0;  // the loader never reads it
};

struct Network {
    std::vector<Vertex> vertices;          // in file (slot) order
    std::vector<std::vector<Edge>> edges;  // edges[i]: the list of vertices[i], in file order

    // Appends a vertex with id = its position + 1 and returns the id.
    uint32_t add_vertex(int32_t x, int32_t y);
    // Stores a road segment as its two directed edges, a -> b then b -> a, each
    // at the end of its vertex's list.
    void add_segment(uint32_t a, uint32_t b, int32_t segment, uint16_t length, uint8_t road_class = 3,
                     bool enabled_ab = true, bool enabled_ba = true);
};

// The same data for networks of millions of vertices: one array of edges, the
// list of vertices[i] being edges[firstEdge[i]] up to edges[firstEdge[i + 1]].
struct FlatNetwork {
    std::vector<Vertex> vertices;
    std::vector<uint64_t> firstEdge;  // vertices.size() + 1 entries, firstEdge[0] = 0
    std::vector<Edge> edges;
};

// A file written together with the network, e.g. the tools' sidecar.
struct ExtraFile {
    std::string path;
    std::string bytes;
};

// The file bytes: header line "CRVD1\n" / "CRBD1\n", then the little-endian records.
std::string vertex_file_bytes(const Network& network);
std::string edge_file_bytes(const Network& network);

// The edge file that goes with a vertex file: its second-to-last byte becomes 'b'.
// Empty when the name has fewer than two bytes or the result would be the same file.
std::string edge_file_name(const std::string& vertex_path);

// Writes both files, each under a temporary name (the name + ".tmp") first;
// only when every file is complete are they renamed, so that a failure leaves
// no half-written network. False with a message on failure (including a list
// longer than 65535 edges, or a name that gives no distinct edge file).
bool write_network(const std::string& vertex_path, const Network& network, std::string* error);

// The same for a flat network, streamed to disk, with extra files committed
// in the same step (renamed before the edge file and the vertex file).
bool write_network(const std::string& vertex_path, const FlatNetwork& network, const std::vector<ExtraFile>& extras,
                   std::string* error);

// Writes bytes to a file as they are; for fixtures.
bool write_bytes(const std::string& path, const std::string& bytes);

}  // namespace astrada::netfile

#endif
