// The query step: validated parameters in, answers out. Snaps the
// coordinates, runs the searches on the calling thread's own Query, and
// gathers what the answer shows from the map; it never sees JSON.
#ifndef ASTRADA_SERVE_QUERY_H
#define ASTRADA_SERVE_QUERY_H

#include <astrada/astrada.hpp>

#include <memory>
#include <optional>

#include "answer.h"
#include "error.h"
#include "map.h"
#include "parameters.h"
#include "projection.h"
#include "road_positions.h"

namespace astrada::serve {

// What one worker thread owns: its search workspace and its projection (a
// PROJ object serves one thread at a time).
struct Worker {
    std::unique_ptr<Query> query;
    std::unique_ptr<tools::Projection> projection;
    // Null with a message when either cannot be had.
    static std::unique_ptr<Worker> create(const Map& map, std::string* error);
};

// The share of an edge a route drives (the map data's rule).
using Span = tools::Span;

// A route's vertices and the edges driven between them, start to end.
struct Path {
    std::vector<uint32_t> vertices;  // edges.size() + 1
    std::vector<uint32_t> edges;
    std::vector<Span> spans;         // one for each edge
    std::optional<LonLat> from, to;  // the places asked for, where the steps say on which side they lie
};

class Answerer {
public:
    // On the hierarchy wherever metrics is given (the network's, one for
    // each profile asked for); by the exact search without. Durations and
    // time weights follow the road profile where the map data knows the
    // roads' attributes.
    Answerer(const Map& map, const Profile& profile, MetricCache* metrics = nullptr);

    // One route through the coordinates; with `alternatives` asked for, two
    // coordinates and the hierarchy, the library's alternatives after it.
    bool route(Worker& worker, const Parameters& p, RouteAnswer* answer, Error* error) const;
    bool table(Worker& worker, const Parameters& p, TableAnswer* answer, Error* error) const;
    bool nearest(Worker& worker, const Parameters& p, NearestAnswer* answer, Error* error) const;

    // The profile a request searches with: the service's, in the request's mode.
    Profile profile_for(const Parameters& p) const;
    // Its road profile: the service's with the request's speeds and
    // exclusions. False with the error for exclusions this map cannot tell.
    bool road_for(const Parameters& p, RoadProfile* road, Error* error) const;
    // The metric of a request's profiles, customized now if it is the first
    // to ask; null for the exact search. False with the error when it cannot be had.
    bool metric_for(const Profile& profile, const RoadProfile& road, std::shared_ptr<const Metric>* metric,
                    Error* error) const;
    const Map& map() const { return map_; }
    const RoadProfile& road_profile() const { return road_; }

    // A hint names the projected point a coordinate was snapped from, on
    // this network: snapping it again lands where the coordinate did. Its
    // reading is false for a hint of another network or no hint at all;
    // the 16-character vertex hints of earlier versions still read, as the
    // vertex's own point.
    std::string hint_of(Point point) const;
    bool point_of_hint(const std::string& hint, Point* point) const;

private:
    // A coordinate and where it was snapped.
    struct End {
        LonLat requested;
        Point point;            // the coordinate in the network's plane: what the searches snap
        RoadPosition position;  // where it lies on the road (segment 0 with vertex snapping)
        LonLat location;        // the place snapped to
    };
    bool snap(Worker& worker, const Parameters& p, const Profile& profile, const RoadProfile& road, size_t i, End* end,
              Error* error) const;
    LonLat place_of(const RoadPosition& position) const;
    // The segment a waypoint lies on, for its name.
    int32_t segment_of(const End& end) const;
    Waypoint waypoint(const End& end, const Parameters& p) const;
    // The edge's whole duration and weight (the answer's unit: seconds in time mode).
    void edge_values(uint32_t edge, const Profile& profile, const RoadProfile& road, double* duration,
                     double* weight) const;
    // The leg's summary, and its geometry, pieces and steps when asked for.
    void build_leg(const Path& path, const Profile& profile, const RoadProfile& road, bool steps, bool geometry,
                   Leg* leg) const;
    void build_geometry(const Path& path, const Profile& profile, const RoadProfile& road, bool steps, Leg* leg) const;

    const Map& map_;
    Profile profile_;
    RoadProfile road_;
    bool roads_known_;  // the map data has the roads' attributes: the road profile applies
    MetricCache* metrics_;
};

const char* weight_name(Mode mode);

// Builds the steps of a leg whose points, nodes and pieces are filled in;
// segment_point[i] is where segment i's points begin.
void build_steps(const Map& map, const Profile& profile, const Path& path, const std::vector<size_t>& segment_point,
                 Leg* leg);

}  // namespace astrada::serve

#endif
