// The map data in memory: the sidecar's roads, points, node ids and strings,
// read once when the network opens (sidecar_reader.cpp) and only read after.
//
//   roads[i]           one segment's map data, in increasing segment order
//   road_of[s]         the road of segment s (0 to segment_limit), kNoRoad when
//                      none; where segment ids are too sparse for that, null,
//                      and roads are found by bisection
//   points             every road's points, road after road; road i has
//                      points[roads[i].first] up to roads[i + 1].first
//                      (point_count for the last)
//   nodes              per road, from roads[i].node_offset: its points' node
//                      ids, the first as a zigzag varint, each further one as
//                      the zigzag varint of its difference to the one before
//   labels             (name, ref, destination, destination_ref, exit), each
//                      distinct tuple once: most roads share theirs with others
//   strings            number k's bytes from string_offsets[k] up to
//                      string_offsets[k + 1] - 1, each NUL-terminated; 0 is ""
//   edge_codes[k]      edge k's road as the road profile prices it (version 3
//                      on: one code a network edge, else null), so that a
//                      search prices an edge without finding its road
//
// Node ids as deltas take 1 to 3 bytes where a way's nodes were mapped
// together, instead of 8 each.
#ifndef ASTRADA_SHARED_MAP_DATA_H
#define ASTRADA_SHARED_MAP_DATA_H

#include <stddef.h>
#include <stdint.h>

#include "astrada/astrada.hpp"

namespace astrada {

constexpr uint32_t kNoRoad = UINT32_MAX;

struct RoadRecord {
    int32_t segment;
    uint32_t way_low, way_high;  // the way id in two halves: records of 4-byte alignment, 36 bytes
    uint32_t from, to;
    uint32_t first;        // into points
    uint32_t node_offset;  // into nodes
    uint32_t label;        // into labels
    uint8_t highway;
    uint8_t flags;
    uint8_t maxspeed_forward;
    uint8_t maxspeed_backward;
};
static_assert(sizeof(RoadRecord) == 36, "a road in 36 bytes");

struct Label {
    uint32_t name, ref, destination, destination_ref, exit;
};

// An edge's road as the road profile prices it, in two bytes: the limit
// posted in the edge's direction (1 to 255: km/h or kMaxspeed*) where there
// is one; else kCodeHighway + its highway value where that is known; else
// kCodeClass + the factor index of its road class. The two flags say what a
// request may exclude.
constexpr uint16_t kCodeHighway = 256;
constexpr uint16_t kCodeClass = kCodeHighway + kHighwayCount;
constexpr uint16_t kCodeCount = kCodeClass + 4;
constexpr uint16_t kCodeMotorway = 0x4000;  // highway=motorway or motorway_link
constexpr uint16_t kCodeToll = 0x8000;      // toll=yes
constexpr uint16_t kCodeSpeed = 0x3FFF;     // the bits of the speed's code

struct MapData::Data {
    int version = 0;
    char* crs = nullptr;
    char* source = nullptr;
    uint32_t road_count = 0;
    RoadRecord* roads = nullptr;
    int32_t segment_limit = 0;  // road_of has segment_limit + 1 entries
    uint32_t* road_of = nullptr;
    uint64_t point_count = 0;
    Point* points = nullptr;
    uint8_t* nodes = nullptr;
    size_t node_bytes = 0;
    uint32_t label_count = 0;
    Label* labels = nullptr;
    uint32_t string_count = 0;
    uint64_t* string_offsets = nullptr;  // string_count + 1
    char* string_bytes = nullptr;
    uint16_t* edge_codes = nullptr;
    uint32_t edge_code_count = 0;

    uint32_t road_index(int32_t segment) const {
        if (road_of) return segment >= 0 && segment <= segment_limit ? road_of[segment] : kNoRoad;
        uint32_t lo = 0, hi = road_count;  // the road, if any, is in [lo, hi)
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (roads[mid].segment < segment) lo = mid + 1;
            else hi = mid;
        }
        return lo < road_count && roads[lo].segment == segment ? lo : kNoRoad;
    }
    // The code of an edge of `segment`, of road_class, entering the vertex in
    // slot `target`: driven from `from` to `to` exactly when it enters `to`
    // (the reader made sure every edge joins its road's ends).
    uint16_t edge_code(int32_t segment, uint8_t road_class, uint32_t target) const {
        const uint32_t r = road_index(segment);
        const uint16_t by_class = static_cast<uint16_t>(kCodeClass + (road_class < 3 ? road_class : 3));
        if (r == kNoRoad) return by_class;
        const RoadRecord& record = roads[r];
        const uint8_t limit = target + 1 == record.to ? record.maxspeed_forward : record.maxspeed_backward;
        const unsigned h = record.highway;
        uint16_t code = by_class;
        if (limit != kMaxspeedUntagged) code = limit;
        else if (h != 0 && h < static_cast<unsigned>(kHighwayCount)) code = static_cast<uint16_t>(kCodeHighway + h);
        if (h == static_cast<unsigned>(Highway::Motorway) || h == static_cast<unsigned>(Highway::MotorwayLink)) {
            code |= kCodeMotorway;
        }
        if (record.flags & kToll) code |= kCodeToll;
        return code;
    }
    uint32_t point_end(uint32_t index) const {
        return index + 1 < road_count ? roads[index + 1].first : static_cast<uint32_t>(point_count);
    }
};

void free_map_data(MapData::Data* data);

// Whether a network has its map data, and why not.
struct MapDataReport {
    Status status = Status::NoMapData;  // Ok, NoMapData or OutOfMemory
    char message[512] = "";
};

}  // namespace astrada

#endif
