// A metric of the shared network: a profile, the edge costs it makes (the
// cost model's, exactly as the A* search adds them) and the weights they
// customize on the network's hierarchy.
#ifndef ASTRADA_SHARED_METRIC_DATA_H
#define ASTRADA_SHARED_METRIC_DATA_H

#include <math.h>

#include "astrada/astrada.hpp"
#include "hierarchy/metric.h"
#include "search/cost_model.h"
#include "search/road_profile.h"
#include "shared/map_data.h"
#include "shared/network_data.h"

namespace astrada {

// A profile of road classes: mode, four speeds, three rates.
class ClassCosts : public EdgeCosts {
public:
    ClassCosts(const Network::Data& net, const Profile& profile) : net_(net), profile_(profile) {
        weight_factors(static_cast<int>(profile.mode), profile.speed, profile.cost_rate, factor_);
        for (int k = 0; k < 4; ++k) time_factor_[k] = profile.speed[k] * kKmhToMs;
    }
    double weight(uint32_t e) const override {
        const EdgeItem& item = net_.edges[e];
        if (!item.enabled && !profile_.use_disabled_edges) return INFINITY;
        switch (profile_.mode) {
            case Mode::Time: return ModeRules<kModeTime>::weight(factor_, item.length, item.road_class);
            case Mode::Distance: return ModeRules<kModeDistance>::weight(factor_, item.length, item.road_class);
            case Mode::Cost: break;
        }
        return ModeRules<kModeCost>::weight(factor_, item.length, item.road_class);
    }
    double length_m(uint32_t e) const override { return net_.edges[e].length; }
    double hundredths(uint32_t e) const override {
        const EdgeItem& item = net_.edges[e];
        return ModeRules<kModeTime>::weight(time_factor_, item.length, item.road_class);
    }
    void fill(uint32_t first, uint32_t count, double* weight, double* length_m, double* hundredths) const override {
        for (uint32_t i = 0; i < count; ++i) {
            weight[i] = ClassCosts::weight(first + i);
            length_m[i] = ClassCosts::length_m(first + i);
            hundredths[i] = ClassCosts::hundredths(first + i);
        }
    }
    bool weight_is_length() const override { return profile_.mode == Mode::Distance; }
    bool weight_is_hundredths() const override { return profile_.mode == Mode::Time; }

private:
    const Network::Data& net_;
    const Profile profile_;
    double factor_[4];
    double time_factor_[4];
};

// The road profile's speed of an edge by its code (without the flags).
inline double code_speed(const RoadProfile& p, unsigned code) {
    if (code < kCodeHighway) return road_speed(p, 0, static_cast<uint8_t>(code), 0);
    if (code < kCodeClass) return road_speed(p, code - kCodeHighway, kMaxspeedUntagged, 0);
    return road_speed(p, 0, kMaxspeedUntagged, static_cast<uint8_t>(code - kCodeClass));
}

// Edge e's code: from the map data's table of edges, or found by segment
// where there is none.
inline uint16_t edge_code(const Network::Data& net, uint32_t e) {
    const MapData::Data* map = net.map;
    const EdgeItem& item = net.edges[e];
    if (map && map->edge_codes) return map->edge_codes[e];
    if (map) return map->edge_code(item.segment, item.road_class, item.target);
    return static_cast<uint16_t>(kCodeClass + factor_index(item.road_class));
}

// Asks for what pricing edge e reads, some edges ahead of pricing it: a
// path's edges lie anywhere in memory.
inline void prefetch_edge(const Network::Data& net, uint32_t e) {
    __builtin_prefetch(&net.edges[e]);
    if (net.map && net.map->edge_codes) __builtin_prefetch(&net.map->edge_codes[e]);
}

// A class profile with a road profile: time weights and durations from the
// map data's highway values and posted limits; distance and cost weights as
// the class profile has them.
class RoadCosts : public EdgeCosts {
public:
    // tabled: each code's speed worked out ahead, for costs asked of many
    // edges (a metric, a search); else each time (a snap asks a few).
    RoadCosts(const Network::Data& net, const Profile& profile, const RoadProfile& road, bool tabled)
        : net_(net),
          class_(net, profile),
          road_(road),
          mode_(profile.mode),
          use_disabled_(profile.use_disabled_edges),
          tabled_(tabled) {
        if (tabled_) {
            for (unsigned c = 0; c < kCodeCount; ++c) kmh_[c] = code_speed(road_, c);
        }
    }
    double speed_kmh(uint32_t e) const {
        const unsigned code = edge_code(net_, e) & kCodeSpeed;
        return tabled_ ? kmh_[code] : code_speed(road_, code);
    }
    double hundredths(uint32_t e) const override { return road_weight(speed_kmh(e), net_.edges[e].length); }
    double weight(uint32_t e) const override {
        const EdgeItem& item = net_.edges[e];
        if (!item.enabled && !use_disabled_) return INFINITY;
        if (road_.exclude && excluded(e)) return INFINITY;
        switch (mode_) {
            case Mode::Time: return RoadCosts::hundredths(e);
            case Mode::Distance: return item.length;
            case Mode::Cost: break;
        }
        return class_.ClassCosts::weight(e);
    }
    double length_m(uint32_t e) const override { return net_.edges[e].length; }
    void fill(uint32_t first, uint32_t count, double* weight, double* length_m, double* hundredths) const override {
        for (uint32_t i = 0; i < count; ++i) {
            weight[i] = RoadCosts::weight(first + i);
            length_m[i] = RoadCosts::length_m(first + i);
            hundredths[i] = RoadCosts::hundredths(first + i);
        }
    }
    bool weight_is_length() const override { return mode_ == Mode::Distance; }
    bool weight_is_hundredths() const override { return mode_ == Mode::Time; }

private:
    bool excluded(uint32_t e) const {
        const uint16_t code = edge_code(net_, e);
        return road_excluded(road_, (code & kCodeMotorway) ? static_cast<unsigned>(Highway::Motorway) : 0,
                             (code & kCodeToll) ? kToll : 0);
    }

    const Network::Data& net_;
    const ClassCosts class_;
    const RoadProfile road_;
    const Mode mode_;
    const bool use_disabled_;
    const bool tabled_;
    double kmh_[kCodeCount];
};

// Whether a road profile applies on this network: its map data must know
// the roads' attributes; elsewhere the class profile stands.
inline bool roads_known(const Network::Data& net) { return net.map && net.map->version >= 3; }

struct Metric::Data {
    const Network* network;
    Profile profile;
    bool has_road;
    RoadProfile road;
    ClassCosts class_costs;
    RoadCosts road_costs;
    bool uses_road;  // has_road on a network whose map data knows the attributes
    MetricData weights;

    Data(const Network& net, const Profile& p, const RoadProfile* r)
        : network(&net),
          profile(p),
          has_road(r != nullptr),
          road(r ? *r : RoadProfile()),
          class_costs(net.data(), p),
          road_costs(net.data(), p, road, true),
          uses_road(r != nullptr && roads_known(net.data())) {}
    const EdgeCosts& costs() const {
        if (uses_road) return road_costs;
        return class_costs;
    }
};

}  // namespace astrada

#endif
