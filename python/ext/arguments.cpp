/*
 * Turns the Python objects given to the binding into checked C++ values, and raises a Python
 * TypeError or ValueError that names the argument when one does not fit. Lists and arrays of
 * numbers pass through numpy and come out as `long long` values already held to a range, so the
 * later casts to narrower types lose nothing; short tuples and lists of ints skip numpy. Road
 * options take two steps: `road_arguments` checks each one by itself, then `road_choice` settles
 * whether they go together and suit the network at hand. `road_keywords` goes the other way, from
 * checked options back to Python keywords. The code here calls Python throughout, so the caller
 * must hold the GIL.
 */
#include "arguments.h"

#include <pybind11/eval.h>
#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

namespace astrada::python {

namespace {

// Module objects looked up once; never released, so that nothing is freed
// after the interpreter has gone at exit.
py::handle numpy_attr(const char* name) { return py::object(py::module_::import("numpy").attr(name)).release(); }

py::handle asarray() {
    static py::handle f = numpy_attr("asarray");
    return f;
}

// numpy's boolean scalar is not a subclass of Python's bool, so `PyBool_Check` misses it and the
// callers test for this type as well.
py::handle numpy_bool() {
    static py::handle t = numpy_attr("bool_");
    return t;
}

std::string type_name(py::handle object) { return py::str(py::type::handle_of(object).attr("__name__")); }

// Writes the shape as Python prints a tuple: "()" for a scalar, "(3,)" with its trailing comma for
// one dimension, "(3, 2)" for two.
std::string shape_text(const py::array& a) {
    std::ostringstream text;
    text << "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) text << (i ? ", " : "") << a.shape(i);
    text << (a.ndim() == 1 ? ",)" : ")");
    return text.str();
}

// `asarray` hands back an existing array without copying it, so the result may share memory with
// the caller's object and is to be read, not written. The result's reference moves into
// `py::array` by `release` and steal, with no further conversion.
py::array as_array(py::handle object, const char* name) {
    try {
        return py::reinterpret_steal<py::array>(asarray()(object).release());
    } catch (py::error_already_set& e) {
        // Ragged nesting and the like: numpy says what it could not do.
        if (e.matches(PyExc_ValueError) || e.matches(PyExc_TypeError))
            throw py::value_error(std::string(name) +
                                  " is not an array of numbers: " + std::string(py::str(e.value())));
        // Other exceptions, such as MemoryError or KeyboardInterrupt, say nothing about the
        // argument and go on unchanged.
        throw;
    }
}

// Both ends belong to the range. `what` is not owned: its text must outlive every use of the
// struct, which matters in `integer_arg`, where it points into a local string.
struct Limits {
    long long low;
    long long high;
    const char* what;  // the range in words, for the message
};

// The value comes as text because callers hold it in different forms: a double, a 64-bit integer,
// or a Python int too large for either integer type.
[[noreturn]] void out_of_range(const char* name, const std::string& value, const Limits& limits) {
    throw py::value_error(std::string(name) + ": " + value + " is outside " + limits.what);
}

// Accepts 3.0 as 3 and refuses 2.5. Infinity equals its own floor, so it needs the `isfinite` test
// to be refused as not whole.
long long checked_double(double v, const char* name, const Limits& limits) {
    if (!std::isfinite(v) || std::floor(v) != v) {
        std::ostringstream text;
        // Seventeen significant digits tell any two doubles apart. With the stream's default of
        // six, 2147483648.5 would be shown as 2.14748e+09, which hides why it was refused.
        text.precision(17);
        text << name << ": " << v << " is not a whole number";
        throw py::value_error(text.str());
    }
    // Every limit used is exact as a double, so the comparison is too.
    if (v < static_cast<double>(limits.low) || v > static_cast<double>(limits.high)) {
        std::ostringstream text;
        text.precision(17);
        text << v;
        out_of_range(name, text.str(), limits);
    }
    // The conversion is undefined for a double that `long long` cannot hold, so it has to come
    // after the range test.
    return static_cast<long long>(v);
}

// The order of the tests matters. Python's bool is a subclass of int and would pass as 0 or 1
// further down, so booleans are refused first. Floats come next, then whatever converts to an
// exact integer, and last other numbers that can only become a double, such as Decimal.
long long checked_object(py::handle item, const char* name, const Limits& limits) {
    PyObject* p = item.ptr();
    if (PyBool_Check(p) || py::isinstance(item, numpy_bool()))
        throw py::type_error(std::string(name) + " must hold numbers, not booleans");
    // Also takes `numpy.float64`, which derives from Python's float.
    if (PyFloat_Check(p)) return checked_double(PyFloat_AsDouble(p), name, limits);
    if (PyIndex_Check(p)) {
        // `PyNumber_Index` returns a new reference, or null with a Python error set, hence the
        // steal and the check after it.
        py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(p));
        if (!whole) throw py::error_already_set();
        int overflow = 0;
        // For an int beyond 64 bits, such as 2**70, this returns -1 with `overflow` set and no
        // Python error; a real -1 has neither. So the error test comes first, and the overflow is
        // then reported as out of range, with the digits taken from the Python object and not from
        // `v`.
        const long long v = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
        if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow || v < limits.low || v > limits.high) out_of_range(name, py::str(whole), limits);
        return v;
    }
    // Complex numbers count as numbers to `PyNumber_Check` but have no single real value, so they
    // are turned away here and get the type error below, which names the argument.
    if (PyNumber_Check(p) && !PyComplex_Check(p)) {
        const double v = PyFloat_AsDouble(p);
        // -1.0 is both the failure mark and a valid result; a pending Python error tells them
        // apart.
        if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        return checked_double(v, name, limits);
    }
    throw py::type_error(std::string(name) + " must hold numbers, not " + type_name(item));
}

// The array's values, every one whole and within limits; the shape is the
// caller's to check.
std::vector<long long> whole_numbers(const py::array& a, const char* name, const Limits& limits) {
    // Values come out in row-major order whatever the array's memory layout, since the typed cases
    // ask for a C-contiguous array and `ravel` uses the same order. `points_arg` depends on this
    // to find x and y side by side.
    std::vector<long long> values;
    values.reserve(static_cast<size_t>(a.size()));
    // Each kind is widened to the largest type of its own sort before it is checked. Converting
    // straight to the target type would wrap or truncate first, and the range test would then see
    // a wrong number that might pass.
    switch (a.dtype().kind()) {
        case 'i': {
            auto v = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(a);
            if (!v) throw py::error_already_set();
            for (py::ssize_t i = 0; i < v.size(); ++i) {
                const int64_t x = v.data()[i];
                if (x < limits.low || x > limits.high) out_of_range(name, std::to_string(x), limits);
                values.push_back(x);
            }
            break;
        }
        case 'u': {
            auto v = py::array_t<uint64_t, py::array::c_style | py::array::forcecast>::ensure(a);
            if (!v) throw py::error_already_set();
            for (py::ssize_t i = 0; i < v.size(); ++i) {
                const uint64_t x = v.data()[i];
                // The upper end is compared unsigned, before the cast: 2**63 cast to `long long`
                // would turn negative. This needs `high` to be zero or more, as it is in the
                // limits passed here; a negative `high` would become a huge unsigned number and
                // let everything through.
                if (x > static_cast<uint64_t>(limits.high) || static_cast<long long>(x) < limits.low)
                    out_of_range(name, std::to_string(x), limits);
                values.push_back(static_cast<long long>(x));
            }
            break;
        }
        case 'f': {
            auto v = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
            if (!v) throw py::error_already_set();
            for (py::ssize_t i = 0; i < v.size(); ++i) values.push_back(checked_double(v.data()[i], name, limits));
            break;
        }
        case 'O': {
            // numpy falls back to objects when no number type fits all values, as in [1, 2**70].
            // Each element is then a Python object of its own and is checked one by one, so the 1
            // passes and 2**70 is reported as out of range.
            py::object flat = a.attr("ravel")();
            for (py::handle item : flat) values.push_back(checked_object(item, name, limits));
            break;
        }
        case 'b': throw py::type_error(std::string(name) + " must hold numbers, not booleans");
        default:
            throw py::type_error(std::string(name) + " must hold integers, not " + std::string(py::str(a.dtype())) +
                                 " values");
    }
    return values;
}

// The casts to `int32_t` in `points_arg` and `point_arg` rest on this range.
const Limits kCoordinate{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                         "32 bits (-2147483648 to 2147483647): nothing is wrapped"};

// The common case of a route's points and profile, a short tuple or list of
// Python ints, without numpy: the binding's own cost is a few microseconds,
// and numpy would be most of it. False, with nothing checked, for anything else.
bool exact_ints(py::handle object, const char* name, const Limits& limits, std::vector<long long>* values) {
    PyObject* p = object.ptr();
    if (!PyTuple_Check(p) && !PyList_Check(p)) return false;
    const py::ssize_t n = PySequence_Fast_GET_SIZE(p);
    PyObject** items = PySequence_Fast_ITEMS(p);
    // The whole sequence is looked at before any value is converted, so a false return leaves
    // `*values` untouched. The exact check also sends bool, a subclass of int, down the numpy
    // path.
    for (py::ssize_t i = 0; i < n; ++i)
        if (!PyLong_CheckExact(items[i])) return false;
    values->clear();
    // An int outside the limits throws here and does not return false, so numpy is not tried for
    // it.
    for (py::ssize_t i = 0; i < n; ++i) values->push_back(checked_object(items[i], name, limits));
    return true;
}

// Values of a one-dimensional array-like of exactly `count` whole numbers.
std::vector<long long> fixed_numbers(py::handle object, const char* name, const Limits& limits, size_t count,
                                     const char* what) {
    std::vector<long long> values;
    // A wrong count is not reported here but falls through to numpy, which supplies the shape for
    // the message: (1, 2, 3) given for a point ends as "not of the shape (3,)". The dimension test
    // below is needed besides the count, since an array of shape (1, 2) also holds two values.
    if (exact_ints(object, name, limits, &values) && values.size() == count) return values;
    py::array a = as_array(object, name);
    values = whole_numbers(a, name, limits);
    if (a.ndim() != 1 || values.size() != count)
        throw py::value_error(std::string(name) + " must be " + what + ", not of the shape " + shape_text(a));
    return values;
}

}  // namespace

std::vector<Point> points_arg(py::handle object, const char* name) {
    py::array a = as_array(object, name);
    // An empty list becomes an array of shape (0,), so it is accepted as no points, like an array
    // of shape (0, 2). An empty array of another width, such as (0, 3), goes on to the shape
    // error.
    if (a.size() == 0 && (a.ndim() == 1 || (a.ndim() == 2 && a.shape(1) == 2))) return {};
    // Values first: a str is refused for what it holds, not for its shape.
    const std::vector<long long> v = whole_numbers(a, name, kCoordinate);
    if (a.ndim() != 2 || a.shape(1) != 2)
        throw py::value_error(std::string(name) + " must have the shape (N, 2), one (x, y) a row, not " +
                              shape_text(a));
    // With two columns assured, the flat values pair up: [[1, 2], [3, 4]] arrives as 1, 2, 3, 4
    // and gives the points (1, 2) and (3, 4).
    std::vector<Point> points(v.size() / 2);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = {static_cast<int32_t>(v[2 * i]), static_cast<int32_t>(v[2 * i + 1])};
    return points;
}

// `fixed_numbers` returns exactly two values or throws, so both indexes exist.
Point point_arg(py::handle object, const char* name) {
    const std::vector<long long> v = fixed_numbers(object, name, kCoordinate, 2, "one point (x, y)");
    return {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1])};
}

// Unlike `whole_numbers`, this keeps fractions and refuses object arrays. A bare number has zero
// dimensions and is accepted as a list of one.
std::vector<double> floats_arg(py::handle object, const char* name) {
    py::array a = as_array(object, name);
    const char kind = a.dtype().kind();
    if (kind == 'b') throw py::type_error(std::string(name) + " must hold numbers, not booleans");
    if (kind != 'i' && kind != 'u' && kind != 'f')
        throw py::type_error(std::string(name) + " must hold numbers, not " + std::string(py::str(a.dtype())) +
                             " values");
    if (a.ndim() > 1)
        throw py::value_error(std::string(name) + " must be one-dimensional, not of the shape " + shape_text(a));
    // Integers are converted to double as well, so those beyond 2**53 may be rounded.
    auto v = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
    if (!v) throw py::error_already_set();
    std::vector<double> values(v.data(), v.data() + v.size());
    for (double x : values)
        if (!std::isfinite(x)) throw py::value_error(std::string(name) + " must be finite, not " + std::to_string(x));
    return values;
}

// Speeds and cost rates are checked in every mode, including modes that do not use them, so a bad
// value is reported whichever mode it comes with.
Profile profile_arg(py::handle mode, py::handle speeds, py::handle cost_rates, py::handle use_disabled_edges) {
    Profile profile;
    if (!py::isinstance<py::str>(mode))
        throw py::type_error("mode must be a str: 'time', 'distance' or 'cost', not " + type_name(mode));
    const std::string m = py::str(mode);
    if (m == "time") profile.mode = Mode::Time;
    else if (m == "distance") profile.mode = Mode::Distance;
    else if (m == "cost") profile.mode = Mode::Cost;
    else throw py::value_error("mode must be 'time', 'distance' or 'cost', not '" + m + "'");

    // The upper end is the largest `uint16_t`, which makes the narrowing below exact. The rates
    // further down have the same upper end but may be 0.
    const Limits speed_limits{1, 65535, "1 to 65535 km/h"};
    const std::vector<long long> sv =
        fixed_numbers(speeds, "speeds", speed_limits, 4, "4 numbers, km/h for road classes 0, 1, 2 and 3 and up");
    for (int i = 0; i < 4; ++i) profile.speed[i] = static_cast<uint16_t>(sv[i]);

    const Limits rate_limits{0, 65535, "0 to 65535"};
    const std::vector<long long> rv =
        fixed_numbers(cost_rates, "cost_rates", rate_limits, 3,
                      "3 numbers, for class 0, classes 3 and up, classes 1 and 2 (in that order)");
    for (int i = 0; i < 3; ++i) profile.cost_rate[i] = static_cast<uint16_t>(rv[i]);
    // A rate of 0 is refused only in cost mode; other modes accept it. The names in the table
    // follow the index order of `cost_rate`, where classes 3 and up come before classes 1 and 2.
    if (profile.mode == Mode::Cost) {
        static const char* const kRateClasses[3] = {"class 0", "classes 3 and up", "classes 1 and 2"};
        for (int i = 0; i < 3; ++i)
            if (profile.cost_rate[i] == 0)
                throw py::value_error(std::string("cost_rates: the rate for ") + kRateClasses[i] +
                                      " is 0, which cost mode cannot price");
    }
    profile.use_disabled_edges = bool_arg(use_disabled_edges, "use_disabled_edges");

    // The library's own check has the last word, so a rule it holds beyond the tests above still
    // reaches Python as a ValueError.
    const Status status = Query::check(profile);
    if (status != Status::Ok) throw py::value_error(std::string("the profile is refused: ") + status_text(status));
    return profile;
}

namespace {

// A speed or factor of the road profile: a finite number above 0.
double positive_arg(py::handle object, const std::string& name) {
    // Booleans and complex numbers both pass `PyNumber_Check`, so they are named separately.
    // Fractions are welcome here, unlike in `checked_object`.
    PyObject* p = object.ptr();
    if (PyBool_Check(p) || py::isinstance(object, numpy_bool()) || !PyNumber_Check(p) || PyComplex_Check(p))
        throw py::type_error(name + " must be a number, not " + type_name(object));
    const double v = PyFloat_AsDouble(p);
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    if (!std::isfinite(v) || !(v > 0)) {
        std::ostringstream text;
        text << name << " must be a finite number above 0, not " << v;
        throw py::value_error(text.str());
    }
    return v;
}

// Starts at 1, as the key search in `road_arguments` does, so the message lists just the keys that
// are accepted there.
std::string highway_names() {
    std::string names;
    for (int k = 1; k < kHighwayCount; ++k) names += std::string(k > 1 ? ", " : "") + highway_name(Highway(k));
    return names + ", class0, class1, class2, class3";
}

}  // namespace

// None gives 0, no exclusions. The names are gathered first and turned into bits afterwards, so a
// str and a sequence share one check, and a name given twice sets the same bit again.
uint32_t exclude_arg(py::handle exclude) {
    if (exclude.is_none()) return 0;
    std::vector<std::string> names;
    if (py::isinstance<py::str>(exclude)) {
        const std::string text = py::str(exclude);
        // As the service reads exclude=: "" is none, an empty name between commas is a mistake.
        for (size_t at = 0; !text.empty() && at <= text.size();) {
            // With no comma left, `find` gives `npos` and the end of the text stands in. For
            // "motorway,toll" the first name ends at 8 and the second at 13; `at` then becomes 14
            // and the loop stops. For "motorway," `at` becomes 9, equal to the size, so one more
            // pass adds the empty name that is refused below.
            const size_t comma = std::min(text.find(',', at), text.size());
            names.push_back(text.substr(at, comma - at));
            at = comma + 1;
        }
    } else {
        PyObject* p = exclude.ptr();
        // Bytes are sequences too, but of ints, so they are refused as a whole here and not by
        // their first element. A set is no sequence and is refused as well.
        if (PyBytes_Check(p) || PyByteArray_Check(p) || PyDict_Check(p) || !PySequence_Check(p))
            throw py::type_error(
                "exclude must be None, a str such as 'motorway,toll' or a sequence of class names, "
                "not " +
                type_name(exclude));
        for (py::handle item : py::reinterpret_borrow<py::sequence>(exclude)) {
            if (!py::isinstance<py::str>(item))
                throw py::type_error("exclude: the class names are str, not " + type_name(item));
            names.push_back(py::str(item));
        }
    }
    uint32_t bits = 0;
    for (const std::string& name : names) {
        // "ferry" is a valid name that sets no bit, so excluding it alone returns 0 and
        // `check_exclusions` asks nothing of the network.
        if (name == "motorway") bits |= kExcludeMotorway;
        else if (name == "toll") bits |= kExcludeToll;
        else if (name != "ferry")
            throw py::value_error("exclude: '" + name +
                                  "' is no class of road that can be left out; the classes are 'motorway', 'toll' "
                                  "and 'ferry'");
    }
    return bits;
}

void check_exclusions(uint32_t exclude, bool has_road_attributes) {
    // When both bits are set, the message names the motorway only.
    if (exclude && !has_road_attributes)
        throw py::value_error(std::string("exclude='") + (exclude & kExcludeMotorway ? "motorway" : "toll") +
                              "' needs the roads' classes, which this network's map data does not hold (build the "
                              "network with astrada.build for them)");
}

// Checks each option without regard to the network or to the others; `road_choice` does that
// later. None leaves a field at its default, while `overridden` records that a speed or factor was
// given, even one equal to the default.
RoadArguments road_arguments(py::handle snap, py::handle radius, py::handle road_speeds, py::handle maxspeed_factor,
                             py::handle walk_speed, py::handle no_limit_speed, py::handle max_speed,
                             py::handle exclude) {
    RoadArguments a;
    if (!snap.is_none()) {
        if (!py::isinstance<py::str>(snap))
            throw py::type_error("snap must be None, 'road' or 'vertex', not " + type_name(snap));
        const std::string s = py::str(snap);
        if (s != "road" && s != "vertex") throw py::value_error("snap must be 'road' or 'vertex', not '" + s + "'");
        // Keeps "not given" apart from either choice, because the default depends on the network
        // and is picked in `road_choice`.
        a.snapGiven = true;
        a.snap = s == "road" ? Snap::Road : Snap::Vertex;
    }
    a.radius = radius_arg(radius);
    if (!road_speeds.is_none()) {
        if (!PyDict_Check(road_speeds.ptr()))
            throw py::type_error("road_speeds must be a dict of highway values to km/h, not " + type_name(road_speeds));
        for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(road_speeds)) {
            if (!py::isinstance<py::str>(key))
                throw py::type_error("road_speeds: the keys are highway values, not " + type_name(key));
            const std::string name = py::str(key);
            const double kmh = positive_arg(value, "road_speeds['" + name + "']");
            bool known = false;
            // The highway names are tried before "class0" to "class3", and the first match ends
            // both searches. A key "class2" thus sets `class_speed_kmh[2]`.
            for (int k = 1; k < kHighwayCount && !known; ++k) {
                if (name == highway_name(Highway(k))) {
                    a.road.speed_kmh[k] = kmh;
                    known = true;
                }
            }
            for (int k = 0; k < 4 && !known; ++k) {
                if (name == "class" + std::to_string(k)) {
                    a.road.class_speed_kmh[k] = kmh;
                    known = true;
                }
            }
            if (!known)
                throw py::value_error("road_speeds: '" + name +
                                      "' is no highway value the road profile knows; the keys are " + highway_names());
            a.overridden = true;
        }
    }
    // Each row ties an argument to the field it sets; the pointers lead into the local `a`, so a
    // given value lands directly in the result.
    const struct {
        py::handle object;
        const char* name;
        double* value;
    } values[] = {
        {maxspeed_factor, "maxspeed_factor", &a.road.maxspeed_factor},
        {walk_speed, "walk_speed", &a.road.walk_kmh},
        {no_limit_speed, "no_limit_speed", &a.road.limit_none_kmh},
        {max_speed, "max_speed", &a.road.max_speed_kmh},
    };
    for (const auto& v : values) {
        if (v.object.is_none()) continue;
        *v.value = positive_arg(v.object, v.name);
        a.overridden = true;
    }
    // Exclusions do not set `overridden`; `road_choice` tests them separately and has its own
    // message for them.
    a.road.exclude = exclude_arg(exclude);
    return a;
}

// 0 stands for no radius. It cannot be mistaken for a given one, since `positive_arg` refuses 0,
// and later code tests `radius > 0` on that ground.
double radius_arg(py::handle object) { return object.is_none() ? 0.0 : positive_arg(object, "radius"); }

// The result may hold a pointer into `a`, so `a` must outlive it.
RoadChoice road_choice(const RoadArguments& a, bool legacy, bool has_map_data, bool has_road_attributes) {
    RoadChoice c;
    // Options that need road snapping or the road profile raise an error here instead of being
    // silently dropped. An explicit snap='vertex' passes, as it agrees with what legacy does.
    if (legacy) {
        if (a.snapGiven && a.snap == Snap::Road)
            throw py::value_error("snap='road' does not go with legacy=True, which snaps to vertices");
        if (a.radius > 0) throw py::value_error("radius bounds road snapping, and legacy=True snaps to vertices");
        if (a.overridden)
            throw py::value_error(
                "road_speeds, maxspeed_factor, walk_speed, no_limit_speed and max_speed change the road profile, and "
                "legacy=True prices by the class profile (speeds)");
        if (a.road.exclude)
            throw py::value_error(
                "exclude needs the road profile, which knows the roads' classes, and legacy=True prices by the "
                "class profile");
        c.options.snap = Snap::Vertex;
        return c;
    }
    check_exclusions(a.road.exclude, has_road_attributes);
    // An explicit choice wins; otherwise a network with map data snaps to roads and one without
    // snaps to vertices.
    c.options.snap = a.snapGiven ? a.snap : has_map_data ? Snap::Road : Snap::Vertex;
    c.options.radius_m = a.radius;
    // Tested on the settled snap, so it catches a vertex snap that came from the default as well
    // as one that was asked for; the message tells the two apart.
    if (a.radius > 0 && c.options.snap == Snap::Vertex)
        throw py::value_error(a.snapGiven ? "radius bounds road snapping, and snap='vertex' takes the nearest vertex"
                                          : "radius bounds road snapping, which a network without map data takes only "
                                            "with snap='road'");
    // This is the pointer that ties the result to the lifetime of `a`.
    if (has_road_attributes) c.road = &a.road;
    return c;
}

// Builds a dict under the same names that `road_arguments` takes, so it can be passed back as
// keywords to get the same settings. An option given with its default value comes back as None.
py::dict road_keywords(const RoadArguments& a) {
    py::dict k;
    // The outer `py::object` gives both branches of the conditional one common type.
    k["snap"] = a.snapGiven ? py::object(py::str(a.snap == Snap::Road ? "road" : "vertex")) : py::object(py::none());
    k["radius"] = a.radius > 0 ? py::object(py::float_(a.radius)) : py::object(py::none());
    // The values that differ from the defaults; None for the others, which the library has.
    const RoadProfile defaults;
    py::dict speeds;
    for (int i = 1; i < kHighwayCount; ++i) {
        // Exact comparison of doubles is enough, since a field that was not set still holds the
        // very value `RoadProfile` starts with.
        if (a.road.speed_kmh[i] != defaults.speed_kmh[i]) speeds[highway_name(Highway(i))] = a.road.speed_kmh[i];
    }
    for (int i = 0; i < 4; ++i) {
        if (a.road.class_speed_kmh[i] != defaults.class_speed_kmh[i])
            speeds[("class" + std::to_string(i)).c_str()] = a.road.class_speed_kmh[i];
    }
    k["road_speeds"] = speeds.empty() ? py::object(py::none()) : py::object(speeds);
    auto value = [](double v, double d) { return v != d ? py::object(py::float_(v)) : py::object(py::none()); };
    k["maxspeed_factor"] = value(a.road.maxspeed_factor, defaults.maxspeed_factor);
    k["walk_speed"] = value(a.road.walk_kmh, defaults.walk_kmh);
    k["no_limit_speed"] = value(a.road.limit_none_kmh, defaults.limit_none_kmh);
    k["max_speed"] = value(a.road.max_speed_kmh, defaults.max_speed_kmh);
    py::list excluded;
    if (a.road.exclude & kExcludeMotorway) excluded.append("motorway");
    if (a.road.exclude & kExcludeToll) excluded.append("toll");
    k["exclude"] = excluded.empty() ? py::object(py::none()) : py::object(excluded);
    return k;
}

// Goes by identity, not truth value, so 0, 1, "" and None are refused rather than read as false or
// true.
bool bool_arg(py::handle object, const char* name) {
    if (object.ptr() == Py_True) return true;
    if (object.ptr() == Py_False) return false;
    if (py::isinstance(object, numpy_bool())) return py::cast<bool>(object);
    throw py::type_error(std::string(name) + " must be True or False, not " + type_name(object));
}

std::string path_arg(py::handle object, const char* name) {
    py::object path = py::reinterpret_steal<py::object>(PyOS_FSPath(object.ptr()));
    if (!path) {
        // The pending Python error is cleared before it is replaced by one that names the
        // argument.
        PyErr_Clear();
        throw py::type_error(std::string(name) + " must be a str, bytes or os.PathLike, not " + type_name(object));
    }
    if (PyUnicode_Check(path.ptr())) {
        // Uses Python's own file system encoding and error handler, so names from `os.listdir`
        // with undecodable bytes turn back into the bytes they came from.
        path = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(path.ptr()));
        if (!path) throw py::error_already_set();
    }
    std::string bytes = py::cast<py::bytes>(path);
    // A C string ends at its first NUL, so a path "a\0b" would otherwise be taken as "a".
    if (bytes.find('\0') != std::string::npos) throw py::value_error(std::string(name) + " holds a NUL byte");
    if (bytes.empty()) throw py::value_error(std::string(name) + " is empty");
    return bytes;
}

// None and "" both give an empty string, so the caller cannot tell them apart.
std::string optional_str_arg(py::handle object, const char* name) {
    if (object.is_none()) return {};
    if (!py::isinstance<py::str>(object))
        throw py::type_error(std::string(name) + " must be a str or None, not " + type_name(object));
    std::string text = py::str(object);
    if (text.find('\0') != std::string::npos) throw py::value_error(std::string(name) + " holds a NUL character");
    return text;
}

// Follows the rules of `checked_object`: 5.0 is accepted as 5, while 5.5 and True are refused.
long long integer_arg(py::handle object, const char* name, long long low, long long high) {
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    const Limits limits{low, high, range.c_str()};
    return checked_object(object, name, limits);
}

// Always ends in an exception. It defines an empty Python function with the signature from the
// docstring and calls it with the same arguments, so that Python words the complaint. The
// signature must therefore be valid Python, with defaults that evaluate using builtins alone.
void raise_call_error(const std::string& owner, const std::string& name, py::handle doc, const py::args& args,
                      const py::kwargs& kwargs) {
    // "name(a, *, b=1) -> ..." or "Owner(a)" for a constructor: the
    // parameters, with self first for a method.
    std::string line = doc.is_none() ? "" : std::string(py::str(doc));
    line = line.substr(0, line.find('\n'));
    // The parentheses after the name, the defaults' own within them.
    const size_t open = line.find('(');
    // Counts nesting to find the matching parenthesis: in "f(a, b=(0, 0)) -> int" the depth goes
    // 1, 2, 1, 0, and `close` is set at the 0. With no opening parenthesis the loop does not run.
    size_t close = std::string::npos;
    for (size_t i = open, depth = 0; open != std::string::npos && i < line.size() && close == std::string::npos; ++i) {
        if (line[i] == '(') ++depth;
        else if (line[i] == ')' && --depth == 0) close = i;
    }
    // Without a readable signature the function takes anything, so the call below succeeds and the
    // general message at the end is raised.
    const std::string parameters =
        close != std::string::npos ? line.substr(open + 1, close - open - 1) : std::string("*args, **kwargs");
    const std::string self = owner.empty() ? "" : parameters.empty() ? "self" : "self, ";
    std::string code = "def " + name + "(" + self + parameters + "): pass\n";
    if (!owner.empty()) code = "class " + owner + ":\n    " + code;
    py::dict scope;
    py::exec(code.c_str(), scope, scope);
    // For a method the function is fetched from the class, not from an instance, so nothing is
    // bound and `args` must itself begin with the object for `self`.
    const py::object fits =
        owner.empty() ? py::object(scope[name.c_str()]) : py::object(scope[owner.c_str()].attr(name.c_str()));
    // Python's own check of the call, and its TypeError.
    fits(*args, **kwargs);
    // Reached when the number and names of the arguments fit the signature, which leaves a cause
    // that Python's call check does not look at, such as their types.
    throw py::type_error((owner.empty() ? name : owner + "." + name) +
                         "() does not take these arguments; its docstring gives what it takes");
}

// Gives back the words that `profile_arg` accepts; "unknown" is for a value outside the three
// modes.
const char* mode_name(Mode mode) {
    switch (mode) {
        case Mode::Time: return "time";
        case Mode::Distance: return "distance";
        case Mode::Cost: return "cost";
    }
    return "unknown";
}

}  // namespace astrada::python
