// astrada.build and astrada.generate: the tools' `build` and `gen`, writing
// network files from Python.
#ifndef ASTRADA_PYTHON_WRITERS_H
#define ASTRADA_PYTHON_WRITERS_H

#include <pybind11/pybind11.h>

namespace astrada::python {

namespace py = pybind11;

void bind_writers(py::module_& m);
// astrada._core._prepare, which astrada.prepare wraps.
void bind_prepare(py::module_& m);

}  // namespace astrada::python

#endif
