// astrada: the C++ interface to the shared network and its queries.
//
// A Network is opened once from a pair of network files and never changes:
// any number of threads may use one at once. A Query holds the working
// storage of one search (obtained once, when it is made) and answers many
// requests, one at a time, on one thread. Every answer equals what CRoute
// answers for the same files and request (docs/c-api.md says where tables
// may differ). Nothing here throws: failures are Status values.
//
// The C interface (astrada.h) wraps these classes; the tools, the service
// and the Python package use them directly.
#ifndef ASTRADA_ASTRADA_HPP
#define ASTRADA_ASTRADA_HPP

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#if defined(_WIN32)
#if defined(ASTRADA_BUILDING_DLL)
#define ASTRADA_CXX_API __declspec(dllexport)
#else
#define ASTRADA_CXX_API __declspec(dllimport)
#endif
#else
#define ASTRADA_CXX_API __attribute__((visibility("default")))
#endif

namespace astrada {

// The same values as astrada_status.
enum class Status : int {
    Ok = 0,
    StartNotFound = 1,
    EndNotFound = 2,
    NoRoute = 3,
    NoOppositeEdge = 4,
    DamagedNetwork = 5,
    OutOfMemory = 6,
    FileError = 7,
    BadFile = 8,
    InvalidArgument = 9,
    NoHierarchy = 10,  // the network was opened without a hierarchy file made for it
    Cancelled = 11,    // the progress callback asked to stop
    // Of the map data alone (Network::map_data_status): none is there, or the
    // sidecar was refused; the network itself opened.
    NoMapData = 12,
};

// English, UTF-8, never null.
ASTRADA_CXX_API const char* status_text(Status status) noexcept;
// The library's version, e.g. "1.2.0".
ASTRADA_CXX_API const char* version() noexcept;

enum class Mode : int32_t { Time = 0, Distance = 1, Cost = 2 };

// Metres, in the network's projection.
struct Point {
    int32_t x = 0;
    int32_t y = 0;
};
inline bool operator==(Point a, Point b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(Point a, Point b) { return !(a == b); }

struct Profile {
    Mode mode = Mode::Time;
    uint16_t speed[4] = {130, 90, 70, 50};    // km/h by road class 0, 1, 2, 3 and up
    uint16_t cost_rate[3] = {100, 130, 115};  // class 0, classes 3 and up, classes 1 and 2
    bool use_disabled_edges = false;
};

// A directed edge of the network: it leaves the vertex whose edges hold it.
struct Edge {
    int32_t segment;     // shared by both directions of a road segment
    uint32_t to;         // vertex id it enters (as the file holds it, so maybe out of range)
    uint16_t length;     // metres
    uint8_t road_class;  // 0 motorway ... 3 and up minor roads
    bool enabled;        // false: followed only with use_disabled_edges
};

// A route, start to end. The arrays belong to the query that answered and
// stay valid until its next route() or table().
struct Route {
    Point start;  // the points snapped to
    Point end;
    uint32_t start_vertex = 0;  // their vertex ids; 0 for a point not snapped
    uint32_t end_vertex = 0;
    double cost = 0;  // in the mode's unit: time 1/100 s, distance m, cost the rates' unit
    double length_m = 0;
    double duration_s = 0;  // at the profile's speeds, whatever the mode
    size_t segment_count = 0;
    const int32_t* segments = nullptr;                   // segment_count ids
    const uint32_t* vertices = nullptr;                  // segment_count + 1 vertex ids
    const uint32_t* edges = nullptr;                     // segment_count edge indices (Network::edge), the way driven
    int32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // box of every vertex of the route
};

// ---- Map data and the road profile ---------------------------------------
// Opening a network also reads its sidecar (NAME.vd.sidecar, docs/sidecar.md)
// when there is one: the road shapes, names, refs, OpenStreetMap ids and road
// attributes of its segments, checked whole against the network. Without a
// sidecar, or with one that is refused, the network opens all the same,
// without map data (Network::map_data() is null; map_data_status() says why).

// The OpenStreetMap highway value of a segment, as far as cars care.
enum class Highway : uint8_t {
    Unknown = 0,  // no attributes: a sidecar before version 3, or a network not from OpenStreetMap
    Motorway = 1,
    MotorwayLink = 2,
    Trunk = 3,
    TrunkLink = 4,
    Primary = 5,
    PrimaryLink = 6,
    Secondary = 7,
    SecondaryLink = 8,
    Tertiary = 9,
    TertiaryLink = 10,
    Unclassified = 11,
    Residential = 12,
    LivingStreet = 13,
    Service = 14,
    Road = 15,
    Track = 16,
    Other = 17,  // any other value a build was told to keep
};
constexpr int kHighwayCount = 18;
// The OpenStreetMap value ("motorway_link"); "unknown" and "other" for those two.
ASTRADA_CXX_API const char* highway_name(Highway highway) noexcept;

// A posted limit: km/h from 1 to 250, or one of these.
constexpr uint8_t kMaxspeedUntagged = 0;  // no limit tagged (or one that could not be read)
constexpr uint8_t kMaxspeedWalk = 254;    // maxspeed=walk
constexpr uint8_t kMaxspeedNone = 255;    // maxspeed=none: no limit (some German motorways)

// Road::flags
enum RoadFlag : uint8_t {
    kRoundabout = 1,          // junction=roundabout
    kCircular = 2,            // junction=circular (a roundabout without its right of way)
    kToll = 4,                // toll=yes
    kMiniRoundaboutFrom = 8,  // highway=mini_roundabout on the node at `from`
    kMiniRoundaboutTo = 16,   // ... at `to`
};

// One segment's map data. Its points run from vertex `from` to vertex `to`
// (for OpenStreetMap networks in the way's node order); the direction of
// travel is the edges' own (Edge::enabled).
struct Road {
    int32_t segment = 0;
    int64_t way = 0;  // OpenStreetMap way id; 0 when none
    uint32_t from = 0, to = 0;
    uint32_t first = 0;  // into MapData::points(): count points, the first at `from`, the last at `to`
    uint32_t count = 0;
    // String numbers (MapData::string); 0: none.
    uint32_t name = 0, ref = 0;
    uint32_t destination = 0, destination_ref = 0;  // destination, destination:ref (signposts at exits)
    uint32_t exit = 0;                              // the exit's number (junction:ref, or the motorway junction's ref)
    Highway highway = Highway::Unknown;
    uint8_t maxspeed_forward = kMaxspeedUntagged;   // driving from `from` to `to`
    uint8_t maxspeed_backward = kMaxspeedUntagged;  // driving from `to` to `from`
    uint8_t flags = 0;                              // RoadFlag bits
};

// The map data of a network; it lives and dies with its network and never
// changes, so any number of threads may read it.
class ASTRADA_CXX_API MapData {
public:
    const char* crs() const noexcept;     // the projection, as PROJ names it ("EPSG:32631")
    const char* source() const noexcept;  // what the network was made from; "" when unknown
    int version() const noexcept;         // of the sidecar: 1, 2 or 3 (only 3 has the attributes)

    uint32_t road_count() const noexcept;
    // The map data of a segment; false (and *road untouched) when it has none
    // (its drawing is then straight from vertex to vertex).
    bool road(int32_t segment, Road* road) const noexcept;
    // The name (a string number, 0 for none) of each of count segments'
    // roads into names, as road() gives them: for the thousands of edges of
    // a long route at once, whose roads lie anywhere in memory.
    void names(const int32_t* segments, size_t count, uint32_t* names) const noexcept;
    // By position, 0 to road_count() - 1, in segment order.
    Road road_at(uint32_t index) const noexcept;

    uint64_t point_count() const noexcept;
    const Point* points() const noexcept;
    // The OpenStreetMap node ids of a road's points (road.count of them) into
    // out; 0 for a point that is no node. Stored as deltas, so decoded here.
    void nodes(const Road& road, int64_t* out) const noexcept;

    // Names and refs, UTF-8 (bytes that were not are U+FFFD); number 0 is
    // "". NUL-terminated; *size (when not null) is the length in bytes.
    uint32_t string_count() const noexcept;
    const char* string(uint32_t number, size_t* size = nullptr) const noexcept;

    size_t memory_bytes() const noexcept;

    // Made by the network that holds it.
    struct Data;
    explicit MapData(const Data* data) noexcept : data_(data) {}
    MapData(const MapData&) = delete;
    MapData& operator=(const MapData&) = delete;

private:
    const Data* data_;
};

// The road profile of the modern layer: a speed for each highway value, and
// how a posted limit changes it (docs/road-profile.md). A segment with a
// posted limit in its direction of travel is driven at maxspeed_factor times
// the limit; maxspeed=walk at walk_kmh; maxspeed=none as if limit_none_kmh
// were posted; without a limit at its highway value's speed, and a segment
// without attributes at its road class's speed. Nothing is faster than
// max_speed_kmh. Speeds in km/h. A route never drives, nor starts or ends
// on, a road of a class in `exclude`.
enum RoadExclude : uint32_t {
    kExcludeMotorway = 1,  // highway=motorway and motorway_link
    kExcludeToll = 2,      // toll=yes
};
constexpr uint32_t kExcludeAll = kExcludeMotorway | kExcludeToll;

struct RoadProfile {
    double speed_kmh[kHighwayCount] = {
        25,  // Unknown: not used (class_speed_kmh)
        90,  // Motorway
        45,  // MotorwayLink
        85,  // Trunk
        40,  // TrunkLink
        65,  // Primary
        30,  // PrimaryLink
        55,  // Secondary
        25,  // SecondaryLink
        40,  // Tertiary
        20,  // TertiaryLink
        25,  // Unclassified
        25,  // Residential
        10,  // LivingStreet
        15,  // Service
        25,  // Road
        10,  // Track
        15,  // Other
    };
    double class_speed_kmh[4] = {90, 65, 55, 25};  // road classes 0, 1, 2, 3 and up
    double maxspeed_factor = 0.8;
    double walk_kmh = 7;
    double limit_none_kmh = 130;  // Germany's advisory speed where no limit is posted
    double max_speed_kmh = 140;
    uint32_t exclude = 0;  // RoadExclude bits
};

// InvalidArgument unless every speed is finite and above 0, the factor
// finite and above 0, and exclude holds only RoadExclude bits.
ASTRADA_CXX_API Status check(const RoadProfile& profile) noexcept;
// The speed of a segment of that highway value and road class with that
// posted limit (kMaxspeed* or km/h) in the direction driven.
ASTRADA_CXX_API double road_speed_kmh(const RoadProfile& profile, Highway highway, uint8_t maxspeed,
                                      uint8_t road_class) noexcept;

// The class profile's cost of one edge, as a search adds it (in the mode's
// unit: hundredths of a second, metres, the rates' unit), and its duration in
// seconds at the profile's speeds.
ASTRADA_CXX_API double edge_weight(const Profile& profile, const Edge& edge) noexcept;
ASTRADA_CXX_API double edge_duration_s(const Profile& profile, const Edge& edge) noexcept;

// ---- Road snapping ---------------------------------------------------------
// A point snaps onto the nearest point of the nearest road the profile may
// drive (its shape from the map data, else straight between its vertices),
// and a route begins and ends there, part-way along its first and last
// segments. Vertex snapping (the exact search's and CRoute's rule) stays an
// option.
enum class Snap : int32_t { Vertex = 0, Road = 1 };

struct RouteOptions {
    Snap snap = Snap::Road;
    double radius_m = 0;  // snap only within this distance; 0 or less: any
};

// Where a point was snapped onto a road, and the point asked for.
struct RoadPosition {
    Point requested;
    Point point;            // on the road, to the metre
    double distance_m = 0;  // from the requested point to the road
    int32_t segment = 0;    // 0: not snapped
    double fraction = 0;    // along the segment's shape from its `from` vertex, 0 to 1
    uint32_t from = 0;      // the segment's vertex ids, in its shape's direction
    uint32_t to = 0;
    uint32_t vertex = 0;  // with Snap::Vertex: the vertex snapped to (and segment 0)
};

class ASTRADA_CXX_API Network {
public:
    // Opens the vertex file and its edge file (the name with its
    // second-to-last byte replaced by 'b'), accepting exactly the files that
    // CRoute::Init accepts. Null on refusal, with the status and, when
    // message is not null, an English text naming the file (cut to
    // message_size, NUL-terminated).
    static std::unique_ptr<Network> open(const char* vertex_file, Status* status, char* message = nullptr,
                                         size_t message_size = 0) noexcept;
    static std::unique_ptr<Network> open(const std::string& vertex_file, Status* status,
                                         std::string* message = nullptr) {
        char text[512] = "";
        std::unique_ptr<Network> net = open(vertex_file.c_str(), status, text, sizeof text);
        if (!net && message) *message = text;
        return net;
    }

    ~Network();
    // Networks are made by open() alone, in the library's own storage.
    static void operator delete(void* block) noexcept;
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    uint32_t vertex_count() const noexcept;
    // Directed edges; a network holds fewer than 2^32 of them.
    uint32_t edge_count() const noexcept;
    // Coordinates of vertex id (1 to vertex_count()).
    Point point(uint32_t id) const noexcept;
    // The edges of vertex id are edge(first_edge(id)) up to, not including,
    // edge(first_edge(id + 1)), in file order.
    uint32_t first_edge(uint32_t id) const noexcept;
    Edge edge(uint32_t index) const noexcept;
    // The vertex a request snaps the point to: StartNotFound when there is
    // none (networks of fewer than two vertices).
    Status nearest(Point point, Point* snapped, uint32_t* vertex) const noexcept;
    // Bytes held, for reports (the hierarchy's and the map data's included).
    size_t memory_bytes() const noexcept;
    // The road position a route under the profile starts from (or ends at):
    // the nearest point of the nearest road it may drive, within radius_m
    // (0 or less: any). StartNotFound when there is none.
    Status snap(const Profile& profile, Point point, double radius_m, RoadPosition* position) const noexcept;
    // Onto the roads that a route under both profiles may start on (road:
    // its exclusions, where the map data knows the roads' attributes; null as
    // above).
    Status snap(const Profile& profile, const RoadProfile* road, Point point, double radius_m,
                RoadPosition* position) const noexcept;

    // Ok when the network's hierarchy file was there and made for these
    // files; NoHierarchy otherwise, with why (missing, made for other files,
    // or damaged) in message.
    Status hierarchy(char* message = nullptr, size_t message_size = 0) const noexcept;
    bool has_hierarchy() const noexcept { return hierarchy() == Status::Ok; }

    // ---- Map data and the road profile ----
    // Null when the network has none; map_data_status() says why.
    const MapData* map_data() const noexcept;
    // Ok when the map data is there; otherwise NoMapData (no sidecar, one made
    // for another network, one damaged at a line) or OutOfMemory, with an
    // English text naming the file (cut to message_size, NUL-terminated).
    Status map_data_status(char* message = nullptr, size_t message_size = 0) const noexcept;
    std::string map_data_message() const {
        char text[512] = "";
        map_data_status(text, sizeof text);
        return text;
    }
    // Edge `index`'s cost under the class profile, as the search adds it,
    // and its duration in seconds; 0 for an index beyond the edges.
    double edge_weight(const Profile& profile, uint32_t index) const noexcept;
    double edge_duration_s(const Profile& profile, uint32_t index) const noexcept;
    // Under a road profile (check() it first): the speed the edge is driven
    // at, its duration in seconds and its time-mode weight in hundredths of a
    // second, from the edge's highway value and posted limit in its direction.
    double road_speed_kmh(const RoadProfile& profile, uint32_t index) const noexcept;
    double road_duration_s(const RoadProfile& profile, uint32_t index) const noexcept;
    double road_weight(const RoadProfile& profile, uint32_t index) const noexcept;

    struct Data;
    const Data& data() const noexcept { return *data_; }

private:
    explicit Network(Data* data) noexcept : data_(data) {}
    Data* data_;
};

// --- The hierarchy -------------------------------------------------------
//
// prepare() computes a network's hierarchy once and writes it beside the
// vertex file as NAME.vd.cch (a temporary file renamed, so that it is there
// whole or not at all); Network::open loads it when it is made for those
// very files. A Metric is one profile's weights on the hierarchy, made once
// and then shared by any number of threads; Query::route and Query::table
// with a metric answer least-cost routes and tables on it.

// Called as the work goes, with done from 0 to 1 (1 at the end), on the
// calling thread; nonzero cancels.
using Progress = int (*)(double done, void* user);

// threads <= 0: one per core. Refuses what Network::open refuses, with the
// same statuses and a message naming the file; Cancelled leaves no file.
ASTRADA_CXX_API Status prepare(const char* vertex_file, int threads, Progress progress, void* user, char* message,
                               size_t message_size) noexcept;

class ASTRADA_CXX_API Metric {
public:
    // InvalidArgument for a profile Query::check refuses, NoHierarchy for a
    // network without one, DamagedNetwork for a damaged network. threads <=
    // 0: one per core; every thread started is joined before this returns,
    // and the metric is the same whatever the count.
    static std::unique_ptr<Metric> create(const Network& network, const Profile& profile, int threads,
                                          Status* status) noexcept;
    // With the road profile too (check() it; InvalidArgument otherwise): time
    // weights and every duration from it, where the network's map data has
    // road attributes; the class profile's elsewhere.
    static std::unique_ptr<Metric> create(const Network& network, const Profile& profile, const RoadProfile* road,
                                          int threads, Status* status) noexcept;

    ~Metric();
    static void operator delete(void* block) noexcept;
    Metric(const Metric&) = delete;
    Metric& operator=(const Metric&) = delete;

    const Network& network() const noexcept;
    const Profile& profile() const noexcept;
    // Null for the class profile alone.
    const RoadProfile* road_profile() const noexcept;
    size_t memory_bytes() const noexcept;

    struct Data;
    const Data& data() const noexcept { return *data_; }

private:
    explicit Metric(Data* data) noexcept : data_(data) {}
    Data* data_;
};

class ASTRADA_CXX_API Query {
public:
    // Obtains the working storage for searches on network; null with
    // Status::OutOfMemory when it cannot be had. The network must outlive it.
    static std::unique_ptr<Query> create(const Network& network, Status* status) noexcept;

    ~Query();
    static void operator delete(void* block) noexcept;
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // InvalidArgument for a mode outside the three, a zero speed, or in cost
    // mode a zero rate.
    static Status check(const Profile& profile) noexcept;

    // The least-cost route between two points. On failure the points that
    // were snapped are filled in and the route has no segments.
    Status route(const Profile& profile, Point from, Point to, Route* route) noexcept;

    // Row-major sources x targets arrays of least costs, and the length and
    // duration of those paths (either may be null); INFINITY where a point
    // does not snap or a target is unreachable, 0 from a vertex to itself.
    Status table(const Profile& profile, const Point* sources, size_t source_count, const Point* targets,
                 size_t target_count, double* costs, double* lengths_m, double* durations_s) noexcept;

    // On the hierarchy: the least-cost route under the metric's profile,
    // snapped as route() snaps. Never NoOppositeEdge; InvalidArgument for a
    // metric of another network.
    Status route(const Metric& metric, Point from, Point to, Route* route) noexcept;
    // table()'s arrays and rules, on the hierarchy, many-to-many.
    Status table(const Metric& metric, const Point* sources, size_t source_count, const Point* targets,
                 size_t target_count, double* costs, double* lengths_m, double* durations_s) noexcept;

    // Between points snapped by options (onto roads by default): the least-
    // cost route, on the hierarchy with a metric, or by the exact search
    // under profile and road (null: the class profile alone). With road
    // snapping the route's edges are every edge driven, the first and the
    // last in part: start and end tell where (either may be null); the
    // partial edges' cost, length and duration are the whole edge's times the
    // share driven, and the totals include them; `vertices` are the edges'
    // ends (segment_count + 1), and the box holds the two road positions
    // and every vertex between them. Both ends on one segment in a direction
    // it may be driven give a route within it. Two positions on parts of the
    // network that no road joins: an end on a minor part (an island of fewer
    // than 1000 vertices) moves onto the nearest road off the minor parts
    // within the radius, where the route then starts or ends (docs/c-api.md,
    // "Islands"). StartNotFound/EndNotFound for a point with no road within
    // the radius. With Snap::Vertex, the answers of route(const Metric&,
    // ...) and of the exact search on the same weights.
    Status route(const Metric& metric, Point from, Point to, const RouteOptions& options, Route* route,
                 RoadPosition* start, RoadPosition* end) noexcept;
    Status route(const Profile& profile, const RoadProfile* road, Point from, Point to, const RouteOptions& options,
                 Route* route, RoadPosition* start, RoadPosition* end) noexcept;
    // Alternative routes on the hierarchy, into routes (room for `most`).
    // routes[0] is the route the call above answers, then up to most - 1
    // others follow in rising cost; *count says how many routes were filled
    // (0 on failure, when routes[0] is left as route() leaves it). Each
    // alternative is a least-cost route to a via vertex followed by one on
    // from it, and costs at most 1.25 times the best; it shares at most 80 %
    // of the best route's length with the best route and with every
    // alternative before it; it passes no vertex twice; and it is locally
    // optimal about its via vertex: its stretch from a quarter of the best
    // cost before the via vertex to a quarter after it is a least-cost path.
    // The work is bounded: at most 32 via vertices, the cheapest, are
    // unpacked and measured, and at most one search more each. There may be
    // no alternative (*count 1), and a route of no length has none. The lists of all the routes belong to the
    // query and stay valid until its next request. InvalidArgument for most
    // 0 or null routes or count.
    Status alternatives(const Metric& metric, Point from, Point to, const RouteOptions& options, size_t most,
                        Route* routes, size_t* count, RoadPosition* start, RoadPosition* end) noexcept;
    // The same snapping for tables; a cell of two points on one segment takes
    // the way within it where that is cheaper.
    Status table(const Metric& metric, const Point* sources, size_t source_count, const Point* targets,
                 size_t target_count, const RouteOptions& options, double* costs, double* lengths_m,
                 double* durations_s) noexcept;
    Status table(const Profile& profile, const RoadProfile* road, const Point* sources, size_t source_count,
                 const Point* targets, size_t target_count, const RouteOptions& options, double* costs,
                 double* lengths_m, double* durations_s) noexcept;

    const Network& network() const noexcept;
    // Vertices the last search reached (queued or expanded), for reports.
    uint64_t reached() const noexcept;
    // Bytes held now (the heap grows to the largest search and stays).
    size_t memory_bytes() const noexcept;

    struct Work;

private:
    explicit Query(Work* work) noexcept : work_(work) {}
    Work* work_;
};

inline bool operator==(const Profile& a, const Profile& b) {
    for (int k = 0; k < 4; ++k) {
        if (a.speed[k] != b.speed[k]) return false;
    }
    for (int k = 0; k < 3; ++k) {
        if (a.cost_rate[k] != b.cost_rate[k]) return false;
    }
    return a.mode == b.mode && a.use_disabled_edges == b.use_disabled_edges;
}
inline bool operator!=(const Profile& a, const Profile& b) { return !(a == b); }

// Metrics by profile for one network, each customized on first use and then
// shared: the tools, the service and the Python package ask one of these. Any
// number of threads may use one cache; a profile asked for while another
// thread customizes it waits for that metric. It holds at most `capacity`
// metrics, letting the least recently used go first (a metric still in use
// lives on with its users).
class MetricCache {
public:
    explicit MetricCache(const Network& network, size_t capacity = 8, int threads = 1)
        : network_(network), capacity_(capacity ? capacity : 1), threads_(threads) {}
    MetricCache(const MetricCache&) = delete;
    MetricCache& operator=(const MetricCache&) = delete;

    // Null with the status when the metric cannot be had (Metric::create's).
    std::shared_ptr<const Metric> get(const Profile& profile, Status* status = nullptr) {
        return get(profile, nullptr, status);
    }
    // With a road profile (null: the class profile alone).
    std::shared_ptr<const Metric> get(const Profile& profile, const RoadProfile* road, Status* status = nullptr) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            Entry* e = find(profile, road);
            if (!e) break;
            if (e->ready) {
                e->used = ++clock_;
                if (status) *status = e->status;
                return e->metric;
            }
            made_.wait(lock);
        }
        entries_.push_back(
            Entry{profile, road != nullptr, road ? *road : RoadProfile(), nullptr, ++clock_, false, Status::Ok});
        lock.unlock();
        Status made = Status::OutOfMemory;
        std::shared_ptr<const Metric> metric(Metric::create(network_, profile, road, threads_, &made).release());
        lock.lock();
        Entry* e = find(profile, road);
        e->metric = metric;
        e->status = made;
        e->ready = true;
        if (!metric) entries_.erase(entries_.begin() + (e - entries_.data()));  // failures are not kept
        evict();
        made_.notify_all();
        if (status) *status = made;
        return metric;
    }

    size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }
    const Network& network() const { return network_; }

private:
    struct Entry {
        Profile profile;
        bool has_road;
        RoadProfile road;
        std::shared_ptr<const Metric> metric;
        uint64_t used;
        bool ready;
        Status status;
    };
    static bool same(const RoadProfile& a, const RoadProfile& b) {
        for (int k = 0; k < kHighwayCount; ++k) {
            if (a.speed_kmh[k] != b.speed_kmh[k]) return false;
        }
        for (int k = 0; k < 4; ++k) {
            if (a.class_speed_kmh[k] != b.class_speed_kmh[k]) return false;
        }
        return a.maxspeed_factor == b.maxspeed_factor && a.walk_kmh == b.walk_kmh &&
               a.limit_none_kmh == b.limit_none_kmh && a.max_speed_kmh == b.max_speed_kmh && a.exclude == b.exclude;
    }
    Entry* find(const Profile& profile, const RoadProfile* road) {
        for (Entry& e : entries_) {
            if (e.profile == profile && e.has_road == (road != nullptr) && (!road || same(e.road, *road))) return &e;
        }
        return nullptr;
    }
    void evict() {
        while (entries_.size() > capacity_) {
            size_t oldest = entries_.size();
            for (size_t i = 0; i < entries_.size(); ++i) {
                if (entries_[i].ready && (oldest == entries_.size() || entries_[i].used < entries_[oldest].used))
                    oldest = i;
            }
            if (oldest == entries_.size()) return;  // every entry is still being made
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(oldest));
        }
    }

    const Network& network_;
    const size_t capacity_;
    const int threads_;
    mutable std::mutex mutex_;
    std::condition_variable made_;
    std::vector<Entry> entries_;
    uint64_t clock_ = 0;
};

}  // namespace astrada

#endif
