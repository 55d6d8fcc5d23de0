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

// True or False (numpy's bool too); anything else is a TypeError.
bool bool_arg(py::handle object, const char* name);
// A str, bytes or os.PathLike, as the bytes the file system sees.
std::string path_arg(py::handle object, const char* name);
// None or a str.
std::string optional_str_arg(py::handle object, const char* name);
// A whole number in [low, high].
long long integer_arg(py::handle object, const char* name, long long low, long long high);

const char* mode_name(Mode mode);

}  // namespace astrada::python

#endif
