// Building the road index and snapping onto it (road_index.h).
#ifndef ASTRADA_SHARED_ROAD_SNAP_H
#define ASTRADA_SHARED_ROAD_SNAP_H

#include "hierarchy/metric.h"
#include "shared/network_data.h"
#include "shared/road_index.h"

namespace astrada {

// False when storage cannot be had.
bool build_road_index(const Network::Data& net, RoadIndex* g);

// The nearest point of the nearest segment that the costs let be driven one
// way at least (a finite weight: not against traffic unless the profile
// allows it, not of a class the request excludes), within radius_m (0 or
// less: any); false when there is none. Of equally near ones, the lowest
// segment and piece. off_minor: only segments off the minor parts.
bool snap_to_road(const Network::Data& net, const RoadIndex& g, double x, double y, const EdgeCosts& costs,
                  double radius_m, RoadFix* fix, bool off_minor = false);

}  // namespace astrada

#endif
