// Opening the shared network: the same files, header lines and records as
// CRoute's Init, read into arrays instead of packed records.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <new>

#include "astrada/astrada.hpp"
#include "hierarchy/hierarchy_file.h"
#include "network/network_files.h"
#include "network/record_reader.h"
#include "platform/memory.h"
#include "search/snapping.h"
#include "shared/network_data.h"

namespace astrada {

namespace {

class Refusal {
public:
    Refusal(Status* status, char* message, size_t size) : status_(status), message_(message), size_(size) {}

    // Sets the status and the message; always answers null.
    std::unique_ptr<Network> operator()(Status status, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        if (status_) *status_ = status;
        if (message_ && size_ > 0) {
            va_list args;
            va_start(args, format);
            vsnprintf(message_, size_, format, args);  // NOLINT(clang-analyzer-valist.Uninitialized): started above
            va_end(args);
        }
        return nullptr;
    }

private:
    Status* status_;
    char* message_;
    size_t size_;
};

void release(Network::Data* d) {
    if (!d) return;
    mem_free(d->points);
    mem_free(d->first);
    mem_free(d->edges);
    free_snap_grid(d->grid);
    if (d->hierarchy) {
        d->hierarchy->~Hierarchy();
        mem_free(d->hierarchy);
    }
    if (d->roads) {
        d->roads->~RoadIndex();
        mem_free(d->roads);
    }
    free_map_data(d->map);
    if (d->map_view) {
        d->map_view->~MapData();
        mem_free(d->map_view);
    }
    d->~Data();
    mem_free(d);
}

struct Files {
    FILE* vertex = nullptr;
    FILE* edge = nullptr;
    char* edge_name = nullptr;
    ~Files() {
        if (vertex) fclose(vertex);
        if (edge) fclose(edge);
        mem_free(edge_name);
    }
};

struct Held {
    Network::Data* data = nullptr;
    ~Held() { release(data); }
};

// The hierarchy file beside the vertex file, when it is there and made for
// these very files; whatever goes wrong leaves the network without one and
// says why.
void load_hierarchy(const char* vertex_file, const char* edge_file, Network::Data* d) {
    char* path = hierarchy_file_name(vertex_file);
    if (!path) {
        snprintf(d->hierarchy_why, sizeof d->hierarchy_why, "not enough memory to look for the hierarchy of '%s'",
                 vertex_file);
        return;
    }
    struct stat st;
    if (d->damaged) {
        snprintf(d->hierarchy_why, sizeof d->hierarchy_why,
                 "the network '%s' is damaged: no hierarchy is loaded for it", vertex_file);
    } else if (stat(path, &st) != 0) {
        // Missing is told without reading the network files again.
        snprintf(d->hierarchy_why, sizeof d->hierarchy_why,
                 "no hierarchy file '%s': prepare the network to route on a hierarchy", path);
    } else {
        uint64_t fingerprint = 0;
        void* block = mem_alloc(sizeof(Hierarchy));
        if (!block) {
            snprintf(d->hierarchy_why, sizeof d->hierarchy_why, "not enough memory to load the hierarchy file '%s'",
                     path);
        } else if (const Fingerprinted f = fingerprint_files(vertex_file, edge_file, &fingerprint);
                   f != Fingerprinted::Ok) {
            mem_free(block);
            if (f == Fingerprinted::NoMemory) {
                snprintf(d->hierarchy_why, sizeof d->hierarchy_why, "not enough memory to load the hierarchy file '%s'",
                         path);
            } else {
                snprintf(d->hierarchy_why, sizeof d->hierarchy_why,
                         "the network files of '%s' cannot be read again to check its hierarchy file", vertex_file);
            }
        } else {
            Hierarchy* h = new (block) Hierarchy();
            if (read_hierarchy(path, d->graph(), fingerprint, h, d->hierarchy_why, sizeof d->hierarchy_why) ==
                HierarchyRead::Ok) {
                d->hierarchy = h;
                d->hierarchy_why[0] = '\0';
            } else {
                h->~Hierarchy();
                mem_free(block);
            }
        }
    }
    mem_free(path);
}

}  // namespace

std::unique_ptr<Network> Network::open(const char* vertex_file, Status* status, char* message,
                                       size_t message_size) noexcept {
    Refusal refuse(status, message, message_size);
    if (message && message_size > 0) message[0] = '\0';
    if (!vertex_file) return refuse(Status::InvalidArgument, "no vertex file named");

    // The edge file's name is formed in a copy: the caller's string stays as it is.
    Files files;
    const size_t name_length = strlen(vertex_file);
    files.edge_name = static_cast<char*>(mem_alloc(name_length + 1));
    if (!files.edge_name) return refuse(Status::OutOfMemory, "not enough memory to open %s", vertex_file);
    memcpy(files.edge_name, vertex_file, name_length + 1);
    errno = 0;
    const OpenFailure failure = open_network_files(files.edge_name, &files.vertex, &files.edge);
    const char* why = errno ? strerror(errno) : "unknown error";
    const char* edge_name = files.edge_name;
    switch (failure) {
        case OpenFailure::None: break;
        case OpenFailure::NameTooShort:
            return refuse(Status::FileError,
                          "cannot open the vertex file '%s': a name of fewer than two bytes names no edge file",
                          vertex_file);
        case OpenFailure::VertexOpen:
            return refuse(Status::FileError, "cannot open the vertex file '%s': %s", vertex_file, why);
        case OpenFailure::VertexUnreadable:
            return refuse(Status::FileError, "cannot read the vertex file '%s': it is empty or unreadable (%s)",
                          vertex_file, errno ? why : "no bytes");
        case OpenFailure::VertexMagic:
            return refuse(Status::BadFile, "'%s' is not a vertex file: its header line does not hold CRVD1",
                          vertex_file);
        case OpenFailure::EdgeOpen:
            return refuse(Status::FileError, "cannot open the edge file '%s' (of '%s'): %s", edge_name, vertex_file,
                          why);
        case OpenFailure::EdgeUnreadable:
            return refuse(Status::FileError, "cannot read the edge file '%s': it is empty or unreadable (%s)",
                          edge_name, errno ? why : "no bytes");
        case OpenFailure::EdgeMagic:
            return refuse(Status::BadFile, "'%s' is not an edge file: its header line does not hold CRBD1", edge_name);
    }

    const uint64_t vertex_bytes = bytes_left(files.vertex);
    const uint64_t edge_bytes = bytes_left(files.edge);
    RecordReader vertex_records(files.vertex);
    RecordReader edge_records(files.edge);

    const uint8_t* count_bytes = vertex_records.next(4);
    if (!count_bytes) {
        return refuse(Status::BadFile, "the vertex file '%s' ends after its header line: the vertex count is missing",
                      vertex_file);
    }
    const uint32_t count = le32(count_bytes);
    // A count the file cannot hold is refused before anything is obtained for it.
    if (vertex_bytes != UINT64_MAX && (vertex_bytes - 4) / kVertexRecordSize < count) {
        return refuse(Status::BadFile, "the vertex file '%s' announces %u vertices but holds only %u", vertex_file,
                      count, static_cast<unsigned>((vertex_bytes - 4) / kVertexRecordSize));
    }

    Held held;
    void* block = mem_alloc(sizeof(Data));
    if (!block) return refuse(Status::OutOfMemory, "not enough memory for the network of '%s'", vertex_file);
    held.data = new (block) Data();
    Data& d = *held.data;
    d.points = static_cast<XY*>(mem_alloc_array(count, sizeof(XY), false));
    d.first = static_cast<uint32_t*>(mem_alloc_array(static_cast<size_t>(count) + 1, sizeof(uint32_t), false));
    if (!d.points || !d.first) {
        return refuse(Status::OutOfMemory, "not enough memory for the %u vertices of '%s'", count, vertex_file);
    }
    d.vertex_count = count;

    uint64_t total = 0;
    d.first[0] = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = vertex_records.next(kVertexRecordSize);
        if (!r) {
            return refuse(Status::BadFile, "the vertex file '%s' is cut short: record %u of %u is incomplete",
                          vertex_file, i + 1, count);
        }
        const VertexRecord v = decode_vertex_record(r);
        d.points[i] = XY{v.x, v.y};
        if (v.id != i + 1) d.damaged = true;
        total += v.edge_count;
        // Edge indices are 32 bits wide.
        if (total >= UINT32_MAX) {
            return refuse(Status::OutOfMemory, "the network of '%s' has more edges than 2^32 - 1", vertex_file);
        }
        d.first[i + 1] = static_cast<uint32_t>(total);
    }
    if (edge_bytes != UINT64_MAX && edge_bytes / kEdgeRecordSize < total) {
        return refuse(Status::BadFile,
                      "the edge file '%s' holds %u edge records, fewer than the %u its vertex file announces",
                      edge_name, static_cast<unsigned>(edge_bytes / kEdgeRecordSize), static_cast<unsigned>(total));
    }
    d.edges = static_cast<EdgeItem*>(mem_alloc_array(total, sizeof(EdgeItem), false));
    if (!d.edges) {
        return refuse(Status::OutOfMemory, "not enough memory for the %u edges of '%s'", static_cast<unsigned>(total),
                      edge_name);
    }
    d.edge_count = static_cast<uint32_t>(total);
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t k = d.first[i]; k < d.first[i + 1]; ++k) {
            const uint8_t* r = edge_records.next(kEdgeRecordSize);
            if (!r) {
                return refuse(Status::BadFile,
                              "the edge file '%s' is cut short: the edges of vertex %u end after %u of %u", edge_name,
                              i + 1, k - d.first[i], d.first[i + 1] - d.first[i]);
            }
            const EdgeRecord e = decode_edge_record(r);
            if (e.from != static_cast<int32_t>(i + 1)) d.damaged = true;
            d.edges[k] = EdgeItem{static_cast<uint32_t>(e.to) - 1u, e.segment, e.length, e.road_class, e.enabled};
        }
    }
    // Without the grid snapping scans the array: slower, the same answers.
    d.grid = build_snap_grid(d.coords(), count);
    load_hierarchy(vertex_file, edge_name, &d);

    // The map data never stops the network from opening: without it the
    // report says why.
    d.map = read_map_data(vertex_file, d, &d.map_report);
    if (d.map) {
        void* view = mem_alloc(sizeof(MapData));
        if (view) {
            d.map_view = new (view) MapData(d.map);
        } else {
            free_map_data(d.map);
            d.map = nullptr;
            d.map_report.status = Status::OutOfMemory;
            snprintf(d.map_report.message, sizeof d.map_report.message, "not enough memory for the map data of %s",
                     vertex_file);
        }
    }

    void* object = mem_alloc(sizeof(Network));
    if (!object) return refuse(Status::OutOfMemory, "not enough memory for the network of '%s'", vertex_file);
    std::unique_ptr<Network> network(new (object) Network(held.data));
    held.data = nullptr;
    if (status) *status = Status::Ok;
    return network;
}

Network::~Network() { release(data_); }

void Network::operator delete(void* block) noexcept { mem_free(block); }

uint32_t Network::vertex_count() const noexcept { return data_->vertex_count; }
uint32_t Network::edge_count() const noexcept { return data_->edge_count; }

Point Network::point(uint32_t id) const noexcept {
    if (id == 0 || id > data_->vertex_count) return Point{};
    const XY p = data_->points[id - 1];
    return Point{p.x, p.y};
}

uint32_t Network::first_edge(uint32_t id) const noexcept {
    if (id == 0) return 0;
    if (id > data_->vertex_count) return data_->edge_count;
    return data_->first[id - 1];
}

Edge Network::edge(uint32_t index) const noexcept {
    if (index >= data_->edge_count) return Edge{0, 0, 0, 0, false};
    const EdgeItem& e = data_->edges[index];
    return Edge{e.segment, e.target + 1u, e.length, e.road_class, e.enabled != 0};
}

Status Network::nearest(Point point, Point* snapped, uint32_t* vertex) const noexcept {
    if (data_->damaged) return Status::DamagedNetwork;
    int32_t x = point.x, y = point.y;
    const uint32_t id = snap_point(data_->coords(), data_->vertex_count, data_->grid, x, y);
    if (snapped) *snapped = id ? Point{x, y} : point;
    if (vertex) *vertex = id;
    return id ? Status::Ok : Status::StartNotFound;
}

size_t Network::memory_bytes() const noexcept {
    const Data& d = *data_;
    return sizeof(Network) + sizeof(Data) + static_cast<size_t>(d.vertex_count) * sizeof(XY) +
           (static_cast<size_t>(d.vertex_count) + 1) * sizeof(uint32_t) +
           static_cast<size_t>(d.edge_count) * sizeof(EdgeItem) + snap_grid_bytes(d.grid) +
           (d.hierarchy ? d.hierarchy->memory_bytes() : 0) +
           (d.map_view ? d.map_view->memory_bytes() + sizeof(MapData) : 0) +
           (d.roads_made.load(std::memory_order_acquire) && d.roads ? d.roads->memory_bytes() : 0);
}

Status Network::hierarchy(char* message, size_t message_size) const noexcept {
    if (message && message_size > 0) snprintf(message, message_size, "%s", data_->hierarchy_why);
    return data_->hierarchy ? Status::Ok : Status::NoHierarchy;
}

const MapData* Network::map_data() const noexcept { return data_->map_view; }

Status Network::map_data_status(char* message, size_t message_size) const noexcept {
    const MapDataReport& r = data_->map_report;
    if (message && message_size > 0) snprintf(message, message_size, "%s", r.message);
    return r.status;
}

}  // namespace astrada
