/*
 * astrada: the C interface to the route engine, for hosts in any language
 * and built with any compiler.
 *
 * A network is opened once and never changes; any number of threads may use
 * one network at once, each with a query of its own. A query holds the
 * working storage of one search and is reused for many requests; it is used
 * by one thread at a time. Close a network only after every query made on it
 * has been freed.
 *
 * Every function that can fail returns an astrada_status; outputs go through
 * pointers. Nothing is raised across this interface. Units: coordinates and
 * lengths in metres of the network's projection, speeds in km/h, durations
 * in seconds; a route's cost is in its mode's unit (hundredths of a second
 * in time mode, metres in distance mode, the rates' unit in cost mode).
 * docs/c-api.md gives the rules in full.
 */
#ifndef ASTRADA_ASTRADA_H
#define ASTRADA_ASTRADA_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(ASTRADA_BUILDING_DLL)
#define ASTRADA_C_API __declspec(dllexport)
#else
#define ASTRADA_C_API __declspec(dllimport)
#endif
#else
#define ASTRADA_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct astrada_network astrada_network; /* immutable once opened; shared by threads */
typedef struct astrada_query astrada_query;     /* one per thread; reused for many requests */

enum { ASTRADA_MODE_TIME = 0, ASTRADA_MODE_DISTANCE = 1, ASTRADA_MODE_COST = 2 };

typedef enum astrada_status {
    ASTRADA_OK = 0,
    ASTRADA_START_NOT_FOUND = 1,  /* no vertex to snap the start point to */
    ASTRADA_END_NOT_FOUND = 2,    /* no vertex to snap the end point to */
    ASTRADA_NO_ROUTE = 3,         /* the end cannot be reached from the start */
    ASTRADA_NO_OPPOSITE_EDGE = 4, /* a segment of the route lacks its opposite direction */
    ASTRADA_DAMAGED_NETWORK = 5,  /* the network's records break the rules a search relies on */
    ASTRADA_OUT_OF_MEMORY = 6,
    ASTRADA_FILE_ERROR = 7, /* a file cannot be opened or read */
    ASTRADA_BAD_FILE = 8,   /* not a network file, or its records are cut short */
    ASTRADA_INVALID_ARGUMENT = 9,
    ASTRADA_NO_HIERARCHY = 10, /* the network was opened without a hierarchy file made for it */
    ASTRADA_CANCELLED = 11,    /* the progress callback asked to stop */
    ASTRADA_NO_MAP_DATA = 12   /* the network has no map data: no sidecar, or one that was refused */
} astrada_status;

typedef struct astrada_point {
    int32_t x, y;
} astrada_point;

typedef struct astrada_profile {
    int32_t mode;               /* ASTRADA_MODE_* */
    uint16_t speed[4];          /* km/h by road class 0, 1, 2, 3 and up */
    uint16_t cost_rate[3];      /* class 0, classes 3 and up, classes 1 and 2; scaled by 0.00001 a metre */
    int32_t use_disabled_edges; /* nonzero: follow disabled edges (one-way roads against traffic) too */
} astrada_profile;

typedef struct astrada_route {
    astrada_point start, end;          /* the points snapped to */
    uint32_t start_vertex, end_vertex; /* their vertex ids; 0 for a point that was not snapped */
    double cost;                       /* the route's cost in the mode's unit */
    double length_m;                   /* sum of the edges' lengths */
    double duration_s;                 /* at the profile's speeds, whatever the mode */
    int32_t segment_count;
    const int32_t* segments;            /* start to end; owned by the query, valid until its next call */
    int32_t min_x, min_y, max_x, max_y; /* box of every vertex of the route, both ends included */
} astrada_route;

/* The library's version, e.g. "1.2.0". */
ASTRADA_C_API const char* astrada_version(void);
/* English, UTF-8, never null; also for values that are no status. */
ASTRADA_C_API const char* astrada_status_text(astrada_status status);
/* Time mode, 130/90/70/50 km/h, rates 100/130/115, disabled edges not followed. */
ASTRADA_C_API void astrada_profile_default(astrada_profile* profile);

/*
 * Opens the vertex file and its edge file (the vertex file's name with its
 * second-to-last byte replaced by 'b'; vertex_file itself is not changed).
 * On refusal *network is null, nothing is held, and when message is not null
 * it receives an English text naming the file at fault, cut to message_size
 * bytes and always NUL-terminated.
 */
ASTRADA_C_API astrada_status astrada_network_open(const char* vertex_file, astrada_network** network, char* message,
                                                  size_t message_size);
/* Closing null does nothing. */
ASTRADA_C_API void astrada_network_close(astrada_network* network);
/* 0 for null. */
ASTRADA_C_API uint32_t astrada_network_vertex_count(const astrada_network* network);
/* The vertex a request would snap the point to, and its coordinates. */
ASTRADA_C_API astrada_status astrada_nearest(const astrada_network* network, const astrada_point* point,
                                             astrada_point* snapped, uint32_t* vertex);

/* A query's working storage is obtained here, once. Freeing null does nothing. */
ASTRADA_C_API astrada_status astrada_query_new(const astrada_network* network, astrada_query** query);
ASTRADA_C_API void astrada_query_free(astrada_query* query);

/*
 * The least-cost route from one point to another. On failure the points that
 * were snapped are filled in, segment_count is 0 and segments null. Two points
 * that snap to the same vertex give ASTRADA_NO_ROUTE.
 */
ASTRADA_C_API astrada_status astrada_route_find(astrada_query* query, const astrada_profile* profile,
                                                const astrada_point* from, const astrada_point* to,
                                                astrada_route* route);

/*
 * Row-major source_count x target_count arrays of the least cost from each
 * source to each target, and the length and duration of that path (lengths_m
 * and durations_s may be null). INFINITY where a point does not snap or a
 * target cannot be reached; 0 from a vertex to itself. One search per source.
 */
ASTRADA_C_API astrada_status astrada_table(astrada_query* query, const astrada_profile* profile,
                                           const astrada_point* sources, size_t source_count,
                                           const astrada_point* targets, size_t target_count, double* costs,
                                           double* lengths_m, double* durations_s);

/*
 * The hierarchy. astrada_prepare computes a network's hierarchy once and
 * writes it beside the vertex file as NAME.vd.cch (whole or not at all);
 * astrada_network_open loads it when it was made for those very files, and
 * otherwise opens the network without one (astrada_network_hierarchy says
 * why). A metric is one profile's weights on the hierarchy: made once, then
 * read by any number of queries on any threads; free it after them and
 * before its network. Routes and tables on a metric give least costs, with
 * the snapping of astrada_route_find.
 */
typedef struct astrada_metric
    astrada_metric; /* one profile's weights on a network's hierarchy; immutable, shared by threads */
typedef int (*astrada_progress)(double done, void* user); /* done from 0 to 1; nonzero cancels */

/* threads <= 0: one per core; the threads are joined before it returns.
 * Refuses what astrada_network_open refuses, with the same statuses and a
 * message naming the file; a cancelled preparation leaves no file. progress
 * may be null; it is called on the calling thread. */
ASTRADA_C_API astrada_status astrada_prepare(const char* vertex_file, int threads, astrada_progress progress,
                                             void* user, char* message, size_t message_size);
/* ASTRADA_OK, or ASTRADA_NO_HIERARCHY with why (missing, made for other files, damaged). */
ASTRADA_C_API astrada_status astrada_network_hierarchy(const astrada_network* network, char* message,
                                                       size_t message_size);
/* ASTRADA_INVALID_ARGUMENT for what astrada_route_find refuses, ASTRADA_NO_HIERARCHY
 * without one, ASTRADA_DAMAGED_NETWORK on a damaged network. threads <= 0: one
 * per core; the metric is the same whatever the count. */
ASTRADA_C_API astrada_status astrada_metric_new(const astrada_network* network, const astrada_profile* profile,
                                                int threads, astrada_metric** metric);
/* Freeing null does nothing. */
ASTRADA_C_API void astrada_metric_free(astrada_metric* metric);
/* As astrada_route_find, under the metric's profile; never
 * ASTRADA_NO_OPPOSITE_EDGE. ASTRADA_INVALID_ARGUMENT for a metric of another
 * network. */
ASTRADA_C_API astrada_status astrada_metric_route(astrada_query* query, const astrada_metric* metric,
                                                  const astrada_point* from, const astrada_point* to,
                                                  astrada_route* route);
/* As astrada_table, under the metric's profile, many-to-many. */
ASTRADA_C_API astrada_status astrada_metric_table(astrada_query* query, const astrada_metric* metric,
                                                  const astrada_point* sources, size_t source_count,
                                                  const astrada_point* targets, size_t target_count, double* costs,
                                                  double* lengths_m, double* durations_s);
/* ---- Map data and the road profile ----------------------------------------
 * Opening a network also reads its sidecar, NAME.vd.sidecar (road shapes,
 * names and road attributes; docs/sidecar.md), when there is one. A missing,
 * damaged or foreign sidecar never stops the network from opening: it opens
 * without map data, and astrada_network_map_data says why.
 */

/*
 * ASTRADA_OK when the network has its map data; otherwise
 * ASTRADA_NO_MAP_DATA (no sidecar, one made for another network, or one
 * damaged at a line, which the message names) or ASTRADA_OUT_OF_MEMORY, with
 * an English text naming the file in message (when not null), cut to
 * message_size bytes and NUL-terminated.
 */
ASTRADA_C_API astrada_status astrada_network_map_data(const astrada_network* network, char* message,
                                                      size_t message_size);
/* Directed edges: the records of the edge file, numbered from 0 in file order. 0 for null. */
ASTRADA_C_API uint32_t astrada_network_edge_count(const astrada_network* network);

/* The OpenStreetMap highway value of a segment (docs/road-profile.md). */
enum {
    ASTRADA_HIGHWAY_UNKNOWN = 0, /* no attributes in the map data */
    ASTRADA_HIGHWAY_MOTORWAY = 1,
    ASTRADA_HIGHWAY_MOTORWAY_LINK = 2,
    ASTRADA_HIGHWAY_TRUNK = 3,
    ASTRADA_HIGHWAY_TRUNK_LINK = 4,
    ASTRADA_HIGHWAY_PRIMARY = 5,
    ASTRADA_HIGHWAY_PRIMARY_LINK = 6,
    ASTRADA_HIGHWAY_SECONDARY = 7,
    ASTRADA_HIGHWAY_SECONDARY_LINK = 8,
    ASTRADA_HIGHWAY_TERTIARY = 9,
    ASTRADA_HIGHWAY_TERTIARY_LINK = 10,
    ASTRADA_HIGHWAY_UNCLASSIFIED = 11,
    ASTRADA_HIGHWAY_RESIDENTIAL = 12,
    ASTRADA_HIGHWAY_LIVING_STREET = 13,
    ASTRADA_HIGHWAY_SERVICE = 14,
    ASTRADA_HIGHWAY_ROAD = 15,
    ASTRADA_HIGHWAY_TRACK = 16,
    ASTRADA_HIGHWAY_OTHER = 17,
    ASTRADA_HIGHWAY_COUNT = 18
};

/*
 * The road profile: speeds in km/h by highway value, and how a posted limit
 * changes them. Where a limit is posted in the direction driven the segment
 * is driven at maxspeed_factor times it; maxspeed=walk at walk_kmh;
 * maxspeed=none as if limit_none_kmh were posted; elsewhere at the speed of
 * its highway value, or of its road class where the map data has no
 * attributes; never faster than max_speed_kmh.
 */
typedef struct astrada_road_profile {
    double speed_kmh[ASTRADA_HIGHWAY_COUNT]; /* by ASTRADA_HIGHWAY_* ([UNKNOWN] unused) */
    double class_speed_kmh[4];               /* road classes 0, 1, 2, 3 and up, for segments without attributes */
    double maxspeed_factor;                  /* of a posted limit */
    double walk_kmh;
    double limit_none_kmh;
    double max_speed_kmh;
    uint32_t exclude; /* ASTRADA_EXCLUDE_* bits: classes of road a route never drives, starts or ends on */
} astrada_road_profile;

enum { ASTRADA_EXCLUDE_MOTORWAY = 1 /* highway=motorway, motorway_link */, ASTRADA_EXCLUDE_TOLL = 2 /* toll=yes */ };

/* The defaults of docs/road-profile.md. */
ASTRADA_C_API void astrada_road_profile_default(astrada_road_profile* profile);
/* ASTRADA_INVALID_ARGUMENT unless every speed and the factor are finite and above 0 and exclude holds
 * only ASTRADA_EXCLUDE_* bits. */
ASTRADA_C_API astrada_status astrada_road_profile_check(const astrada_road_profile* profile);
/*
 * Edge number `edge` (0 to astrada_network_edge_count - 1) under the road
 * profile: its duration in seconds and its time-mode weight in hundredths of
 * a second (either may be null). ASTRADA_INVALID_ARGUMENT for an edge beyond
 * the network or a profile that fails the check.
 */
ASTRADA_C_API astrada_status astrada_edge_road_time(const astrada_network* network, const astrada_road_profile* profile,
                                                    uint32_t edge, double* duration_s, double* weight);

/* ---- Road snapping ----------------------------------------------------------
 * A point snaps onto the nearest point of the nearest road the profile may
 * drive (its shape from the map data, else straight between its vertices),
 * and a route begins and ends there, part-way along its first and last
 * segments: the search starts from both ends of the start's segment and
 * reaches both ends of the end's, each at its share of the segment's cost,
 * and a route with both points on one segment may stay within it. Vertex
 * snapping, the rule of astrada_route_find, stays an option. docs/c-api.md
 * gives every rule.
 */
enum { ASTRADA_SNAP_VERTEX = 0, ASTRADA_SNAP_ROAD = 1 };

typedef struct astrada_route_options {
    int32_t snap;    /* ASTRADA_SNAP_ROAD or ASTRADA_SNAP_VERTEX */
    double radius_m; /* snap only within this distance of the point; 0 or less: any */
} astrada_route_options;

typedef struct astrada_road_position {
    astrada_point requested; /* the point asked for */
    astrada_point point;     /* the point snapped to, to the metre */
    double distance_m;       /* between the two */
    int32_t segment;         /* the segment snapped onto; 0 with vertex snapping */
    double fraction;         /* along the segment's shape from from_vertex to to_vertex, 0 to 1 */
    uint32_t from_vertex, to_vertex;
    uint32_t vertex; /* vertex snapping: the vertex snapped to */
} astrada_road_position;

/* Road snapping within any distance. */
ASTRADA_C_API void astrada_route_options_default(astrada_route_options* options);
/* Where a route under the profile would start: ASTRADA_START_NOT_FOUND when
 * no road it may drive lies within radius_m (0 or less: any). */
ASTRADA_C_API astrada_status astrada_snap(const astrada_network* network, const astrada_profile* profile,
                                          const astrada_point* point, double radius_m, astrada_road_position* position);
/* The same onto the roads a route under both profiles may start on: road's
 * exclusions apply where the map data knows the roads' attributes (road may
 * be null: as astrada_snap). */
ASTRADA_C_API astrada_status astrada_snap_road(const astrada_network* network, const astrada_profile* profile,
                                               const astrada_road_profile* road, const astrada_point* point,
                                               double radius_m, astrada_road_position* position);
/* A metric with a road profile: time weights and every duration from it
 * where the network's map data knows the roads' attributes (sidecar
 * version 3), the class profile's elsewhere. road may be null (as
 * astrada_metric_new). */
ASTRADA_C_API astrada_status astrada_metric_new_road(const astrada_network* network, const astrada_profile* profile,
                                                     const astrada_road_profile* road, int threads,
                                                     astrada_metric** metric);
/*
 * The least-cost route between two points snapped by options (null: road
 * snapping): on the metric when metric is not null (profile and road are
 * then not read and may be null), else by the exact search under profile
 * and road (null: the class profile alone). The route's segments are every
 * segment driven, the first and last in part; its cost, length and duration
 * include their shares. start and end (either may be null) receive where
 * the points were snapped. ASTRADA_START_NOT_FOUND / ASTRADA_END_NOT_FOUND
 * when no road lies within the radius; ASTRADA_NO_ROUTE when the end cannot
 * be reached. On failure segment_count is 0 and segments null.
 */
ASTRADA_C_API astrada_status astrada_road_route(astrada_query* query, const astrada_metric* metric,
                                                const astrada_profile* profile, const astrada_road_profile* road,
                                                const astrada_point* from, const astrada_point* to,
                                                const astrada_route_options* options, astrada_route* route,
                                                astrada_road_position* start, astrada_road_position* end);
/* The same snapping for astrada_table's arrays and rules. */
ASTRADA_C_API astrada_status astrada_road_table(astrada_query* query, const astrada_metric* metric,
                                                const astrada_profile* profile, const astrada_road_profile* road,
                                                const astrada_point* sources, size_t source_count,
                                                const astrada_point* targets, size_t target_count,
                                                const astrada_route_options* options, double* costs, double* lengths_m,
                                                double* durations_s);

#ifdef __cplusplus
}
#endif

#endif
