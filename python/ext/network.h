// astrada.Network and astrada.Table.
#ifndef ASTRADA_PYTHON_NETWORK_H
#define ASTRADA_PYTHON_NETWORK_H

#include <pybind11/pybind11.h>

namespace astrada::python {

namespace py = pybind11;

void bind_network(py::module_& m);

}  // namespace astrada::python

#endif
