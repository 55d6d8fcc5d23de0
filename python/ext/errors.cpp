#include "errors.h"

namespace astrada::python {

namespace {
py::handle g_network_error;
}

void register_network_error(py::module_& m) {
    py::object type = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "astrada.NetworkError",
        "The network files cannot be used: missing, unreadable, not network files, cut short or damaged. "
        "An OSError; `status` names the engine's reason (\"file-error\", \"bad-file\", \"damaged-network\").",
        PyExc_OSError, nullptr));
    if (!type) throw py::error_already_set();
    m.attr("NetworkError") = type;
    g_network_error = type.release();
}

void raise_network_error(const std::string& message, const char* status) {
    py::object error = py::reinterpret_borrow<py::object>(g_network_error)(message);
    error.attr("status") = status;
    PyErr_SetObject(g_network_error.ptr(), error.ptr());
    throw py::error_already_set();
}

}  // namespace astrada::python
