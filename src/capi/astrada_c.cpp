// The C interface: thin wrappers of the C++ classes. The handles are the
// C++ objects themselves; nothing here obtains storage of its own.
#include "astrada/astrada.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "astrada/astrada.hpp"

namespace {

using astrada::Network;
using astrada::Query;
using astrada::Status;

static_assert(static_cast<int>(Status::InvalidArgument) == ASTRADA_INVALID_ARGUMENT, "the same status values");
static_assert(static_cast<int>(Status::NoMapData) == ASTRADA_NO_MAP_DATA, "the same status values");
static_assert(static_cast<int>(astrada::Highway::Other) == ASTRADA_HIGHWAY_OTHER &&
                  astrada::kHighwayCount == ASTRADA_HIGHWAY_COUNT,
              "the same highway values");
static_assert(static_cast<int>(astrada::Mode::Cost) == ASTRADA_MODE_COST, "the same mode values");

inline astrada_status c_status(Status s) { return static_cast<astrada_status>(s); }
inline const Network* cpp(const astrada_network* n) { return reinterpret_cast<const Network*>(n); }
inline Query* cpp(astrada_query* q) { return reinterpret_cast<Query*>(q); }
inline const astrada::Metric* cpp(const astrada_metric* m) { return reinterpret_cast<const astrada::Metric*>(m); }

static_assert(static_cast<int>(Status::Cancelled) == ASTRADA_CANCELLED, "the same status values");

// A snap mode outside the two is refused, not taken for one.
bool to_options(const astrada_route_options* in, astrada::RouteOptions* out) {
    if (!in) return true;
    if (in->snap != ASTRADA_SNAP_VERTEX && in->snap != ASTRADA_SNAP_ROAD) return false;
    out->snap = in->snap == ASTRADA_SNAP_VERTEX ? astrada::Snap::Vertex : astrada::Snap::Road;
    out->radius_m = in->radius_m;
    return true;
}

void c_position(const astrada::RoadPosition& in, astrada_road_position* out) {
    out->requested = astrada_point{in.requested.x, in.requested.y};
    out->point = astrada_point{in.point.x, in.point.y};
    out->distance_m = in.distance_m;
    out->segment = in.segment;
    out->fraction = in.fraction;
    out->from_vertex = in.from;
    out->to_vertex = in.to;
    out->vertex = in.vertex;
}

// What a route on either search hands back, in the C structure.
astrada_status c_route(Status s, const astrada::Route& r, astrada_route* route) {
    route->start = astrada_point{r.start.x, r.start.y};
    route->end = astrada_point{r.end.x, r.end.y};
    route->start_vertex = r.start_vertex;
    route->end_vertex = r.end_vertex;
    if (s != Status::Ok) return c_status(s);
    if (r.segment_count > static_cast<size_t>(INT32_MAX)) return ASTRADA_OUT_OF_MEMORY;
    route->cost = r.cost;
    route->length_m = r.length_m;
    route->duration_s = r.duration_s;
    route->segment_count = static_cast<int32_t>(r.segment_count);
    route->segments = r.segment_count ? r.segments : nullptr;
    route->min_x = r.min_x;
    route->min_y = r.min_y;
    route->max_x = r.max_x;
    route->max_y = r.max_y;
    return ASTRADA_OK;
}

// Modes are compared as integers first: a value outside the enumeration is
// not a Mode, and the C++ side never sees one.
bool to_profile(const astrada_profile& in, astrada::Profile* out) {
    if (in.mode != ASTRADA_MODE_TIME && in.mode != ASTRADA_MODE_DISTANCE && in.mode != ASTRADA_MODE_COST) return false;
    out->mode = static_cast<astrada::Mode>(in.mode);
    memcpy(out->speed, in.speed, sizeof out->speed);
    memcpy(out->cost_rate, in.cost_rate, sizeof out->cost_rate);
    out->use_disabled_edges = in.use_disabled_edges != 0;
    return true;
}

void to_road_profile(const astrada_road_profile& in, astrada::RoadProfile* out) {
    memcpy(out->speed_kmh, in.speed_kmh, sizeof out->speed_kmh);
    memcpy(out->class_speed_kmh, in.class_speed_kmh, sizeof out->class_speed_kmh);
    out->maxspeed_factor = in.maxspeed_factor;
    out->walk_kmh = in.walk_kmh;
    out->limit_none_kmh = in.limit_none_kmh;
    out->max_speed_kmh = in.max_speed_kmh;
    out->exclude = in.exclude;
}

}  // namespace

extern "C" {

const char* astrada_version(void) { return astrada::version(); }

const char* astrada_status_text(astrada_status status) {
    return astrada::status_text(static_cast<Status>(static_cast<int>(status)));
}

void astrada_profile_default(astrada_profile* profile) {
    if (!profile) return;
    const astrada::Profile p;
    profile->mode = static_cast<int32_t>(p.mode);
    memcpy(profile->speed, p.speed, sizeof profile->speed);
    memcpy(profile->cost_rate, p.cost_rate, sizeof profile->cost_rate);
    profile->use_disabled_edges = 0;
}

astrada_status astrada_network_open(const char* vertex_file, astrada_network** network, char* message,
                                    size_t message_size) {
    if (message && message_size > 0) message[0] = '\0';
    if (network) *network = nullptr;
    if (!vertex_file || !network) {
        if (message && message_size > 0)
            strncat(message, "no vertex file named, or no place for the network", message_size - 1);
        return ASTRADA_INVALID_ARGUMENT;
    }
    Status status = Status::OutOfMemory;
    std::unique_ptr<Network> net = Network::open(vertex_file, &status, message, message_size);
    if (!net) return c_status(status);
    *network = reinterpret_cast<astrada_network*>(net.release());
    return ASTRADA_OK;
}

void astrada_network_close(astrada_network* network) { delete reinterpret_cast<Network*>(network); }

uint32_t astrada_network_vertex_count(const astrada_network* network) {
    return network ? cpp(network)->vertex_count() : 0;
}

astrada_status astrada_nearest(const astrada_network* network, const astrada_point* point, astrada_point* snapped,
                               uint32_t* vertex) {
    if (!network || !point || !snapped || !vertex) return ASTRADA_INVALID_ARGUMENT;
    astrada::Point at;
    const Status s = cpp(network)->nearest(astrada::Point{point->x, point->y}, &at, vertex);
    snapped->x = at.x;
    snapped->y = at.y;
    return c_status(s);
}

astrada_status astrada_query_new(const astrada_network* network, astrada_query** query) {
    if (query) *query = nullptr;
    if (!network || !query) return ASTRADA_INVALID_ARGUMENT;
    Status status = Status::OutOfMemory;
    std::unique_ptr<Query> q = Query::create(*cpp(network), &status);
    if (!q) return c_status(status);
    *query = reinterpret_cast<astrada_query*>(q.release());
    return ASTRADA_OK;
}

void astrada_query_free(astrada_query* query) { delete cpp(query); }

astrada_status astrada_route_find(astrada_query* query, const astrada_profile* profile, const astrada_point* from,
                                  const astrada_point* to, astrada_route* route) {
    if (!query || !profile || !from || !to || !route) return ASTRADA_INVALID_ARGUMENT;
    memset(route, 0, sizeof *route);
    route->start = *from;
    route->end = *to;
    astrada::Profile p;
    if (!to_profile(*profile, &p)) return ASTRADA_INVALID_ARGUMENT;
    astrada::Route r;
    const Status s = cpp(query)->route(p, astrada::Point{from->x, from->y}, astrada::Point{to->x, to->y}, &r);
    return c_route(s, r, route);
}

astrada_status astrada_table(astrada_query* query, const astrada_profile* profile, const astrada_point* sources,
                             size_t source_count, const astrada_point* targets, size_t target_count, double* costs,
                             double* lengths_m, double* durations_s) {
    if (!query || !profile) return ASTRADA_INVALID_ARGUMENT;
    astrada::Profile p;
    if (!to_profile(*profile, &p)) return ASTRADA_INVALID_ARGUMENT;
    static_assert(sizeof(astrada_point) == sizeof(astrada::Point), "points pass as they are");
    return c_status(cpp(query)->table(p, reinterpret_cast<const astrada::Point*>(sources), source_count,
                                      reinterpret_cast<const astrada::Point*>(targets), target_count, costs, lengths_m,
                                      durations_s));
}

astrada_status astrada_prepare(const char* vertex_file, int threads, astrada_progress progress, void* user,
                               char* message, size_t message_size) {
    if (message && message_size > 0) message[0] = '\0';
    if (!vertex_file) {
        if (message && message_size > 0) strncat(message, "no vertex file named", message_size - 1);
        return ASTRADA_INVALID_ARGUMENT;
    }
    return c_status(astrada::prepare(vertex_file, threads, progress, user, message, message_size));
}

astrada_status astrada_network_hierarchy(const astrada_network* network, char* message, size_t message_size) {
    if (message && message_size > 0) message[0] = '\0';
    if (!network) return ASTRADA_INVALID_ARGUMENT;
    return c_status(cpp(network)->hierarchy(message, message_size));
}

astrada_status astrada_metric_new(const astrada_network* network, const astrada_profile* profile, int threads,
                                  astrada_metric** metric) {
    if (metric) *metric = nullptr;
    if (!network || !profile || !metric) return ASTRADA_INVALID_ARGUMENT;
    astrada::Profile p;
    if (!to_profile(*profile, &p)) return ASTRADA_INVALID_ARGUMENT;
    Status status = Status::OutOfMemory;
    std::unique_ptr<astrada::Metric> m = astrada::Metric::create(*cpp(network), p, threads, &status);
    if (!m) return c_status(status);
    *metric = reinterpret_cast<astrada_metric*>(m.release());
    return ASTRADA_OK;
}

void astrada_metric_free(astrada_metric* metric) { delete reinterpret_cast<astrada::Metric*>(metric); }

astrada_status astrada_metric_route(astrada_query* query, const astrada_metric* metric, const astrada_point* from,
                                    const astrada_point* to, astrada_route* route) {
    if (!query || !metric || !from || !to || !route) return ASTRADA_INVALID_ARGUMENT;
    memset(route, 0, sizeof *route);
    route->start = *from;
    route->end = *to;
    astrada::Route r;
    const Status s =
        cpp(query)->route(*cpp(metric), astrada::Point{from->x, from->y}, astrada::Point{to->x, to->y}, &r);
    return c_route(s, r, route);
}

astrada_status astrada_metric_table(astrada_query* query, const astrada_metric* metric, const astrada_point* sources,
                                    size_t source_count, const astrada_point* targets, size_t target_count,
                                    double* costs, double* lengths_m, double* durations_s) {
    if (!query || !metric) return ASTRADA_INVALID_ARGUMENT;
    return c_status(cpp(query)->table(*cpp(metric), reinterpret_cast<const astrada::Point*>(sources), source_count,
                                      reinterpret_cast<const astrada::Point*>(targets), target_count, costs, lengths_m,
                                      durations_s));
}

astrada_status astrada_network_map_data(const astrada_network* network, char* message, size_t message_size) {
    if (!network) {
        if (message && message_size > 0) snprintf(message, message_size, "no network");
        return ASTRADA_INVALID_ARGUMENT;
    }
    return c_status(cpp(network)->map_data_status(message, message_size));
}

uint32_t astrada_network_edge_count(const astrada_network* network) { return network ? cpp(network)->edge_count() : 0; }

void astrada_road_profile_default(astrada_road_profile* profile) {
    if (!profile) return;
    const astrada::RoadProfile p;
    memcpy(profile->speed_kmh, p.speed_kmh, sizeof profile->speed_kmh);
    memcpy(profile->class_speed_kmh, p.class_speed_kmh, sizeof profile->class_speed_kmh);
    profile->maxspeed_factor = p.maxspeed_factor;
    profile->walk_kmh = p.walk_kmh;
    profile->limit_none_kmh = p.limit_none_kmh;
    profile->max_speed_kmh = p.max_speed_kmh;
    profile->exclude = p.exclude;
}

astrada_status astrada_road_profile_check(const astrada_road_profile* profile) {
    if (!profile) return ASTRADA_INVALID_ARGUMENT;
    astrada::RoadProfile p;
    to_road_profile(*profile, &p);
    return c_status(astrada::check(p));
}

astrada_status astrada_edge_road_time(const astrada_network* network, const astrada_road_profile* profile,
                                      uint32_t edge, double* duration_s, double* weight) {
    if (!network || !profile || edge >= cpp(network)->edge_count()) return ASTRADA_INVALID_ARGUMENT;
    astrada::RoadProfile p;
    to_road_profile(*profile, &p);
    if (astrada::check(p) != Status::Ok) return ASTRADA_INVALID_ARGUMENT;
    const double w = cpp(network)->road_weight(p, edge);
    if (weight) *weight = w;
    if (duration_s) *duration_s = w / 100.0;
    return ASTRADA_OK;
}

void astrada_route_options_default(astrada_route_options* options) {
    if (!options) return;
    options->snap = ASTRADA_SNAP_ROAD;
    options->radius_m = 0;
}

astrada_status astrada_snap(const astrada_network* network, const astrada_profile* profile, const astrada_point* point,
                            double radius_m, astrada_road_position* position) {
    if (!network || !profile || !point || !position) return ASTRADA_INVALID_ARGUMENT;
    astrada::Profile p;
    if (!to_profile(*profile, &p)) return ASTRADA_INVALID_ARGUMENT;
    astrada::RoadPosition at;
    const Status s = cpp(network)->snap(p, astrada::Point{point->x, point->y}, radius_m, &at);
    c_position(at, position);
    return c_status(s);
}

astrada_status astrada_snap_road(const astrada_network* network, const astrada_profile* profile,
                                 const astrada_road_profile* road, const astrada_point* point, double radius_m,
                                 astrada_road_position* position) {
    if (!network || !profile || !point || !position) return ASTRADA_INVALID_ARGUMENT;
    astrada::Profile p;
    if (!to_profile(*profile, &p)) return ASTRADA_INVALID_ARGUMENT;
    astrada::RoadProfile r;
    if (road) to_road_profile(*road, &r);
    astrada::RoadPosition at;
    const Status s = cpp(network)->snap(p, road ? &r : nullptr, astrada::Point{point->x, point->y}, radius_m, &at);
    c_position(at, position);
    return c_status(s);
}

astrada_status astrada_metric_new_road(const astrada_network* network, const astrada_profile* profile,
                                       const astrada_road_profile* road, int threads, astrada_metric** metric) {
    if (metric) *metric = nullptr;
    if (!network || !profile || !metric) return ASTRADA_INVALID_ARGUMENT;
    astrada::Profile p;
    if (!to_profile(*profile, &p)) return ASTRADA_INVALID_ARGUMENT;
    astrada::RoadProfile r;
    if (road) to_road_profile(*road, &r);
    Status status = Status::OutOfMemory;
    std::unique_ptr<astrada::Metric> m =
        astrada::Metric::create(*cpp(network), p, road ? &r : nullptr, threads, &status);
    if (!m) return c_status(status);
    *metric = reinterpret_cast<astrada_metric*>(m.release());
    return ASTRADA_OK;
}

astrada_status astrada_road_route(astrada_query* query, const astrada_metric* metric, const astrada_profile* profile,
                                  const astrada_road_profile* road, const astrada_point* from, const astrada_point* to,
                                  const astrada_route_options* options, astrada_route* route,
                                  astrada_road_position* start, astrada_road_position* end) {
    if (!query || !from || !to || !route || (!metric && !profile)) return ASTRADA_INVALID_ARGUMENT;
    memset(route, 0, sizeof *route);
    route->start = *from;
    route->end = *to;
    astrada::RouteOptions o;
    if (!to_options(options, &o)) return ASTRADA_INVALID_ARGUMENT;
    astrada::Route r;
    astrada::RoadPosition a, b;
    const astrada::Point p_from{from->x, from->y}, p_to{to->x, to->y};
    Status s;
    if (metric) {
        s = cpp(query)->route(*cpp(metric), p_from, p_to, o, &r, &a, &b);
    } else {
        astrada::Profile p;
        if (!to_profile(*profile, &p)) return ASTRADA_INVALID_ARGUMENT;
        astrada::RoadProfile rp;
        if (road) to_road_profile(*road, &rp);
        s = cpp(query)->route(p, road ? &rp : nullptr, p_from, p_to, o, &r, &a, &b);
    }
    if (start) c_position(a, start);
    if (end) c_position(b, end);
    return c_route(s, r, route);
}

astrada_status astrada_road_table(astrada_query* query, const astrada_metric* metric, const astrada_profile* profile,
                                  const astrada_road_profile* road, const astrada_point* sources, size_t source_count,
                                  const astrada_point* targets, size_t target_count,
                                  const astrada_route_options* options, double* costs, double* lengths_m,
                                  double* durations_s) {
    if (!query || (!metric && !profile)) return ASTRADA_INVALID_ARGUMENT;
    astrada::RouteOptions o;
    if (!to_options(options, &o)) return ASTRADA_INVALID_ARGUMENT;
    const auto* s = reinterpret_cast<const astrada::Point*>(sources);
    const auto* t = reinterpret_cast<const astrada::Point*>(targets);
    if (metric) {
        return c_status(
            cpp(query)->table(*cpp(metric), s, source_count, t, target_count, o, costs, lengths_m, durations_s));
    }
    astrada::Profile p;
    if (!to_profile(*profile, &p)) return ASTRADA_INVALID_ARGUMENT;
    astrada::RoadProfile rp;
    if (road) to_road_profile(*road, &rp);
    return c_status(
        cpp(query)->table(p, road ? &rp : nullptr, s, source_count, t, target_count, o, costs, lengths_m, durations_s));
}

}  // extern "C"
