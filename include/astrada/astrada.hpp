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
    // Bytes held, for reports (the hierarchy's included).
    size_t memory_bytes() const noexcept;

    // Ok when the network's hierarchy file was there and made for these
    // files; NoHierarchy otherwise, with why (missing, made for other files,
    // or damaged) in message.
    Status hierarchy(char* message = nullptr, size_t message_size = 0) const noexcept;
    bool has_hierarchy() const noexcept { return hierarchy() == Status::Ok; }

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

    ~Metric();
    static void operator delete(void* block) noexcept;
    Metric(const Metric&) = delete;
    Metric& operator=(const Metric&) = delete;

    const Network& network() const noexcept;
    const Profile& profile() const noexcept;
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
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            Entry* e = find(profile);
            if (!e) break;
            if (e->ready) {
                e->used = ++clock_;
                if (status) *status = e->status;
                return e->metric;
            }
            made_.wait(lock);
        }
        entries_.push_back(Entry{profile, nullptr, ++clock_, false, Status::Ok});
        lock.unlock();
        Status made = Status::OutOfMemory;
        std::shared_ptr<const Metric> metric(Metric::create(network_, profile, threads_, &made).release());
        lock.lock();
        Entry* e = find(profile);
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
        std::shared_ptr<const Metric> metric;
        uint64_t used;
        bool ready;
        Status status;
    };
    Entry* find(const Profile& profile) {
        for (Entry& e : entries_) {
            if (e.profile == profile) return &e;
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
