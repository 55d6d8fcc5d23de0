// Every argument the module takes from Python is checked and converted here,
// before any work starts: a bad value raises ValueError or TypeError naming
// the parameter, and nothing that reaches the engine can wrap or be out of
// range.
#ifndef ASTRADA_PYTHON_ARGUMENTS_H
#define ASTRADA_PYTHON_ARGUMENTS_H

#include <astrada/astrada.hpp>

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace astrada::python {

namespace py = pybind11;

// Any (N, 2) array-like of integers (or of floats with integral values) in
// 32 bits; an empty array-like gives no points.
std::vector<Point> points_arg(py::handle object, const char* name);
// One (x, y) pair by the same rules.
Point point_arg(py::handle object, const char* name);
// A one-dimensional array-like of finite floats (a scalar counts as one).
std::vector<double> floats_arg(py::handle object, const char* name);

// The request's profile; every field is checked, including what
// Query::check would refuse.
Profile profile_arg(py::handle mode, py::handle speeds, py::handle cost_rates, py::handle use_disabled_edges);

// Snapping and the road profile as the keywords give them, checked: snap
// None, "road" or "vertex"; radius None or metres above 0; road_speeds None
// or a dict of highway values (and class0 to class3) to km/h; the other
// values None or above 0; exclude as exclude_arg takes it. Which snapping
// and profile apply is the network's to decide (road_choice).
struct RoadArguments {
    bool snapGiven = false;
    Snap snap = Snap::Road;
    double radius = 0;  // 0: any distance
    bool overridden = false;
    RoadProfile road;  // with the exclude bits
};
RoadArguments road_arguments(py::handle snap, py::handle radius, py::handle road_speeds, py::handle maxspeed_factor,
                             py::handle walk_speed, py::handle no_limit_speed, py::handle max_speed,
                             py::handle exclude);

// exclude: None, a str of class names joined by commas ("motorway,toll"), or
// a sequence of names; "" or an empty sequence excludes nothing. The names
// are the service's: motorway, toll, and ferry, which sets no bit (the
// networks hold no ferries). The RoadExclude bits.
uint32_t exclude_arg(py::handle exclude);
// A ValueError unless the network's map data knows the classes that exclude
// names: a route asked to keep off motorways must not drive them unseen.
void check_exclusions(uint32_t exclude, bool has_road_attributes);

// radius: None (0, any distance) or metres above 0.
double radius_arg(py::handle object);

// How a request is answered: legacy=True is vertex snapping and the class
// profile, and takes no other snapping, radius, road profile value or
// exclusion (a ValueError names the keyword); otherwise onto roads where
// the network has map data, by the road profile where its map data has road
// attributes (and exclusions only there: check_exclusions).
struct RoadChoice {
    RouteOptions options;
    const RoadProfile* road = nullptr;  // into the RoadArguments; null: the class profile
    bool legacy() const { return options.snap == Snap::Vertex && !road; }
};
RoadChoice road_choice(const RoadArguments& arguments, bool legacy, bool has_map_data, bool has_road_attributes);

// The keywords as a dict of plain values, for astrada.dask to send on.
py::dict road_keywords(const RoadArguments& arguments);

// True or False (numpy's bool too); anything else is a TypeError.
bool bool_arg(py::handle object, const char* name);
// A str, bytes or os.PathLike, as the bytes the file system sees.
std::string path_arg(py::handle object, const char* name);
// None or a str.
std::string optional_str_arg(py::handle object, const char* name);
// A whole number in [low, high].
long long integer_arg(py::handle object, const char* name, long long low, long long high);

const char* mode_name(Mode mode);

// For a call that a function or method does not take (an unknown keyword, a
// missing or extra argument): raises the TypeError Python itself raises for
// the signature its docstring opens with ("route(start, end, *, mode='time',
// ...) -> Route"), naming the keyword or the argument. owner: the class's
// name for a method, empty for a function.
[[noreturn]] void raise_call_error(const std::string& owner, const std::string& name, py::handle doc,
                                   const py::args& args, const py::kwargs& kwargs);

// Adds to the function or method `name`, defined already, the overload that
// takes every call it does not, so that such a call raises Python's own
// TypeError rather than pybind11's list of accepted types. The overload adds
// nothing to the docstring (signatures are written in it by hand).
template <class Scope>
void refuse_other_calls(Scope& scope, const char* name) {
    const py::handle where = scope;
    const std::string owner = py::isinstance<py::module_>(where) ? "" : std::string(py::str(where.attr("__name__")));
    const std::string function = name;
    scope.def(name, [where, owner, function](const py::args& args, const py::kwargs& kwargs) {
        // A constructor's signature opens the class's docstring.
        const py::object doc =
            function == "__init__" ? where.attr("__doc__") : where.attr(function.c_str()).attr("__doc__");
        raise_call_error(owner, function, doc, args, kwargs);
    });
}

}  // namespace astrada::python

#endif
