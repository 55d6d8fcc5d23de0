#include "shared_router.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <sstream>

#include "cp1250.h"
#include "road_positions.h"

namespace astrada::tools {

namespace {

// CRoute's texts for the same failures, in code page 1250.
const char* engine_text(astrada::Status status) {
    switch (status) {
        case astrada::Status::StartNotFound: return "Po\xE8\xE1te\xE8n\xED bod nenalezen";
        case astrada::Status::EndNotFound: return "Koncov\xFD bod nenalezen";
        case astrada::Status::NoRoute: return "Trasa nenalezena";
        case astrada::Status::NoOppositeEdge: return "Pr\xF9jezd silnic\xED nenalezen";
        case astrada::Status::DamagedNetwork: return "Po\x9Akozen\xE1 data s\xEDt\xEC";
        case astrada::Status::OutOfMemory: return "Nedostatek pam\xECti";
        default: return nullptr;
    }
}

}  // namespace

std::string status_message(astrada::Status status) {
    const char* text = engine_text(status);
    return text ? engine_message(text) : std::string(astrada::status_text(status));
}

std::unique_ptr<astrada::Network> open_shared(const std::string& vertex_path, std::string* error, double* seconds) {
    const auto start = std::chrono::steady_clock::now();
    astrada::Status status = astrada::Status::Ok;
    std::unique_ptr<astrada::Network> network = astrada::Network::open(vertex_path, &status, error);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return network;
}

astrada::Profile profile_of(int mode, bool use_disabled, const Settings& settings) {
    astrada::Profile p;
    p.mode = static_cast<astrada::Mode>(mode);
    for (int k = 0; k < 4; ++k) p.speed[k] = settings.speed[k];
    for (int k = 0; k < 3; ++k) p.cost_rate[k] = settings.rate[k];
    p.use_disabled_edges = use_disabled;
    return p;
}

std::string profile_problem(const astrada::Profile& p) {
    if (astrada::Query::check(p) == astrada::Status::Ok) return {};
    for (uint16_t speed : p.speed)
        if (speed == 0) return "--speeds: every speed must be above 0 (durations are reported in every mode)";
    if (p.mode == astrada::Mode::Cost)
        for (uint16_t rate : p.cost_rate)
            if (rate == 0) return "--rates: cost mode needs every rate above 0 (a zero rate would make roads free)";
    return astrada::status_text(astrada::Status::InvalidArgument);
}

bool use_hierarchy(const astrada::Network& network, bool wanted, const char* command, std::ostream& err) {
    if (!wanted) return false;
    char why[512];
    if (network.hierarchy(why, sizeof why) == astrada::Status::Ok) return true;
    // A network never prepared is answered by the exact search without a word.
    if (std::string(why).find("no hierarchy file") == std::string::npos)
        err << command << ": warning: " << why << "; answering with the exact search\n";
    return false;
}

namespace {

// The answer's steps from the route's edges.
void add_steps(const astrada::Network& net, const astrada::Route& route, Answer* a) {
    const size_t n = route.segment_count;
    a->segments.assign(route.segments, route.segments + n);
    a->steps.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const astrada::Edge e = net.edge(route.edges[i]);
        a->steps.push_back(
            {e.segment, route.vertices[i], route.vertices[i + 1], e.length, e.road_class, e.enabled, route.edges[i]});
    }
}

Position position_of(const astrada::RoadPosition& p, bool snapped) {
    Position at;
    at.snapped = snapped;
    if (!snapped) return at;
    at.distanceM = p.distance_m;
    at.segment = p.segment;
    at.fraction = p.fraction;
    at.from = p.from;
    at.to = p.to;
    return at;
}

// The legacy calls: CRoute's answers, field by field.
void answer_legacy(astrada::Query& query, const Request& request, const Settings& settings,
                   const astrada::Metric* metric, Answer* a) {
    astrada::Route route;
    const auto start = std::chrono::steady_clock::now();
    const astrada::Point from{request.from.x, request.from.y}, to{request.to.x, request.to.y};
    const astrada::Status status =
        metric ? query.route(*metric, from, to, &route)
               : query.route(profile_of(request.mode, request.useDisabled, settings), from, to, &route);
    a->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    a->fromSnapped = {route.start.x, route.start.y};
    a->toSnapped = {route.end.x, route.end.y};
    a->start.snapped = route.start_vertex != 0;
    a->end.snapped = route.end_vertex != 0;
    if (a->start.snapped) a->start.distanceM = vertex_distance(request.from, a->fromSnapped);
    if (a->end.snapped) a->end.distanceM = vertex_distance(request.to, a->toSnapped);
    a->found = status == astrada::Status::Ok;
    if (!a->found) {
        a->message = status_message(status);
        return;
    }
    const astrada::Network& net = query.network();
    add_steps(net, route, a);
    // CRoute's box: every vertex of the route but the end, starting empty.
    int32_t box[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (size_t i = 0; i < route.segment_count; ++i) {
        const astrada::Point p = net.point(route.vertices[i]);
        box[0] = std::min(box[0], p.x);
        box[1] = std::min(box[1], p.y);
        box[2] = std::max(box[2], p.x);
        box[3] = std::max(box[3], p.y);
    }
    std::copy(box, box + 4, a->box);
    a->engineCost = route.cost;
    price_steps(settings, a);
}

// What a failure to snap onto a road says.
std::string snap_failure(astrada::Status status, double radius) {
    const char* end = status == astrada::Status::StartNotFound ? "the start" : "the end";
    if (radius > 0) {
        std::ostringstream text;
        text << "no road within " << radius << " m of " << end;
        return text.str();
    }
    return std::string("no road to snap ") + end + " onto";
}

}  // namespace

Answer answer_on(astrada::Query& query, const Request& request, const Settings& settings, const astrada::Metric* metric,
                 const RoadChoice& choice) {
    Answer a;
    a.request = request;
    a.hierarchy = metric != nullptr;
    a.roadSnapping = choice.options.snap == astrada::Snap::Road;
    a.roadProfile = choice.roadProfile;
    if (choice.legacy()) {
        answer_legacy(query, request, settings, metric, &a);
        return a;
    }
    const astrada::Profile profile = profile_of(request.mode, request.useDisabled, settings);
    astrada::Route route;
    astrada::RoadPosition start, end;
    const auto began = std::chrono::steady_clock::now();
    const astrada::Point from{request.from.x, request.from.y}, to{request.to.x, request.to.y};
    // Vertex snapping on the hierarchy: the plain call finds the route the
    // road call finds, in less time.
    const bool plain = metric && choice.options.snap == astrada::Snap::Vertex;
    const astrada::Status status =
        plain    ? query.route(*metric, from, to, &route)
        : metric ? query.route(*metric, from, to, choice.options, &route, &start, &end)
                 : query.route(profile, choice.profile(), from, to, choice.options, &route, &start, &end);
    a.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    a.fromSnapped = {route.start.x, route.start.y};
    a.toSnapped = {route.end.x, route.end.y};
    if (plain) {
        a.start.snapped = route.start_vertex != 0;
        a.end.snapped = route.end_vertex != 0;
        if (a.start.snapped) a.start.distanceM = vertex_distance(request.from, a.fromSnapped);
        if (a.end.snapped) a.end.distanceM = vertex_distance(request.to, a.toSnapped);
    } else {
        const bool start_snapped =
            status != astrada::Status::StartNotFound && status != astrada::Status::InvalidArgument;
        const bool end_snapped = start_snapped && status != astrada::Status::EndNotFound;
        a.start = position_of(start, start_snapped);
        a.end = position_of(end, end_snapped);
    }
    a.found = status == astrada::Status::Ok;
    if (!a.found) {
        const bool unsnapped = status == astrada::Status::StartNotFound || status == astrada::Status::EndNotFound;
        a.message =
            a.roadSnapping && unsnapped ? snap_failure(status, choice.options.radius_m) : status_message(status);
        return a;
    }
    const astrada::Network& net = query.network();
    if (a.roadSnapping) drop_undriven_ends(net, &route, &start, &end);
    add_steps(net, route, &a);
    const std::vector<Leg> legs = legs_of(route);
    const std::vector<double> shares =
        a.roadSnapping ? leg_shares(net, legs, &start, &end) : std::vector<double>(legs.size(), 1.0);
    for (size_t i = 0; i < a.steps.size(); ++i) a.steps[i].share = shares[i];
    a.box[0] = route.min_x;
    a.box[1] = route.min_y;
    a.box[2] = route.max_x;
    a.box[3] = route.max_y;
    a.engineCost = route.cost;
    a.lengthM = route.length_m;
    a.timeS = route.duration_s;
    // The cost at the request's rates, whatever the mode: each edge as the
    // search would add it, for its share.
    astrada::Profile rates = profile;
    rates.mode = astrada::Mode::Cost;
    a.cost = 0;
    for (const Step& s : a.steps) a.cost = net.edge_weight(rates, s.edge) * s.share + a.cost;
    return a;
}

}  // namespace astrada::tools
