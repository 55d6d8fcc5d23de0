// The extension module astrada._core; the package astrada re-exports it.
#include <astrada/astrada.hpp>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "arguments.h"
#include "errors.h"
#include "network.h"
#include "network_writer.h"
#include "route.h"
#include "writers.h"

namespace py = pybind11;

PYBIND11_MODULE(_core, m) {
    // numpy first: a missing numpy fails the import here, not in a call.
    py::module_::import("numpy");
    // Each docstring opens with the Python signature, written out.
    py::options options;
    options.disable_function_signatures();

    m.doc() = "The route engine's shared network and queries; use it through the package astrada.";
    astrada::python::register_network_error(m);
    astrada::python::bind_route(m);
    astrada::python::bind_network(m);
    astrada::python::bind_writers(m);
    astrada::python::bind_prepare(m);

    // The same checks for astrada.dask, which must refuse bad arguments on
    // the client before any task goes out.
    m.def("_points", [](py::handle points, const char* name) {
        const std::vector<astrada::Point> p = astrada::python::points_arg(points, name);
        py::array_t<int32_t> a({static_cast<py::ssize_t>(p.size()), py::ssize_t{2}});
        for (size_t i = 0; i < p.size(); ++i) {
            a.mutable_data()[2 * i] = p[i].x;
            a.mutable_data()[2 * i + 1] = p[i].y;
        }
        return a;
    });
    m.def("_profile", [](py::handle mode, py::handle speeds, py::handle cost_rates, py::handle use_disabled_edges) {
        const astrada::Profile p = astrada::python::profile_arg(mode, speeds, cost_rates, use_disabled_edges);
        py::dict keywords;
        keywords["mode"] = astrada::python::mode_name(p.mode);
        keywords["speeds"] = py::make_tuple(p.speed[0], p.speed[1], p.speed[2], p.speed[3]);
        keywords["cost_rates"] = py::make_tuple(p.cost_rate[0], p.cost_rate[1], p.cost_rate[2]);
        keywords["use_disabled_edges"] = p.use_disabled_edges;
        return keywords;
    });
    m.def("_bool", [](py::handle value, const char* name) { return astrada::python::bool_arg(value, name); });
    // Snapping and the road profile, checked as far as that needs no network
    // (whether one has map data is the workers' to see).
    m.def("_road", [](py::handle snap, py::handle radius, py::handle road_speeds, py::handle maxspeed_factor,
                      py::handle walk_speed, py::handle no_limit_speed, py::handle max_speed, py::handle exclude,
                      py::handle legacy) {
        const astrada::python::RoadArguments road = astrada::python::road_arguments(
            snap, radius, road_speeds, maxspeed_factor, walk_speed, no_limit_speed, max_speed, exclude);
        const bool is_legacy = astrada::python::bool_arg(legacy, "legacy");
        // As on a network with map data: what is refused there is refused on every network.
        astrada::python::road_choice(road, is_legacy, true, true);
        py::dict keywords = astrada::python::road_keywords(road);
        keywords["legacy"] = is_legacy;
        return keywords;
    });
    // The edge file that goes with a vertex file, for astrada.dask to look for.
    m.def("_edge_file", [](py::handle vertex_file) {
        const std::string edges =
            astrada::netfile::edge_file_name(astrada::python::path_arg(vertex_file, "vertex_file"));
        return py::reinterpret_steal<py::str>(
            PyUnicode_DecodeFSDefaultAndSize(edges.data(), static_cast<py::ssize_t>(edges.size())));
    });

    for (const char* name : {"Network", "Route"}) m.attr(name).attr("__module__") = "astrada";
    m.attr("engine_version") = astrada::version();
}
