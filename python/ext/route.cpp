#include "route.h"

#include <pybind11/numpy.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "arguments.h"
#include "geometry.h"

namespace astrada::python {

namespace {

template <typename T>
py::object read_only(const std::vector<T>& values) {
    py::array_t<T> a(static_cast<py::ssize_t>(values.size()));
    if (!values.empty()) std::memcpy(a.mutable_data(), values.data(), values.size() * sizeof(T));
    a.attr("flags").attr("writeable") = false;
    return std::move(a);
}

py::handle g_position_type;

py::object coordinates(RouteResult& r) {
    if (!r.coordinates_array) {
        std::vector<tools::Leg> legs(r.segments.size());
        for (size_t i = 0; i < legs.size(); ++i)
            legs[i] = {r.segments[i], r.edges[i], r.vertices[i], r.vertices[i + 1]};
        const bool cut = r.road_snapping && r.status == Status::Ok;
        const std::vector<XY> line =
            route_coordinates(*r.state, legs, cut ? &r.start_position : nullptr, cut ? &r.end_position : nullptr);
        py::array_t<double> a({static_cast<py::ssize_t>(line.size()), py::ssize_t{2}});
        double* out = a.mutable_data();
        for (size_t i = 0; i < line.size(); ++i) {
            out[2 * i] = line[i].x;
            out[2 * i + 1] = line[i].y;
        }
        a.attr("flags").attr("writeable") = false;
        r.coordinates_array = std::move(a);
    }
    return r.coordinates_array;
}

py::object snapped(bool snapped, Point p) {
    if (!snapped) return py::none();
    return py::make_tuple(p.x, p.y);
}

}  // namespace

py::object road_position_tuple(const RoadPosition& p) {
    return py::handle(g_position_type)(py::make_tuple(p.point.x, p.point.y), p.distance_m, p.segment, p.fraction);
}

const char* status_name(Status status) {
    switch (status) {
        case Status::Ok: return "ok";
        case Status::StartNotFound: return "start-not-found";
        case Status::EndNotFound: return "end-not-found";
        case Status::NoRoute: return "no-route";
        case Status::NoOppositeEdge: return "no-opposite-edge";
        case Status::DamagedNetwork: return "damaged-network";
        case Status::OutOfMemory: return "out-of-memory";
        case Status::FileError: return "file-error";
        case Status::BadFile: return "bad-file";
        case Status::InvalidArgument: return "invalid-argument";
        case Status::NoHierarchy: return "no-hierarchy";
        case Status::Cancelled: return "cancelled";
        case Status::NoMapData: return "no-map-data";
    }
    return "unknown";
}

void bind_route(py::module_& m) {
    py::object position_type =
        py::module_::import("collections").attr("namedtuple")("RoadPosition", "point distance_m segment fraction");
    position_type.attr("__module__") = "astrada";
    position_type.attr("__doc__") =
        "Where a point was snapped: point (x, y) in metres, distance_m from the point asked for, the segment "
        "snapped onto (0 with vertex snapping) and the fraction along its shape from its first vertex, 0 to 1.";
    m.attr("RoadPosition") = position_type;
    g_position_type = position_type.release();

    py::class_<RouteResult, std::shared_ptr<RouteResult>>(m, "Route", R"(One answer of Network.route.

A route that was not found has ok False, cost, length_m and duration_s
math.inf, empty segments and coordinates, and start/end None for a point that
was not snapped. The arrays are read-only.)")
        .def_property_readonly(
            "ok", [](const RouteResult& r) { return r.status == Status::Ok; }, "True when a route was found.")
        .def_property_readonly(
            "status", [](const RouteResult& r) { return status_name(r.status); },
            R"("ok", "start-not-found", "end-not-found", "no-route", "no-opposite-edge" or "damaged-network".)")
        .def_property_readonly(
            "mode", [](const RouteResult& r) { return mode_name(r.mode); }, "The mode the route was asked in.")
        .def_property_readonly(
            "hierarchy", [](const RouteResult& r) { return r.hierarchy; },
            "True when it was answered on the network's hierarchy, False for the exact search (legacy=True, or a "
            "network without a hierarchy).")
        .def_property_readonly(
            "cost", [](const RouteResult& r) { return r.cost; },
            "What the search minimised, in the mode's unit: time mode HUNDREDTHS OF A SECOND, distance mode "
            "metres, cost mode the rates' unit. math.inf when no route was found.")
        .def_property_readonly(
            "length_m", [](const RouteResult& r) { return r.length_m; }, "Length in metres (math.inf when none).")
        .def_property_readonly(
            "duration_s", [](const RouteResult& r) { return r.duration_s; },
            "Travel time in SECONDS, at the road profile's speeds or the request's class speeds, whatever the mode "
            "(math.inf when none).")
        .def_property_readonly(
            "segments",
            [](RouteResult& r) {
                if (!r.segments_array) r.segments_array = read_only(r.segments);
                return r.segments_array;
            },
            "Segment ids in driving order, start to end (numpy int32).")
        .def_property_readonly(
            "vertices",
            [](RouteResult& r) {
                if (!r.vertices_array) r.vertices_array = read_only(r.vertices);
                return r.vertices_array;
            },
            "Vertex ids along the route, start to end: one more than the segments, empty when none (numpy uint32).")
        .def_property_readonly(
            "start", [](const RouteResult& r) { return snapped(r.start_snapped, r.start); },
            "The (x, y) the start was snapped to, in metres; None when it was not.")
        .def_property_readonly(
            "end", [](const RouteResult& r) { return snapped(r.end_snapped, r.end); },
            "The (x, y) the end was snapped to, in metres; None when it was not.")
        .def_property_readonly(
            "start_vertex", [](const RouteResult& r) { return r.start_vertex; },
            "The vertex id the start was snapped to (counting from 1); 0 when none, and with road snapping.")
        .def_property_readonly(
            "end_vertex", [](const RouteResult& r) { return r.end_vertex; },
            "The vertex id the end was snapped to (counting from 1); 0 when none, and with road snapping.")
        .def_property_readonly(
            "start_position",
            [](const RouteResult& r) {
                return r.start_snapped ? road_position_tuple(r.start_position) : py::object(py::none());
            },
            "Where the start was snapped: astrada.RoadPosition(point, distance_m, segment, fraction), segment 0 "
            "with vertex snapping; None when it was not.")
        .def_property_readonly(
            "end_position",
            [](const RouteResult& r) {
                return r.end_snapped ? road_position_tuple(r.end_position) : py::object(py::none());
            },
            "Where the end was snapped, as start_position; None when it was not.")
        .def_property_readonly(
            "snap", [](const RouteResult& r) { return r.road_snapping ? "road" : "vertex"; },
            "\"road\" when the points were snapped onto roads, \"vertex\" onto vertices.")
        .def_property_readonly(
            "road_profile", [](const RouteResult& r) { return r.road_profile; },
            "True when the road profile priced it (the map data has road attributes), False for the class "
            "profile.")
        .def_property_readonly("coordinates", &coordinates,
                               "(K, 2) float64 along the road shapes in driving order, from the snapped start to the "
                               "snapped end: longitude, latitude when the network has a sidecar with its projection, "
                               "else x, y in the network's metres.")
        .def_property_readonly(
            "__geo_interface__",
            [](RouteResult& r) {
                py::dict geometry;
                geometry["type"] = "LineString";
                geometry["coordinates"] = coordinates(r).attr("tolist")();
                return geometry;
            },
            "The route as a GeoJSON LineString of plain lists and floats (empty when none).")
        .def("__repr__", [](const RouteResult& r) {
            std::string text = std::string("<astrada.Route ") + status_name(r.status);
            if (r.status == Status::Ok) {
                // For people: no exponents, no digits beyond what means something.
                char figures[160];
                std::snprintf(figures, sizeof figures, ", %s cost %.3f", mode_name(r.mode), r.cost);
                std::string cost = figures;
                while (cost.back() == '0') cost.pop_back();
                if (cost.back() == '.') cost.pop_back();
                std::snprintf(figures, sizeof figures, ", %.0f m, %.1f s, %zu segments", r.length_m, r.duration_s,
                              r.segments.size());
                text += cost + figures;
            }
            return text + ">";
        });
}

}  // namespace astrada::python
