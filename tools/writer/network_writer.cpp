#include "network_writer.h"

#include <cstdio>
#include <fstream>

namespace astrada::netfile {

namespace {

void put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

bool write_atomically(const std::string& path, const std::string& bytes, std::string* error) {
    const std::string temporary = path + ".tmp";
    if (!write_bytes(temporary, bytes)) {
        std::remove(temporary.c_str());
        if (error) *error = "cannot write " + temporary;
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        if (error) *error = "cannot rename " + temporary + " to " + path;
        return false;
    }
    return true;
}

}  // namespace

uint32_t Network::add_vertex(int32_t x, int32_t y) {
    const auto id = static_cast<uint32_t>(vertices.size() + 1);
    vertices.push_back({x, y, id});
    edges.emplace_back();
    return id;
}

void Network::add_segment(uint32_t a, uint32_t b, int32_t segment, uint16_t length, uint8_t road_class,
                          bool enabled_ab, bool enabled_ba) {
    edges[a - 1].push_back({segment, length, road_class, static_cast<int32_t>(a), static_cast<int32_t>(b),
                            static_cast<uint8_t>(enabled_ab), 0});
    edges[b - 1].push_back({segment, length, road_class, static_cast<int32_t>(b), static_cast<int32_t>(a),
                            static_cast<uint8_t>(enabled_ba), 0});
}

std::string vertex_file_bytes(const Network& network) {
    std::string out = "CRVD1\n";
    out.reserve(out.size() + 4 + 14 * network.vertices.size());
    put32(out, static_cast<uint32_t>(network.vertices.size()));
    for (size_t i = 0; i < network.vertices.size(); ++i) {
        const Vertex& v = network.vertices[i];
        put32(out, static_cast<uint32_t>(v.x));
        put32(out, static_cast<uint32_t>(v.y));
        put32(out, v.id);
        const size_t n = i < network.edges.size() ? network.edges[i].size() : 0;
        put16(out, static_cast<uint16_t>(n));
    }
    return out;
}

std::string edge_file_bytes(const Network& network) {
    std::string out = "CRBD1\n";
    for (const auto& list : network.edges) {
        for (const Edge& e : list) {
            put32(out, static_cast<uint32_t>(e.segment));
            put16(out, e.length);
            out.push_back(static_cast<char>(e.roadClass));
            put32(out, static_cast<uint32_t>(e.from));
            put32(out, static_cast<uint32_t>(e.to));
            out.push_back(static_cast<char>(e.enabled));
            out.push_back(static_cast<char>(e.reserved));
        }
    }
    return out;
}

std::string edge_file_name(const std::string& vertex_path) {
    if (vertex_path.size() < 2 || vertex_path[vertex_path.size() - 2] == 'b') return {};
    std::string name = vertex_path;
    name[name.size() - 2] = 'b';
    return name;
}

bool write_network(const std::string& vertex_path, const Network& network, std::string* error) {
    const std::string edge_path = edge_file_name(vertex_path);
    if (edge_path.empty()) {
        if (error)
            *error = "cannot derive an edge file name from '" + vertex_path +
                     "': its second-to-last byte is replaced by 'b', so it needs two bytes and must not have 'b' there";
        return false;
    }
    for (size_t i = 0; i < network.edges.size(); ++i) {
        if (network.edges[i].size() > 65535) {
            if (error) *error = "vertex " + std::to_string(i + 1) + " has more than 65535 edges";
            return false;
        }
    }
    return write_atomically(edge_path, edge_file_bytes(network), error) &&
           write_atomically(vertex_path, vertex_file_bytes(network), error);
}

bool write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace astrada::netfile
