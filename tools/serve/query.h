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

namespace astrada::serve {

// What one worker thread owns: its search workspace and its projection (a
// PROJ object serves one thread at a time).
struct Worker {
    std::unique_ptr<Query> query;
    std::unique_ptr<tools::Projection> projection;
    // Null with a message when either cannot be had.
    static std::unique_ptr<Worker> create(const Map& map, std::string* error);
};

// A route's vertices and the edges driven between them, start to end.
struct Path {
    std::vector<uint32_t> vertices;  // edges.size() + 1
    std::vector<uint32_t> edges;
    std::optional<LonLat> from, to;  // the places asked for, where the steps say on which side they lie
};

class Answerer {
public:
    // On the hierarchy wherever metrics is given (the network's, one for
    // each profile asked for); by the exact search without.
    Answerer(const Map& map, const Profile& profile, MetricCache* metrics = nullptr)
        : map_(map), profile_(profile), metrics_(metrics) {}

    bool route(Worker& worker, const Parameters& p, RouteAnswer* answer, Error* error) const;
    bool table(Worker& worker, const Parameters& p, TableAnswer* answer, Error* error) const;
    bool nearest(Worker& worker, const Parameters& p, NearestAnswer* answer, Error* error) const;

    // The profile a request searches with: the service's, in the request's mode.
    Profile profile_for(const Parameters& p) const;
    // The metric of a request's profile, customized now if it is the first
    // to ask; null for the exact search. False with the error when it cannot be had.
    bool metric_for(const Profile& profile, std::shared_ptr<const Metric>* metric, Error* error) const;
    const Map& map() const { return map_; }

    // The URL-safe hint of a vertex of this network, and its reading: the
    // vertex, or 0 for a hint of another network or no hint at all.
    std::string hint_of(uint32_t vertex) const;
    uint32_t vertex_of_hint(const std::string& hint) const;

private:
    struct Snap {
        Point point;          // what the search starts from
        uint32_t vertex = 0;  // what it snaps to
        LonLat requested;
    };
    bool snap(Worker& worker, const Parameters& p, size_t i, Snap* snap, Error* error) const;
    Waypoint waypoint(const Snap& snap, const Parameters& p, int32_t segment) const;
    // The leg's summary, and its geometry, pieces and steps when asked for.
    void build_leg(const Path& path, const Profile& profile, bool steps, bool geometry, Leg* leg) const;
    void build_geometry(const Path& path, const Profile& profile, bool steps, Leg* leg) const;

    const Map& map_;
    Profile profile_;
    MetricCache* metrics_;
};

const char* weight_name(Mode mode);

// Builds the steps of a leg whose points, nodes and pieces are filled in;
// segment_point[i] is where segment i's points begin.
void build_steps(const Map& map, const Profile& profile, const Path& path, const std::vector<size_t>& segment_point,
                 Leg* leg);

}  // namespace astrada::serve

#endif
