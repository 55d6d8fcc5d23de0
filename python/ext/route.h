// astrada.Route: one answer of Network.route, copied out of the query that
// found it. Its arrays and coordinates are made when first read.
#ifndef ASTRADA_PYTHON_ROUTE_H
#define ASTRADA_PYTHON_ROUTE_H

#include <astrada/astrada.hpp>

#include <pybind11/pybind11.h>

#include <memory>
#include <vector>

#include "network_state.h"

namespace astrada::python {

namespace py = pybind11;

struct RouteResult {
    std::shared_ptr<const NetworkState> state;
    Status status = Status::Ok;
    Mode mode = Mode::Time;
    bool hierarchy = false;  // answered on the network's hierarchy
    double cost = 0;
    double length_m = 0;
    double duration_s = 0;
    Point start, end;
    uint32_t start_vertex = 0;
    uint32_t end_vertex = 0;
    bool road_snapping = false;  // onto roads, not vertices
    bool road_profile = false;   // priced by the road profile, not the class profile
    bool start_snapped = false, end_snapped = false;
    RoadPosition start_position, end_position;  // where they were snapped
    std::vector<int32_t> segments;
    std::vector<uint32_t> vertices;
    std::vector<uint32_t> edges;  // the network's edge indices, for the line's directions

    // Made on first access, then shared read-only.
    py::object segments_array, vertices_array, coordinates_array;
};

// "ok", "start-not-found", ...
const char* status_name(Status status);

// astrada.RoadPosition(point, distance_m, segment, fraction), made by bind_route.
py::object road_position_tuple(const RoadPosition& position);

void bind_route(py::module_& m);

}  // namespace astrada::python

#endif
