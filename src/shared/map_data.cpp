// What the map data answers: roads by segment, points, node ids, strings.
#include "shared/map_data.h"

#include <string.h>

namespace astrada {

namespace {

const char* const kHighwayNames[kHighwayCount] = {
    "unknown",      "motorway",      "motorway_link",  "trunk",    "trunk_link",    "primary",
    "primary_link", "secondary",     "secondary_link", "tertiary", "tertiary_link", "unclassified",
    "residential",  "living_street", "service",        "road",     "track",         "other"};

Road road_from(const MapData::Data& d, uint32_t index) {
    const RoadRecord& r = d.roads[index];
    const Label& l = d.labels[r.label];
    Road road;
    road.segment = r.segment;
    road.way = static_cast<int64_t>((static_cast<uint64_t>(r.way_high) << 32) | r.way_low);
    road.from = r.from;
    road.to = r.to;
    road.first = r.first;
    road.count = d.point_end(index) - r.first;
    road.name = l.name;
    road.ref = l.ref;
    road.destination = l.destination;
    road.destination_ref = l.destination_ref;
    road.exit = l.exit;
    road.highway = static_cast<Highway>(r.highway);
    road.maxspeed_forward = r.maxspeed_forward;
    road.maxspeed_backward = r.maxspeed_backward;
    road.flags = r.flags;
    return road;
}

}  // namespace

const char* highway_name(Highway highway) noexcept {
    const auto k = static_cast<unsigned>(highway);
    return k < static_cast<unsigned>(kHighwayCount) ? kHighwayNames[k] : "other";
}

const char* MapData::crs() const noexcept { return data_->crs; }
const char* MapData::source() const noexcept { return data_->source; }
int MapData::version() const noexcept { return data_->version; }
uint32_t MapData::road_count() const noexcept { return data_->road_count; }

bool MapData::road(int32_t segment, Road* road) const noexcept {
    const uint32_t index = data_->road_index(segment);
    if (index == kNoRoad) return false;
    *road = road_from(*data_, index);
    return true;
}

void MapData::names(const int32_t* segments, size_t count, uint32_t* names) const noexcept {
    const Data& d = *data_;
    // Two steps ahead, so that the misses overlap: a segment's entry in the
    // index some roads ahead, its road record a few ahead.
    constexpr size_t kIndexAhead = 16, kRoadAhead = 8;
    for (size_t i = 0; i < count; ++i) {
        if (d.road_of && i + kIndexAhead < count) {
            const int32_t s = segments[i + kIndexAhead];
            if (s >= 0 && s <= d.segment_limit) __builtin_prefetch(d.road_of + s);
        }
        if (i + kRoadAhead < count) {
            const uint32_t ahead = d.road_index(segments[i + kRoadAhead]);
            if (ahead != kNoRoad) __builtin_prefetch(d.roads + ahead);
        }
        const uint32_t index = d.road_index(segments[i]);
        names[i] = index == kNoRoad ? 0 : d.labels[d.roads[index].label].name;
    }
}

Road MapData::road_at(uint32_t index) const noexcept {
    return index < data_->road_count ? road_from(*data_, index) : Road{};
}

uint64_t MapData::point_count() const noexcept { return data_->point_count; }
const Point* MapData::points() const noexcept { return data_->points; }

void MapData::nodes(const Road& road, int64_t* out) const noexcept {
    const uint32_t index = data_->road_index(road.segment);
    if (index == kNoRoad || data_->point_end(index) - data_->roads[index].first != road.count) {
        for (uint32_t k = 0; k < road.count; ++k) out[k] = 0;
        return;
    }
    // The reader wrote count varints from here: the first id, then the differences.
    const uint8_t* p = data_->nodes + data_->roads[index].node_offset;
    uint64_t node = 0;
    for (uint32_t k = 0; k < road.count; ++k) {
        uint64_t v = 0;
        for (unsigned shift = 0;; shift += 7) {
            const uint8_t byte = *p++;
            v |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80)) break;
        }
        node += (v >> 1) ^ (0 - (v & 1));
        out[k] = static_cast<int64_t>(node);
    }
}

uint32_t MapData::string_count() const noexcept { return data_->string_count; }

const char* MapData::string(uint32_t number, size_t* size) const noexcept {
    if (number >= data_->string_count) number = 0;
    const uint64_t begin = data_->string_offsets[number];
    if (size) *size = static_cast<size_t>(data_->string_offsets[number + 1] - begin - 1);
    return data_->string_bytes + begin;
}

size_t MapData::memory_bytes() const noexcept {
    const Data& d = *data_;
    return sizeof(Data) + strlen(d.crs) + strlen(d.source) + 2 + d.road_count * sizeof(RoadRecord) +
           (d.road_of ? (static_cast<size_t>(d.segment_limit) + 1) * sizeof(uint32_t) : 0) +
           static_cast<size_t>(d.point_count) * sizeof(Point) + d.node_bytes + d.label_count * sizeof(Label) +
           (static_cast<size_t>(d.string_count) + 1) * sizeof(uint64_t) +
           static_cast<size_t>(d.string_offsets[d.string_count]) + d.edge_code_count * sizeof(uint16_t);
}

}  // namespace astrada
