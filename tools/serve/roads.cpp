#include "roads.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace astrada::serve {

namespace {

bool parse_box(std::string_view text, double v[4]) {
    for (int i = 0; i < 4; ++i) {
        const size_t comma = i < 3 ? text.find(',') : text.size();
        if (comma == std::string_view::npos || comma == 0 || comma > 40) return false;
        const std::string part(text.substr(0, comma));
        char* end = nullptr;
        v[i] = std::strtod(part.c_str(), &end);
        if (*end || !std::isfinite(v[i])) return false;
        text.remove_prefix(std::min(text.size(), comma + 1));
    }
    return std::fabs(v[0]) <= 180 && std::fabs(v[2]) <= 180 && std::fabs(v[1]) <= 90 && std::fabs(v[3]) <= 90 &&
           v[0] <= v[2] && v[1] <= v[3];
}

void put_number(std::string& out, double v) {
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%.5f", v);
    out.append(buffer, static_cast<size_t>(n));
}

}  // namespace

bool roads_json(const Map& map, Worker& worker, std::string_view bbox, std::string* json, Error* error) {
    double box[4];
    if (!parse_box(bbox, box)) {
        *error = {Code::InvalidQuery, "bbox wants min_lon,min_lat,max_lon,max_lat in degrees, minima first"};
        return false;
    }
    // The view's box in the network's plane: its corners and the middles of
    // its sides, as a projection bends straight lines.
    double min_x = 1e300, min_y = 1e300, max_x = -1e300, max_y = -1e300;
    for (int i = 0; i <= 2; ++i) {
        for (int k = 0; k <= 2; ++k) {
            const double lon = box[0] + (box[2] - box[0]) * i / 2, lat = box[1] + (box[3] - box[1]) * k / 2;
            double x, y;
            if (!worker.projection->forward(lon, lat, &x, &y) || !std::isfinite(x) || !std::isfinite(y)) continue;
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
        }
    }
    std::vector<int> classes, left_out;
    std::vector<uint32_t> roads;
    bool truncated = false;
    if (min_x <= max_x) {
        const Grid& g0 = map.roads[0];
        int64_t x0, y0, x1, y1;
        g0.cells(min_x, min_y, max_x, max_y, &x0, &y0, &x1, &y1);
        // Classes from the motorways down, while their (over-)estimated
        // count fits.
        size_t estimate = 0;
        for (int k = 0; k < 4; ++k) {
            const Grid& g = map.roads[k];
            size_t count = 0;
            for (int64_t y = y0; y <= y1; ++y) count += g.first[g.index(x1, y) + 1] - g.first[g.index(x0, y)];
            estimate += count;
            if (k > 0 && estimate > kMostRoads) {
                left_out.push_back(k);
                continue;
            }
            classes.push_back(k);
            for (int64_t y = y0; y <= y1; ++y)
                roads.insert(roads.end(), g.ids.begin() + g.first[g.index(x0, y)],
                             g.ids.begin() + g.first[g.index(x1, y) + 1]);
        }
        std::sort(roads.begin(), roads.end());
        roads.erase(std::unique(roads.begin(), roads.end()), roads.end());
    }
    const Network& net = *map.network;
    std::string& out = *json;
    out = "{\"code\":\"Ok\",\"classes\":[";
    for (size_t i = 0; i < classes.size(); ++i) out += (i ? "," : "") + std::to_string(classes[i]);
    out += "],\"left_out\":[";
    for (size_t i = 0; i < left_out.size(); ++i) out += (i ? "," : "") + std::to_string(left_out[i]);
    out += "],\"roads\":[";
    size_t written = 0, points = 0;
    for (uint32_t road : roads) {
        if (written == kMostRoads || points >= kMostRoadPoints) {
            truncated = true;
            break;
        }
        const uint32_t index = map.road_edge[road];
        const Edge e = net.edge(index);
        // The edge leaves the lower vertex; its other direction leaves e.to.
        bool back_enabled = false;
        uint32_t from = 0;
        for (uint32_t i = net.first_edge(e.to); i < net.first_edge(e.to + 1); ++i) {
            const Edge r = net.edge(i);
            if (r.segment == e.segment) {
                back_enabled = r.enabled;
                from = r.to;
            }
        }
        const int state = e.enabled && back_enabled ? 0 : e.enabled || back_enabled ? 1 : 2;
        out += written ? ",[" : "[";
        out += std::to_string(std::min<int>(e.road_class, 3)) + "," + std::to_string(state) + ",[";
        const std::optional<Road> s = map.shape(e.segment);
        auto put = [&](LonLat p, bool first) {
            if (!first) out += ',';
            put_number(out, p.lon);
            out += ',';
            put_number(out, p.lat);
            ++points;
        };
        if (s && s->count >= 2 && s->first + s->count <= map.point_lonlat.size()) {
            for (uint32_t i = 0; i < s->count; ++i) put(map.point_lonlat[s->first + i], i == 0);
        } else if (from >= 1 && from <= map.vertex_count()) {
            put(map.vertex_lonlat[from - 1], true);
            put(map.vertex_lonlat[e.to - 1], false);
        }
        out += "]]";
        ++written;
    }
    out += "],\"truncated\":";
    out += truncated ? "true" : "false";
    out += "}";
    return true;
}

}  // namespace astrada::serve
