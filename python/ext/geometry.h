// A route's line along the road shapes, and conversions between the
// network's metres and WGS 84 longitude and latitude.
#ifndef ASTRADA_PYTHON_GEOMETRY_H
#define ASTRADA_PYTHON_GEOMETRY_H

#include <astrada/astrada.hpp>

#include <cstdint>
#include <vector>

#include "network_state.h"
#include "road_positions.h"

namespace astrada::python {

struct XY {
    double x;
    double y;
};

// The route's line (tools::route_line: each leg's shape in the direction
// driven, cut at the road positions when start and end are given), in
// lon/lat when the network has a usable projection, else in metres. Holds
// the projection's lock while it projects.
std::vector<XY> route_coordinates(const NetworkState& state, const std::vector<tools::Leg>& legs,
                                  const RoadPosition* start, const RoadPosition* end);

}  // namespace astrada::python

#endif
