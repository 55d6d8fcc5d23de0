#include "sidecar.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace astrada::tools {

namespace {

constexpr const char* kMagic = "astrada-sidecar 1";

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

void Sidecar::add_shape(int32_t segment, int64_t way, uint32_t from, uint32_t to, const std::vector<Point>& line) {
    shapes.push_back({segment, way, from, to, static_cast<uint32_t>(points.size()), static_cast<uint32_t>(line.size())});
    points.insert(points.end(), line.begin(), line.end());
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

std::string sidecar_name(const std::string& vertex_path) { return vertex_path + ".sidecar"; }

std::string sidecar_bytes(const Sidecar& sidecar) {
    std::string out;
    out.reserve(128 + sidecar.shapes.size() * 40 + sidecar.points.size() * 16);
    out += kMagic;
    out += "\ncrs " + sidecar.crs + "\n";
    if (!sidecar.source.empty()) out += "source " + sidecar.source + "\n";
    out += "vertices " + std::to_string(sidecar.vertices) + "\n";
    out += "segments " + std::to_string(sidecar.segments) + "\n";
    out += "shapes " + std::to_string(sidecar.shapes.size()) + "\n";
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
        put(shape.count);
        for (uint32_t i = 0; i < shape.count; ++i) {
            put(sidecar.points[shape.first + i].x);
            put(sidecar.points[shape.first + i].y);
        }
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
    if (!std::getline(in, line) || (line != kMagic && line != std::string(kMagic) + "\r"))
        return damaged(1, "not an astrada sidecar (first line must be '" + std::string(kMagic) + "')");

    // Header lines up to "shapes N"; unknown keys are skipped for later versions.
    int64_t shape_count = -1;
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
        } else if (key == "vertices" || key == "segments" || key == "shapes") {
            char* end = nullptr;
            errno = 0;
            const unsigned long long v = std::strtoull(value.c_str(), &end, 10);
            if (value.empty() || *end || errno) return damaged(line_number, "bad number in '" + line + "'");
            if (key == "vertices") sidecar->vertices = v;
            if (key == "segments") sidecar->segments = v;
            if (key == "shapes") shape_count = static_cast<int64_t>(v);
        }
    }
    if (sidecar->crs.empty()) return damaged(line_number, "no 'crs' line");

    std::vector<Point> line_points;
    for (int64_t i = 0; i < shape_count; ++i) {
        ++line_number;
        if (!std::getline(in, line)) return damaged(line_number, "ends after " + std::to_string(i) + " of " +
                                                                     std::to_string(shape_count) + " shapes");
        Tokens tokens(line);
        int64_t segment, way, from, to, count;
        if (!tokens.next(&segment) || !tokens.next(&way) || !tokens.next(&from) || !tokens.next(&to) ||
            !tokens.next(&count) || !fits32(segment) || from < 0 || from > UINT32_MAX || to < 0 || to > UINT32_MAX ||
            count < 2 || count > 10000000)
            return damaged(line_number, "bad shape line");
        line_points.clear();
        for (int64_t k = 0; k < count; ++k) {
            int64_t x, y;
            if (!tokens.next(&x) || !tokens.next(&y) || !fits32(x) || !fits32(y))
                return damaged(line_number, "bad or missing point in shape line");
            line_points.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
        }
        if (!tokens.done()) return damaged(line_number, "extra data after the points");
        sidecar->add_shape(static_cast<int32_t>(segment), way, static_cast<uint32_t>(from), static_cast<uint32_t>(to),
                           line_points);
    }
    ++line_number;
    if (!std::getline(in, line) || (line != "end" && line != "end\r"))
        return damaged(line_number, "missing 'end' line (the file is cut short)");
    sidecar->index();
    return SidecarRead::Ok;
}

}  // namespace astrada::tools
