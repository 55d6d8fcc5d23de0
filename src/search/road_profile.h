// The road profile's rule: how fast a segment is driven, from its highway
// value, the limit posted in the direction driven and its road class. The
// class profile's rules stay in cost_model.h; a weight is formed here as
// there (hundredths of a second, one division), so that the two agree on a
// segment driven at the same speed.
#ifndef ASTRADA_SEARCH_ROAD_PROFILE_H
#define ASTRADA_SEARCH_ROAD_PROFILE_H

#include <stdint.h>

#include "astrada/astrada.hpp"
#include "search/cost_model.h"

namespace astrada {

inline double road_speed(const RoadProfile& p, unsigned highway, uint8_t maxspeed, uint8_t road_class) {
    double speed;
    if (maxspeed == kMaxspeedWalk) speed = p.walk_kmh;
    else if (maxspeed == kMaxspeedNone) speed = p.limit_none_kmh * p.maxspeed_factor;
    else if (maxspeed != kMaxspeedUntagged) speed = maxspeed * p.maxspeed_factor;
    else if (highway != 0 && highway < static_cast<unsigned>(kHighwayCount)) speed = p.speed_kmh[highway];
    else speed = p.class_speed_kmh[factor_index(road_class)];
    return speed < p.max_speed_kmh ? speed : p.max_speed_kmh;
}

// Whether a road of that highway value and those RoadFlag bits is of a
// class the profile excludes.
inline bool road_excluded(const RoadProfile& p, unsigned highway, uint8_t flags) {
    if ((p.exclude & kExcludeMotorway) && (highway == static_cast<unsigned>(Highway::Motorway) ||
                                           highway == static_cast<unsigned>(Highway::MotorwayLink))) {
        return true;
    }
    return (p.exclude & kExcludeToll) && (flags & kToll);
}

// Hundredths of a second for `length` metres at `speed_kmh`.
inline double road_weight(double speed_kmh, uint16_t length) {
    return static_cast<double>(static_cast<uint32_t>(length) * 100u) / (speed_kmh * kKmhToMs);
}

}  // namespace astrada

#endif
