#include "output.h"

#include <cmath>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace astrada::tools {

namespace {

nlohmann::json xy(const POINT& p) { return nlohmann::json::array({p.x, p.y}); }

// v to a number of decimals; dividing by an exact power of ten gives the
// double nearest the decimal, so JSON prints it short.
double round_to(double v, int decimals) {
    double scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    return std::round(v * scale) / scale;
}

nlohmann::json position(double x, double y, const Geography& geo) {
    if (geo.projection) {
        double lon, lat;
        if (geo.projection->inverse(x, y, &lon, &lat)) return {round_to(lon, 7), round_to(lat, 7)};
    }
    return {x, y};
}

// A whole number of metres as JSON prints an integer (what the engine's
// lengths always were); a partial one as it is.
nlohmann::json whole_or_not(double v) {
    if (v == std::floor(v) && v >= 0 && v < 9007199254740992.0) return static_cast<uint64_t>(v);
    return v;
}

nlohmann::json position_json(POINT requested, POINT snapped, const Position& at) {
    nlohmann::json j = {{"requested", xy(requested)}, {"snapped", xy(snapped)}};
    if (!at.snapped) return j;
    j["distance_m"] = round_to(at.distanceM, 3);
    if (at.segment) {
        j["segment"] = at.segment;
        j["fraction"] = at.fraction;
    }
    return j;
}

nlohmann::json point_feature(const char* role, POINT snapped, POINT requested, const Position& at,
                             const Geography& geo) {
    nlohmann::json properties = position_json(requested, snapped, at);
    properties["role"] = role;
    return {{"type", "Feature"},
            {"geometry", {{"type", "Point"}, {"coordinates", position(snapped.x, snapped.y, geo)}}},
            {"properties", properties}};
}

}  // namespace

astrada::RoadPosition road_position(const Position& at, POINT snapped) {
    astrada::RoadPosition p;
    p.point = {snapped.x, snapped.y};
    p.distance_m = at.distanceM;
    p.segment = at.segment;
    p.fraction = at.fraction;
    p.from = at.from;
    p.to = at.to;
    return p;
}

std::string format_duration(double seconds) {
    std::ostringstream out;
    const auto total = static_cast<uint64_t>(std::llround(seconds));
    if (total >= 3600) out << total / 3600 << " h " << std::setw(2) << std::setfill('0') << total / 60 % 60 << " min";
    else if (total >= 60) out << total / 60 << " min " << std::setw(2) << std::setfill('0') << total % 60 << " s";
    else out << std::fixed << std::setprecision(1) << seconds << " s";
    return out.str();
}

Point Geography::vertex(uint32_t id) const {
    if (network) return {network->vertices[id - 1].x, network->vertices[id - 1].y};
    if (!shared) return {0, 0};  // a geography has one network or the other
    const astrada::Point p = shared->point(id);
    return {p.x, p.y};
}

std::vector<Point> route_line(const Answer& answer, const Geography& geo) {
    std::vector<Point> line;
    if (geo.shared) {
        std::vector<Leg> legs;
        for (const Step& s : answer.steps) legs.push_back({s.segment, s.edge, s.from, s.to});
        astrada::RoadPosition start, end;
        const bool cut = answer.roadSnapping && answer.found;
        if (cut) {
            start = road_position(answer.start, answer.fromSnapped);
            end = road_position(answer.end, answer.toSnapped);
        }
        for (const astrada::Point& p :
             tools::route_line(*geo.shared, legs, cut ? &start : nullptr, cut ? &end : nullptr))
            line.push_back({p.x, p.y});
        return line;
    }
    // CRoute's answers alone: straight from vertex to vertex.
    for (const Step& step : answer.steps) {
        for (const Point& p : {geo.vertex(step.from), geo.vertex(step.to)}) {
            if (line.empty() || line.back().x != p.x || line.back().y != p.y) line.push_back(p);
        }
    }
    return line;
}

void print_text(std::ostream& out, const Answer& a) {
    const auto& q = a.request;
    if (a.found) {
        out << "route: " << a.segments.size() << " segments, " << std::fixed << std::setprecision(2)
            << a.lengthM / 1000.0 << " km, " << format_duration(a.timeS) << ", cost " << std::setprecision(3) << a.cost
            << " (" << mode_name(q.mode) << " mode";
        out << (q.useDisabled ? ", one-way rules ignored)\n" : ")\n");
        out.unsetf(std::ios::fixed);
    } else {
        out << "no route: " << a.message << "\n";
    }
    out << "by:    " << (a.roadSnapping ? "road snapping, " : "vertex snapping, ")
        << (a.roadProfile ? "the road profile, " : "the class profile, ")
        << (a.hierarchy ? "the hierarchy\n" : "the exact search\n");
    auto end = [&](const char* label, POINT requested, POINT snapped, const Position& at) {
        out << label << requested.x << "," << requested.y;
        if (!at.snapped) {
            out << " -> not snapped\n";
            return;
        }
        out << " -> snapped to " << snapped.x << "," << snapped.y << std::fixed << std::setprecision(1) << ", "
            << at.distanceM << " m away";
        if (at.segment) out << ", on segment " << at.segment << " at " << std::setprecision(3) << at.fraction;
        out << "\n";
        out.unsetf(std::ios::fixed);
    };
    end("from:  ", q.from, a.fromSnapped, a.start);
    end("to:    ", q.to, a.toSnapped, a.end);
    if (!a.found) return;
    out << "box:   x " << a.box[0] << " .. " << a.box[2] << ", y " << a.box[1] << " .. " << a.box[3] << "\n";
    out << "segments (start to end):";
    for (int32_t s : a.segments) out << " " << s;
    out << "\n";
}

nlohmann::json answer_json(const Answer& a) {
    nlohmann::json j;
    j["status"] = a.found ? "route" : "no-route";
    j["mode"] = mode_name(a.request.mode);
    j["use_disabled"] = a.request.useDisabled;
    j["search"] = a.hierarchy ? "hierarchy" : "exact";
    j["snap"] = a.roadSnapping ? "road" : "vertex";
    j["profile"] = a.roadProfile ? "road" : "class";
    j["from"] = position_json(a.request.from, a.fromSnapped, a.start);
    j["to"] = position_json(a.request.to, a.toSnapped, a.end);
    if (a.found) {
        j["count"] = a.segments.size();
        j["segments"] = a.segments;
        j["box"] = {{"min_x", a.box[0]}, {"min_y", a.box[1]}, {"max_x", a.box[2]}, {"max_y", a.box[3]}};
        j["length_m"] = whole_or_not(a.lengthM);
        j["time_s"] = round_to(a.timeS, 2);
        j["cost"] = a.cost;
        j["engine_cost"] = a.engineCost;
        if (!a.steps.empty()) {
            nlohmann::json path = nlohmann::json::array({a.steps.front().from});
            for (const Step& s : a.steps) path.push_back(s.to);
            j["vertices"] = path;
        }
    } else {
        j["message"] = a.message;
    }
    j["request_ms"] = round_to(a.seconds * 1000.0, 3);
    if (a.reached)
        j["reached"] = {{"vertices", a.reached}, {"vertex_lines", a.vertexLines}, {"edge_lines", a.edgeLines}};
    return j;
}

nlohmann::json answer_json(const Answer& a, const Geography& geo) {
    nlohmann::json j = answer_json(a);
    if (!a.found || !geo.map) return j;
    nlohmann::json names = nlohmann::json::array(), refs = nlohmann::json::array();
    for (int32_t segment : a.segments) {
        astrada::Road road;
        const bool known = geo.road(segment, &road);
        names.push_back(known ? geo.map->string(road.name) : "");
        refs.push_back(known ? geo.map->string(road.ref) : "");
    }
    j["names"] = std::move(names);
    j["refs"] = std::move(refs);
    return j;
}

nlohmann::json answer_features(const Answer& a, const Geography& geo) {
    nlohmann::json features = nlohmann::json::array();
    if (a.found) {
        nlohmann::json coordinates = nlohmann::json::array();
        for (const Point& p : route_line(a, geo)) coordinates.push_back(position(p.x, p.y, geo));
        nlohmann::json properties = answer_json(a, geo);
        properties["role"] = "route";
        properties.erase("from");
        properties.erase("to");
        features.push_back({{"type", "Feature"},
                            {"geometry", {{"type", "LineString"}, {"coordinates", coordinates}}},
                            {"properties", properties}});
    }
    features.push_back(point_feature("start", a.fromSnapped, a.request.from, a.start, geo));
    features.push_back(point_feature("end", a.toSnapped, a.request.to, a.end, geo));
    return features;
}

nlohmann::json feature_collection(nlohmann::json features, const Geography& geo) {
    nlohmann::json j = {{"type", "FeatureCollection"}, {"features", std::move(features)}};
    if (!geo.projection) j["astrada_coordinates"] = "network metres: no map data, so no projection to WGS 84 is known";
    else j["astrada_crs"] = geo.projection->crs();
    return j;
}

}  // namespace astrada::tools
