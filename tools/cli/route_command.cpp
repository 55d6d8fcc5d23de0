#include "route_command.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <memory>
#include <ostream>
#include <sstream>

#include "network_writer.h"
#include "output.h"
#include "svg.h"

namespace astrada::tools {

namespace {

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by)) parts.push_back(part);
    if (!text.empty() && text.back() == by) parts.emplace_back();
    return parts;
}

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    const size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

bool parse_int(const std::string& text, int64_t low, int64_t high, int64_t* value) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (*end || errno || v < low || v > high) return false;
    *value = v;
    return true;
}

bool parse_double(const std::string& text, double* value) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtod(t.c_str(), &end);
    return !*end && !errno && std::isfinite(*value);
}

bool parse_point(const std::string& text, POINT* p) {
    const auto parts = split(text, ',');
    int64_t x, y;
    if (parts.size() != 2 || !parse_int(parts[0], INT32_MIN, INT32_MAX, &x) ||
        !parse_int(parts[1], INT32_MIN, INT32_MAX, &y))
        return false;
    p->x = static_cast<int32_t>(x);
    p->y = static_cast<int32_t>(y);
    return true;
}

bool parse_list(const std::string& text, size_t count, int64_t low, std::vector<uint16_t>* values) {
    const auto parts = split(text, ',');
    if (parts.size() != count) return false;
    values->clear();
    for (const std::string& part : parts) {
        int64_t v;
        if (!parse_int(part, low, 65535, &v)) return false;
        values->push_back(static_cast<uint16_t>(v));
    }
    return true;
}

// The network's projection, from the sidecar beside it.
struct Context {
    Sidecar sidecar;
    bool hasSidecar = false;
    std::unique_ptr<Projection> projection;
    Geography geography(const Router& router) const {
        return {&router.engine(), hasSidecar ? &sidecar : nullptr, projection.get()};
    }
};

void load_sidecar(const std::string& network, Context* c, std::ostream& err) {
    std::string error;
    const std::string name = sidecar_name(network);
    switch (read_sidecar(name, &c->sidecar, &error)) {
        case SidecarRead::Missing: return;
        case SidecarRead::Damaged: err << "astrada route: warning: ignoring the sidecar: " << error << "\n"; return;
        case SidecarRead::Ok: break;
    }
    c->projection = Projection::create(c->sidecar.crs, &error);
    if (!c->projection) {
        err << "astrada route: warning: ignoring the sidecar " << name << ": " << error << "\n";
        return;
    }
    c->hasSidecar = true;
}

bool lonlat_point(const std::string& text, const char* option, const Context& c, POINT* p, std::ostream& err) {
    const auto parts = split(text, ',');
    double lon, lat;
    if (parts.size() != 2 || !parse_double(parts[0], &lon) || !parse_double(parts[1], &lat) || std::fabs(lon) > 180 ||
        std::fabs(lat) > 90) {
        err << "astrada route: " << option << " wants LON,LAT in degrees, not '" << text << "'\n";
        return false;
    }
    if (!c.projection) {
        err << "astrada route: " << option << " needs the network's projection, from its sidecar file, which is "
            << "missing or unusable\n";
        return false;
    }
    double x, y;
    if (!c.projection->forward(lon, lat, &x, &y) || std::fabs(x) > 2e9 || std::fabs(y) > 2e9) {
        err << "astrada route: " << option << " " << text << " lies outside " << c.projection->crs() << "\n";
        return false;
    }
    p->x = static_cast<int32_t>(std::llround(x));
    p->y = static_cast<int32_t>(std::llround(y));
    return true;
}

bool write_file(const std::string& path, const std::string& bytes, std::ostream& err) {
    if (netfile::write_bytes(path, bytes)) return true;
    err << "astrada route: cannot write " << path << ": " << std::strerror(errno) << "\n";
    return false;
}

// Requests of a batch file: from_x,from_y,to_x,to_y[,mode[,use_disabled]].
bool read_batch(const std::string& path, const Request& defaults, std::vector<Request>* requests, std::ostream& err) {
    std::ifstream in(path);
    if (!in) {
        err << "astrada route: cannot read the batch file " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    std::string line;
    uint64_t number = 0;
    bool first = true;
    while (std::getline(in, line)) {
        ++number;
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        const auto fields = split(t, ',');
        if (first && trim(fields[0]) == "from_x") {  // a header line
            first = false;
            continue;
        }
        first = false;
        Request r = defaults;
        int64_t v[4];
        bool ok = fields.size() >= 4 && fields.size() <= 6;
        for (int i = 0; ok && i < 4; ++i) ok = parse_int(fields[i], INT32_MIN, INT32_MAX, &v[i]);
        if (ok && fields.size() >= 5 && !trim(fields[4]).empty()) ok = parse_mode(trim(fields[4]), &r.mode);
        int64_t disabled = 0;
        if (ok && fields.size() == 6) {
            ok = parse_int(fields[5], 0, 1, &disabled);
            r.useDisabled = disabled != 0;
        }
        if (!ok) {
            err << "astrada route: " << path << ":" << number
                << ": expected from_x,from_y,to_x,to_y[,mode[,use_disabled]] with integer metres, a mode of "
                   "time, distance or cost and use_disabled 0 or 1, not '"
                << t << "'\n";
            return false;
        }
        r.from = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1])};
        r.to = {static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3])};
        requests->push_back(r);
    }
    if (requests->empty()) {
        err << "astrada route: the batch file " << path << " holds no requests\n";
        return false;
    }
    return true;
}

double percentile(std::vector<double> sorted, double q) {
    if (sorted.empty()) return 0;
    std::sort(sorted.begin(), sorted.end());
    const auto rank = static_cast<size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

int run_batch(const RouteOptions& o, const Settings& settings, const Request& defaults, Router& router,
              const Context& context, std::ostream& out, std::ostream& err) {
    std::vector<Request> requests;
    if (!read_batch(o.batch, defaults, &requests, err)) return 2;
    const Geography geo = context.geography(router);
    std::vector<double> times;
    uint64_t found = 0, reached = 0, vertex_lines = 0, edge_lines = 0;
    nlohmann::json features = nlohmann::json::array();
    for (size_t i = 0; i < requests.size(); ++i) {
        const Answer a = router.answer(requests[i], settings);
        times.push_back(a.seconds);
        found += a.found;
        reached += a.reached;
        vertex_lines += a.vertexLines;
        edge_lines += a.edgeLines;
        if (o.format == "json") {
            nlohmann::json j = answer_json(a);
            j["request"] = i + 1;
            out << j.dump() << "\n";
        } else if (o.format == "geojson") {
            for (nlohmann::json& f : answer_features(a, geo)) {
                f["properties"]["request"] = i + 1;
                features.push_back(std::move(f));
            }
        } else {
            out << i + 1 << ": ";
            if (a.found)
                out << "route, " << a.segments.size() << " segments, " << std::fixed << std::setprecision(2)
                    << static_cast<double>(a.lengthM) / 1000.0 << " km, " << format_duration(a.timeS) << ", cost "
                    << std::setprecision(3) << a.cost;
            else
                out << "no route (" << a.message << ")";
            out << ", " << std::fixed << std::setprecision(3) << a.seconds * 1000 << " ms\n";
            out.unsetf(std::ios::fixed);
        }
    }
    double total = 0;
    for (double t : times) total += t;
    const size_t n = requests.size();
    nlohmann::json summary = {{"requests", n},
                              {"routes", found},
                              {"without_route", n - found},
                              {"vertices", static_cast<uint64_t>(router.engine().vertexCount)},
                              {"load_s", router.loadSeconds()},
                              {"requests_per_s", total > 0 ? static_cast<double>(n) / total : 0.0},
                              {"median_ms", percentile(times, 0.5) * 1000},
                              {"p95_ms", percentile(times, 0.95) * 1000}};
    if (settings.cacheStats)
        summary["mean_reached"] = {{"vertices", static_cast<double>(reached) / n},
                                   {"vertex_lines", static_cast<double>(vertex_lines) / n},
                                   {"edge_lines", static_cast<double>(edge_lines) / n}};
    if (o.format == "json") {
        out << nlohmann::json{{"summary", summary}}.dump() << "\n";
    } else if (o.format == "geojson") {
        nlohmann::json collection = feature_collection(std::move(features), geo);
        collection["astrada_summary"] = summary;
        out << collection.dump() << "\n";
    } else {
        out << std::fixed << std::setprecision(3);
        out << "# " << n << " requests on " << router.engine().vertexCount << " vertices: " << found << " routes, "
            << n - found << " without; load " << router.loadSeconds() << " s\n";
        out << "# per request: median " << percentile(times, 0.5) * 1000 << " ms, 95th percentile "
            << percentile(times, 0.95) * 1000 << " ms; " << std::setprecision(1)
            << (total > 0 ? static_cast<double>(n) / total : 0.0) << " requests/s\n";
        if (settings.cacheStats)
            out << "# reached per request (mean): " << static_cast<double>(reached) / n << " vertices in "
                << static_cast<double>(vertex_lines) / n << " vertex cache lines, "
                << static_cast<double>(edge_lines) / n << " edge cache lines\n";
        out.unsetf(std::ios::fixed);
    }
    return found == n ? 0 : 1;
}

}  // namespace

int run_route(const RouteOptions& o, std::ostream& out, std::ostream& err) {
    // Usage first, so that a mistake costs no load.
    if (o.format != "text" && o.format != "json" && o.format != "geojson") {
        err << "astrada route: --format must be text, json or geojson\n";
        return 2;
    }
    Request request;
    if (!parse_mode(o.mode, &request.mode)) {
        err << "astrada route: --mode must be time, distance or cost\n";
        return 2;
    }
    request.useDisabled = o.useDisabled;
    Settings settings;
    settings.cacheStats = o.stats;
    std::vector<uint16_t> values;
    if (!o.speeds.empty()) {
        if (!parse_list(o.speeds, 4, 1, &values)) {
            err << "astrada route: --speeds wants four speeds in km/h, 1 to 65535, for classes 0,1,2,3 (e.g. "
                   "130,90,70,50)\n";
            return 2;
        }
        std::copy(values.begin(), values.end(), settings.speed);
    }
    if (!o.rates.empty()) {
        if (!parse_list(o.rates, 3, 0, &values)) {
            err << "astrada route: --rates wants three rates, 0 to 65535, in the engine's order: class 0, classes 3 "
                   "and up, classes 1 and 2 (e.g. 100,130,115)\n";
            return 2;
        }
        std::copy(values.begin(), values.end(), settings.rate);
    }
    const bool batch = !o.batch.empty();
    const bool has_from = !o.from.empty() || !o.fromLonLat.empty();
    const bool has_to = !o.to.empty() || !o.toLonLat.empty();
    if (batch && (has_from || has_to || !o.svg.empty() || !o.geojson.empty())) {
        err << "astrada route: --batch takes its points from the file and writes to standard output; leave out "
               "--from, --to, --svg and --geojson (--format geojson gives all routes as one collection)\n";
        return 2;
    }
    if (!batch && (!has_from || !has_to)) {
        err << "astrada route: give the start (--from X,Y or --from-lonlat LON,LAT) and the end (--to or "
               "--to-lonlat), or --batch FILE\n";
        return 2;
    }
    if ((!o.from.empty() && !o.fromLonLat.empty()) || (!o.to.empty() && !o.toLonLat.empty())) {
        err << "astrada route: give each point once, in metres or in degrees\n";
        return 2;
    }
    if ((!o.from.empty() && !parse_point(o.from, &request.from)) || (!o.to.empty() && !parse_point(o.to, &request.to))) {
        err << "astrada route: points are X,Y in integer metres of the network's coordinates\n";
        return 2;
    }

    Context context;
    load_sidecar(o.network, &context, err);
    if (!o.fromLonLat.empty() && !lonlat_point(o.fromLonLat, "--from-lonlat", context, &request.from, err)) return 2;
    if (!o.toLonLat.empty() && !lonlat_point(o.toLonLat, "--to-lonlat", context, &request.to, err)) return 2;

    // The estimate divides by the class-0 speed (multiplies by the class-0
    // rate): it is a lower bound only when no class beats class 0.
    const bool time_used = request.mode == ModeTime || batch;
    const bool cost_used = request.mode == ModeCost || batch;
    if (time_used && settings.speed[0] < std::max({settings.speed[1], settings.speed[2], settings.speed[3]}))
        err << "astrada route: warning: the class-0 speed is not the highest, so the time estimate may overshoot "
               "and miss the fastest route\n";
    if (cost_used && settings.rate[0] > std::min(settings.rate[1], settings.rate[2]))
        err << "astrada route: warning: the class-0 rate is not the lowest, so the cost estimate may overshoot "
               "and miss the cheapest route\n";

    Router router;
    std::string error;
    if (!router.load(o.network, &error)) {
        err << "astrada route: cannot load the network: " << error << "\n";
        return 2;
    }
    if (context.hasSidecar && context.sidecar.vertices != router.engine().vertexCount) {
        err << "astrada route: warning: the sidecar belongs to a network of " << context.sidecar.vertices
            << " vertices, not " << router.engine().vertexCount << "; drawing on vertex coordinates\n";
        context.sidecar.shapes.clear();
        context.sidecar.index();
    }
    if (batch) return run_batch(o, settings, request, router, context, out, err);

    const Answer a = router.answer(request, settings);
    const Geography geo = context.geography(router);
    if (o.format == "json") out << answer_json(a).dump(2) << "\n";
    else if (o.format == "geojson") out << feature_collection(answer_features(a, geo), geo).dump() << "\n";
    else print_text(out, a);
    if (!o.svg.empty() && !write_file(o.svg, route_svg(a, geo), err)) return 2;
    if (!o.geojson.empty() && !write_file(o.geojson, feature_collection(answer_features(a, geo), geo).dump(1) + "\n", err))
        return 2;
    if (!a.found && o.format != "text") err << "astrada route: no route: " << a.message << "\n";
    return a.found ? 0 : 1;
}

}  // namespace astrada::tools
