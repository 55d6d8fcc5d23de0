// Target 4: the service's request parser (tools/serve: URL grammar, options,
// limits) on any request target. Whatever the bytes, it must return without
// reading outside them; when it accepts, what it produced must satisfy what
// the query step relies on: coordinates within range, per-coordinate
// options of the right count, indices within the coordinates, counts within
// the limits, and coordinates that survive a polyline6 round trip.
//
// Input: the target as a client sends it, path and query.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_targets.h"
#include "parameters.h"

namespace astrada::fuzz {

namespace {

void check(bool ok, const char* what, std::string_view input) {
    if (ok) return;
    std::fprintf(stderr, "url oracle: %s for '%.*s'\n", what, static_cast<int>(std::min<size_t>(input.size(), 300)),
                 input.data());
    std::abort();
}

template <class T>
bool fits(const std::vector<T>& values, size_t n) {
    return values.empty() || values.size() == n;
}

}  // namespace

int fuzz_url_one(const uint8_t* data, size_t size) {
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    serve::Limits limits;
    limits.max_route_points = 25;
    limits.max_table_size = 10;
    limits.max_nearest = 7;
    serve::Parameters p;
    serve::Error error;
    if (!serve::parse_request(target, limits, &p, &error)) {
        check(!error.message.empty(), "an error without a message", target);
        return 0;
    }
    const size_t n = p.coordinates.size();
    check(n >= 1, "no coordinates", target);
    for (const serve::LonLat& c : p.coordinates)
        check(std::fabs(c.lon) <= 180 && std::fabs(c.lat) <= 90, "a coordinate out of range", target);
    check(fits(p.bearings, n) && fits(p.radiuses, n) && fits(p.hints, n) && fits(p.approaches, n),
          "a per-coordinate option of the wrong count", target);
    for (const auto& b : p.bearings)
        check(!b || (b->value <= 360 && b->range <= 180), "a bearing out of range", target);
    for (const auto& r : p.radiuses) check(!r || (*r >= 0 && std::isfinite(*r)), "a bad radius", target);
    for (size_t i : p.sources) check(i < n, "a source beyond the coordinates", target);
    for (size_t i : p.destinations) check(i < n, "a destination beyond the coordinates", target);
    for (size_t i : p.waypoints) check(i < n, "a waypoint beyond the coordinates", target);
    switch (p.service) {
        case serve::Service::Route: check(n >= 2 && n <= limits.max_route_points, "route size", target); break;
        case serve::Service::Table: check(n <= limits.max_table_size, "table size", target); break;
        case serve::Service::Nearest:
            check(n == 1 && p.number >= 1 && p.number <= limits.max_nearest, "nearest size", target);
            break;
    }
    std::vector<serve::LonLat> back;
    check(serve::decode_polyline(serve::encode_polyline(p.coordinates, 6), 6, n, &back) && back.size() == n,
          "polyline6 round trip failed", target);
    for (size_t i = 0; i < n; ++i)
        check(std::fabs(back[i].lon - p.coordinates[i].lon) <= 0.5e-6 + 1e-12 &&
                  std::fabs(back[i].lat - p.coordinates[i].lat) <= 0.5e-6 + 1e-12,
              "polyline6 round trip moved a coordinate", target);
    return 0;
}

}  // namespace astrada::fuzz

#if defined(ASTRADA_FUZZ_ENTRY)
ASTRADA_FUZZ_SANITIZER_DEFAULTS
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return astrada::fuzz::fuzz_url_one(data, size);
}
#endif
