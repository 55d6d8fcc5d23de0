#include "sidecar.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace astrada::tools {

namespace {

// Version 2 adds road names and refs, and the OSM node id of every point.
constexpr const char* kMagic = "astrada-sidecar 2";
constexpr const char* kMagicV1 = "astrada-sidecar 1";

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

bool get_string(const std::string& line, std::string* text) {
    text->clear();
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            *text += line[i];
            continue;
        }
        if (++i == line.size()) return false;
        if (line[i] == '\\') *text += '\\';
        else if (line[i] == 'n') *text += '\n';
        else if (line[i] == 'r') *text += '\r';
        else return false;
    }
    return true;
}

// Reads whitespace-separated integers from one line without allocating.
class Tokens {
public:
    explicit Tokens(const std::string& line) : p_(line.c_str()) {}
    bool next(int64_t* value) {
        while (*p_ == ' ' || *p_ == '\t') ++p_;
        if (!*p_) return false;
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(p_, &end, 10);
        if (end == p_ || errno != 0 || (*end && *end != ' ' && *end != '\t' && *end != '\r')) return false;
        p_ = end;
        *value = v;
        return true;
    }
    bool done() {
        while (*p_ == ' ' || *p_ == '\t' || *p_ == '\r') ++p_;
        return !*p_;
    }

private:
    const char* p_;
};

bool fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

void Sidecar::add_shape(int32_t segment, int64_t way, uint32_t from, uint32_t to, const std::vector<Point>& line,
                        uint32_t name, uint32_t ref, const std::vector<int64_t>* line_nodes) {
    shapes.push_back({segment, way, from, to, static_cast<uint32_t>(points.size()), static_cast<uint32_t>(line.size()),
                      name < strings.size() ? name : 0, ref < strings.size() ? ref : 0});
    points.insert(points.end(), line.begin(), line.end());
    if (line_nodes && line_nodes->size() == line.size())
        nodes.insert(nodes.end(), line_nodes->begin(), line_nodes->end());
    else nodes.resize(points.size(), 0);
}

void Sidecar::index() {
    by_segment_.clear();
    by_segment_.reserve(shapes.size());
    for (uint32_t i = 0; i < shapes.size(); ++i) by_segment_.emplace(shapes[i].segment, i);
}

const Shape* Sidecar::find(int32_t segment) const {
    const auto it = by_segment_.find(segment);
    return it == by_segment_.end() ? nullptr : &shapes[it->second];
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

SidecarRead read_sidecar(const std::string& path, Sidecar* sidecar, std::string* error) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return SidecarRead::Missing;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return SidecarRead::Damaged;
    }
    auto damaged = [&](uint64_t line_number, const std::string& what) {
        if (error) *error = path + ":" + std::to_string(line_number) + ": " + what;
        return SidecarRead::Damaged;
    };
    *sidecar = Sidecar{};
    std::string line;
    uint64_t line_number = 1;
    if (std::getline(in, line) && !line.empty() && line.back() == '\r') line.pop_back();
    if (!in || (line != kMagic && line != kMagicV1))
        return damaged(
            1, "not an astrada sidecar (first line must be '" + std::string(kMagic) + "' or '" + kMagicV1 + "')");
    const bool v2 = line == kMagic;

    // Header lines up to "shapes N"; unknown keys are skipped for later versions.
    int64_t shape_count = -1;
    uint64_t string_count = 0;
    while (shape_count < 0) {
        ++line_number;
        if (!std::getline(in, line)) return damaged(line_number, "ends before the 'shapes' line");
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "crs") {
            sidecar->crs = value;
        } else if (key == "source") {
            sidecar->source = value;
        } else if (key == "vertices" || key == "segments" || key == "shapes" || (v2 && key == "strings")) {
            char* end = nullptr;
            errno = 0;
            const unsigned long long v = std::strtoull(value.c_str(), &end, 10);
            if (value.empty() || *end || errno) return damaged(line_number, "bad number in '" + line + "'");
            if (key == "vertices") sidecar->vertices = v;
            if (key == "segments") sidecar->segments = v;
            if (key == "shapes") {
                if (v > 2000000000ull) return damaged(line_number, "too many shapes");
                shape_count = static_cast<int64_t>(v);
            }
            if (key == "strings") {
                if (v > 2000000000ull) return damaged(line_number, "too many strings");
                string_count = v;
            }
        }
    }
    if (sidecar->crs.empty()) return damaged(line_number, "no 'crs' line");

    std::string text;
    for (uint64_t i = 0; i < string_count; ++i) {
        ++line_number;
        if (!std::getline(in, line)) return damaged(line_number, "ends within the strings");
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!get_string(line, &text)) return damaged(line_number, "bad escape in a string line");
        sidecar->strings.push_back(valid_utf8(text));
    }

    std::vector<Point> line_points;
    std::vector<int64_t> line_nodes;
    for (int64_t i = 0; i < shape_count; ++i) {
        ++line_number;
        if (!std::getline(in, line))
            return damaged(line_number,
                           "ends after " + std::to_string(i) + " of " + std::to_string(shape_count) + " shapes");
        Tokens tokens(line);
        int64_t segment, way, from, to, name = 0, ref = 0, count;
        if (!tokens.next(&segment) || !tokens.next(&way) || !tokens.next(&from) || !tokens.next(&to) ||
            (v2 && (!tokens.next(&name) || !tokens.next(&ref))) || !tokens.next(&count) || !fits32(segment) ||
            from < 0 || from > UINT32_MAX || to < 0 || to > UINT32_MAX || count < 2 || count > 10000000)
            return damaged(line_number, "bad shape line");
        if (name < 0 || ref < 0 || static_cast<uint64_t>(name) > string_count ||
            static_cast<uint64_t>(ref) > string_count)
            return damaged(line_number, "a name or ref beyond the strings");
        line_points.clear();
        for (int64_t k = 0; k < count; ++k) {
            int64_t x, y;
            if (!tokens.next(&x) || !tokens.next(&y) || !fits32(x) || !fits32(y))
                return damaged(line_number, "bad or missing point in shape line");
            line_points.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
        }
        line_nodes.assign(line_points.size(), 0);
        for (int64_t k = 0; v2 && k < count; ++k)
            if (!tokens.next(&line_nodes[static_cast<size_t>(k)]))
                return damaged(line_number, "bad or missing node id in shape line");
        if (!tokens.done()) return damaged(line_number, "extra data after the points");
        sidecar->add_shape(static_cast<int32_t>(segment), way, static_cast<uint32_t>(from), static_cast<uint32_t>(to),
                           line_points, static_cast<uint32_t>(name), static_cast<uint32_t>(ref), &line_nodes);
    }
    ++line_number;
    if (!std::getline(in, line) || (line != "end" && line != "end\r"))
        return damaged(line_number, "missing 'end' line (the file is cut short)");
    sidecar->index();
    return SidecarRead::Ok;
}

}  // namespace astrada::tools
