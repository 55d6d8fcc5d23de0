#include "assembly.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <ostream>

#include "random.h"
#include "spatial.h"

namespace astrada::tools {

bool parse_vertex_order(const std::string& name, VertexOrder* order) {
    if (name == "hilbert") *order = VertexOrder::Hilbert;
    else if (name == "input") *order = VertexOrder::Input;
    else if (name == "random") *order = VertexOrder::Random;
    else return false;
    return true;
}

namespace {

// The engine's own straight-line distance: doubles from 33-bit differences.
double straight_line(const Point& a, const Point& b) {
    const double dx = static_cast<double>(static_cast<int64_t>(a.x) - b.x);
    const double dy = static_cast<double>(static_cast<int64_t>(a.y) - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

bool assemble(RawNetwork& raw, VertexOrder order, uint64_t seed, bool keep_shapes, Assembled* out, std::string* error) {
    const size_t n = raw.vertices.size();
    if (raw.segments.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        *error = "too many segments for 32-bit segment ids";
        return false;
    }
    if (n + 1 > std::numeric_limits<uint32_t>::max() / 2) {
        *error = "too many vertices";
        return false;
    }

    // New position of every vertex.
    std::vector<uint32_t> by_position;
    if (order == VertexOrder::Hilbert) {
        by_position = hilbert_order(raw.vertices);
    } else {
        by_position.resize(n);
        std::iota(by_position.begin(), by_position.end(), 0u);
        if (order == VertexOrder::Random) {
            Random random(seed ^ 0x5eed0f0bdeu);
            for (size_t i = n; i > 1; --i) std::swap(by_position[i - 1], by_position[random.below(i)]);
        }
    }
    std::vector<uint32_t> position(n);
    for (uint32_t p = 0; p < n; ++p) position[by_position[p]] = p;

    netfile::FlatNetwork& net = out->network;
    net = {};
    net.vertices.resize(n + 1);
    int64_t max_x = 0, max_y = 0;
    for (uint32_t p = 0; p < n; ++p) {
        const Point& v = raw.vertices[by_position[p]];
        net.vertices[p] = {v.x, v.y, p + 1};
        max_x = p ? std::max<int64_t>(max_x, v.x) : v.x;
        max_y = p ? std::max<int64_t>(max_y, v.y) : v.y;
    }
    // The engine never snaps to the last vertex: an isolated one far away
    // takes that place, so every real vertex can begin or end a route.
    net.vertices[n] = {clamp32(max_x + 100000), clamp32(max_y + 100000), static_cast<uint32_t>(n + 1)};

    // Segments ordered by their first vertex, so their ids follow the curve too.
    for (SegmentSpec& s : raw.segments) {
        s.a = position[s.a];
        s.b = position[s.b];
    }
    std::vector<uint32_t> seg_order(raw.segments.size());
    std::iota(seg_order.begin(), seg_order.end(), 0u);
    std::stable_sort(seg_order.begin(), seg_order.end(), [&](uint32_t l, uint32_t r) {
        return std::min(raw.segments[l].a, raw.segments[l].b) < std::min(raw.segments[r].a, raw.segments[r].b);
    });

    Summary& summary = out->summary;
    summary = {};
    summary.vertices = n + 1;
    summary.segments = raw.segments.size();

    std::vector<uint32_t> degree(n + 1, 0);
    for (const SegmentSpec& s : raw.segments) {
        ++degree[s.a];
        ++degree[s.b];
    }
    net.firstEdge.assign(n + 2, 0);
    for (size_t v = 0; v <= n; ++v) net.firstEdge[v + 1] = net.firstEdge[v] + degree[v];
    net.edges.resize(net.firstEdge[n + 1]);
    std::vector<uint64_t> fill(net.firstEdge.begin(), net.firstEdge.end() - 1);

    Sidecar& sidecar = out->sidecar;
    sidecar.strings = std::move(raw.strings);
    if (sidecar.strings.empty()) sidecar.strings.emplace_back();
    const bool has_nodes = raw.shapeNodes.size() == raw.shapePoints.size();
    std::vector<int64_t> line_nodes;
    sidecar.vertices = n + 1;
    sidecar.segments = raw.segments.size();
    UnionFind sets(n + 1);
    double total_length = 0;
    for (uint32_t k = 0; k < seg_order.size(); ++k) {
        const SegmentSpec& s = raw.segments[seg_order[k]];
        const auto id = static_cast<int32_t>(k + 1);
        const Point pa{net.vertices[s.a].x, net.vertices[s.a].y};
        const Point pb{net.vertices[s.b].x, net.vertices[s.b].y};
        const double d = straight_line(pa, pb);
        uint64_t length = std::max<uint64_t>(s.length, 1);
        if (static_cast<double>(length) < d) {
            length = static_cast<uint64_t>(std::ceil(d));
            ++summary.raisedLengths;
        }
        if (length > 65535) {
            *error = "segment " + std::to_string(id) + " is " + std::to_string(length) +
                     " m long, more than an edge can hold (65535 m)";
            return false;
        }
        const auto len16 = static_cast<uint16_t>(length);
        // The segment's two edges, each in the list of the vertex it leaves.
        auto add_edge = [&](uint32_t from, uint32_t to, bool open) {
            net.edges[fill[from]++] = {
                id, len16, s.roadClass, static_cast<int32_t>(from + 1), static_cast<int32_t>(to + 1), open, 0};
        };
        add_edge(s.a, s.b, s.forward);
        add_edge(s.b, s.a, s.backward);
        sets.unite(s.a, s.b);
        if (s.forward != s.backward) ++summary.oneway;
        if (!s.forward && !s.backward) ++summary.closed;
        ++summary.byClass[std::min<int>(s.roadClass, 3)];
        total_length += static_cast<double>(length);
        if (keep_shapes && s.shapeCount >= 2) {
            std::vector<Point> line(raw.shapePoints.begin() + s.shapeFirst,
                                    raw.shapePoints.begin() + s.shapeFirst + s.shapeCount);
            line.front() = pa;  // the drawing meets the vertices exactly
            line.back() = pb;
            if (has_nodes)
                line_nodes.assign(raw.shapeNodes.begin() + s.shapeFirst,
                                  raw.shapeNodes.begin() + s.shapeFirst + s.shapeCount);
            sidecar.add_shape(id, s.way, s.a + 1, s.b + 1, line, s.name, s.ref, has_nodes ? &line_nodes : nullptr,
                              s.attributes);
        }
    }
    summary.totalLengthKm = total_length / 1000.0;
    const Components components = summarize_components(sets, degree);
    summary.components = components.count;
    summary.largestComponent = components.largest;
    raw = RawNetwork{};
    return true;
}

bool write_assembled(const std::string& vertex_path, const Assembled& assembled, std::string* error) {
    return netfile::write_network(vertex_path, assembled.network,
                                  {{sidecar_name(vertex_path), sidecar_bytes(assembled.sidecar)}}, error);
}

void print_summary(std::ostream& out, const Summary& s) {
    auto share = [](uint64_t part, uint64_t whole) {
        return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
    };
    const auto flags = out.flags();
    out << std::fixed << std::setprecision(1);
    out << "vertices:   " << s.vertices << " (the last is the isolated sentinel)\n";
    out << "segments:   " << s.segments << ", " << s.totalLengthKm << " km; by class 0/1/2/3+: " << s.byClass[0] << "/"
        << s.byClass[1] << "/" << s.byClass[2] << "/" << s.byClass[3] << "\n";
    out << "one-way:    " << s.oneway << " segments (" << share(s.oneway, s.segments)
        << " %), closed both ways: " << s.closed << "\n";
    out << "components: " << s.components << ", the largest " << s.largestComponent << " vertices ("
        << share(s.largestComponent, s.vertices ? s.vertices - 1 : 0) << " %)\n";
    if (s.raisedLengths)
        out << "lengths:    " << s.raisedLengths << " raised to the straight-line distance of their vertices\n";
    out.flags(flags);
}

}  // namespace astrada::tools
