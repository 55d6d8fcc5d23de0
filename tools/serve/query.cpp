#include "query.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "overview.h"

namespace astrada::serve {

namespace {

constexpr const char* kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr size_t kHintBytes = 12;  // vertex id and network fingerprint: 16 characters, no padding

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-' || c == '+') return 62;
    if (c == '_' || c == '/') return 63;
    return -1;
}

Error status_error(Status status, Code code, const std::string& what) {
    return {code, what + ": " + status_text(status)};
}

}  // namespace

const char* weight_name(Mode mode) {
    return mode == Mode::Distance ? "distance" : mode == Mode::Cost ? "cost" : "duration";
}

std::unique_ptr<Worker> Worker::create(const Map& map, std::string* error) {
    auto worker = std::make_unique<Worker>();
    Status status;
    worker->query = Query::create(*map.network, &status);
    if (!worker->query) {
        *error = std::string("cannot make a query workspace: ") + status_text(status);
        return nullptr;
    }
    worker->projection = tools::Projection::create(map.crs(), error);
    if (!worker->projection) return nullptr;
    return worker;
}

Profile Answerer::profile_for(const Parameters& p) const {
    Profile profile = profile_;
    if (p.mode == RequestMode::Time) profile.mode = Mode::Time;
    if (p.mode == RequestMode::Distance) profile.mode = Mode::Distance;
    if (p.mode == RequestMode::Cost) profile.mode = Mode::Cost;
    return profile;
}

bool Answerer::metric_for(const Profile& profile, std::shared_ptr<const Metric>* metric, Error* error) const {
    metric->reset();
    if (!metrics_) return true;
    Status status = Status::Ok;
    *metric = metrics_->get(profile, &status);
    if (*metric) return true;
    *error = status_error(status, Code::NoRoute, "Cannot customize the hierarchy");
    return false;
}

std::string Answerer::hint_of(uint32_t vertex) const {
    uint8_t bytes[kHintBytes] = {};
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(vertex >> (8 * i));
    for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<uint8_t>(map_.fingerprint >> (8 * i));
    std::string out;
    for (size_t i = 0; i < kHintBytes; i += 3) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (int k = 3; k >= 0; --k) out += kBase64Url[(v >> (6 * k)) & 63];
    }
    return out;
}

uint32_t Answerer::vertex_of_hint(const std::string& hint) const {
    if (hint.size() != kHintBytes / 3 * 4) return 0;
    uint8_t bytes[kHintBytes] = {};
    for (size_t i = 0, o = 0; i < hint.size(); i += 4) {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            const int d = base64_value(hint[i + k]);
            if (d < 0) return 0;
            v = (v << 6) | static_cast<uint32_t>(d);
        }
        bytes[o++] = static_cast<uint8_t>(v >> 16);
        bytes[o++] = static_cast<uint8_t>(v >> 8);
        bytes[o++] = static_cast<uint8_t>(v);
    }
    uint32_t vertex = 0;
    uint64_t fingerprint = 0;
    for (int i = 0; i < 4; ++i) vertex |= uint32_t{bytes[i]} << (8 * i);
    for (int i = 0; i < 8; ++i) fingerprint |= uint64_t{bytes[4 + i]} << (8 * i);
    // The engine never snaps to the last vertex: a hint naming it is not ours.
    if (fingerprint != map_.fingerprint || vertex == 0 || vertex >= map_.vertex_count()) return 0;
    return vertex;
}

bool Answerer::snap(Worker& worker, const Parameters& p, size_t i, Snap* s, Error* error) const {
    s->requested = p.coordinates[i];
    const uint32_t hinted = i < p.hints.size() ? vertex_of_hint(p.hints[i]) : 0;
    if (hinted) {
        s->vertex = hinted;
        s->point = map_.network->point(hinted);
    } else {
        double x, y;
        if (!worker.projection->forward(s->requested.lon, s->requested.lat, &x, &y) || !(std::fabs(x) < 2.0e9) ||
            !(std::fabs(y) < 2.0e9)) {
            *error = {Code::NoSegment, "Could not find a matching segment for coordinate " + std::to_string(i) +
                                           ": it lies outside what the network's projection covers"};
            return false;
        }
        s->point = {static_cast<int32_t>(std::llround(x)), static_cast<int32_t>(std::llround(y))};
        Point snapped;
        if (map_.network->nearest(s->point, &snapped, &s->vertex) != Status::Ok) {
            *error = {Code::NoSegment, "Could not find a matching segment for coordinate " + std::to_string(i)};
            return false;
        }
    }
    if (i < p.radiuses.size() && p.radiuses[i] &&
        distance_m(s->requested, map_.vertex_lonlat[s->vertex - 1]) > *p.radiuses[i]) {
        *error = {Code::NoSegment,
                  "Could not find a matching segment for coordinate " + std::to_string(i) + " within its radius"};
        return false;
    }
    return true;
}

Waypoint Answerer::waypoint(const Snap& s, const Parameters& p, int32_t segment) const {
    Waypoint w;
    w.location = map_.vertex_lonlat[s.vertex - 1];
    w.distance = distance_m(s.requested, w.location);
    if (segment) w.name = map_.name(segment);
    if (p.generate_hints) w.hint = hint_of(s.vertex);
    return w;
}

void Answerer::build_geometry(const Path& path, const Profile& profile, bool steps, Leg* leg) const {
    const Network& net = *map_.network;
    std::vector<size_t> segment_point;
    auto add_point = [&](LonLat p, int64_t node) {
        leg->points.push_back(p);
        leg->nodes.push_back(node);
    };
    add_point(map_.vertex_lonlat[path.vertices[0] - 1], 0);
    for (size_t i = 0; i < path.edges.size(); ++i) {
        const Edge e = net.edge(path.edges[i]);
        const uint32_t from = path.vertices[i], to = path.vertices[i + 1];
        segment_point.push_back(leg->points.size() - 1);
        // The shape in driving order, the shared first point left out.
        const std::optional<Road> s = map_.shape(e.segment);
        const bool shaped =
            s && s->count >= 2 && (s->from == from || s->from == to) && s->first + s->count <= map_.point_lonlat.size();
        double total = 0;
        std::vector<double> lengths;
        if (shaped) {
            const bool forward = s->from == from;
            const std::vector<int64_t> nodes = map_.nodes(*s);
            const Point* points = map_.map_data->points();
            leg->nodes[leg->nodes.size() - 1] = forward ? nodes.front() : nodes.back();
            for (uint32_t k = 1; k < s->count; ++k) {
                const uint32_t i = forward ? k : s->count - 1 - k;  // within the shape
                const uint32_t at = s->first + i;
                const uint32_t before = forward ? at - 1 : at + 1;
                const Point a = points[before];
                const Point b = points[at];
                lengths.push_back(std::hypot(double(b.x) - a.x, double(b.y) - a.y));
                total += lengths.back();
                add_point(map_.point_lonlat[at], nodes[i]);
            }
        } else {
            lengths.push_back(1);
            total = 1;
            add_point(map_.vertex_lonlat[to - 1], 0);
        }
        // The segment's stored length, duration and weight shared out along
        // its pieces, so that they add up to the leg's.
        // The library's weight is in hundredths of a second in time mode; the
        // answer's is in seconds, as its durations are.
        const double duration = net.edge_duration_s(profile, path.edges[i]);
        const double weight = profile.mode == Mode::Time ? duration : net.edge_weight(profile, path.edges[i]);
        for (double l : lengths) {
            const double share = total > 0 ? l / total : 1.0 / static_cast<double>(lengths.size());
            leg->pieces.push_back({e.length * share, duration * share, weight * share});
        }
    }
    if (path.edges.empty()) {  // a leg of no length still has a line
        add_point(leg->points.back(), leg->nodes.back());
        leg->pieces.push_back({});
    }
    if (steps) build_steps(map_, profile, path, segment_point, leg);
}

void Answerer::build_leg(const Path& path, const Profile& profile, bool steps, bool geometry, Leg* leg) const {
    const Network& net = *map_.network;
    if (geometry || steps) build_geometry(path, profile, steps, leg);

    // The summary: the two longest named roads, in driving order.
    std::vector<std::pair<std::string, double>> by_name;
    for (uint32_t index : path.edges) {
        const Edge e = net.edge(index);
        const std::string name = map_.name(e.segment);
        if (name.empty()) continue;
        auto it = std::find_if(by_name.begin(), by_name.end(), [&](const auto& b) { return b.first == name; });
        if (it == by_name.end()) by_name.emplace_back(name, e.length);
        else it->second += e.length;
    }
    std::vector<size_t> order(by_name.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return by_name[a].second > by_name[b].second; });
    if (order.size() > 2) order.resize(2);
    std::sort(order.begin(), order.end());
    for (size_t i : order) leg->summary += (leg->summary.empty() ? "" : ", ") + by_name[i].first;
}

bool Answerer::route(Worker& worker, const Parameters& p, RouteAnswer* answer, Error* error) const {
    const Profile profile = profile_for(p);
    const size_t n = p.coordinates.size();
    std::vector<Snap> snaps(n);
    for (size_t i = 0; i < n; ++i)
        if (!snap(worker, p, i, &snaps[i], error)) return false;
    std::vector<bool> is_waypoint(n, p.waypoints.empty());
    for (size_t i : p.waypoints) is_waypoint[i] = true;

    std::shared_ptr<const Metric> metric;
    if (!metric_for(profile, &metric, error)) return false;
    *answer = RouteAnswer{};
    answer->weight_name = weight_name(profile.mode);
    Path path;
    double cost = 0, length = 0, duration = 0;
    std::vector<int32_t> first_segment(n, 0), last_segment(n, 0);
    for (size_t i = 0; i + 1 < n; ++i) {
        Route r;
        const Status status = metric ? worker.query->route(*metric, snaps[i].point, snaps[i + 1].point, &r)
                                     : worker.query->route(profile, snaps[i].point, snaps[i + 1].point, &r);
        if (status == Status::StartNotFound || status == Status::EndNotFound) {
            *error = {Code::NoSegment, "Could not find a matching segment for coordinate " +
                                           std::to_string(status == Status::StartNotFound ? i : i + 1)};
            return false;
        }
        if (status != Status::Ok) {
            *error = status == Status::NoRoute ? Error{Code::NoRoute, "Impossible route between points"}
                                               : status_error(status, Code::NoRoute, "No route");
            return false;
        }
        if (path.vertices.empty()) {
            path.vertices.push_back(r.vertices[0]);
            path.from = snaps[i].requested;
        }
        for (size_t k = 0; k < r.segment_count; ++k) {
            path.edges.push_back(r.edges[k]);
            path.vertices.push_back(r.vertices[k + 1]);
        }
        if (r.segment_count) {
            first_segment[i] = r.segments[0];
            last_segment[i + 1] = r.segments[r.segment_count - 1];
        }
        cost += r.cost;
        length += r.length_m;
        duration += r.duration_s;
        if (!is_waypoint[i + 1]) continue;
        path.to = snaps[i + 1].requested;
        Leg leg;
        build_leg(path, profile, p.steps, p.overview != Overview::False || p.annotations.any(), &leg);
        leg.distance = length;
        leg.duration = duration;
        leg.weight = profile.mode == Mode::Time ? cost / 100.0 : cost;
        answer->distance += leg.distance;
        answer->duration += leg.duration;
        answer->weight += leg.weight;
        answer->legs.push_back(std::move(leg));
        path = Path{};
        cost = length = duration = 0;
    }

    if (p.overview == Overview::Simplified) {
        answer->overview = simplified_overview(answer->legs);
    } else if (p.overview == Overview::Full) {
        for (const Leg& leg : answer->legs)
            answer->overview.insert(answer->overview.end(), leg.points.begin() + (answer->overview.empty() ? 0 : 1),
                                    leg.points.end());
    }
    if (!p.skip_waypoints) {
        for (size_t i = 0; i < n; ++i) {
            if (!is_waypoint[i]) continue;
            // The road of the route at this waypoint.
            answer->waypoints.push_back(waypoint(snaps[i], p, first_segment[i] ? first_segment[i] : last_segment[i]));
        }
    }
    return true;
}

bool Answerer::table(Worker& worker, const Parameters& p, TableAnswer* answer, Error* error) const {
    const Profile profile = profile_for(p);
    const size_t n = p.coordinates.size();
    std::vector<Snap> snaps(n);
    for (size_t i = 0; i < n; ++i)
        if (!snap(worker, p, i, &snaps[i], error)) return false;
    std::vector<size_t> sources = p.sources, destinations = p.destinations;
    if (sources.empty())
        for (size_t i = 0; i < n; ++i) sources.push_back(i);
    if (destinations.empty())
        for (size_t i = 0; i < n; ++i) destinations.push_back(i);
    std::vector<Point> from, to;
    for (size_t i : sources) from.push_back(snaps[i].point);
    for (size_t i : destinations) to.push_back(snaps[i].point);

    *answer = TableAnswer{};
    answer->rows = sources.size();
    answer->columns = destinations.size();
    const size_t cells = answer->rows * answer->columns;
    std::vector<double> costs(cells), lengths(cells), durations(cells);
    std::shared_ptr<const Metric> metric;
    if (!metric_for(profile, &metric, error)) return false;
    const Status status = metric ? worker.query->table(*metric, from.data(), from.size(), to.data(), to.size(),
                                                       costs.data(), lengths.data(), durations.data())
                                 : worker.query->table(profile, from.data(), from.size(), to.data(), to.size(),
                                                       costs.data(), lengths.data(), durations.data());
    if (status != Status::Ok) {
        *error = status_error(status, Code::NoTable, "No table found");
        return false;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (size_t r = 0; r < answer->rows; ++r) {
        for (size_t c = 0; c < answer->columns; ++c) {
            const size_t k = r * answer->columns + c;
            if (std::isfinite(durations[k])) {
                durations[k] *= p.scale_factor;
                continue;
            }
            if (!p.fallback_speed) {
                durations[k] = lengths[k] = nan;
                continue;
            }
            // The straight line at fallback_speed, between the points asked
            // for or the vertices they snapped to.
            const Snap& a = snaps[sources[r]];
            const Snap& b = snaps[destinations[c]];
            const double d = p.fallback_snapped
                                 ? distance_m(map_.vertex_lonlat[a.vertex - 1], map_.vertex_lonlat[b.vertex - 1])
                                 : distance_m(a.requested, b.requested);
            lengths[k] = d;
            durations[k] = d / *p.fallback_speed * p.scale_factor;
            answer->fallback_cells.emplace_back(r, c);
        }
    }
    if (p.table_durations) answer->durations = std::move(durations);
    if (p.table_distances) answer->distances = std::move(lengths);
    auto road_at = [&](uint32_t v) {
        const Network& net = *map_.network;
        return net.first_edge(v) < net.first_edge(v + 1) ? net.edge(net.first_edge(v)).segment : 0;
    };
    if (!p.skip_waypoints) {
        for (size_t i : sources) answer->sources.push_back(waypoint(snaps[i], p, road_at(snaps[i].vertex)));
        for (size_t i : destinations) answer->destinations.push_back(waypoint(snaps[i], p, road_at(snaps[i].vertex)));
    }
    return true;
}

bool Answerer::nearest(Worker& worker, const Parameters& p, NearestAnswer* answer, Error* error) const {
    Snap s;
    if (!snap(worker, p, 0, &s, error)) return false;
    const Network& net = *map_.network;
    const Grid& grid = map_.vertices;

    // The vertex routes snap to comes first; then the others nearest to the
    // point, by straight-line distance in the network's plane, from rings of
    // grid cells widening until no closer vertex can lie outside them.
    const size_t wanted = p.number;
    std::vector<std::pair<double, uint32_t>> found;
    const double px = s.point.x, py = s.point.y;
    int64_t cx, cy, ignored_x, ignored_y;
    grid.cells(px, py, px, py, &cx, &cy, &ignored_x, &ignored_y);
    auto visit = [&](int64_t x, int64_t y) {
        if (x < 0 || y < 0 || x >= grid.columns() || y >= grid.rows()) return;
        const size_t cell = grid.index(x, y);
        for (uint32_t k = grid.first[cell]; k < grid.first[cell + 1]; ++k) {
            const uint32_t v = grid.ids[k];
            if (v == s.vertex) continue;
            const Point q = net.point(v);
            found.emplace_back(std::hypot(double(q.x) - px, double(q.y) - py), v);
        }
    };
    for (int64_t ring = 0; wanted > 1; ++ring) {
        for (int64_t x = cx - ring; x <= cx + ring; ++x) {
            visit(x, cy - ring);
            if (ring) visit(x, cy + ring);
        }
        for (int64_t y = cy - ring + 1; y <= cy + ring - 1; ++y) {
            visit(cx - ring, y);
            visit(cx + ring, y);
        }
        if (cx - ring <= 0 && cy - ring <= 0 && cx + ring >= grid.columns() - 1 && cy + ring >= grid.rows() - 1)
            break;  // the whole grid
        if (found.size() < wanted - 1) continue;
        // Distance from the point to the outside of the rings searched.
        const double left = px - (grid.min_x() + static_cast<double>(cx - ring) * grid.cell_m());
        const double right = grid.min_x() + static_cast<double>(cx + ring + 1) * grid.cell_m() - px;
        const double below = py - (grid.min_y() + static_cast<double>(cy - ring) * grid.cell_m());
        const double above = grid.min_y() + static_cast<double>(cy + ring + 1) * grid.cell_m() - py;
        const double reach = std::max(0.0, std::min({left, right, below, above}));
        std::nth_element(found.begin(), found.begin() + static_cast<long>(wanted - 2), found.end());
        if (found[wanted - 2].first <= reach) break;
    }
    std::sort(found.begin(), found.end());
    if (found.size() + 1 > wanted) found.resize(wanted - 1);
    std::vector<uint32_t> vertices{s.vertex};
    for (const auto& f : found) vertices.push_back(f.second);

    *answer = NearestAnswer{};
    for (uint32_t v : vertices) {
        Snap at = s;
        at.vertex = v;
        int32_t segment = 0;
        Waypoint w;
        if (net.first_edge(v) < net.first_edge(v + 1)) segment = net.edge(net.first_edge(v)).segment;
        w = waypoint(at, p, segment);
        w.nodes[0] = segment ? map_.node_of(v, segment) : 0;
        if (const std::optional<Road> shape = segment ? map_.shape(segment) : std::nullopt) {
            const std::vector<int64_t> nodes = map_.nodes(*shape);
            w.nodes[1] = nodes[shape->from == v ? 1 : shape->count - 2];
        }
        answer->waypoints.push_back(std::move(w));
    }
    return true;
}

}  // namespace astrada::serve
