#include "query.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "overview.h"

namespace astrada::serve {

namespace {

constexpr const char* kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr size_t kVertexHintBytes = 12;  // vertex id and network fingerprint: 16 characters
constexpr size_t kPointHintBytes = 18;   // a kind byte, the point, the fingerprint, a spare byte: 24 characters
constexpr uint8_t kPointHint = 1;

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-' || c == '+') return 62;
    if (c == '_' || c == '/') return 63;
    return -1;
}

std::string base64_of(const uint8_t* bytes, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; i += 3) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (int k = 3; k >= 0; --k) out += kBase64Url[(v >> (6 * k)) & 63];
    }
    return out;
}

// False unless the text is count bytes (a multiple of 3) in unpadded base64.
bool bytes_of(const std::string& text, uint8_t* bytes, size_t count) {
    if (text.size() != count / 3 * 4) return false;
    for (size_t i = 0, o = 0; i < text.size(); i += 4) {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            const int d = base64_value(text[i + k]);
            if (d < 0) return false;
            v = (v << 6) | static_cast<uint32_t>(d);
        }
        bytes[o++] = static_cast<uint8_t>(v >> 16);
        bytes[o++] = static_cast<uint8_t>(v >> 8);
        bytes[o++] = static_cast<uint8_t>(v);
    }
    return true;
}

void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* at, uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{at[i]} << (8 * i);
    return v;
}
uint64_t get64(const uint8_t* at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{at[i]} << (8 * i);
    return v;
}

Error status_error(Status status, Code code, const std::string& what) {
    return {code, what + ": " + status_text(status)};
}

LonLat between(LonLat a, LonLat b, double t) { return {a.lon + t * (b.lon - a.lon), a.lat + t * (b.lat - a.lat)}; }

// A segment's drawing in its driving direction: the points in the
// network's plane, in longitude and latitude, and their node ids.
struct Drawing {
    std::vector<Point> points;
    std::vector<LonLat> places;
    std::vector<int64_t> nodes;
};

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

Answerer::Answerer(const Map& map, const Profile& profile, MetricCache* metrics)
    : map_(map), profile_(profile), roads_known_(map.map_data && map.map_data->version() >= 3), metrics_(metrics) {}

Profile Answerer::profile_for(const Parameters& p) const {
    Profile profile = profile_;
    if (p.mode == RequestMode::Time) profile.mode = Mode::Time;
    if (p.mode == RequestMode::Distance) profile.mode = Mode::Distance;
    if (p.mode == RequestMode::Cost) profile.mode = Mode::Cost;
    return profile;
}

bool Answerer::road_for(const Parameters& p, RoadProfile* road, Error* error) const {
    *road = road_;
    for (const auto& [name, kmh] : p.road_speeds) {
        int highway = 0;
        for (int h = 1; h < kHighwayCount; ++h) {
            if (name == highway_name(static_cast<Highway>(h)) && name != "other") highway = h;
        }
        if (!highway) {
            *error = {Code::InvalidValue, "Invalid road speed for '" + name +
                                              "': no such highway value (motorway, ..., residential, service, track)"};
            return false;
        }
        road->speed_kmh[highway] = kmh;
    }
    if (p.maxspeed_factor) road->maxspeed_factor = *p.maxspeed_factor;
    for (const std::string& c : p.exclude) {
        if (c == "ferry") continue;  // the networks hold no ferries: nothing to leave out
        if (!roads_known_) {
            *error = {Code::InvalidValue,
                      "Exclude flag combination is not supported: this network's map data "
                      "does not know the roads' classes (build it again for them)"};
            return false;
        }
        road->exclude |= c == "motorway" ? kExcludeMotorway : kExcludeToll;
    }
    if (check(*road) != Status::Ok) {
        *error = {Code::InvalidValue, "The road speeds asked for do not make a road profile"};
        return false;
    }
    return true;
}

bool Answerer::metric_for(const Profile& profile, const RoadProfile& road, std::shared_ptr<const Metric>* metric,
                          Error* error) const {
    metric->reset();
    if (!metrics_) return true;
    Status status = Status::Ok;
    *metric = metrics_->get(profile, &road, &status);
    if (*metric) return true;
    *error = status_error(status, Code::NoRoute, "Cannot customize the hierarchy");
    return false;
}

std::string Answerer::hint_of(Point point) const {
    uint8_t bytes[kPointHintBytes] = {kPointHint};
    put32(bytes + 1, static_cast<uint32_t>(point.x));
    put32(bytes + 5, static_cast<uint32_t>(point.y));
    put64(bytes + 9, map_.fingerprint);
    return base64_of(bytes, kPointHintBytes);
}

bool Answerer::point_of_hint(const std::string& hint, Point* point) const {
    uint8_t bytes[kPointHintBytes] = {};
    if (bytes_of(hint, bytes, kPointHintBytes)) {
        if (bytes[0] != kPointHint || get64(bytes + 9) != map_.fingerprint) return false;
        *point = {static_cast<int32_t>(get32(bytes + 1)), static_cast<int32_t>(get32(bytes + 5))};
        return true;
    }
    if (!bytes_of(hint, bytes, kVertexHintBytes)) return false;
    const uint32_t vertex = get32(bytes);
    // The engine never snaps to the last vertex: a hint naming it is not ours.
    if (get64(bytes + 4) != map_.fingerprint || vertex == 0 || vertex >= map_.vertex_count()) return false;
    *point = map_.network->point(vertex);
    return true;
}

LonLat Answerer::place_of(const RoadPosition& position) const {
    if (!position.segment) return map_.vertex_lonlat[position.vertex - 1];
    const std::optional<Road> s = map_.shape(position.segment);
    if (s && s->count >= 2 && s->from == position.from && s->first + s->count <= map_.point_lonlat.size()) {
        const Point* p = map_.map_data->points() + s->first;
        const tools::Cut c = tools::cut_at(tools::piece_lengths({p, p + s->count}), position.fraction);
        return between(map_.point_lonlat[s->first + c.piece], map_.point_lonlat[s->first + c.piece + 1], c.t);
    }
    return between(map_.vertex_lonlat[position.from - 1], map_.vertex_lonlat[position.to - 1], position.fraction);
}

bool Answerer::snap(Worker& worker, const Parameters& p, const Profile& profile, const RoadProfile& road, size_t i,
                    End* end, Error* error) const {
    end->requested = p.coordinates[i];
    const std::string at = "coordinate " + std::to_string(i);
    if (!(i < p.hints.size() && point_of_hint(p.hints[i], &end->point))) {
        double x, y;
        if (!worker.projection->forward(end->requested.lon, end->requested.lat, &x, &y) || !(std::fabs(x) < 2.0e9) ||
            !(std::fabs(y) < 2.0e9)) {
            *error = {Code::NoSegment, "Could not find a matching segment for " + at +
                                           ": it lies outside what the network's projection covers"};
            return false;
        }
        end->point = {static_cast<int32_t>(std::llround(x)), static_cast<int32_t>(std::llround(y))};
    }
    const bool limited = i < p.radiuses.size() && p.radiuses[i].has_value();
    const double radius = limited ? *p.radiuses[i] : 0;
    if (p.snap == SnapTo::Road) {
        // Within the radius in the network's plane; the search snaps the
        // same point again, onto the same place, with no radius.
        const Status s =
            map_.network->snap(profile, &road, end->point, limited ? std::max(radius, 1e-9) : 0, &end->position);
        if (s == Status::StartNotFound) {
            *error = {Code::NoSegment,
                      "Could not find a matching segment for " + at + (limited ? " within its radius" : "")};
            return false;
        }
        if (s != Status::Ok) {
            *error = status_error(s, Code::NoSegment, "Could not snap " + at);
            return false;
        }
        end->location = place_of(end->position);
        return true;
    }
    Point snapped;
    uint32_t vertex = 0;
    if (map_.network->nearest(end->point, &snapped, &vertex) != Status::Ok) {
        *error = {Code::NoSegment, "Could not find a matching segment for " + at};
        return false;
    }
    end->position = RoadPosition{end->point, snapped};
    end->position.vertex = vertex;
    end->location = map_.vertex_lonlat[vertex - 1];
    if (limited && distance_m(end->requested, end->location) > radius) {
        *error = {Code::NoSegment, "Could not find a matching segment for " + at + " within its radius"};
        return false;
    }
    return true;
}

int32_t Answerer::segment_of(const End& end) const {
    if (end.position.segment) return end.position.segment;
    const Network& net = *map_.network;
    const uint32_t v = end.position.vertex;
    return net.first_edge(v) < net.first_edge(v + 1) ? net.edge(net.first_edge(v)).segment : 0;
}

Waypoint Answerer::waypoint(const End& end, const Parameters& p) const {
    Waypoint w;
    w.location = end.location;
    w.distance = distance_m(end.requested, w.location);
    w.segment = end.position.segment;
    w.fraction = end.position.fraction;
    if (const int32_t segment = segment_of(end)) w.name = map_.name(segment);
    if (p.generate_hints) w.hint = hint_of(end.point);
    return w;
}

void Answerer::edge_values(uint32_t edge, const Profile& profile, const RoadProfile& road, double* duration,
                           double* weight) const {
    const Network& net = *map_.network;
    // The library's time weight is in hundredths of a second; the answer's
    // is in seconds, as its durations are.
    *duration = roads_known_ ? net.road_duration_s(road, edge) : net.edge_duration_s(profile, edge);
    *weight = profile.mode == Mode::Time ? *duration : net.edge_weight(profile, edge);
}

void Answerer::build_geometry(const Path& path, const Profile& profile, const RoadProfile& road, bool steps,
                              Leg* leg) const {
    const Network& net = *map_.network;
    std::vector<size_t> segment_point;
    for (size_t i = 0; i < path.edges.size(); ++i) {
        const Edge e = net.edge(path.edges[i]);
        const uint32_t from = path.vertices[i], to = net.edge(path.edges[i]).to;
        // The drawing in driving order: the shape, or straight.
        Drawing d;
        const tools::LegShape shape = tools::shape_of(net, {e.segment, path.edges[i], from, to});
        if (shape.count && shape.first + shape.count <= map_.point_lonlat.size()) {
            const std::vector<int64_t> nodes = map_.nodes(*map_.shape(e.segment));
            for (uint32_t k = 0; k < shape.count; ++k) {
                const uint32_t at = shape.forward ? k : shape.count - 1 - k;  // within the shape
                d.points.push_back(map_.map_data->points()[shape.first + at]);
                d.places.push_back(map_.point_lonlat[shape.first + at]);
                d.nodes.push_back(nodes[at]);
            }
        } else {
            for (uint32_t v : {from, to}) {
                d.points.push_back(net.point(v));
                d.places.push_back(map_.vertex_lonlat[v - 1]);
                d.nodes.push_back(0);
            }
        }
        // The share driven: from the cut at its begin to the cut at its end.
        const std::vector<double> lengths = tools::piece_lengths(d.points);
        const Span span = path.spans[i];
        const tools::Cut first = tools::cut_at(lengths, span.begin, true), last = tools::cut_at(lengths, span.end);
        std::vector<LonLat> places;
        std::vector<int64_t> nodes;
        std::vector<double> driven;  // of each piece between them, in the plane
        places.push_back(between(d.places[first.piece], d.places[first.piece + 1], first.t));
        // A cut point takes the node its piece leaves from (or, at its end,
        // arrives at), as a route's nodes list the nodes of the pieces driven.
        nodes.push_back(first.t >= 1 ? d.nodes[first.piece + 1] : d.nodes[first.piece]);
        for (size_t k = first.piece; k <= last.piece; ++k) {
            const double from_t = k == first.piece ? first.t : 0, to_t = k == last.piece ? last.t : 1;
            driven.push_back(lengths[k] * std::max(0.0, to_t - from_t));
            if (k < last.piece) {
                places.push_back(d.places[k + 1]);
                nodes.push_back(d.nodes[k + 1]);
            }
        }
        places.push_back(between(d.places[last.piece], d.places[last.piece + 1], last.t));
        nodes.push_back(last.t <= 0 ? d.nodes[last.piece] : d.nodes[last.piece + 1]);

        // The edge's length, duration and weight for its share, shared out
        // along its pieces, so that they add up to the leg's.
        double duration, weight;
        edge_values(path.edges[i], profile, road, &duration, &weight);
        double covered = 0;
        for (double l : driven) covered += l;
        const double share = std::max(0.0, span.end - span.begin);
        if (leg->points.empty()) {
            leg->points.push_back(places[0]);
            leg->nodes.push_back(nodes[0]);
        } else if (leg->nodes.back() == 0) {
            leg->nodes.back() = nodes[0];
        }
        segment_point.push_back(leg->points.size() - 1);
        for (size_t k = 0; k < driven.size(); ++k) {
            const double part = covered > 0 ? share * driven[k] / covered : share / static_cast<double>(driven.size());
            leg->pieces.push_back({e.length * part, duration * part, weight * part});
            leg->points.push_back(places[k + 1]);
            leg->nodes.push_back(nodes[k + 1]);
        }
    }
    if (leg->points.size() < 2) {  // a leg of no length still has a line
        if (leg->points.empty()) {
            leg->points.push_back(map_.vertex_lonlat[path.vertices[0] - 1]);
            leg->nodes.push_back(0);
        }
        leg->points.push_back(leg->points.back());
        leg->nodes.push_back(leg->nodes.back());
        leg->pieces.push_back({});
    }
    if (steps) build_steps(map_, profile, path, segment_point, leg);
}

void Answerer::build_leg(const Path& path, const Profile& profile, const RoadProfile& road, bool steps, bool geometry,
                         Leg* leg) const {
    const Network& net = *map_.network;
    if (geometry || steps) build_geometry(path, profile, road, steps, leg);

    // The summary: the two longest named roads, in driving order. A long
    // route has thousands of edges and few names: lengths are added by
    // string number, and numbers are joined by their text only after.
    std::vector<int32_t> segments(path.edges.size());
    std::vector<uint32_t> numbers(path.edges.size());
    for (size_t i = 0; i < path.edges.size(); ++i) segments[i] = net.edge(path.edges[i]).segment;
    map_.map_data->names(segments.data(), segments.size(), numbers.data());
    std::vector<std::pair<uint32_t, double>> by_number;  // in order of first appearance
    std::unordered_map<uint32_t, size_t> slot_of;
    for (size_t i = 0; i < path.edges.size(); ++i) {
        if (numbers[i] == 0) continue;
        const double length = net.edge(path.edges[i]).length * std::max(0.0, path.spans[i].end - path.spans[i].begin);
        const auto [it, fresh] = slot_of.emplace(numbers[i], by_number.size());
        if (fresh) by_number.emplace_back(numbers[i], length);
        else by_number[it->second].second += length;
    }
    std::vector<std::pair<std::string, double>> by_name;
    for (const auto& [number, length] : by_number) {
        std::string name = map_.map_data->string(number);
        if (name.empty()) continue;
        auto it = std::find_if(by_name.begin(), by_name.end(), [&](const auto& b) { return b.first == name; });
        if (it == by_name.end()) by_name.emplace_back(std::move(name), length);
        else it->second += length;
    }
    std::vector<size_t> order(by_name.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return by_name[a].second > by_name[b].second; });
    if (order.size() > 2) order.resize(2);
    std::sort(order.begin(), order.end());
    for (size_t i : order) leg->summary += (leg->summary.empty() ? "" : ", ") + by_name[i].first;
}

namespace {

// A route's edges added to a path that ends where the route begins: the
// spans of its first and last edges from its road positions, an edge of
// which nothing is driven left out, and the last edge of the path and the
// first of the route joined where they are one edge driven on through a
// coordinate.
void extend(const Network& net, Path* path, Route r, const RoadPosition& start, const RoadPosition& end) {
    tools::drop_undriven_ends(net, &r, &start, &end);
    const std::vector<Span> spans = tools::leg_spans(net, tools::legs_of(r), &start, &end);
    if (path->vertices.empty()) path->vertices.push_back(r.vertices[0]);
    for (size_t k = 0; k < r.segment_count; ++k) {
        if (k == 0 && !path->edges.empty() && path->edges.back() == r.edges[k] &&
            path->spans.back().end <= spans[k].begin) {
            path->spans.back().end = spans[k].end;
            continue;
        }
        path->edges.push_back(r.edges[k]);
        path->spans.push_back(spans[k]);
        path->vertices.push_back(r.vertices[k + 1]);
    }
}

void add_overview(const Parameters& p, AnswerRoute* route) {
    if (p.overview == Overview::Simplified) {
        route->overview = simplified_overview(route->legs);
    } else if (p.overview == Overview::Full) {
        for (const Leg& leg : route->legs)
            route->overview.insert(route->overview.end(), leg.points.begin() + (route->overview.empty() ? 0 : 1),
                                   leg.points.end());
    }
}

}  // namespace

bool Answerer::route(Worker& worker, const Parameters& p, RouteAnswer* answer, Error* error) const {
    const Profile profile = profile_for(p);
    RoadProfile road;
    if (!road_for(p, &road, error)) return false;
    const size_t n = p.coordinates.size();
    std::vector<End> ends(n);
    for (size_t i = 0; i < n; ++i)
        if (!snap(worker, p, profile, road, i, &ends[i], error)) return false;
    std::vector<bool> is_waypoint(n, p.waypoints.empty());
    for (size_t i : p.waypoints) is_waypoint[i] = true;

    std::shared_ptr<const Metric> metric;
    if (!metric_for(profile, road, &metric, error)) return false;
    RouteOptions options;
    options.snap = p.snap == SnapTo::Road ? Snap::Road : Snap::Vertex;
    *answer = RouteAnswer{};
    AnswerRoute route;
    route.weight_name = weight_name(profile.mode);
    // False with the answer's error where the search between coordinates i
    // and i + 1 found no route; else the ends as the route has them.
    auto found = [&](Status status, size_t i, const RoadPosition& a, const RoadPosition& b) {
        if (status == Status::StartNotFound || status == Status::EndNotFound) {
            *error = {Code::NoSegment, "Could not find a matching segment for coordinate " +
                                           std::to_string(status == Status::StartNotFound ? i : i + 1)};
            return false;
        }
        // An end the library moved off an island (docs/c-api.md) beyond the
        // coordinate's radius: no main road lies within it, so the island
        // stays cut off.
        auto beyond = [&](size_t k, const RoadPosition& at) {
            return k < p.radiuses.size() && p.radiuses[k].has_value() && at.segment != 0 &&
                   at.distance_m > std::max(*p.radiuses[k], 1e-9);
        };
        if (status != Status::Ok || beyond(i, a) || beyond(i + 1, b)) {
            *error = status == Status::NoRoute || status == Status::Ok
                         ? Error{Code::NoRoute, "Impossible route between points"}
                         : status_error(status, Code::NoRoute, "No route");
            return false;
        }
        // The waypoints say where the route runs from and to: an end moved
        // off an island is on the main roads now.
        for (auto [k, at] : {std::pair<size_t, const RoadPosition*>{i, &a}, {i + 1, &b}}) {
            RoadPosition& was = ends[k].position;
            if (at->segment == 0 || (at->segment == was.segment && at->fraction == was.fraction)) continue;
            was = *at;
            ends[k].location = place_of(*at);
        }
        return true;
    };
    // A leg of the route from its path and the searches' totals.
    auto add_leg = [&](const Path& path, double cost, double length, double duration, AnswerRoute* to) {
        Leg leg;
        build_leg(path, profile, road, p.steps, p.overview != Overview::False || p.annotations.any(), &leg);
        leg.distance = length;
        leg.duration = duration;
        leg.weight = profile.mode == Mode::Time ? cost / 100.0 : cost;
        to->distance += leg.distance;
        to->duration += leg.duration;
        to->weight += leg.weight;
        to->legs.push_back(std::move(leg));
    };

    if (p.alternatives > 0 && n == 2 && metric) {
        // The best route and up to that many others, each built as the best
        // is. The library bounds the work whatever the number asked for.
        const size_t most = size_t{p.alternatives} + 1;
        std::vector<Route> routes(most);
        size_t count = 0;
        RoadPosition a, b;
        if (!found(worker.query->alternatives(*metric, ends[0].point, ends[1].point, options, most, routes.data(),
                                              &count, &a, &b),
                   0, a, b))
            return false;
        for (size_t k = 0; k < count; ++k) {
            Path path;
            path.from = ends[0].requested;
            path.to = ends[1].requested;
            extend(*map_.network, &path, routes[k], a, b);
            AnswerRoute alternative;
            alternative.weight_name = route.weight_name;
            add_leg(path, routes[k].cost, routes[k].length_m, routes[k].duration_s, &alternative);
            answer->routes.push_back(std::move(alternative));
        }
    } else {
        Path path;
        double cost = 0, length = 0, duration = 0;
        for (size_t i = 0; i + 1 < n; ++i) {
            Route r;
            RoadPosition a, b;
            const Status status =
                metric ? worker.query->route(*metric, ends[i].point, ends[i + 1].point, options, &r, &a, &b)
                       : worker.query->route(profile, &road, ends[i].point, ends[i + 1].point, options, &r, &a, &b);
            if (!found(status, i, a, b)) return false;
            if (!path.from) path.from = ends[i].requested;
            extend(*map_.network, &path, r, a, b);
            cost += r.cost;
            length += r.length_m;
            duration += r.duration_s;
            if (!is_waypoint[i + 1]) continue;
            path.to = ends[i + 1].requested;
            add_leg(path, cost, length, duration, &route);
            path = Path{};
            cost = length = duration = 0;
        }
        answer->routes.push_back(std::move(route));
    }

    for (AnswerRoute& r : answer->routes) add_overview(p, &r);
    if (!p.skip_waypoints) {
        for (size_t i = 0; i < n; ++i)
            if (is_waypoint[i]) answer->waypoints.push_back(waypoint(ends[i], p));
    }
    return true;
}

bool Answerer::table(Worker& worker, const Parameters& p, TableAnswer* answer, Error* error) const {
    const Profile profile = profile_for(p);
    RoadProfile road;
    if (!road_for(p, &road, error)) return false;
    const size_t n = p.coordinates.size();
    std::vector<End> ends(n);
    for (size_t i = 0; i < n; ++i)
        if (!snap(worker, p, profile, road, i, &ends[i], error)) return false;
    std::vector<size_t> sources = p.sources, destinations = p.destinations;
    if (sources.empty())
        for (size_t i = 0; i < n; ++i) sources.push_back(i);
    if (destinations.empty())
        for (size_t i = 0; i < n; ++i) destinations.push_back(i);
    std::vector<Point> from, to;
    for (size_t i : sources) from.push_back(ends[i].point);
    for (size_t i : destinations) to.push_back(ends[i].point);

    *answer = TableAnswer{};
    answer->rows = sources.size();
    answer->columns = destinations.size();
    const size_t cells = answer->rows * answer->columns;
    std::vector<double> costs(cells), lengths(cells), durations(cells);
    std::shared_ptr<const Metric> metric;
    if (!metric_for(profile, road, &metric, error)) return false;
    RouteOptions options;
    options.snap = p.snap == SnapTo::Road ? Snap::Road : Snap::Vertex;
    const Status status = metric ? worker.query->table(*metric, from.data(), from.size(), to.data(), to.size(), options,
                                                       costs.data(), lengths.data(), durations.data())
                                 : worker.query->table(profile, &road, from.data(), from.size(), to.data(), to.size(),
                                                       options, costs.data(), lengths.data(), durations.data());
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
            // for or the places they snapped to.
            const End& a = ends[sources[r]];
            const End& b = ends[destinations[c]];
            const double d =
                p.fallback_snapped ? distance_m(a.location, b.location) : distance_m(a.requested, b.requested);
            lengths[k] = d;
            durations[k] = d / *p.fallback_speed * p.scale_factor;
            answer->fallback_cells.emplace_back(r, c);
        }
    }
    if (p.table_durations) answer->durations = std::move(durations);
    if (p.table_distances) answer->distances = std::move(lengths);
    if (!p.skip_waypoints) {
        for (size_t i : sources) answer->sources.push_back(waypoint(ends[i], p));
        for (size_t i : destinations) answer->destinations.push_back(waypoint(ends[i], p));
    }
    return true;
}

bool Answerer::nearest(Worker& worker, const Parameters& p, NearestAnswer* answer, Error* error) const {
    const Profile profile = profile_for(p);
    RoadProfile road;
    if (!road_for(p, &road, error)) return false;
    End s;
    if (!snap(worker, p, profile, road, 0, &s, error)) return false;
    const Network& net = *map_.network;
    *answer = NearestAnswer{};

    // Where a route would start comes first: its segment's nodes around it.
    Waypoint first = waypoint(s, p);
    if (s.position.segment) {
        if (const std::optional<Road> shape = map_.shape(s.position.segment)) {
            const std::vector<int64_t> nodes = map_.nodes(*shape);
            const Point* p = map_.map_data->points() + shape->first;
            if (shape->from == s.position.from && nodes.size() >= 2) {
                const tools::Cut c = tools::cut_at(tools::piece_lengths({p, p + shape->count}), s.position.fraction);
                first.nodes[0] = nodes[c.piece];
                first.nodes[1] = nodes[c.piece + 1];
            }
        }
    } else if (const int32_t segment = segment_of(s)) {
        first.nodes[0] = map_.node_of(s.position.vertex, segment);
        if (const std::optional<Road> shape = map_.shape(segment)) {
            const std::vector<int64_t> nodes = map_.nodes(*shape);
            first.nodes[1] = nodes[shape->from == s.position.vertex ? 1 : shape->count - 2];
        }
    }
    answer->waypoints.push_back(std::move(first));
    const size_t wanted = p.number;
    if (wanted < 2) return true;

    // Then the vertices nearest to the point, by straight-line distance in
    // the network's plane, from rings of grid cells widening until no closer
    // vertex can lie outside them.
    const Grid& grid = map_.vertices;
    std::vector<std::pair<double, uint32_t>> found;
    const double px = s.point.x, py = s.point.y;
    int64_t cx, cy, ignored_x, ignored_y;
    grid.cells(px, py, px, py, &cx, &cy, &ignored_x, &ignored_y);
    auto visit = [&](int64_t x, int64_t y) {
        if (x < 0 || y < 0 || x >= grid.columns() || y >= grid.rows()) return;
        const size_t cell = grid.index(x, y);
        for (uint32_t k = grid.first[cell]; k < grid.first[cell + 1]; ++k) {
            const uint32_t v = grid.ids[k];
            if (v == s.position.vertex) continue;
            const Point q = net.point(v);
            found.emplace_back(std::hypot(double(q.x) - px, double(q.y) - py), v);
        }
    };
    for (int64_t ring = 0;; ++ring) {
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
    for (const auto& f : found) {
        End at = s;
        at.point = net.point(f.second);  // its hint: the vertex
        at.position = RoadPosition{s.point, net.point(f.second)};
        at.position.vertex = f.second;
        at.location = map_.vertex_lonlat[f.second - 1];
        Waypoint w = waypoint(at, p);
        const int32_t segment = segment_of(at);
        w.nodes[0] = segment ? map_.node_of(f.second, segment) : 0;
        if (const std::optional<Road> shape = segment ? map_.shape(segment) : std::nullopt) {
            const std::vector<int64_t> nodes = map_.nodes(*shape);
            w.nodes[1] = nodes[shape->from == f.second ? 1 : shape->count - 2];
        }
        answer->waypoints.push_back(std::move(w));
    }
    return true;
}

}  // namespace astrada::serve
