// Google's encoded polyline format, as the HTTP API uses it for coordinates
// (`polyline(...)`, `polyline6(...)`) and geometries: latitude first, each
// value the difference to the previous one, at 5 or 6 decimals.
#ifndef ASTRADA_SERVE_POLYLINE_H
#define ASTRADA_SERVE_POLYLINE_H

#include <string>
#include <string_view>
#include <vector>

namespace astrada::serve {

struct LonLat {
    double lon = 0;
    double lat = 0;
};

// precision: 5 or 6 decimals. Each value is rounded to it.
std::string encode_polyline(const std::vector<LonLat>& points, int precision);
// False for a character outside the format's range (63 to 126), a value cut
// short, a value too large, or more than max_points points.
bool decode_polyline(std::string_view text, int precision, size_t max_points, std::vector<LonLat>* points);

}  // namespace astrada::serve

#endif
