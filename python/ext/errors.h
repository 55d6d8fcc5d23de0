// astrada.NetworkError, an OSError subclass: the network files (or an
// extract to build from) cannot be used.
#ifndef ASTRADA_PYTHON_ERRORS_H
#define ASTRADA_PYTHON_ERRORS_H

#include <pybind11/pybind11.h>

#include <string>

namespace astrada::python {

namespace py = pybind11;

// Made once, when the module is imported.
void register_network_error(py::module_& m);

// Raises astrada.NetworkError(message) with `status` set to the engine's
// status name (e.g. "bad-file").
[[noreturn]] void raise_network_error(const std::string& message, const char* status);

}  // namespace astrada::python

#endif
