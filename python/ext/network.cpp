// astrada.Network: the bindings of the shared network and its queries. Every
// method checks its arguments first (arguments.h), then does its work with
// the interpreter's lock released, on a query of the calling thread's own.
#include "network.h"

#include <pybind11/numpy.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <sstream>

#include "arguments.h"
#include "errors.h"
#include "network_state.h"
#include "road_positions.h"
#include "route.h"

namespace astrada::python {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

py::handle g_table_type;
py::handle g_positions_type;

std::shared_ptr<NetworkState> open_network(py::handle path_object) {
    const std::string path = path_arg(path_object, "path");
    std::string warning;
    std::shared_ptr<NetworkState> state;
    try {
        py::gil_scoped_release unlocked;
        state = NetworkState::open(path, &warning);
    } catch (const NetworkFailure& failure) {
        if (failure.status == Status::OutOfMemory) {
            PyErr_SetString(PyExc_MemoryError, ("not enough memory to open the network " + path).c_str());
            throw py::error_already_set();
        }
        raise_network_error(failure.message, status_name(failure.status));
    }
    if (!warning.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) < 0) throw py::error_already_set();
    return state;
}

// Statuses no request should give once its arguments were checked.
[[noreturn]] void raise_status(Status status) {
    if (status == Status::OutOfMemory) throw std::bad_alloc();
    if (status == Status::InvalidArgument) throw py::value_error(status_text(status));
    raise_network_error(status_text(status), status_name(status));
}

// The metric of the profile (and road profile), customized now if it is the
// first ask; null for the exact search. Call without the interpreter's lock.
std::shared_ptr<const Metric> metric_for(const NetworkState& state, const Profile& profile, const RoadProfile* road,
                                         bool legacy) {
    if (legacy || !state.metrics()) return nullptr;
    Status status = Status::Ok;
    std::shared_ptr<const Metric> metric = state.metrics()->get(profile, road, &status);
    if (!metric && status == Status::OutOfMemory) throw std::bad_alloc();
    return metric;
}

RoadChoice choice_for(const NetworkState& state, const RoadArguments& road, bool legacy) {
    return road_choice(road, legacy, state.map_data() != nullptr, state.has_road_attributes());
}

std::shared_ptr<RouteResult> route(const std::shared_ptr<NetworkState>& state, py::handle start, py::handle end,
                                   py::handle mode, py::handle speeds, py::handle cost_rates,
                                   py::handle use_disabled_edges, py::handle legacy_object, py::handle snap,
                                   py::handle radius, py::handle road_speeds, py::handle maxspeed_factor,
                                   py::handle walk_speed, py::handle no_limit_speed, py::handle max_speed,
                                   py::handle exclude) {
    const Point from = point_arg(start, "start");
    const Point to = point_arg(end, "end");
    const Profile profile = profile_arg(mode, speeds, cost_rates, use_disabled_edges);
    const bool legacy = bool_arg(legacy_object, "legacy");
    const RoadArguments road =
        road_arguments(snap, radius, road_speeds, maxspeed_factor, walk_speed, no_limit_speed, max_speed, exclude);
    const RoadChoice choice = choice_for(*state, road, legacy);

    auto result = std::make_shared<RouteResult>();
    result->state = state;
    result->mode = profile.mode;
    result->road_snapping = choice.options.snap == Snap::Road;
    result->road_profile = choice.road != nullptr;
    Status status = Status::Ok;
    {
        py::gil_scoped_release unlocked;
        NetworkState::Lease lease(*state);
        const std::shared_ptr<const Metric> metric = metric_for(*state, profile, choice.road, legacy);
        result->hierarchy = metric != nullptr;
        Route r;
        RoadPosition a, b;
        // Vertex snapping and the class profile by the calls whose answers are
        // CRoute's; on the hierarchy the plain call is the road call's with
        // vertex snapping, in less time.
        if (choice.legacy() || (metric && choice.options.snap == Snap::Vertex)) {
            status = metric ? lease.query().route(*metric, from, to, &r) : lease.query().route(profile, from, to, &r);
            result->start_snapped = r.start_vertex != 0;
            result->end_snapped = r.end_vertex != 0;
            a = RoadPosition{from, r.start};
            b = RoadPosition{to, r.end};
            a.vertex = r.start_vertex;
            b.vertex = r.end_vertex;
            const double ax = double(from.x) - r.start.x, ay = double(from.y) - r.start.y;
            const double bx = double(to.x) - r.end.x, by = double(to.y) - r.end.y;
            a.distance_m = std::sqrt(ax * ax + ay * ay);
            b.distance_m = std::sqrt(bx * bx + by * by);
        } else {
            status = metric ? lease.query().route(*metric, from, to, choice.options, &r, &a, &b)
                            : lease.query().route(profile, choice.road, from, to, choice.options, &r, &a, &b);
            result->start_snapped = status != Status::StartNotFound;
            result->end_snapped = result->start_snapped && status != Status::EndNotFound;
        }
        if (status == Status::Ok) {
            tools::drop_undriven_ends(state->network(), &r, &a, &b);
            result->cost = r.cost;
            result->length_m = r.length_m;
            result->duration_s = r.duration_s;
            result->segments.assign(r.segments, r.segments + r.segment_count);
            result->vertices.assign(r.vertices, r.vertices + r.segment_count + 1);
            result->edges.assign(r.edges, r.edges + r.segment_count);
        }
        result->start = r.start;
        result->end = r.end;
        result->start_vertex = r.start_vertex;
        result->end_vertex = r.end_vertex;
        result->start_position = a;
        result->end_position = b;
    }
    switch (status) {
        case Status::Ok: break;
        case Status::StartNotFound:
        case Status::EndNotFound:
        case Status::NoRoute:
        case Status::NoOppositeEdge:
        case Status::DamagedNetwork: result->cost = result->length_m = result->duration_s = kInf; break;
        default: raise_status(status);
    }
    result->status = status;
    return result;
}

py::object table(const std::shared_ptr<NetworkState>& state, py::handle sources_object, py::handle targets_object,
                 py::handle mode, py::handle speeds, py::handle cost_rates, py::handle use_disabled_edges,
                 py::handle lengths_object, py::handle durations_object, py::handle legacy_object, py::handle snap,
                 py::handle radius, py::handle road_speeds, py::handle maxspeed_factor, py::handle walk_speed,
                 py::handle no_limit_speed, py::handle max_speed, py::handle exclude) {
    const std::vector<Point> sources = points_arg(sources_object, "sources");
    const std::vector<Point> targets = points_arg(targets_object, "targets");
    const Profile profile = profile_arg(mode, speeds, cost_rates, use_disabled_edges);
    const bool want_lengths = bool_arg(lengths_object, "lengths");
    const bool want_durations = bool_arg(durations_object, "durations");
    const bool legacy = bool_arg(legacy_object, "legacy");
    const RoadArguments road =
        road_arguments(snap, radius, road_speeds, maxspeed_factor, walk_speed, no_limit_speed, max_speed, exclude);
    const RoadChoice choice = choice_for(*state, road, legacy);

    const auto n = static_cast<py::ssize_t>(sources.size()), m = static_cast<py::ssize_t>(targets.size());
    py::array_t<double> costs({n, m});
    py::array_t<double> lengths, durations;
    if (want_lengths) lengths = py::array_t<double>({n, m});
    if (want_durations) durations = py::array_t<double>({n, m});
    double* cost_data = costs.mutable_data();
    double* length_data = want_lengths ? lengths.mutable_data() : nullptr;
    double* duration_data = want_durations ? durations.mutable_data() : nullptr;
    Status status = Status::Ok;
    if (n > 0 && m > 0) {
        py::gil_scoped_release unlocked;
        NetworkState::Lease lease(*state);
        Query& q = lease.query();
        const std::shared_ptr<const Metric> metric = metric_for(*state, profile, choice.road, legacy);
        const Point* s = sources.data();
        const Point* t = targets.data();
        if (choice.legacy() || (metric && choice.options.snap == Snap::Vertex))
            status =
                metric ? q.table(*metric, s, sources.size(), t, targets.size(), cost_data, length_data, duration_data)
                       : q.table(profile, s, sources.size(), t, targets.size(), cost_data, length_data, duration_data);
        else
            status = metric ? q.table(*metric, s, sources.size(), t, targets.size(), choice.options, cost_data,
                                      length_data, duration_data)
                            : q.table(profile, choice.road, s, sources.size(), t, targets.size(), choice.options,
                                      cost_data, length_data, duration_data);
    }
    if (status != Status::Ok) raise_status(status);
    if (!want_lengths && !want_durations) return std::move(costs);
    return g_table_type(costs, want_lengths ? py::object(lengths) : py::object(py::none()),
                        want_durations ? py::object(durations) : py::object(py::none()));
}

// Where each point snaps onto a road: the library's snapping, point by point.
py::object snap(const std::shared_ptr<NetworkState>& state, py::handle points_object, py::handle radius_object,
                py::handle use_disabled_edges, py::handle exclude) {
    const std::vector<Point> points = points_arg(points_object, "points");
    const double radius = radius_arg(radius_object);
    Profile profile;
    profile.use_disabled_edges = bool_arg(use_disabled_edges, "use_disabled_edges");
    // Only the exclusions of a road profile move where a point snaps.
    RoadProfile road;
    road.exclude = exclude_arg(exclude);
    check_exclusions(road.exclude, state->has_road_attributes());
    const auto n = static_cast<py::ssize_t>(points.size());
    py::array_t<int32_t> snapped({n, py::ssize_t{2}});
    py::array_t<double> distances(n), fractions(n);
    py::array_t<int32_t> segments(n);
    int32_t* xy = snapped.mutable_data();
    double* distance = distances.mutable_data();
    double* fraction = fractions.mutable_data();
    int32_t* segment = segments.mutable_data();
    Status failure = Status::Ok;
    {
        py::gil_scoped_release unlocked;
        const Network& net = state->network();
        for (py::ssize_t i = 0; i < n && failure == Status::Ok; ++i) {
            RoadPosition at;
            const Status s = net.snap(profile, road.exclude ? &road : nullptr, points[i], radius, &at);
            if (s != Status::Ok && s != Status::StartNotFound) failure = s;
            const bool found = s == Status::Ok;
            xy[2 * i] = found ? at.point.x : points[i].x;
            xy[2 * i + 1] = found ? at.point.y : points[i].y;
            distance[i] = found ? at.distance_m : kInf;
            segment[i] = found ? at.segment : 0;
            fraction[i] = found ? at.fraction : std::nan("");
        }
    }
    if (failure != Status::Ok) raise_status(failure);
    return g_positions_type(snapped, distances, segments, fractions);
}

py::tuple nearest(const std::shared_ptr<NetworkState>& state, py::handle points_object) {
    const std::vector<Point> points = points_arg(points_object, "points");
    const auto n = static_cast<py::ssize_t>(points.size());
    py::array_t<int32_t> snapped({n, py::ssize_t{2}});
    py::array_t<uint32_t> vertices(n);
    int32_t* xy = snapped.mutable_data();
    uint32_t* ids = vertices.mutable_data();
    {
        py::gil_scoped_release unlocked;
        const Network& net = state->network();
        for (py::ssize_t i = 0; i < n; ++i) {
            Point p = points[i];
            uint32_t vertex = 0;
            if (net.nearest(points[i], &p, &vertex) != Status::Ok) {
                p = points[i];
                vertex = 0;
            }
            xy[2 * i] = p.x;
            xy[2 * i + 1] = p.y;
            ids[i] = vertex;
        }
    }
    return py::make_tuple(snapped, vertices);
}

const tools::Projection& projection_of(const NetworkState& state) {
    std::string why;
    const tools::Projection* projection = state.projection(&why);
    if (!projection) throw py::value_error(why);
    return *projection;
}

py::array_t<int32_t> from_lonlat(const std::shared_ptr<NetworkState>& state, py::handle lons_object,
                                 py::handle lats_object) {
    const std::vector<double> lons = floats_arg(lons_object, "lons");
    const std::vector<double> lats = floats_arg(lats_object, "lats");
    if (lons.size() != lats.size())
        throw py::value_error("lons and lats must be as long as each other, not " + std::to_string(lons.size()) +
                              " and " + std::to_string(lats.size()));
    const tools::Projection& projection = projection_of(*state);
    py::array_t<int32_t> xy({static_cast<py::ssize_t>(lons.size()), py::ssize_t{2}});
    int32_t* out = xy.mutable_data();
    std::lock_guard<std::mutex> lock(state->projection_mutex());
    for (size_t i = 0; i < lons.size(); ++i) {
        double x = 0, y = 0;
        const bool ok = projection.forward(lons[i], lats[i], &x, &y);
        // Rounded as `astrada route --from-lonlat` rounds; a point that
        // would not fit in 32 bits is refused rather than wrapped.
        if (!ok || !std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 2147483647.0 ||
            std::fabs(y) > 2147483647.0) {
            std::ostringstream text;
            text.precision(12);
            text << "point " << i << " (" << lons[i] << ", " << lats[i] << ") lies outside what " << projection.crs()
                 << " can represent in 32-bit metres";
            throw py::value_error(text.str());
        }
        out[2 * i] = static_cast<int32_t>(std::llround(x));
        out[2 * i + 1] = static_cast<int32_t>(std::llround(y));
    }
    return xy;
}

py::array_t<double> to_lonlat(const std::shared_ptr<NetworkState>& state, py::handle xy_object) {
    const std::vector<Point> points = points_arg(xy_object, "xy");
    const tools::Projection& projection = projection_of(*state);
    py::array_t<double> lonlat({static_cast<py::ssize_t>(points.size()), py::ssize_t{2}});
    double* out = lonlat.mutable_data();
    std::lock_guard<std::mutex> lock(state->projection_mutex());
    for (size_t i = 0; i < points.size(); ++i) {
        if (!projection.inverse(points[i].x, points[i].y, &out[2 * i], &out[2 * i + 1]))
            throw py::value_error("point " + std::to_string(i) + " (" + std::to_string(points[i].x) + ", " +
                                  std::to_string(points[i].y) + ") cannot be turned into longitude and latitude by " +
                                  projection.crs());
    }
    return lonlat;
}

const char* const kRoadDoc = R"(
snap: None (onto roads where the network has map data, else onto vertices),
    "road" or "vertex".
radius: with road snapping, the metres within which a point must find a
    road (status "start-not-found" / "end-not-found" otherwise); None: any.
road_speeds, maxspeed_factor, walk_speed, no_limit_speed, max_speed: the
    road profile's values (docs/road-profile.md), which price time weights
    and every duration where the map data has road attributes (a sidecar
    from astrada.build): road_speeds a dict of highway values ("residential",
    "motorway_link", ...; "class0" to "class3" for segments without
    attributes) to km/h; a posted limit driven at maxspeed_factor times it
    (0.8); maxspeed=walk at walk_speed (7); maxspeed=none as if
    no_limit_speed (130) were posted; nothing above max_speed (140). None:
    the default.
exclude: classes of road to keep off, as a str "motorway,toll" or a
    sequence of names: "motorway" (highway=motorway and motorway_link),
    "toll" (toll=yes), "ferry" (taken; the networks hold no ferries). No
    route drives them and no point snaps onto them. They need the roads'
    classes from the map data: where it has none, and with legacy=True,
    "motorway" and "toll" raise ValueError.)";

const char* const kProfileDoc = R"(
mode: "time" (least time), "distance" (least metres) or "cost" (least cost).
speeds: the class profile's km/h for road classes 0, 1, 2, and 3 and up, in
    THAT order; each 1 to 65535. The search's estimate assumes class 0 is the
    fastest. Where the road profile prices the network they are not used.
cost_rates: for cost mode, in the ENGINE'S order, which is not the order of
    speeds: class 0, then classes 3 and up, then classes 1 and 2. A rate
    prices one metre at rate x 0.00001, so 100 is 1.00 a km.
use_disabled_edges: True follows disabled edges too (one-way roads against
    traffic): it ignores one-way rules.)";

}  // namespace

void bind_network(py::module_& m) {
    py::object table_type = py::module_::import("collections").attr("namedtuple")("Table", "costs lengths durations");
    table_type.attr("__module__") = "astrada";
    table_type.attr("__doc__") =
        "Network.table's arrays when lengths or durations were asked for: (N, M) float64 costs (in the mode's "
        "unit), lengths in metres and durations in seconds; None for what was not asked.";
    m.attr("Table") = table_type;
    g_table_type = table_type.release();
    py::object positions_type =
        py::module_::import("collections").attr("namedtuple")("Positions", "points distance_m segments fractions");
    positions_type.attr("__module__") = "astrada";
    positions_type.attr("__doc__") =
        "Network.snap's arrays: (N, 2) int32 snapped points, (N,) float64 distances in metres, (N,) int32 segments "
        "(0: no road within the radius) and (N,) float64 fractions along their shapes.";
    m.attr("Positions") = positions_type;
    g_positions_type = positions_type.release();

    const py::tuple default_speeds = py::make_tuple(130, 90, 70, 50);
    const py::tuple default_rates = py::make_tuple(100, 130, 115);

    py::class_<NetworkState, std::shared_ptr<NetworkState>> network(m, "Network", R"(Network(path)

A road network opened from its vertex file (NAME.vd) and edge file
(NAME.bd), with the sidecar NAME.vd.sidecar when it is there. It never
changes: any number of threads may query one Network at once, and every
query releases the interpreter's lock.

Points are (x, y) in the network's integer metres; arrays of points are any
(N, 2) array-like of integers (floats with integral values are taken too;
values outside 32 bits raise ValueError). Vertex ids count from 1; 0 means
none.

Raises astrada.NetworkError (an OSError) when the files cannot be opened or
are not valid network files, MemoryError when the network does not fit.)");
    network.def(py::init(&open_network), py::arg("path"))
        .def_property_readonly(
            "vertex_count", [](const NetworkState& s) { return s.network().vertex_count(); },
            "Vertices in the vertex file, the sentinel vertex included.")
        .def_property_readonly(
            "edge_count", [](const NetworkState& s) { return s.network().edge_count(); },
            "Directed edges: two per road segment.")
        .def_property_readonly(
            "has_hierarchy", [](const NetworkState& s) { return s.network().has_hierarchy(); },
            "True when the network's hierarchy file (NAME.vd.cch, made by astrada.prepare) was there and made for "
            "these very files; routes and tables then run on it.")
        .def_property_readonly(
            "hierarchy_message",
            [](const NetworkState& s) {
                char why[512] = "";
                s.network().hierarchy(why, sizeof why);
                return std::string(why);
            },
            "Why the network has no hierarchy (missing, made for other files, or damaged); empty when it has one.")
        .def_property_readonly(
            "memory_bytes", [](const NetworkState& s) { return s.network().memory_bytes(); },
            "Bytes the engine holds for the network (each thread's query holds its own working storage too).")
        .def_property_readonly(
            "crs",
            [](const NetworkState& s) -> py::object {
                if (s.crs().empty()) return py::none();
                return py::str(s.crs());
            },
            R"(The coordinate reference system from the sidecar, e.g. "EPSG:32633"; None without one.)")
        .def_property_readonly(
            "path",
            [](const NetworkState& s) {
                return py::reinterpret_steal<py::str>(
                    PyUnicode_DecodeFSDefaultAndSize(s.path().data(), py::ssize_t(s.path().size())));
            },
            "The vertex file it was opened from.")
        .def("route", &route, py::arg("start"), py::arg("end"), py::kw_only(), py::arg("mode") = "time",
             py::arg("speeds") = default_speeds, py::arg("cost_rates") = default_rates,
             py::arg("use_disabled_edges") = false, py::arg("legacy") = false, py::arg("snap") = py::none(),
             py::arg("radius") = py::none(), py::arg("road_speeds") = py::none(),
             py::arg("maxspeed_factor") = py::none(), py::arg("walk_speed") = py::none(),
             py::arg("no_limit_speed") = py::none(), py::arg("max_speed") = py::none(), py::arg("exclude") = py::none(),
             (std::string("route(start, end, *, mode='time', speeds=(130, 90, 70, 50), cost_rates=(100, 130, 115), "
                          "use_disabled_edges=False, legacy=False, snap=None, radius=None, road_speeds=None, "
                          "maxspeed_factor=None, walk_speed=None, no_limit_speed=None, max_speed=None, "
                          "exclude=None) -> Route\n") +
              R"(
The least-cost route from the point start to the point end, each (x, y) in
the network's metres. Returns a Route: r.ok says whether one was found,
r.status why not.

On a network with map data (a sidecar) each point snaps onto the nearest
point of the nearest road, and the route begins and ends there, part-way
along its first and last segments (r.start_position, r.end_position); on one
without, onto the nearest vertex. On a prepared network (astrada.prepare) it
is answered on the hierarchy, each profile customized the first time it is
asked for; legacy=True asks the exact A* search with vertex snapping and
the class profile, whose answers equal the engine object's to the bit.

Units: r.cost is in the mode's unit: HUNDREDTHS OF A SECOND in time mode,
metres in distance mode, the rates' unit in cost mode. r.duration_s is in
seconds and r.length_m in metres whatever the mode.
)" + kProfileDoc +
              kRoadDoc)
                 .c_str())
        .def("table", &table, py::arg("sources"), py::arg("targets"), py::kw_only(), py::arg("mode") = "time",
             py::arg("speeds") = default_speeds, py::arg("cost_rates") = default_rates,
             py::arg("use_disabled_edges") = false, py::arg("lengths") = false, py::arg("durations") = false,
             py::arg("legacy") = false, py::arg("snap") = py::none(), py::arg("radius") = py::none(),
             py::arg("road_speeds") = py::none(), py::arg("maxspeed_factor") = py::none(),
             py::arg("walk_speed") = py::none(), py::arg("no_limit_speed") = py::none(),
             py::arg("max_speed") = py::none(), py::arg("exclude") = py::none(),
             (std::string("table(sources, targets, *, mode='time', speeds=(130, 90, 70, 50), "
                          "cost_rates=(100, 130, 115), use_disabled_edges=False, lengths=False, durations=False, "
                          "legacy=False, snap=None, radius=None, road_speeds=None, maxspeed_factor=None, "
                          "walk_speed=None, no_limit_speed=None, max_speed=None, exclude=None)\n") +
              R"(
The least costs from every source to every target: an (N, M) float64 array,
row i for sources[i]. Costs are in the mode's unit: HUNDREDTHS OF A SECOND in
time mode, metres in distance mode, the rates' unit in cost mode. A cell is
inf where a point snaps to nothing (no road within radius) or the target
cannot be reached, and 0 where source and target snap to one place.

With lengths=True or durations=True it returns the named tuple
Table(costs, lengths, durations) instead: the length in metres and the
duration in seconds of each cell's path, None for what was not asked.

The points snap as route's do. On a prepared network it is computed on the
hierarchy, many-to-many; legacy=True asks one exact search per source, with
vertex snapping and the class profile.
)" + kProfileDoc +
              kRoadDoc)
                 .c_str())
        .def("snap", &snap, py::arg("points"), py::kw_only(), py::arg("radius") = py::none(),
             py::arg("use_disabled_edges") = false, py::arg("exclude") = py::none(),
             R"(snap(points, *, radius=None, use_disabled_edges=False, exclude=None) -> Positions

Where each point snaps onto a road, as route and table snap it: the named
tuple Positions(points, distance_m, segments, fractions) of an (N, 2) int32
array of the snapped points (to the metre), and (N,) arrays of the
distances from the points asked for in metres (float64), the segments
snapped onto (int32) and the fractions along their shapes from their first
vertex (float64, 0 to 1). A point with no road within radius metres (None:
any distance) keeps its own coordinates, with distance inf, segment 0 and
fraction nan. use_disabled_edges=True also snaps onto roads closed both ways;
exclude keeps the points off those classes of road, as route's does.)")
        .def("nearest", &nearest, py::arg("points"), R"(nearest(points) -> (snapped, vertices)

The vertex each point would be snapped to by route and table: (N, 2) int32
coordinates and (N,) uint32 vertex ids. Where nothing can be snapped to, the
vertex is 0 and the point is given back unchanged.)")
        .def("from_lonlat", &from_lonlat, py::arg("lons"), py::arg("lats"), R"(from_lonlat(lons, lats) -> (N, 2) int32

WGS 84 longitudes and latitudes (degrees) to the network's metres, rounded
to whole metres, by the projection its sidecar names. Raises ValueError
without a sidecar, and for a point the projection cannot place in 32 bits.)")
        .def("to_lonlat", &to_lonlat, py::arg("xy"), R"(to_lonlat(xy) -> (N, 2) float64

Points in the network's metres to WGS 84 (longitude, latitude) in degrees,
by the projection its sidecar names. Raises ValueError without a sidecar.)")
        .def("__repr__", [](const NetworkState& s) {
            std::ostringstream text;
            text << "<astrada.Network " << s.path() << ": " << s.network().vertex_count() << " vertices";
            if (!s.crs().empty()) text << ", " << s.crs();
            text << ">";
            return text.str();
        });
    for (const char* name : {"__init__", "route", "table", "snap", "nearest", "from_lonlat", "to_lonlat"})
        refuse_other_calls(network, name);
}

}  // namespace astrada::python
