#include "sidecar.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace astrada::tools {

namespace {

// Version 3 adds the road attributes and the count of points.
constexpr const char* kMagic = "astrada-sidecar 3";

// A string line: backslash, line feed and carriage return escaped, so that
// any name stays on one line; everything else as it is (UTF-8).
void put_string(std::string& out, const std::string& text) {
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    out += '\n';
}

// "-", or a letter for each flag (docs/sidecar.md).
std::string flags_word(uint8_t flags) {
    std::string word;
    if (flags & kRoundabout) word += 'r';
    if (flags & kCircular) word += 'c';
    if (flags & kToll) word += 't';
    if (flags & kMiniRoundaboutFrom) word += 'a';
    if (flags & kMiniRoundaboutTo) word += 'b';
    return word.empty() ? "-" : word;
}

}  // namespace

void Sidecar::add_shape(int32_t segment, int64_t way, uint32_t from, uint32_t to, const std::vector<Point>& line,
                        uint32_t name, uint32_t ref, const std::vector<int64_t>* line_nodes,
                        const RoadAttributes& attributes) {
    shapes.push_back({segment, way, from, to, static_cast<uint32_t>(points.size()), static_cast<uint32_t>(line.size()),
                      name < strings.size() ? name : 0, ref < strings.size() ? ref : 0, attributes});
    points.insert(points.end(), line.begin(), line.end());
    if (line_nodes && line_nodes->size() == line.size())
        nodes.insert(nodes.end(), line_nodes->begin(), line_nodes->end());
    else nodes.resize(points.size(), 0);
}

std::string valid_utf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        size_t length = 0;
        uint32_t low = 0;
        if (c < 0x80) length = 1;
        else if (c >= 0xC2 && c <= 0xDF) length = 2, low = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) length = 3, low = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) length = 4, low = 0x10000;
        bool ok = length > 0 && i + length <= n;
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; ok && k < length; ++k) {
            ok = (p[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // No overlong forms, no surrogates, nothing beyond U+10FFFF.
        ok = ok && code >= low && !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF;
        if (ok) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string sidecar_name(const std::string& vertex_path) { return vertex_path + ".sidecar"; }

std::string sidecar_bytes(const Sidecar& sidecar) {
    std::string out;
    out.reserve(128 + sidecar.shapes.size() * 40 + sidecar.points.size() * 16);
    out += kMagic;
    out += "\ncrs " + sidecar.crs + "\n";
    if (!sidecar.source.empty()) out += "source " + sidecar.source + "\n";
    out += "vertices " + std::to_string(sidecar.vertices) + "\n";
    out += "segments " + std::to_string(sidecar.segments) + "\n";
    const size_t string_count = sidecar.strings.empty() ? 0 : sidecar.strings.size() - 1;
    out += "strings " + std::to_string(string_count) + "\n";
    uint64_t point_count = 0;
    for (const Shape& shape : sidecar.shapes) point_count += shape.count;
    out += "points " + std::to_string(point_count) + "\n";
    out += "shapes " + std::to_string(sidecar.shapes.size()) + "\n";
    for (size_t i = 1; i < sidecar.strings.size(); ++i) put_string(out, sidecar.strings[i]);
    char number[24];
    auto put = [&](int64_t v) {
        const int n = std::snprintf(number, sizeof number, " %lld", static_cast<long long>(v));
        out.append(number, static_cast<size_t>(n));
    };
    for (const Shape& shape : sidecar.shapes) {
        out += std::to_string(shape.segment);
        put(shape.way);
        put(shape.from);
        put(shape.to);
        put(shape.name);
        put(shape.ref);
        const RoadAttributes& a = shape.attributes;
        out += ' ';
        out += highway_name(a.highway);
        put(a.maxspeed_forward);
        put(a.maxspeed_backward);
        out += ' ';
        out += flags_word(a.flags);
        put(a.destination);
        put(a.destination_ref);
        put(a.exit);
        put(shape.count);
        for (uint32_t i = 0; i < shape.count; ++i) {
            put(sidecar.points[shape.first + i].x);
            put(sidecar.points[shape.first + i].y);
        }
        for (uint32_t i = 0; i < shape.count; ++i)
            put(shape.first + i < sidecar.nodes.size() ? sidecar.nodes[shape.first + i] : 0);
        out += '\n';
    }
    out += "end\n";
    return out;
}

Sidecar sidecar_of(const MapData& map) {
    Sidecar s;
    s.crs = map.crs();
    s.source = map.source();
    s.strings.clear();
    for (uint32_t k = 0; k < map.string_count(); ++k) {
        size_t size = 0;
        const char* text = map.string(k, &size);
        s.strings.emplace_back(text, size);
    }
    std::vector<Point> line;
    std::vector<int64_t> nodes;
    for (uint32_t i = 0; i < map.road_count(); ++i) {
        const Road r = map.road_at(i);
        line.clear();
        for (uint32_t k = 0; k < r.count; ++k)
            line.push_back({map.points()[r.first + k].x, map.points()[r.first + k].y});
        nodes.assign(r.count, 0);
        map.nodes(r, nodes.data());
        RoadAttributes a;
        a.highway = r.highway;
        a.maxspeed_forward = r.maxspeed_forward;
        a.maxspeed_backward = r.maxspeed_backward;
        a.flags = r.flags;
        a.destination = r.destination;
        a.destination_ref = r.destination_ref;
        a.exit = r.exit;
        s.add_shape(r.segment, r.way, r.from, r.to, line, r.name, r.ref, &nodes, a);
    }
    return s;
}

bool read_map_data(const std::string& vertex_path, Sidecar* sidecar, bool* has_map, std::string* error) {
    *has_map = false;
    Status status = Status::Ok;
    const std::unique_ptr<Network> net = Network::open(vertex_path, &status, error);
    if (!net) return false;
    if (const MapData* map = net->map_data()) {
        *sidecar = sidecar_of(*map);
        sidecar->vertices = net->vertex_count();
        *has_map = true;
        return true;
    }
    std::error_code ignored;
    if (!std::filesystem::exists(sidecar_name(vertex_path), ignored)) return true;
    *error = net->map_data_message();
    return false;
}

}  // namespace astrada::tools
