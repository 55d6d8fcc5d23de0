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

#include <memory>
#include <string>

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
};

// English, UTF-8, never null.
ASTRADA_CXX_API const char* status_text(Status status) noexcept;
// The library's version, e.g. "1.1.0".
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
    // Bytes held, for reports.
    size_t memory_bytes() const noexcept;

    struct Data;
    const Data& data() const noexcept { return *data_; }

private:
    explicit Network(Data* data) noexcept : data_(data) {}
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

}  // namespace astrada

#endif
