// Answers route requests through the engine's public interface: set the
// request members, GetRoute, read the results, Reset.
#ifndef ASTRADA_TOOLS_ROUTER_H
#define ASTRADA_TOOLS_ROUTER_H

#include <astrada/route.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace astrada::tools {

// Defaults of `astrada route`: km/h for classes 0..3, and cost rates in the
// engine's order (class 0, classes 3 and up, classes 1 and 2).
constexpr uint16_t kDefaultSpeeds[4] = {130, 90, 70, 50};
constexpr uint16_t kDefaultRates[3] = {100, 130, 115};

struct Request {
    POINT from{0, 0};
    POINT to{0, 0};
    int mode = ModeTime;
    bool useDisabled = false;
};

struct Settings {
    uint16_t speed[4] = {kDefaultSpeeds[0], kDefaultSpeeds[1], kDefaultSpeeds[2], kDefaultSpeeds[3]};
    uint16_t rate[3] = {kDefaultRates[0], kDefaultRates[1], kDefaultRates[2]};
    bool cacheStats = false;  // count the vertex and edge cache lines each search reached
};

// One step of a route in driving order: from vertex `from` to vertex `to`
// over `segment`.
struct Step {
    int32_t segment = 0;
    uint32_t from = 0;
    uint32_t to = 0;
    uint16_t length = 0;
    uint8_t roadClass = 0;
    bool enabled = true;  // false: driven against a one-way rule (with useDisabled)
    uint32_t edge = 0;    // its index in the shared network (Network::edge); 0 for CRoute's answers
    double share = 1;     // of the edge driven: less for the first and last with road snapping
};

// Where a request's point was snapped: onto a road (segment above 0) or
// onto a vertex.
struct Position {
    bool snapped = false;
    double distanceM = 0;  // from the point asked for
    int32_t segment = 0;   // road snapping: the segment, the fraction along its shape from vertex `from`
    double fraction = 0;
    uint32_t from = 0, to = 0;
};

struct Answer {
    Request request;
    bool found = false;
    std::string message;  // the engine's text in UTF-8, on failure
    POINT fromSnapped{0, 0};
    POINT toSnapped{0, 0};
    Position start, end;            // more of where they lie
    bool roadSnapping = false;      // snapped onto roads, not vertices
    bool roadProfile = false;       // priced by the road profile, not the class profile
    std::vector<int32_t> segments;  // driving order, start to end
    std::vector<Step> steps;        // the same, with their vertices
    // The box: min x, min y, max x, max y. CRoute's leaves the end vertex
    // out; with road snapping it holds both road positions and the vertices
    // between them.
    int32_t box[4] = {0, 0, 0, 0};
    double lengthM = 0;
    double timeS = 0;        // at the request's speeds, or the road profile's
    double cost = 0;         // at the request's rates
    double engineCost = 0;   // what the search minimised, in its mode's unit
    double seconds = 0;      // time spent in GetRoute
    bool hierarchy = false;  // answered on the network's hierarchy, not by the exact search
    uint64_t reached = 0;    // with cacheStats: vertices the search reached
    uint64_t vertexLines = 0;
    uint64_t edgeLines = 0;
};

class Router {
public:
    Router();
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // False with the engine's message (UTF-8) when Init fails.
    bool load(const std::string& vertex_path, std::string* error);
    Answer answer(const Request& request, const Settings& settings);
    const CRoute& engine() const { return *route_; }
    double loadSeconds() const { return load_seconds_; }

private:
    std::unique_ptr<CRoute> route_;
    bool loaded_ = false;
    double load_seconds_ = 0;
};

// The answer's length, time and cost at the request's settings, from its
// steps, each edge weighed by the library's cost model.
void price_steps(const Settings& settings, Answer* answer);
// How far a point lies from the vertex it was snapped to, in metres.
double vertex_distance(POINT requested, POINT snapped);

const char* mode_name(int mode);
bool parse_mode(const std::string& text, int* mode);
// Weight factor index of a road class, as the engine maps them.
inline int factor_index(uint8_t road_class) { return road_class < 3 ? road_class : 3; }

}  // namespace astrada::tools

#endif
