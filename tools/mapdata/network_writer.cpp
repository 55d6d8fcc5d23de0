#include "network_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace astrada::netfile {

namespace {

void put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void put_vertex(std::string& out, const Vertex& v, uint16_t edge_count) {
    put32(out, static_cast<uint32_t>(v.x));
    put32(out, static_cast<uint32_t>(v.y));
    put32(out, v.id);
    put16(out, edge_count);
}

void put_edge(std::string& out, const Edge& e) {
    put32(out, static_cast<uint32_t>(e.segment));
    put16(out, e.length);
    out.push_back(static_cast<char>(e.roadClass));
    put32(out, static_cast<uint32_t>(e.from));
    put32(out, static_cast<uint32_t>(e.to));
    out.push_back(static_cast<char>(e.enabled));
    out.push_back(static_cast<char>(e.reserved));
}

std::string temporary_name(const std::string& path) { return path + ".tmp"; }

// A file written under its temporary name in large blocks; removed again
// unless the caller commits it.
class PendingFile {
public:
    explicit PendingFile(std::string path) : path_(std::move(path)), temporary_(temporary_name(path_)) {
        file_ = std::fopen(temporary_.c_str(), "wb");
        ok_ = file_ != nullptr;
        if (!ok_) reason_ = std::strerror(errno);
        buffer_.reserve(kBlock + 64);
    }
    ~PendingFile() {
        if (file_) std::fclose(file_);
        if (!committed_) std::remove(temporary_.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    std::string& buffer() { return buffer_; }
    // Hands the buffer to the file once it holds a block.
    void flush_if_full() {
        if (buffer_.size() >= kBlock) flush();
    }
    bool finish() {
        flush();
        if (file_ && std::fclose(file_) != 0 && ok_) {
            ok_ = false;
            reason_ = std::strerror(errno);
        }
        file_ = nullptr;
        return ok_;
    }
    bool commit() {
#if defined(_WIN32)
        std::remove(path_.c_str());  // rename does not replace a file there
#endif
        if (std::rename(temporary_.c_str(), path_.c_str()) != 0) return false;
        committed_ = true;
        return true;
    }
    const std::string& temporary() const { return temporary_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }

private:
    static constexpr size_t kBlock = 1 << 20;
    void flush() {
        if (ok_ && !buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            ok_ = false;
            reason_ = std::strerror(errno);
        }
        buffer_.clear();
    }

    std::string path_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    std::string buffer_;
    std::string reason_;
    bool ok_ = false;
    bool committed_ = false;
};

bool derive_edge_path(const std::string& vertex_path, std::string* edge_path, std::string* error) {
    *edge_path = edge_file_name(vertex_path);
    if (!edge_path->empty()) return true;
    if (error)
        *error = "cannot derive an edge file name from '" + vertex_path +
                 "': its second-to-last byte is replaced by 'b', so it needs two bytes and must not have 'b' there";
    return false;
}

bool too_many_edges(size_t vertex_index, size_t count, std::string* error) {
    if (count <= 65535) return false;
    if (error) *error = "vertex " + std::to_string(vertex_index + 1) + " has more than 65535 edges";
    return true;
}

// Commits the finished files in order; the vertex file comes last, so that a
// complete vertex file never stands beside a missing or stale edge file.
bool commit_all(const std::vector<PendingFile*>& files, std::string* error) {
    for (PendingFile* file : files) {
        if (!file->finish()) {
            if (error) *error = "cannot write " + file->temporary() + ": " + file->reason();
            return false;
        }
    }
    for (PendingFile* file : files) {
        if (!file->commit()) {
            if (error)
                *error = "cannot rename " + file->temporary() + " to " + file->path() + ": " + std::strerror(errno);
            return false;
        }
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

void Network::add_segment(uint32_t a, uint32_t b, int32_t segment, uint16_t length, uint8_t road_class, bool enabled_ab,
                          bool enabled_ba) {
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
        const size_t n = i < network.edges.size() ? network.edges[i].size() : 0;
        put_vertex(out, network.vertices[i], static_cast<uint16_t>(n));
    }
    return out;
}

std::string edge_file_bytes(const Network& network) {
    std::string out = "CRBD1\n";
    for (const auto& list : network.edges)
        for (const Edge& e : list) put_edge(out, e);
    return out;
}

std::string edge_file_name(const std::string& vertex_path) {
    if (vertex_path.size() < 2 || vertex_path[vertex_path.size() - 2] == 'b') return {};
    std::string name = vertex_path;
    name[name.size() - 2] = 'b';
    return name;
}

bool write_network(const std::string& vertex_path, const Network& network, std::string* error) {
    std::string edge_path;
    if (!derive_edge_path(vertex_path, &edge_path, error)) return false;
    for (size_t i = 0; i < network.edges.size(); ++i)
        if (too_many_edges(i, network.edges[i].size(), error)) return false;
    PendingFile edges(edge_path);
    PendingFile vertices(vertex_path);
    edges.buffer() = edge_file_bytes(network);
    vertices.buffer() = vertex_file_bytes(network);
    return commit_all({&edges, &vertices}, error);
}

bool write_network(const std::string& vertex_path, const FlatNetwork& network, const std::vector<ExtraFile>& extras,
                   std::string* error) {
    std::string edge_path;
    if (!derive_edge_path(vertex_path, &edge_path, error)) return false;
    const size_t n = network.vertices.size();
    if (network.firstEdge.size() != n + 1 || network.firstEdge[0] != 0 ||
        network.firstEdge[n] != network.edges.size()) {
        if (error) *error = "inconsistent edge offsets";
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (network.firstEdge[i + 1] < network.firstEdge[i]) {
            if (error) *error = "inconsistent edge offsets";
            return false;
        }
        if (too_many_edges(i, network.firstEdge[i + 1] - network.firstEdge[i], error)) return false;
    }

    std::vector<std::unique_ptr<PendingFile>> extra_files;
    for (const ExtraFile& extra : extras) {
        extra_files.push_back(std::make_unique<PendingFile>(extra.path));
        extra_files.back()->buffer() = extra.bytes;
    }

    PendingFile edges(edge_path);
    edges.buffer() = "CRBD1\n";
    for (const Edge& e : network.edges) {
        put_edge(edges.buffer(), e);
        edges.flush_if_full();
    }

    PendingFile vertices(vertex_path);
    vertices.buffer() = "CRVD1\n";
    put32(vertices.buffer(), static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        put_vertex(vertices.buffer(), network.vertices[i],
                   static_cast<uint16_t>(network.firstEdge[i + 1] - network.firstEdge[i]));
        vertices.flush_if_full();
    }

    std::vector<PendingFile*> all;
    all.reserve(extra_files.size() + 2);
    for (auto& file : extra_files) all.push_back(file.get());
    all.push_back(&edges);
    all.push_back(&vertices);
    return commit_all(all, error);
}

bool write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace astrada::netfile
