#include "writers.h"

#include "route.h"

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>

#include "arguments.h"
#include "errors.h"
#include "generator.h"
#include "network_writer.h"
#include "osm_build.h"
#include "sidecar.h"

namespace astrada::python {

namespace {

py::handle g_summary_type;

py::str decoded(const std::string& path) {
    return py::reinterpret_steal<py::str>(PyUnicode_DecodeFSDefaultAndSize(path.data(), py::ssize_t(path.size())));
}

// The tools' messages start with the command's name; Python names the call.
std::string message_of(const std::string& err, const char* prefix) {
    std::string text = err;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.rfind(prefix, 0) == 0) text.erase(0, std::string(prefix).size());
    return text.empty() ? std::string("failed") : text;
}

// What was written: build and gen always write the sidecar too.
py::object summary(const std::string& output, const tools::Written& written, const std::string& report) {
    py::tuple files =
        py::make_tuple(decoded(output), decoded(netfile::edge_file_name(output)), decoded(tools::sidecar_name(output)));
    return g_summary_type(py::int_(written.vertices), py::int_(written.segments),
                          written.crs.empty() ? py::object(py::none()) : py::object(py::str(written.crs)), files,
                          py::str(report));
}

[[noreturn]] void raise_failure(int exit, const std::string& err, const char* prefix) {
    const std::string message = message_of(err, prefix);
    if (exit == 2) throw py::value_error(message);
    raise_network_error(message, "file-error");
}

py::object build(py::handle input, py::handle output, py::handle crs) {
    tools::BuildOptions options;
    options.input = path_arg(input, "input");
    options.output = path_arg(output, "output");
    options.crs = optional_str_arg(crs, "crs");
    options.progress = false;
    std::error_code ec;
    if (!std::filesystem::exists(options.input, ec)) {
        py::object error = py::module_::import("builtins").attr("FileNotFoundError");
        PyErr_SetObject(error.ptr(), error(ENOENT, "No such file or directory", decoded(options.input)).ptr());
        throw py::error_already_set();
    }
    std::ostringstream out, err;
    tools::Written written;
    int exit = 0;
    {
        py::gil_scoped_release unlocked;
        exit = tools::run_build(options, out, err, &written);
    }
    if (exit != 0) raise_failure(exit, err.str(), "astrada build: ");
    return summary(options.output, written, out.str());
}

py::object generate(py::handle output, py::handle vertices, py::handle seed) {
    tools::GenOptions options;
    options.output = path_arg(output, "output");
    // astrada gen's range, checked here so that the message names the keyword, not the tool's flag.
    options.vertices = static_cast<uint64_t>(integer_arg(vertices, "vertices", 10, 100000000));
    options.seed = static_cast<uint64_t>(integer_arg(seed, "seed", 0, int64_t{1} << 62));
    std::ostringstream out, err;
    tools::Written written;
    int exit = 0;
    {
        py::gil_scoped_release unlocked;
        exit = tools::run_gen(options, out, err, &written);
    }
    if (exit != 0) raise_failure(exit, err.str(), "astrada gen: ");
    return summary(options.output, written, out.str());
}

}  // namespace

void bind_writers(py::module_& m) {
    py::object summary_type =
        py::module_::import("collections").attr("namedtuple")("BuildSummary", "vertices segments crs files report");
    summary_type.attr("__module__") = "astrada";
    summary_type.attr("__doc__") =
        "What build() or generate() wrote: the vertex count (the sentinel vertex included), the segment count, "
        "the CRS (or None), the three files (vertex file, edge file, sidecar) and the tools' summary text.";
    m.attr("BuildSummary") = summary_type;
    g_summary_type = summary_type.release();

    m.def("build", &build, py::arg("input"), py::arg("output"), py::kw_only(), py::arg("crs") = py::none(),
          R"(build(input, output, *, crs=None) -> BuildSummary

Build network files from an OpenStreetMap extract, exactly as `astrada build`
does: `.osm`, `.osm.gz`, `.osm.bz2` or `.osm.pbf` in, the vertex file
`output`, its edge file (the name with its second-to-last byte replaced by
'b': map.vd goes with map.bd) and the sidecar `output + ".sidecar"` out.

crs: a projected CRS in metres as PROJ names it ("EPSG:32633"); None takes
the UTM zone of the data's centre.

Raises FileNotFoundError when the input is missing, astrada.NetworkError when
it cannot be read or holds no roads or the output cannot be written, and
ValueError for an unusable crs or an output name that gives no distinct edge
file.)");

    m.def("generate", &generate, py::arg("output"), py::kw_only(), py::arg("vertices"), py::arg("seed") = 1,
          R"(generate(output, *, vertices, seed=1) -> BuildSummary

Write a synthetic street-grid network, exactly as `astrada gen` does: the
same vertices and seed give the same bytes. vertices counts the sentinel
vertex (10 to 100 000 000). The network lies in EPSG:32633 from (400000,
5500000) north-east; its sidecar names that CRS, without road shapes.

Raises ValueError for a count outside the range or an unusable output name,
astrada.NetworkError when the files cannot be written.)");
    for (const char* name : {"build", "generate"}) refuse_other_calls(m, name);
}

namespace {

// The progress callback of astrada.prepare: called on the preparing thread,
// which takes the interpreter's lock for it. An exception of the callback,
// or a signal such as Ctrl-C, cancels the preparation and is raised after.
struct Progress {
    py::object callback;
    py::object error_type, error_value, error_trace;
    bool cancelled_by_callback = false;

    static int call(double done, void* user) {
        auto* p = static_cast<Progress*>(user);
        py::gil_scoped_acquire locked;
        if (PyErr_CheckSignals() != 0) return p->keep_error();
        if (p->callback.is_none()) return 0;
        PyObject* answer = PyObject_CallFunction(p->callback.ptr(), "d", done);
        if (!answer) return p->keep_error();
        const int truth = PyObject_IsTrue(answer);
        Py_DECREF(answer);
        if (truth < 0) return p->keep_error();
        p->cancelled_by_callback = truth != 0;
        return truth;
    }
    int keep_error() {
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        error_type = py::reinterpret_steal<py::object>(type);
        error_value = py::reinterpret_steal<py::object>(value);
        error_trace = py::reinterpret_steal<py::object>(trace);
        return 1;
    }
};

void prepare(py::handle path_object, py::handle threads_object, py::handle progress) {
    const std::string path = path_arg(path_object, "path");
    const int threads =
        threads_object.is_none() ? 0 : static_cast<int>(integer_arg(threads_object, "threads", 1, 1024));
    if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
        throw py::type_error("progress must be callable, with the share done from 0 to 1, or None");
    }
    Progress p{py::reinterpret_borrow<py::object>(progress), py::none(), py::none(), py::none()};
    char message[512] = "";
    Status status = Status::Ok;
    {
        py::gil_scoped_release unlocked;
        status = astrada::prepare(path.c_str(), threads, &Progress::call, &p, message, sizeof message);
    }
    if (!p.error_type.is_none()) {
        PyErr_Restore(p.error_type.release().ptr(), p.error_value.release().ptr(), p.error_trace.release().ptr());
        throw py::error_already_set();
    }
    switch (status) {
        case Status::Ok: return;
        case Status::OutOfMemory: throw std::bad_alloc();
        case Status::Cancelled: PyErr_SetString(PyExc_InterruptedError, message); throw py::error_already_set();
        default: raise_network_error(message, status_name(status));
    }
}

}  // namespace

void bind_prepare(py::module_& m) {
    m.def("_prepare", &prepare, py::arg("path"), py::arg("threads"), py::arg("progress"));
}

}  // namespace astrada::python
