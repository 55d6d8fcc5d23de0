#include "response.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace astrada::serve {

namespace {

using json = nlohmann::ordered_json;

// v to a number of decimals; dividing by an exact power of ten gives the
// double nearest the decimal, so JSON prints it short.
double round_to(double v, int decimals) {
    double scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    return std::round(v * scale) / scale;
}

// Coordinates at polyline6's precision, so that every geometry format
// describes the same points.
json position(LonLat p) { return json::array({round_to(p.lon, 6), round_to(p.lat, 6)}); }

json geometry(const std::vector<LonLat>& points, Geometries kind) {
    if (kind == Geometries::Polyline) return encode_polyline(points, 5);
    if (kind == Geometries::Polyline6) return encode_polyline(points, 6);
    json coordinates = json::array();
    for (LonLat p : points) coordinates.push_back(position(p));
    return {{"type", "LineString"}, {"coordinates", std::move(coordinates)}};
}

json waypoint_json(const Waypoint& w, bool with_nodes) {
    json j = {{"location", position(w.location)}, {"distance", round_to(w.distance, 6)}, {"name", w.name}};
    if (!w.hint.empty()) j["hint"] = w.hint;
    if (with_nodes) j["nodes"] = json::array({w.nodes[0], w.nodes[1]});
    // Ours: the road position, on the network's own segment ids.
    if (w.segment) j["road"] = {{"segment", w.segment}, {"fraction", w.fraction}};
    return j;
}

json intersection_json(const Intersection& x) {
    json j = {{"location", position(x.location)}, {"bearings", x.bearings}, {"entry", x.entry}};
    if (x.in >= 0) j["in"] = x.in;
    if (x.out >= 0) j["out"] = x.out;
    return j;
}

// A leg's running total of one of its pieces' values, as sent: rounded
// once at each point, the last point's the leg's own. Annotations and steps
// send differences of these, so that either adds up to the leg's value
// however many there are.
std::vector<double> running_total(const Leg& leg, double Piece::*field, double total, int decimals) {
    std::vector<double> at(leg.pieces.size() + 1, 0);
    double sum = 0;
    for (size_t i = 0; i < leg.pieces.size(); ++i) {
        sum += leg.pieces[i].*field;
        at[i + 1] = round_to(i + 1 == leg.pieces.size() ? total : sum, decimals);
    }
    return at;
}

struct Totals {
    std::vector<double> distance, duration, weight;
    explicit Totals(const Leg& leg)
        : distance(running_total(leg, &Piece::distance, leg.distance, 1)),
          duration(running_total(leg, &Piece::duration, leg.duration, 1)),
          weight(running_total(leg, &Piece::weight, leg.weight, 3)) {}
};

double between(const std::vector<double>& at, size_t from, size_t to, int decimals) {
    to = std::min(to, at.size() - 1);
    from = std::min(from, to);
    return round_to(at[to] - at[from], decimals);
}

// Step s of a leg runs from its maneuver's point to the next step's.
json step_json(const Leg& leg, size_t index, const Totals& totals, Geometries kind) {
    const Step& s = leg.steps[index];
    const size_t end = index + 1 < leg.steps.size() ? leg.steps[index + 1].first_point : s.first_point;
    json maneuver = {{"location", position(s.location)},
                     {"bearing_before", s.bearing_before},
                     {"bearing_after", s.bearing_after},
                     {"type", s.type}};
    if (s.modifier) maneuver["modifier"] = s.modifier;
    if (s.exit > 0) maneuver["exit"] = s.exit;
    json intersections = json::array();
    for (const Intersection& x : s.intersections) intersections.push_back(intersection_json(x));
    const std::vector<LonLat> points(leg.points.begin() + static_cast<long>(s.first_point),
                                     leg.points.begin() + static_cast<long>(s.last_point) + 1);
    json j = {{"distance", between(totals.distance, s.first_point, end, 1)},
              {"duration", between(totals.duration, s.first_point, end, 1)},
              {"weight", between(totals.weight, s.first_point, end, 3)},
              {"name", s.name},
              {"mode", "driving"},
              {"driving_side", "right"},
              {"geometry", geometry(points, kind)},
              {"maneuver", std::move(maneuver)},
              {"intersections", std::move(intersections)}};
    if (!s.ref.empty()) j["ref"] = s.ref;
    if (!s.destinations.empty()) j["destinations"] = s.destinations;
    if (!s.exits.empty()) j["exits"] = s.exits;
    if (!s.rotary_name.empty()) j["rotary_name"] = s.rotary_name;
    return j;
}

// A column of a leg's pieces as sent: the differences of its running total.
json column_of(const Leg& leg, double Piece::*field, double total, int decimals) {
    const std::vector<double> at = running_total(leg, field, total, decimals);
    json values = json::array();
    for (size_t i = 0; i < leg.pieces.size(); ++i) values.push_back(round_to(at[i + 1] - at[i], decimals));
    return values;
}

json annotation_json(const Leg& leg, const Parameters& p) {
    json a = json::object();
    const auto& want = p.annotations;
    if (want.distance) a["distance"] = column_of(leg, &Piece::distance, leg.distance, 1);
    if (want.duration) a["duration"] = column_of(leg, &Piece::duration, leg.duration, 1);
    if (want.weight) a["weight"] = column_of(leg, &Piece::weight, leg.weight, 3);
    if (want.speed) {
        json speeds = json::array();
        for (const Piece& x : leg.pieces) speeds.push_back(x.duration > 0 ? round_to(x.distance / x.duration, 1) : 0.0);
        a["speed"] = std::move(speeds);
    }
    if (want.datasources) a["datasources"] = std::vector<int>(leg.pieces.size(), 0);
    if (want.nodes) a["nodes"] = leg.nodes;
    return a;
}

std::string dump(const json& j) {
    // Names come from map data: keep any UTF-8 as it is and replace bytes
    // that are not UTF-8, rather than fail the answer.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

json matrix(const std::vector<double>& values, size_t rows, size_t columns) {
    json m = json::array();
    for (size_t r = 0; r < rows; ++r) {
        json row = json::array();
        for (size_t c = 0; c < columns; ++c) {
            const double v = values[r * columns + c];
            row.push_back(std::isfinite(v) ? json(round_to(v, 1)) : json(nullptr));
        }
        m.push_back(std::move(row));
    }
    return m;
}

}  // namespace

std::string route_json(const RouteAnswer& answer, const Parameters& p) {
    json routes = json::array();
    for (const AnswerRoute& r : answer.routes) {
        json legs = json::array();
        // The route's values are the sums of its legs' as sent.
        double distance = 0, duration = 0, weight = 0;
        for (const Leg& leg : r.legs) {
            json steps = json::array();
            if (!leg.steps.empty()) {
                const Totals totals(leg);
                for (size_t i = 0; i < leg.steps.size(); ++i) steps.push_back(step_json(leg, i, totals, p.geometries));
            }
            json j = {{"distance", round_to(leg.distance, 1)},
                      {"duration", round_to(leg.duration, 1)},
                      {"weight", round_to(leg.weight, 3)},
                      {"summary", leg.summary},
                      {"steps", std::move(steps)}};
            if (p.annotations.any()) j["annotation"] = annotation_json(leg, p);
            distance += round_to(leg.distance, 1);
            duration += round_to(leg.duration, 1);
            weight += round_to(leg.weight, 3);
            legs.push_back(std::move(j));
        }
        json route = {{"distance", round_to(distance, 1)},
                      {"duration", round_to(duration, 1)},
                      {"weight", round_to(weight, 3)},
                      {"weight_name", r.weight_name},
                      {"legs", std::move(legs)}};
        if (p.overview != Overview::False) route["geometry"] = geometry(r.overview, p.geometries);
        routes.push_back(std::move(route));
    }
    json out = {{"code", "Ok"}, {"routes", std::move(routes)}};
    if (!p.skip_waypoints) {
        json waypoints = json::array();
        for (const Waypoint& w : answer.waypoints) waypoints.push_back(waypoint_json(w, false));
        out["waypoints"] = std::move(waypoints);
    }
    return dump(out);
}

std::string table_json(const TableAnswer& answer, const Parameters& p) {
    json out = {{"code", "Ok"}};
    if (p.table_durations) out["durations"] = matrix(answer.durations, answer.rows, answer.columns);
    if (p.table_distances) out["distances"] = matrix(answer.distances, answer.rows, answer.columns);
    if (!answer.fallback_cells.empty()) {
        json cells = json::array();
        for (const auto& [r, c] : answer.fallback_cells) cells.push_back(json::array({r, c}));
        out["fallback_speed_cells"] = std::move(cells);
    }
    if (!p.skip_waypoints) {
        json sources = json::array(), destinations = json::array();
        for (const Waypoint& w : answer.sources) sources.push_back(waypoint_json(w, false));
        for (const Waypoint& w : answer.destinations) destinations.push_back(waypoint_json(w, false));
        out["sources"] = std::move(sources);
        out["destinations"] = std::move(destinations);
    }
    return dump(out);
}

std::string nearest_json(const NearestAnswer& answer, const Parameters& p) {
    json out = {{"code", "Ok"}};
    if (!p.skip_waypoints) {
        json waypoints = json::array();
        for (const Waypoint& w : answer.waypoints) waypoints.push_back(waypoint_json(w, true));
        out["waypoints"] = std::move(waypoints);
    }
    return dump(out);
}

std::string error_json(const Error& error) {
    return dump({{"code", code_name(error.code)}, {"message", error.message}});
}

}  // namespace astrada::serve
