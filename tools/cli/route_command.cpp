#include "route_command.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>

#include "command_input.h"
#include "network_writer.h"
#include "output.h"
#include "parallel.h"
#include "shared_router.h"
#include "sidecar.h"
#include "svg.h"

namespace astrada::tools {

namespace {

Geography geography(const Context& c, const CRoute* route, const astrada::Network* shared) {
    Geography geo;
    geo.network = route;
    geo.shared = shared;
    geo.map = c.map;
    geo.projection = c.projection.get();
    return geo;
}

bool lonlat_point(const std::string& text, const char* option, const Context& c, POINT* p, std::ostream& err) {
    switch (project_lonlat(text, c.projection.get(), p)) {
        case LonLat::Ok: return true;
        case LonLat::Malformed:
            err << "astrada route: " << option << " wants LON,LAT in degrees, not '" << text << "'\n";
            return false;
        case LonLat::NoProjection:
            err << "astrada route: " << option << " needs the network's projection, from its map data: " << c.why
                << "\n";
            return false;
        case LonLat::Outside:
            err << "astrada route: " << option << " " << text << " lies outside " << c.projection->crs() << "\n";
            return false;
    }
    return false;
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

// How a batch was answered, for its summary.
struct BatchRun {
    uint32_t vertices = 0;
    double loadSeconds = 0;
    unsigned threads = 1;
    double wallSeconds = 0;  // answering and printing the answers; load and summary left out
};

// Prints a batch's answers in request order as they come in, from any
// thread: an answer that comes early waits for those before it, and an answer
// printed is let go, so a long batch needs no more memory than a short one
// (GeoJSON aside, whose one collection is written at the end).
class BatchOutput {
public:
    BatchOutput(const RouteOptions& o, const Settings& settings, const Geography& geo, std::ostream& out)
        : o_(o), settings_(settings), geo_(geo), out_(out) {}

    void add(size_t index, Answer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index != next_) {
            waiting_.emplace(index, std::move(answer));
            return;
        }
        print(answer);
        for (auto w = waiting_.begin(); w != waiting_.end() && w->first == next_; w = waiting_.erase(w))
            print(w->second);
    }

    // The summary; the exit status.
    int finish(const BatchRun& run) {
        double total = 0;
        for (double t : times_) total += t;
        const size_t n = next_;
        const double per_request = total > 0 ? static_cast<double>(n) / total : 0.0;
        const double batch_rate = run.wallSeconds > 0 ? static_cast<double>(n) / run.wallSeconds : 0.0;
        nlohmann::json summary = {{"requests", n},
                                  {"routes", found_},
                                  {"without_route", n - found_},
                                  {"vertices", run.vertices},
                                  {"load_s", run.loadSeconds},
                                  {"requests_per_s", per_request},
                                  {"median_ms", percentile(times_, 0.5) * 1000},
                                  {"p95_ms", percentile(times_, 0.95) * 1000},
                                  {"threads", run.threads},
                                  {"wall_s", run.wallSeconds},
                                  {"batch_requests_per_s", batch_rate}};
        if (settings_.cacheStats)
            summary["mean_reached"] = {{"vertices", static_cast<double>(reached_) / static_cast<double>(n)},
                                       {"vertex_lines", static_cast<double>(vertex_lines_) / static_cast<double>(n)},
                                       {"edge_lines", static_cast<double>(edge_lines_) / static_cast<double>(n)}};
        if (o_.format == "json") {
            out_ << nlohmann::json{{"summary", summary}}.dump() << "\n";
        } else if (o_.format == "geojson") {
            nlohmann::json collection = feature_collection(std::move(features_), geo_);
            collection["astrada_summary"] = summary;
            out_ << collection.dump() << "\n";
        } else {
            out_ << std::fixed << std::setprecision(3);
            out_ << "# " << n << " requests on " << run.vertices << " vertices: " << found_ << " routes, " << n - found_
                 << " without; load " << run.loadSeconds << " s\n";
            out_ << "# per request: median " << percentile(times_, 0.5) * 1000 << " ms, 95th percentile "
                 << percentile(times_, 0.95) * 1000 << " ms; " << std::setprecision(1) << per_request
                 << " requests/s\n";
            out_ << "# whole batch: " << std::setprecision(3) << run.wallSeconds << " s on " << run.threads
                 << (run.threads == 1 ? " thread, " : " threads, ") << std::setprecision(1) << batch_rate
                 << " requests/s\n";
            if (settings_.cacheStats)
                out_ << "# reached per request (mean): " << static_cast<double>(reached_) / static_cast<double>(n)
                     << " vertices in " << static_cast<double>(vertex_lines_) / static_cast<double>(n)
                     << " vertex cache lines, " << static_cast<double>(edge_lines_) / static_cast<double>(n)
                     << " edge cache lines\n";
            out_.unsetf(std::ios::fixed);
        }
        return found_ == n ? 0 : 1;
    }

private:
    void print(const Answer& a) {
        const size_t number = ++next_;
        times_.push_back(a.seconds);
        found_ += a.found;
        reached_ += a.reached;
        vertex_lines_ += a.vertexLines;
        edge_lines_ += a.edgeLines;
        if (o_.format == "json") {
            nlohmann::json j = answer_json(a, geo_);
            j["request"] = number;
            out_ << j.dump() << "\n";
        } else if (o_.format == "geojson") {
            for (nlohmann::json& f : answer_features(a, geo_)) {
                f["properties"]["request"] = number;
                features_.push_back(std::move(f));
            }
        } else {
            out_ << number << ": ";
            if (a.found)
                out_ << "route, " << a.segments.size() << " segments, " << std::fixed << std::setprecision(2)
                     << a.lengthM / 1000.0 << " km, " << format_duration(a.timeS) << ", cost " << std::setprecision(3)
                     << a.cost;
            else out_ << "no route (" << a.message << ")";
            out_ << ", " << std::fixed << std::setprecision(3) << a.seconds * 1000 << " ms\n";
            out_.unsetf(std::ios::fixed);
        }
    }

    const RouteOptions& o_;
    const Settings& settings_;
    const Geography geo_;
    std::ostream& out_;
    std::mutex mutex_;
    std::map<size_t, Answer> waiting_;  // answers that came before their turn
    size_t next_ = 0;                   // index of the next answer to print
    std::vector<double> times_;
    uint64_t found_ = 0, reached_ = 0, vertex_lines_ = 0, edge_lines_ = 0;
    nlohmann::json features_ = nlohmann::json::array();
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// On the shared network: one query per thread, the answers kept by request index.
int run_shared_batch(const RouteOptions& o, const Settings& settings, const std::vector<Request>& requests,
                     const RoadChoice& choice, Context& context, std::ostream& out, std::ostream& err) {
    for (const Request& r : requests) {
        const std::string problem = profile_problem(profile_of(r.mode, r.useDisabled, settings));
        if (!problem.empty()) {
            err << "astrada route: " << problem << "\n";
            return 2;
        }
    }
    BatchRun run;
    std::string error;
    if (!context.network) {
        err << "astrada route: cannot load the network: " << context.openError << "\n";
        return 2;
    }
    const astrada::Network* network = context.network.get();
    run.loadSeconds = context.loadSeconds;
    run.vertices = network->vertex_count();
    run.threads = static_cast<unsigned>(std::min<size_t>(o.threads ? o.threads : default_threads(), requests.size()));
    BatchOutput output(o, settings, geography(context, nullptr, network), out);
    // Each profile of the batch customized once, with every thread of the batch.
    const bool hierarchy = use_hierarchy(*network, !o.noHierarchy, "astrada route", err);
    astrada::MetricCache metrics(*network, 8, static_cast<int>(run.threads));
    const auto start = std::chrono::steady_clock::now();
    const bool done = run_parallel(
        *network, requests.size(), run.threads,
        [&](astrada::Query& query, size_t i, std::string* why) {
            const Request& r = requests[i];
            std::shared_ptr<const astrada::Metric> metric;
            if (hierarchy) {
                astrada::Status status;
                metric = metrics.get(profile_of(r.mode, r.useDisabled, settings), choice.profile(), &status);
                if (!metric) {
                    *why = std::string("cannot customize the hierarchy: ") + astrada::status_text(status);
                    return false;
                }
            }
            output.add(i, answer_on(query, r, settings, metric.get(), choice));
            return true;
        },
        &error);
    run.wallSeconds = seconds_since(start);
    if (!done) {
        err << "astrada route: " << error << "\n";
        return 2;
    }
    return output.finish(run);
}

// Through CRoute on one thread, whose records the cache-line counts read.
int run_counted_batch(const RouteOptions& o, const Settings& settings, const std::vector<Request>& requests,
                      Context& context, std::ostream& out, std::ostream& err) {
    Router router;
    std::string error;
    if (!router.load(o.network, &error)) {
        err << "astrada route: cannot load the network: " << error << "\n";
        return 2;
    }
    BatchRun run;
    run.vertices = router.engine().vertexCount;
    run.loadSeconds = router.loadSeconds();
    BatchOutput output(o, settings, geography(context, &router.engine(), context.network.get()), out);
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < requests.size(); ++i) output.add(i, router.answer(requests[i], settings));
    run.wallSeconds = seconds_since(start);
    return output.finish(run);
}

}  // namespace

int run_route(const RouteOptions& o, std::ostream& out, std::ostream& err) {
    // Usage first, so that a mistake costs no load.
    if (o.format != "text" && o.format != "json" && o.format != "geojson") {
        err << "astrada route: --format must be text, json or geojson\n";
        return 2;
    }
    Request request;
    Settings settings;
    std::string error;
    RoadRequest road;
    if (!parse_profile(o.mode, o.speeds, o.rates, &request.mode, &settings, &error) ||
        !parse_road_arguments(o.road, &road, &error)) {
        err << "astrada route: " << error << "\n";
        return 2;
    }
    request.useDisabled = o.useDisabled;
    settings.cacheStats = o.stats;
    const bool batch = !o.batch.empty();
    const bool has_from = !o.from.empty() || !o.fromLonLat.empty();
    const bool has_to = !o.to.empty() || !o.toLonLat.empty();
    const bool lonlat = !o.fromLonLat.empty() || !o.toLonLat.empty();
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
    if (!batch && o.threads) {
        err << "astrada route: --threads spreads a --batch over threads; one request takes one\n";
        return 2;
    }
    if (o.stats && o.threads > 1) {
        err << "astrada route: --stats counts the cache lines of CRoute's records and so answers on one thread; "
               "leave out --threads or give --threads 1\n";
        return 2;
    }
    if ((!o.from.empty() && !o.fromLonLat.empty()) || (!o.to.empty() && !o.toLonLat.empty())) {
        err << "astrada route: give each point once, in metres or in degrees\n";
        return 2;
    }
    if ((!o.from.empty() && !parse_point(o.from, &request.from)) ||
        (!o.to.empty() && !parse_point(o.to, &request.to))) {
        err << "astrada route: points are X,Y in integer metres of the network's coordinates\n";
        return 2;
    }
    astrada::RouteOptions snapping;
    if (!snap_rule(road, lonlat, &snapping, &error)) {
        err << "astrada route: " << error << "\n";
        return 2;
    }
    // CRoute snaps to vertices and prices by the classes.
    if (o.stats && (snapping.snap == astrada::Snap::Road || road.overridden || road.road.exclude ||
                    (road.profileGiven && !road.classProfile))) {
        err << "astrada route: --stats counts the cache lines of CRoute's records, which answers with vertex "
               "snapping and the class profile; leave out --snap road, --profile road, --exclude and the road "
               "profile's values\n";
        return 2;
    }
    if (o.stats) road.classProfile = true;
    std::vector<Request> requests;
    if (batch && !read_batch(o.batch, request, &requests, err)) return 2;

    // The shared network with its map data, unless nothing needs it: a text
    // answer in metres on a network without a sidecar or hierarchy is
    // CRoute's, and loads the network once.
    Context context;
    std::error_code ec;
    const bool maybe_shared = std::filesystem::exists(sidecar_name(o.network), ec) ||
                              (!o.noHierarchy && std::filesystem::exists(o.network + ".cch", ec));
    if (batch || o.format != "text" || !o.svg.empty() || !o.geojson.empty() || lonlat ||
        snapping.snap == astrada::Snap::Road || (!o.stats && maybe_shared))
        load_map_data(o.network, "astrada route", &context, err);
    if (!o.fromLonLat.empty() && !lonlat_point(o.fromLonLat, "--from-lonlat", context, &request.from, err)) return 2;
    if (!o.toLonLat.empty() && !lonlat_point(o.toLonLat, "--to-lonlat", context, &request.to, err)) return 2;
    RoadChoice choice;
    if (!choose(road, snapping, context.map, !o.speeds.empty(), "astrada route", err, &choice)) return 2;

    // The estimate divides by the class-0 speed (multiplies by the class-0
    // rate): it is a lower bound only when no class beats class 0. The road
    // profile's estimate takes its highest speed, and needs no warning.
    const bool time_used = (request.mode == ModeTime || batch) && !choice.roadProfile;
    const bool cost_used = request.mode == ModeCost || batch;
    if (time_used && settings.speed[0] < std::max({settings.speed[1], settings.speed[2], settings.speed[3]}))
        err << "astrada route: warning: the class-0 speed is not the highest, so the time estimate may overshoot "
               "and miss the fastest route\n";
    if (cost_used && settings.rate[0] > std::min(settings.rate[1], settings.rate[2]))
        err << "astrada route: warning: the class-0 rate is not the lowest, so the cost estimate may overshoot "
               "and miss the cheapest route\n";

    if (batch) {
        if (o.stats) return run_counted_batch(o, settings, requests, context, out, err);
        return run_shared_batch(o, settings, requests, choice, context, out, err);
    }

    // On the shared network when it is open: on its hierarchy where it has
    // one. CRoute otherwise, and for the drawing, which reads its records.
    Answer a;
    bool answered = false;
    if (!o.stats && context.network) {
        const astrada::Network& shared = *context.network;
        astrada::Status status = astrada::Status::Ok;
        std::unique_ptr<astrada::Metric> metric;
        if (use_hierarchy(shared, !o.noHierarchy, "astrada route", err)) {
            metric = astrada::Metric::create(shared, profile_of(request.mode, request.useDisabled, settings),
                                             choice.profile(), 0, &status);
            if (!metric) {
                err << "astrada route: cannot route on the hierarchy: " << astrada::status_text(status) << "\n";
                return 2;
            }
        }
        const std::unique_ptr<astrada::Query> query = astrada::Query::create(shared, &status);
        if (!query) {
            err << "astrada route: cannot make a query: " << astrada::status_text(status) << "\n";
            return 2;
        }
        a = answer_on(*query, request, settings, metric.get(), choice);
        answered = true;
    }
    Router router;
    if (!answered || !o.svg.empty()) {
        if (!router.load(o.network, &error)) {
            err << "astrada route: cannot load the network: " << error << "\n";
            return 2;
        }
        if (!answered) a = router.answer(request, settings);
    }
    const astrada::Network* network = context.network.get();
    const Geography geo = geography(context, o.svg.empty() ? nullptr : &router.engine(), network);
    if (o.format == "json") out << answer_json(a, geo).dump(2) << "\n";
    else if (o.format == "geojson") out << feature_collection(answer_features(a, geo), geo).dump() << "\n";
    else print_text(out, a);
    if (!o.svg.empty() && !write_file(o.svg, route_svg(a, geo), err)) return 2;
    if (!o.geojson.empty() &&
        !write_file(o.geojson, feature_collection(answer_features(a, geo), geo).dump(1) + "\n", err))
        return 2;
    if (!a.found && o.format != "text") err << "astrada route: no route: " << a.message << "\n";
    return a.found ? 0 : 1;
}

}  // namespace astrada::tools
