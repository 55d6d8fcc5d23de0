#include "country.h"

#include <astrada/astrada.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "check.h"
#include "spatial.h"

namespace astrada::bench {

namespace {

enum Side { West, East, South, North };
const char* const kSideName[] = {"west", "east", "south", "north"};

// The network as read, without its sentinel.
struct Input {
    uint32_t vertices = 0;  // in the file
    uint32_t real = 0;      // vertices that are copied: all but an isolated last one
    std::vector<tools::Point> points;
    std::vector<uint64_t> first;       // real + 1 offsets into edges
    std::vector<netfile::Edge> edges;  // from and to are the file's ids
    std::vector<uint32_t> segment_of;  // per edge: the segment's number, 1 to segments
    std::vector<int32_t> segment_ids;  // sorted: number k is segment_ids[k - 1]
    int64_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

uint32_t segment_number(const Input& in, int32_t segment) {
    const auto it = std::lower_bound(in.segment_ids.begin(), in.segment_ids.end(), segment);
    return it != in.segment_ids.end() && *it == segment ? static_cast<uint32_t>(it - in.segment_ids.begin()) + 1 : 0;
}

bool read_input(const std::string& path, Input* in, std::string* error) {
    // The library's reader accepts what the engine's loader accepts; the
    // copies rely on every rule `astrada check` verifies.
    const tools::CheckResult report = tools::check_network(path, 1);
    if (report.status != 0) {
        *error = path + " is not a valid network";
        for (const tools::Finding& f : report.findings)
            if (f.severity == tools::Severity::Refusal || f.severity == tools::Severity::Violation) {
                *error += ": " + f.message;
                break;
            }
        return false;
    }
    Status status;
    std::string message;
    const std::unique_ptr<Network> net = Network::open(path, &status, &message);
    if (!net) {
        *error = message;
        return false;
    }
    const uint32_t n = net->vertex_count();
    in->vertices = n;
    in->real = n > 0 && net->first_edge(n) == net->first_edge(n + 1) ? n - 1 : n;
    if (in->real == 0) {
        *error = path + " has no vertices to copy";
        return false;
    }
    in->points.resize(in->real);
    in->first.assign(in->real + 1, 0);
    for (uint32_t v = 0; v < in->real; ++v) {
        const Point p = net->point(v + 1);
        in->points[v] = {p.x, p.y};
        in->first[v + 1] = net->first_edge(v + 2);
        for (uint32_t k = net->first_edge(v + 1); k < net->first_edge(v + 2); ++k) {
            const Edge e = net->edge(k);
            in->edges.push_back({e.segment, e.length, e.road_class, static_cast<int32_t>(v + 1),
                                 static_cast<int32_t>(e.to), static_cast<uint8_t>(e.enabled ? 1 : 0), 0});
            in->segment_ids.push_back(e.segment);
        }
    }
    std::sort(in->segment_ids.begin(), in->segment_ids.end());
    in->segment_ids.erase(std::unique(in->segment_ids.begin(), in->segment_ids.end()), in->segment_ids.end());
    in->segment_of.reserve(in->edges.size());
    for (const netfile::Edge& e : in->edges) in->segment_of.push_back(segment_number(*in, e.segment));
    in->min_x = in->max_x = in->points[0].x;
    in->min_y = in->max_y = in->points[0].y;
    for (const tools::Point& p : in->points) {
        in->min_x = std::min<int64_t>(in->min_x, p.x);
        in->max_x = std::max<int64_t>(in->max_x, p.x);
        in->min_y = std::min<int64_t>(in->min_y, p.y);
        in->max_y = std::max<int64_t>(in->max_y, p.y);
    }
    return true;
}

// Where the copies go: tile (i, j) is column i, row j, mirrored in x when i
// is odd and in y when j is odd; the middle tile keeps the input's place, so
// that the coordinates stay where the projection is meant to be used.
class Layout {
public:
    Layout(const Input& in, const TileOptions& o) : in_(in), k_(o.tiles) {
        pitch_x_ = in.max_x - in.min_x + o.gap_m;
        pitch_y_ = in.max_y - in.min_y + o.gap_m;
    }
    uint32_t tiles() const { return k_; }
    tools::Point place(uint32_t i, uint32_t j, tools::Point p) const {
        const int64_t x = (i % 2 ? in_.min_x + in_.max_x - p.x : p.x) + shift(i, pitch_x_);
        const int64_t y = (j % 2 ? in_.min_y + in_.max_y - p.y : p.y) + shift(j, pitch_y_);
        return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
    }
    // Whether every copy's box holds 32-bit coordinates, with room for the sentinel beyond it.
    bool fits() const {
        const int64_t lo_x = in_.min_x + shift(0, pitch_x_), hi_x = in_.max_x + shift(k_ - 1, pitch_x_);
        const int64_t lo_y = in_.min_y + shift(0, pitch_y_), hi_y = in_.max_y + shift(k_ - 1, pitch_y_);
        constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
        return lo_x >= lo && lo_y >= lo && hi_x <= hi - kSentinelOffset && hi_y <= hi - kSentinelOffset;
    }
    static constexpr int64_t kSentinelOffset = 100000;

private:
    int64_t shift(uint32_t i, int64_t pitch) const {
        return (static_cast<int64_t>(i) - static_cast<int64_t>(k_ / 2)) * pitch;
    }
    const Input& in_;
    uint32_t k_;
    int64_t pitch_x_ = 0, pitch_y_ = 0;
};

// The vertices that join a side of the box to the mirrored neighbour: per
// stretch of `spacing` along the side, the vertex of the largest component
// nearest the side, if it lies within `reach`; at least the nearest of all.
std::vector<uint32_t> border_vertices(const Input& in, const std::vector<bool>& in_largest, Side side,
                                      const TileOptions& o) {
    const bool vertical = side == West || side == East;
    const int64_t lo = vertical ? in.min_y : in.min_x;
    const int64_t length = (vertical ? in.max_y : in.max_x) - lo;
    const size_t stretches = static_cast<size_t>(length / o.spacing_m) + 1;
    constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
    std::vector<std::pair<int64_t, uint32_t>> best(stretches, {kNone, 0});  // (depth, vertex)
    std::pair<int64_t, uint32_t> nearest{kNone, 0};
    for (uint32_t v = 0; v < in.real; ++v) {
        if (!in_largest[v]) continue;
        const tools::Point p = in.points[v];
        const int64_t depth = side == West    ? p.x - in.min_x
                              : side == East  ? in.max_x - p.x
                              : side == South ? p.y - in.min_y
                                              : in.max_y - p.y;
        const int64_t along = (vertical ? p.y : p.x) - lo;
        auto& b = best[static_cast<size_t>(along / o.spacing_m)];
        b = std::min(b, std::make_pair(depth, v));
        nearest = std::min(nearest, std::make_pair(depth, v));
    }
    std::vector<uint32_t> out;
    for (const auto& [depth, v] : best)
        if (depth <= o.reach_m) out.push_back(v);
    if (out.empty() && nearest.first != kNone) out.push_back(nearest.second);
    return out;
}

struct Join {
    uint64_t a, b;  // copy indices: tile * real + vertex
    uint16_t length;
    uint8_t road_class;
};

}  // namespace

bool tile_network(const std::string& vertex_path, const TileOptions& options, Tiled* out, std::string* error) {
    if (options.tiles < 1 || options.gap_m < 1 || options.spacing_m < 1 || options.reach_m < 0) {
        *error = "tiles, gap and spacing must be at least 1 and reach at least 0";
        return false;
    }
    Input in;
    if (!read_input(vertex_path, &in, error)) return false;
    tools::Sidecar in_sidecar;
    bool has_sidecar = false;
    if (!tools::read_map_data(vertex_path, &in_sidecar, &has_sidecar, error)) return false;
    if (has_sidecar && in_sidecar.vertices != in.vertices) {
        *error = tools::sidecar_name(vertex_path) + " belongs to a network of " + std::to_string(in_sidecar.vertices) +
                 " vertices, not " + std::to_string(in.vertices);
        return false;
    }

    const uint32_t k = options.tiles;
    const uint64_t tiles = static_cast<uint64_t>(k) * k;
    const uint64_t copies = tiles * in.real;  // copied vertices; the sentinel follows them
    const uint64_t segments_in = in.segment_ids.size();
    if (copies + 1 > std::numeric_limits<int32_t>::max()) {
        *error = std::to_string(copies + 1) + " vertices are more than a network file holds";
        return false;
    }
    const Layout layout(in, options);
    if (!layout.fits()) {
        *error = "the tiles reach beyond 32-bit coordinates";
        return false;
    }

    // The joins, from the input's largest component and its fastest road at each join.
    std::vector<uint8_t> fastest(in.real, 255);
    tools::UnionFind sets(in.real);
    for (uint32_t v = 0; v < in.real; ++v)
        for (uint64_t e = in.first[v]; e < in.first[v + 1]; ++e) {
            const netfile::Edge& edge = in.edges[e];
            if (!edge.enabled) continue;
            sets.unite(v, static_cast<uint32_t>(edge.to - 1));
            fastest[v] = std::min(fastest[v], edge.roadClass);
        }
    uint32_t largest = 0;
    for (uint32_t v = 0; v < in.real; ++v)
        if (sets.size_of(v) > sets.size_of(largest)) largest = v;
    std::vector<bool> in_largest(in.real);
    for (uint32_t v = 0; v < in.real; ++v) in_largest[v] = sets.find(v) == sets.find(largest) && fastest[v] != 255;
    std::vector<uint32_t> border[4];
    for (int s = West; s <= North; ++s) border[s] = border_vertices(in, in_largest, static_cast<Side>(s), options);

    auto copy_of = [&](uint32_t i, uint32_t j, uint32_t v) { return (static_cast<uint64_t>(j) * k + i) * in.real + v; };
    std::vector<Join> joins;
    auto join = [&](uint32_t i, uint32_t j, uint32_t i2, uint32_t j2, Side side) {
        for (uint32_t v : border[side]) {
            const tools::Point a = layout.place(i, j, in.points[v]), b = layout.place(i2, j2, in.points[v]);
            const double d = std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
            if (d > 65535) {
                *error = "a join across the " + std::string(kSideName[side]) + " border would be " +
                         std::to_string(static_cast<int64_t>(std::ceil(d))) +
                         " m long, more than an edge holds: no vertex of the largest component near that border";
                return false;
            }
            joins.push_back(
                {copy_of(i, j, v), copy_of(i2, j2, v), static_cast<uint16_t>(std::max(1.0, std::ceil(d))), fastest[v]});
        }
        return true;
    };
    // Copy i's east border faces copy i + 1's west border; with one of them
    // mirrored, both are the same side of the input.
    for (uint32_t j = 0; j < k; ++j)
        for (uint32_t i = 0; i + 1 < k; ++i)
            if (!join(i, j, i + 1, j, i % 2 ? West : East)) return false;
    for (uint32_t j = 0; j + 1 < k; ++j)
        for (uint32_t i = 0; i < k; ++i)
            if (!join(i, j, i, j + 1, j % 2 ? South : North)) return false;
    const uint64_t segments = tiles * segments_in + joins.size();
    if (segments > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        *error = std::to_string(segments) + " segments are more than 32-bit segment ids number";
        return false;
    }

    // Vertex ids along a Hilbert curve over the whole country, as `build` orders them.
    std::vector<tools::Point> points(copies);
    for (uint32_t j = 0; j < k; ++j)
        for (uint32_t i = 0; i < k; ++i)
            for (uint32_t v = 0; v < in.real; ++v) points[copy_of(i, j, v)] = layout.place(i, j, in.points[v]);
    const std::vector<uint32_t> by_position = tools::hilbert_order(points);
    std::vector<uint32_t> position(copies);
    for (uint32_t p = 0; p < copies; ++p) position[by_position[p]] = p;

    // Each join's two edges, found by the copy that holds them.
    std::vector<std::pair<uint64_t, uint32_t>> join_ends;  // (copy, join index * 2 + end)
    join_ends.reserve(joins.size() * 2);
    for (uint32_t n = 0; n < joins.size(); ++n) {
        join_ends.emplace_back(joins[n].a, n * 2);
        join_ends.emplace_back(joins[n].b, n * 2 + 1);
    }
    std::sort(join_ends.begin(), join_ends.end());

    netfile::FlatNetwork& net = out->network;
    net = {};
    net.vertices.resize(copies + 1);
    net.firstEdge.assign(copies + 2, 0);
    net.edges.reserve(tiles * in.edges.size() + join_ends.size());
    int64_t max_x = points[0].x, max_y = points[0].y;
    for (uint32_t p = 0; p < copies; ++p) {
        const uint64_t c = by_position[p];
        const auto tile = static_cast<uint32_t>(c / in.real), v = static_cast<uint32_t>(c % in.real);
        const tools::Point at = points[c];
        net.vertices[p] = {at.x, at.y, p + 1};
        max_x = std::max<int64_t>(max_x, at.x);
        max_y = std::max<int64_t>(max_y, at.y);
        for (uint64_t e = in.first[v]; e < in.first[v + 1]; ++e) {
            netfile::Edge edge = in.edges[e];
            edge.segment = static_cast<int32_t>(tile * segments_in + in.segment_of[e]);
            edge.from = static_cast<int32_t>(p + 1);
            edge.to = static_cast<int32_t>(position[static_cast<uint64_t>(tile) * in.real + (edge.to - 1)] + 1);
            net.edges.push_back(edge);
        }
        for (auto it = std::lower_bound(join_ends.begin(), join_ends.end(), std::make_pair(c, 0u));
             it != join_ends.end() && it->first == c; ++it) {
            const Join& jn = joins[it->second / 2];
            const uint64_t other = it->second % 2 ? jn.a : jn.b;
            net.edges.push_back({static_cast<int32_t>(tiles * segments_in + it->second / 2 + 1), jn.length,
                                 jn.road_class, static_cast<int32_t>(p + 1), static_cast<int32_t>(position[other] + 1),
                                 1, 0});
        }
        net.firstEdge[p + 1] = net.edges.size();
    }
    net.firstEdge[copies + 1] = net.edges.size();
    // The isolated sentinel beyond every copy, as `build` places it.
    net.vertices[copies] = {static_cast<int32_t>(max_x + Layout::kSentinelOffset),
                            static_cast<int32_t>(max_y + Layout::kSentinelOffset), static_cast<uint32_t>(copies + 1)};
    out->segments = segments;
    out->joins = joins.size();

    tools::Sidecar& sidecar = out->sidecar;
    sidecar = {};
    if (!has_sidecar) return true;
    sidecar.crs = in_sidecar.crs;
    sidecar.source = std::to_string(k) + " x " + std::to_string(k) + " tiles of " +
                     (in_sidecar.source.empty() ? vertex_path : in_sidecar.source);
    sidecar.vertices = copies + 1;
    sidecar.segments = segments;
    sidecar.strings = in_sidecar.strings;
    // Shapes in segment order: tile by tile, each tile's in the input's segment order.
    std::vector<std::pair<uint32_t, uint32_t>> shape_order;  // (segment number, shape)
    for (uint32_t s = 0; s < in_sidecar.shapes.size(); ++s) {
        const tools::Shape& shape = in_sidecar.shapes[s];
        const uint32_t number = segment_number(in, shape.segment);
        if (number == 0 || shape.from < 1 || shape.from > in.real || shape.to < 1 || shape.to > in.real) {
            *error = tools::sidecar_name(vertex_path) + ": the shape of segment " + std::to_string(shape.segment) +
                     " names a segment or vertex the network lacks";
            return false;
        }
        shape_order.emplace_back(number, s);
    }
    std::sort(shape_order.begin(), shape_order.end());
    sidecar.shapes.reserve(tiles * shape_order.size());
    sidecar.points.reserve(tiles * in_sidecar.points.size());
    sidecar.nodes.reserve(tiles * in_sidecar.points.size());
    for (uint32_t j = 0; j < k; ++j)
        for (uint32_t i = 0; i < k; ++i) {
            const uint64_t tile = static_cast<uint64_t>(j) * k + i;
            for (const auto& [number, s] : shape_order) {
                // A copy of the whole record, so that whatever else a shape carries goes with it.
                tools::Shape shape = in_sidecar.shapes[s];
                shape.segment = static_cast<int32_t>(tile * segments_in + number);
                shape.from = position[copy_of(i, j, shape.from - 1)] + 1;
                shape.to = position[copy_of(i, j, shape.to - 1)] + 1;
                shape.first = static_cast<uint32_t>(sidecar.points.size());
                const tools::Shape& from = in_sidecar.shapes[s];
                for (uint32_t q = 0; q < from.count; ++q) {
                    sidecar.points.push_back(layout.place(i, j, in_sidecar.points[from.first + q]));
                    sidecar.nodes.push_back(in_sidecar.nodes[from.first + q]);
                }
                sidecar.shapes.push_back(shape);
            }
        }
    if (sidecar.points.size() > std::numeric_limits<uint32_t>::max()) {
        *error = "more shape points than the sidecar numbers";
        return false;
    }
    return true;
}

bool write_tiled(const std::string& vertex_path, Tiled& tiled, std::string* error) {
    std::vector<netfile::ExtraFile> extras;
    if (!tiled.sidecar.crs.empty()) {
        extras.push_back({tools::sidecar_name(vertex_path), tools::sidecar_bytes(tiled.sidecar)});
        tiled.sidecar = {};  // its text is all that is left to write; millions of shapes are worth freeing
    }
    return netfile::write_network(vertex_path, tiled.network, extras, error);
}

}  // namespace astrada::bench
