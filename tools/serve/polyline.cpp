#include "polyline.h"

#include <cmath>
#include <cstdint>

namespace astrada::serve {

namespace {

double scale_of(int precision) { return precision == 6 ? 1e6 : 1e5; }

void put_value(std::string& out, int64_t value) {
    uint64_t v = value < 0 ? ~(static_cast<uint64_t>(value) << 1) : static_cast<uint64_t>(value) << 1;
    while (v >= 0x20) {
        out += static_cast<char>((0x20 | (v & 0x1f)) + 63);
        v >>= 5;
    }
    out += static_cast<char>(v + 63);
}

// One value from text at *at; false when it is cut short, has a character
// outside 63..126, or does not fit (a coordinate needs at most 32 bits).
bool get_value(std::string_view text, size_t* at, int64_t* value) {
    uint64_t result = 0;
    int shift = 0;
    while (true) {
        if (*at >= text.size()) return false;
        const int c = static_cast<unsigned char>(text[(*at)++]);
        if (c < 63 || c > 126) return false;
        const uint64_t chunk = static_cast<uint64_t>(c - 63);
        if (shift > 35) return false;
        result |= (chunk & 0x1f) << shift;
        shift += 5;
        if (chunk < 0x20) break;
    }
    *value = (result & 1) ? ~static_cast<int64_t>(result >> 1) : static_cast<int64_t>(result >> 1);
    return true;
}

}  // namespace

std::string encode_polyline(const std::vector<LonLat>& points, int precision) {
    const double scale = scale_of(precision);
    std::string out;
    out.reserve(points.size() * 8);
    int64_t last_lat = 0, last_lon = 0;
    for (const LonLat& p : points) {
        const auto lat = static_cast<int64_t>(std::llround(p.lat * scale));
        const auto lon = static_cast<int64_t>(std::llround(p.lon * scale));
        put_value(out, lat - last_lat);
        put_value(out, lon - last_lon);
        last_lat = lat;
        last_lon = lon;
    }
    return out;
}

bool decode_polyline(std::string_view text, int precision, size_t max_points, std::vector<LonLat>* points) {
    const double scale = scale_of(precision);
    points->clear();
    size_t at = 0;
    int64_t lat = 0, lon = 0;
    while (at < text.size()) {
        if (points->size() >= max_points) return false;
        int64_t d_lat, d_lon;
        if (!get_value(text, &at, &d_lat) || !get_value(text, &at, &d_lon)) return false;
        lat += d_lat;
        lon += d_lon;
        // Sums of many large steps could leave any coordinate's range far
        // behind; the caller's range check refuses them, this only keeps
        // the arithmetic defined.
        if (lat > INT32_MAX || lat < INT32_MIN || lon > INT32_MAX || lon < INT32_MIN) return false;
        points->push_back({static_cast<double>(lon) / scale, static_cast<double>(lat) / scale});
    }
    return true;
}

}  // namespace astrada::serve
