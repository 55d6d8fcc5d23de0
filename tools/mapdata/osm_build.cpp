#include "osm_build.h"

#include <osmium/io/any_input.hpp>
#include <osmium/io/reader_with_progress_bar.hpp>
#include <osmium/osm/node.hpp>
#include <osmium/osm/way.hpp>
#include <osmium/util/file.hpp>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <unordered_map>

#include "maxspeed.h"
#include "projection.h"
#include "road_classes.h"

namespace astrada::tools {

namespace {

struct KeptWay {
    int64_t id;
    uint64_t firstRef;  // into Ways::refs
    uint32_t refCount;
    uint8_t roadClass;
    Directions directions;
    uint32_t name;  // into Ways::strings; 0: none
    uint32_t ref;
    RoadAttributes attributes;  // of the whole way; the nodes at a segment's ends add to it
};

struct Ways {
    std::vector<KeptWay> ways;
    std::vector<int64_t> refs;
    std::vector<std::string> strings{std::string()};  // each name and ref once; [0] is "none"
    std::unordered_map<std::string, uint32_t> string_ids;

    uint32_t intern(const char* text) {
        if (!text || !*text) return 0;
        // Map data may hold any bytes; names leave here as UTF-8.
        std::string utf8 = valid_utf8(text);
        const auto [it, added] = string_ids.emplace(utf8, static_cast<uint32_t>(strings.size()));
        if (added) strings.push_back(std::move(utf8));
        return it->second;
    }
};

// Pass 1: the ways cars may use, with their node references.
Ways read_ways(const std::string& input, const RoadClasses& classes, bool progress) {
    Ways result;
    if (progress) std::cerr << "reading the ways (pass 1 of 2)\n";
    osmium::io::ReaderWithProgressBar reader{progress, osmium::io::File{input}, osmium::osm_entity_bits::way};
    while (osmium::memory::Buffer buffer = reader.read()) {
        for (const osmium::Way& way : buffer.select<osmium::Way>()) {
            const int road_class = classes.classify(way.tags());
            if (road_class < 0) continue;
            const auto& nodes = way.nodes();
            KeptWay kept{
                way.id(), result.refs.size(), 0, static_cast<uint8_t>(road_class), directions_of(way.tags()), 0, 0, {}};
            for (const osmium::NodeRef& ref : nodes) {
                // A node repeated right after itself adds nothing to the line.
                if (kept.refCount > 0 && result.refs.back() == ref.ref()) continue;
                result.refs.push_back(ref.ref());
                ++kept.refCount;
            }
            if (kept.refCount < 2) {
                result.refs.resize(kept.firstRef);
                continue;
            }
            const osmium::TagList& tags = way.tags();
            kept.name = result.intern(tags["name"]);
            kept.ref = result.intern(tags["ref"]);
            RoadAttributes& a = kept.attributes;
            a.highway = highway_of(tags["highway"]);
            const Maxspeeds limits = maxspeeds_of(tags);
            a.maxspeed_forward = limits.forward;
            a.maxspeed_backward = limits.backward;
            a.flags = way_flags_of(tags);
            a.destination = result.intern(tags["destination"]);
            a.destination_ref = result.intern(tags["destination:ref"]);
            a.exit = result.intern(tags["junction:ref"]);
            result.ways.push_back(kept);
        }
    }
    reader.progress_bar().done();
    reader.close();
    return result;
}

struct Nodes {
    std::vector<int64_t> ids;                           // sorted, unique
    std::vector<osmium::Location> locations;            // parallel; invalid when the extract lacks the node
    std::vector<uint8_t> uses;                          // references, saturating at 255
    std::vector<uint8_t> mini_roundabout;               // parallel: highway=mini_roundabout
    std::unordered_map<size_t, uint32_t> junction_ref;  // highway=motorway_junction's ref, into Ways::strings
    size_t index(int64_t id) const {
        return static_cast<size_t>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
    }
};

// Pass 2: the locations of the nodes the kept ways use, and what the steps
// of a route want of them (mini roundabouts, motorway exits).
void read_locations(const std::string& input, Nodes& nodes, Ways& ways, bool progress) {
    if (progress) std::cerr << "reading the nodes of " << nodes.ids.size() << " road points (pass 2 of 2)\n";
    osmium::io::ReaderWithProgressBar reader{progress, osmium::io::File{input}, osmium::osm_entity_bits::node};
    size_t hint = 0;  // files are usually sorted by id: try the next slot first
    while (osmium::memory::Buffer buffer = reader.read()) {
        for (const osmium::Node& node : buffer.select<osmium::Node>()) {
            size_t i;
            if (hint < nodes.ids.size() && nodes.ids[hint] == node.id()) {
                i = hint;
            } else {
                i = nodes.index(node.id());
                if (i == nodes.ids.size() || nodes.ids[i] != node.id()) continue;
            }
            nodes.locations[i] = node.location();
            hint = i + 1;
            const char* highway = node.tags()["highway"];
            if (!highway) continue;
            if (std::strcmp(highway, "mini_roundabout") == 0) nodes.mini_roundabout[i] = 1;
            if (std::strcmp(highway, "motorway_junction") == 0) {
                const uint32_t ref = ways.intern(node.tags()["ref"]);
                if (ref) nodes.junction_ref[i] = ref;
            }
        }
    }
    reader.progress_bar().done();
    reader.close();
}

struct Projected {
    double x, y;
};

double distance(const Projected& a, const Projected& b) { return std::hypot(a.x - b.x, a.y - b.y); }

Point rounded(const Projected& p) {
    return {static_cast<int32_t>(std::llround(p.x)), static_cast<int32_t>(std::llround(p.y))};
}

bool in_int32(const Projected& p) { return std::fabs(p.x) < 2.0e9 && std::fabs(p.y) < 2.0e9; }

// Cuts the ways at junctions into segments; roads longer than
// kLongestSegment get intermediate vertices along the line.
class SegmentMaker {
public:
    SegmentMaker(const Ways& ways, const Nodes& nodes, const std::vector<Projected>& xy)
        : ways_(ways), nodes_(nodes), xy_(xy), vertex_of_(nodes.ids.size(), kNone) {}

    RawNetwork make() {
        mark_vertices();
        for (const KeptWay& way : ways_.ways) {
            for_each_piece(way, [&](const std::vector<size_t>& piece) { cut_piece(way, piece); });
        }
        return std::move(raw_);
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    template <class F>
    void for_each_piece(const KeptWay& way, F&& f) {
        // A way leaving the extract continues as pieces of located nodes.
        piece_.clear();
        for (uint32_t k = 0; k < way.refCount; ++k) {
            const size_t i = nodes_.index(ways_.refs[way.firstRef + k]);
            if (nodes_.locations[i].valid()) {
                piece_.push_back(i);
                continue;
            }
            if (piece_.size() >= 2) f(piece_);
            piece_.clear();
        }
        if (piece_.size() >= 2) f(piece_);
    }

    void mark_vertices() {
        is_vertex_.assign(nodes_.ids.size(), 0);
        for (size_t i = 0; i < nodes_.ids.size(); ++i)
            if (nodes_.uses[i] >= 2) is_vertex_[i] = 1;
        for (const KeptWay& way : ways_.ways) {
            for_each_piece(way, [&](const std::vector<size_t>& piece) {
                is_vertex_[piece.front()] = 1;
                is_vertex_[piece.back()] = 1;
            });
        }
        // A closed loop between one junction and itself would be a segment
        // whose two ends are one vertex: its middle node becomes a vertex.
        for (const KeptWay& way : ways_.ways) {
            for_each_piece(way, [&](const std::vector<size_t>& piece) {
                size_t last = 0;
                for (size_t k = 1; k < piece.size(); ++k) {
                    if (!is_vertex_[piece[k]]) continue;
                    if (piece[k] == piece[last] && k - last >= 2) is_vertex_[piece[(last + k) / 2]] = 1;
                    last = k;
                }
            });
        }
    }

    uint32_t vertex(size_t node) {
        if (vertex_of_[node] == kNone) {
            vertex_of_[node] = static_cast<uint32_t>(raw_.vertices.size());
            raw_.vertices.push_back(rounded(xy_[node]));
        }
        return vertex_of_[node];
    }

    void cut_piece(const KeptWay& way, const std::vector<size_t>& piece) {
        size_t last = 0;
        for (size_t k = 1; k < piece.size(); ++k) {
            if (!is_vertex_[piece[k]]) continue;
            line_.clear();
            line_nodes_.clear();
            for (size_t j = last; j <= k; ++j) {
                line_.push_back(xy_[piece[j]]);
                line_nodes_.push_back(nodes_.ids[piece[j]]);
            }
            add_line(way, vertex(piece[last]), vertex(piece[k]), piece[last], piece[k]);
            last = k;
        }
    }

    // Adds the polyline line_ from vertex a (node a_node) to vertex b (node
    // b_node) as one or more segments.
    void add_line(const KeptWay& way, uint32_t a, uint32_t b, size_t a_node, size_t b_node) {
        double length = 0;
        for (size_t j = 1; j < line_.size(); ++j) length += distance(line_[j - 1], line_[j]);
        const auto parts = static_cast<size_t>(std::max(1.0, std::ceil(length / kLongestSegment)));
        if (parts == 1) {
            add_segment(way, a, b, line_, line_nodes_, length, a_node, b_node);
            return;
        }
        // Equal parts along the line, cut at interpolated points (which
        // are no OSM nodes: node id 0).
        const double step = length / static_cast<double>(parts);
        std::vector<Projected> part{line_.front()};
        std::vector<int64_t> part_nodes{line_nodes_.front()};
        double walked = 0, part_length = 0;
        uint32_t from = a;
        size_t j = 1;
        Projected at = line_.front();
        for (size_t p = 1; p < parts; ++p) {
            const double cut = step * static_cast<double>(p);
            while (true) {
                const double to_next = distance(at, line_[j]);
                if (walked + to_next >= cut) {
                    const double t = to_next > 0 ? (cut - walked) / to_next : 0;
                    at = {at.x + (line_[j].x - at.x) * t, at.y + (line_[j].y - at.y) * t};
                    part_length += cut - walked;
                    walked = cut;
                    break;
                }
                walked += to_next;
                part_length += to_next;
                part_nodes.push_back(line_nodes_[j]);
                at = line_[j++];
                part.push_back(at);
            }
            part.push_back(at);
            part_nodes.push_back(0);
            const uint32_t middle = static_cast<uint32_t>(raw_.vertices.size());
            raw_.vertices.push_back(rounded(at));
            add_segment(way, from, middle, part, part_nodes, part_length, p == 1 ? a_node : kNoNode, kNoNode);
            from = middle;
            part.assign(1, at);
            part_nodes.assign(1, 0);
            part_length = 0;
        }
        for (; j < line_.size(); ++j) {
            part_length += distance(at, line_[j]);
            at = line_[j];
            part.push_back(at);
            part_nodes.push_back(line_nodes_[j]);
        }
        add_segment(way, from, b, part, part_nodes, part_length, kNoNode, b_node);
    }

    void add_segment(const KeptWay& way, uint32_t a, uint32_t b, const std::vector<Projected>& line,
                     const std::vector<int64_t>& line_nodes, double length, size_t a_node, size_t b_node) {
        SegmentSpec s;
        s.a = a;
        s.b = b;
        s.length = static_cast<uint32_t>(std::max(1.0, std::ceil(length)));
        s.roadClass = way.roadClass;
        s.forward = way.directions.forward;
        s.backward = way.directions.backward;
        s.way = way.id;
        s.name = way.name;
        s.ref = way.ref;
        s.attributes = attributes_at(way, a_node, b_node);
        s.shapeFirst = static_cast<uint32_t>(raw_.shapePoints.size());
        for (size_t i = 0; i < line.size(); ++i) {
            const Point q = rounded(line[i]);
            if (raw_.shapePoints.size() > s.shapeFirst && raw_.shapePoints.back().x == q.x &&
                raw_.shapePoints.back().y == q.y)
                continue;
            raw_.shapePoints.push_back(q);
            raw_.shapeNodes.push_back(line_nodes[i]);
        }
        if (raw_.shapePoints.size() - s.shapeFirst < 2) {
            raw_.shapePoints.push_back(raw_.shapePoints.back());
            raw_.shapeNodes.push_back(line_nodes.back());
        }
        s.shapeCount = static_cast<uint32_t>(raw_.shapePoints.size() - s.shapeFirst);
        raw_.segments.push_back(s);
    }

    // The way's attributes with those of the nodes at the segment's ends:
    // mini roundabouts there, and the exit an off-ramp leaves by.
    RoadAttributes attributes_at(const KeptWay& way, size_t a_node, size_t b_node) const {
        RoadAttributes a = way.attributes;
        if (a_node != kNoNode && nodes_.mini_roundabout[a_node]) a.flags |= kMiniRoundaboutFrom;
        if (b_node != kNoNode && nodes_.mini_roundabout[b_node]) a.flags |= kMiniRoundaboutTo;
        const bool link = a.highway == Highway::MotorwayLink || a.highway == Highway::TrunkLink ||
                          a.highway == Highway::PrimaryLink || a.highway == Highway::SecondaryLink ||
                          a.highway == Highway::TertiaryLink;
        if (a.exit == 0 && link && a_node != kNoNode) {
            const auto it = nodes_.junction_ref.find(a_node);
            if (it != nodes_.junction_ref.end()) a.exit = it->second;
        }
        return a;
    }

    static constexpr size_t kNoNode = SIZE_MAX;

    const Ways& ways_;
    const Nodes& nodes_;
    const std::vector<Projected>& xy_;
    std::vector<uint32_t> vertex_of_;
    std::vector<uint8_t> is_vertex_;
    std::vector<size_t> piece_;
    std::vector<Projected> line_;
    std::vector<int64_t> line_nodes_;  // the OSM node id of each point of line_
    RawNetwork raw_;
};

bool readable_file(const std::string& path, std::string* why) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        *why = "no such file";
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        *why = "is a directory";
        return false;
    }
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
        *why = std::strerror(errno);
        return false;
    }
    return true;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int run_build(const BuildOptions& options, std::ostream& out, std::ostream& err, Written* written) {
    const auto start = std::chrono::steady_clock::now();
    if (netfile::edge_file_name(options.output).empty()) {
        err << "astrada build: cannot use '" << options.output
            << "' as the vertex file: the edge file's name replaces its second-to-last byte with 'b', so the name "
               "needs at least two bytes and must not already have 'b' there (the edge file would overwrite the "
               "vertex file); try NAME.vd\n";
        return 2;
    }
    RoadClasses classes;
    for (const std::string& setting : options.classOverrides) {
        std::string error;
        if (!classes.apply_override(setting, &error)) {
            err << "astrada build: " << error << "\n";
            return 2;
        }
    }
    std::string why;
    if (!readable_file(options.input, &why)) {
        err << "astrada build: cannot read " << options.input << ": " << why << "\n";
        return 1;
    }
    const bool progress = options.progress && !options.quiet && isatty(2);

    Ways ways;
    Nodes nodes;
    try {
        ways = read_ways(options.input, classes, progress);
        if (ways.ways.empty()) {
            err << "astrada build: " << options.input << " holds no roads for cars (no usable highway=* ways)\n";
            return 1;
        }
        nodes.ids = ways.refs;
        std::sort(nodes.ids.begin(), nodes.ids.end());
        nodes.ids.erase(std::unique(nodes.ids.begin(), nodes.ids.end()), nodes.ids.end());
        nodes.locations.assign(nodes.ids.size(), osmium::Location{});
        nodes.uses.assign(nodes.ids.size(), 0);
        nodes.mini_roundabout.assign(nodes.ids.size(), 0);
        for (const KeptWay& way : ways.ways) {
            for (uint32_t k = 0; k < way.refCount; ++k) {
                uint8_t& uses = nodes.uses[nodes.index(ways.refs[way.firstRef + k])];
                if (uses < 255) ++uses;
            }
            // Ends of a way are vertices even where nothing else meets them.
        }
        read_locations(options.input, nodes, ways, progress);
    } catch (const std::exception& e) {
        err << "astrada build: cannot read " << options.input << ": " << e.what() << "\n";
        return 1;
    }

    // The projection: named, or the UTM zone of the centre of the data.
    double min_lon = 180, max_lon = -180, min_lat = 90, max_lat = -90;
    size_t located = 0;
    for (const osmium::Location& l : nodes.locations) {
        if (!l.valid()) continue;
        ++located;
        min_lon = std::min(min_lon, l.lon());
        max_lon = std::max(max_lon, l.lon());
        min_lat = std::min(min_lat, l.lat());
        max_lat = std::max(max_lat, l.lat());
    }
    if (located < 2) {
        err << "astrada build: " << options.input << " lacks the nodes of its roads (" << located << " of "
            << nodes.ids.size() << " found)\n";
        return 1;
    }
    const std::string crs =
        options.crs.empty() ? utm_crs_for((min_lon + max_lon) / 2, (min_lat + max_lat) / 2) : options.crs;
    std::string error;
    std::unique_ptr<Projection> projection = Projection::create(crs, &error);
    if (!projection) {
        err << "astrada build: " << error << "\n";
        return 2;
    }
    std::vector<Projected> xy(nodes.ids.size(), Projected{0, 0});
    for (size_t i = 0; i < nodes.ids.size(); ++i) {
        const osmium::Location& l = nodes.locations[i];
        if (!l.valid()) continue;
        if (!projection->forward(l.lon(), l.lat(), &xy[i].x, &xy[i].y) || !in_int32(xy[i])) {
            err << "astrada build: node " << nodes.ids[i] << " at " << l.lon() << ", " << l.lat()
                << " lies outside what " << crs << " can represent in 32-bit metres\n";
            return 1;
        }
    }

    RawNetwork raw = SegmentMaker(ways, nodes, xy).make();
    raw.strings = std::move(ways.strings);
    const size_t kept_ways = ways.ways.size();
    ways = Ways{};
    nodes = Nodes{};
    xy.clear();
    xy.shrink_to_fit();

    Assembled assembled;
    if (!assemble(raw, options.order, 1, true, &assembled, &error)) {
        err << "astrada build: " << error << "\n";
        return 1;
    }
    assembled.sidecar.crs = crs;
    assembled.sidecar.source = std::filesystem::path(options.input).filename().string();
    if (!write_assembled(options.output, assembled, &error)) {
        err << "astrada build: " << error << "\n";
        return 1;
    }
    if (written) {
        written->vertices = assembled.summary.vertices;
        written->segments = assembled.summary.segments;
        written->crs = crs;
        if (written->keep_sidecar) written->sidecar = std::move(assembled.sidecar);
    }
    if (!options.quiet) {
        out << "wrote " << options.output << ", " << netfile::edge_file_name(options.output) << " and "
            << sidecar_name(options.output) << " (" << crs << ") from " << kept_ways << " ways in " << std::fixed
            << std::setprecision(2) << seconds_since(start) << " s\n";
        out.unsetf(std::ios::fixed);
        print_summary(out, assembled.summary);
    }
    return 0;
}

}  // namespace astrada::tools
