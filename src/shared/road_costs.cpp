// Costs of single edges, for the tools and for whoever weighs edges ahead of
// a search: the class profile (search/cost_model.h) and the road profile
// (search/road_profile.h), the very values a search adds.
#include <math.h>

#include "astrada/astrada.hpp"
#include "search/cost_model.h"
#include "search/road_profile.h"
#include "shared/network_data.h"

namespace astrada {

namespace {

bool positive(double v) { return isfinite(v) && v > 0; }

}  // namespace

double edge_weight(const Profile& profile, const Edge& edge) noexcept {
    double factor[4];
    if (!weight_factors(static_cast<int>(profile.mode), profile.speed, profile.cost_rate, factor)) return 0;
    double weight = 0;
    with_mode_rules(static_cast<int>(profile.mode),
                    [&](auto rules) { weight = rules.weight(factor, edge.length, edge.road_class); });
    return weight;
}

double edge_duration_s(const Profile& profile, const Edge& edge) noexcept {
    double factor[4];
    weight_factors(kModeTime, profile.speed, profile.cost_rate, factor);
    return ModeRules<kModeTime>::weight(factor, edge.length, edge.road_class) / 100.0;
}

Status check(const RoadProfile& p) noexcept {
    for (int k = 1; k < kHighwayCount; ++k) {
        if (!positive(p.speed_kmh[k])) return Status::InvalidArgument;
    }
    for (double s : p.class_speed_kmh) {
        if (!positive(s)) return Status::InvalidArgument;
    }
    if (!positive(p.maxspeed_factor) || !positive(p.walk_kmh) || !positive(p.limit_none_kmh) ||
        !positive(p.max_speed_kmh) || (p.exclude & ~kExcludeAll) != 0) {
        return Status::InvalidArgument;
    }
    return Status::Ok;
}

double road_speed_kmh(const RoadProfile& profile, Highway highway, uint8_t maxspeed, uint8_t road_class) noexcept {
    return road_speed(profile, static_cast<unsigned>(highway), maxspeed, road_class);
}

double Network::edge_weight(const Profile& profile, uint32_t index) const noexcept {
    return index < data_->edge_count ? astrada::edge_weight(profile, edge(index)) : 0;
}

double Network::edge_duration_s(const Profile& profile, uint32_t index) const noexcept {
    return index < data_->edge_count ? astrada::edge_duration_s(profile, edge(index)) : 0;
}

double Network::road_speed_kmh(const RoadProfile& profile, uint32_t index) const noexcept {
    const Data& d = *data_;
    if (index >= d.edge_count) return 0;
    const EdgeItem& e = d.edges[index];
    const uint32_t road = d.map ? d.map->road_index(e.segment) : kNoRoad;
    if (road == kNoRoad) return road_speed(profile, 0, kMaxspeedUntagged, e.road_class);
    // The reader made sure the edge joins the road's ends: it drives from
    // `from` to `to` exactly when it enters `to`.
    const RoadRecord& r = d.map->roads[road];
    const uint8_t maxspeed = e.target + 1 == r.to ? r.maxspeed_forward : r.maxspeed_backward;
    return road_speed(profile, r.highway, maxspeed, e.road_class);
}

double Network::road_weight(const RoadProfile& profile, uint32_t index) const noexcept {
    if (index >= data_->edge_count) return 0;
    return astrada::road_weight(road_speed_kmh(profile, index), data_->edges[index].length);
}

double Network::road_duration_s(const RoadProfile& profile, uint32_t index) const noexcept {
    return road_weight(profile, index) / 100.0;
}

}  // namespace astrada
