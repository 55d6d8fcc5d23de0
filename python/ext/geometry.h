// A route's line along the road shapes, and conversions between the
// network's metres and WGS 84 longitude and latitude.
#ifndef ASTRADA_PYTHON_GEOMETRY_H
#define ASTRADA_PYTHON_GEOMETRY_H

#include <astrada/astrada.hpp>

#include <cstdint>
#include <vector>

#include "network_state.h"

namespace astrada::python {

struct XY {
    double x;
    double y;
};

// The line of the route that drove segments[i] from vertices[i] to
// vertices[i + 1]: each segment's shape from the map data in the direction
// driven, straight from vertex to vertex where there is none. In lon/lat
// when the network has a usable projection, else in metres. Holds the
// projection's lock while it projects.
std::vector<XY> route_coordinates(const NetworkState& state, const std::vector<int32_t>& segments,
                                  const std::vector<uint32_t>& vertices);

}  // namespace astrada::python

#endif
