// A request's parameters as plain values, read from a parsed URL and
// validated once, before any search: the grammar of each option, the counts
// of the per-coordinate options, the ranges of the values and the limits.
// docs/server.md lists every option and which error each fault gives.
#ifndef ASTRADA_SERVE_PARAMETERS_H
#define ASTRADA_SERVE_PARAMETERS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "polyline.h"
#include "url.h"

namespace astrada::serve {

// What one request may cost. The defaults are `astrada serve`'s.
struct Limits {
    size_t max_route_points = 100;  // coordinates of a route
    size_t max_table_size = 100;    // coordinates of a table
    size_t max_nearest = 100;       // `number` of a nearest request
};

// Coordinates are cut off while parsing, long before any limit is checked,
// so that no URL makes the parser hold more than this many.
constexpr size_t kMostCoordinates = 10000;

enum class Service { Route, Table, Nearest };
enum class Geometries { Polyline, Polyline6, GeoJson };
enum class Overview { Simplified, Full, False };
enum class Approach { Unrestricted, Curb, Opposite };
enum class RequestMode { Default, Time, Distance, Cost };
enum class SnapTo { Road, Vertex };

struct Bearing {
    int value = 0;  // degrees, 0 to 360
    int range = 0;  // degrees, 0 to 180
};

struct Parameters {
    Service service = Service::Route;
    std::string profile;
    std::vector<LonLat> coordinates;

    // General options. The per-coordinate ones are empty or hold one entry
    // per coordinate; an empty element is the default.
    std::vector<std::optional<Bearing>> bearings;
    std::vector<std::optional<double>> radiuses;  // metres; none: unlimited
    std::vector<std::string> hints;               // "" where none was given
    std::vector<Approach> approaches;
    std::vector<std::string> exclude;  // motorway, toll, ferry
    bool generate_hints = true;
    bool skip_waypoints = false;
    bool snapping_any = false;
    RequestMode mode = RequestMode::Default;  // our extension: `mode=time|distance|cost`
    // Our extensions: `snap=road|vertex`, and the road profile's speeds
    // (`road_speeds={highway}:{km/h},...`) and `maxspeed_factor`.
    SnapTo snap = SnapTo::Road;
    std::vector<std::pair<std::string, double>> road_speeds;  // highway value, km/h
    std::optional<double> maxspeed_factor;

    // route
    bool steps = false;
    unsigned alternatives = 0;
    struct {
        bool distance = false, duration = false, speed = false, nodes = false, weight = false, datasources = false;
        bool any() const { return distance || duration || speed || nodes || weight || datasources; }
    } annotations;
    Geometries geometries = Geometries::Polyline;
    Overview overview = Overview::Simplified;
    std::vector<size_t> waypoints;  // empty: every coordinate

    // table
    std::vector<size_t> sources;       // empty: all
    std::vector<size_t> destinations;  // empty: all
    bool table_durations = true;
    bool table_distances = false;
    std::optional<double> fallback_speed;  // metres per second
    bool fallback_snapped = false;         // fallback_coordinate=snapped
    double scale_factor = 1;

    // nearest
    unsigned number = 1;
};

// Reads the service, the version, the coordinates and every option; false
// with the error the first fault gives.
bool read_parameters(const Url& url, const Limits& limits, Parameters* parameters, Error* error);

// Both steps on a request target (path and query as sent).
bool parse_request(std::string_view target, const Limits& limits, Parameters* parameters, Error* error);

}  // namespace astrada::serve

#endif
