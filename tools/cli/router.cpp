#include "router.h"

#include <astrada/astrada.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "cp1250.h"
#include "shared_router.h"

namespace astrada::tools {

namespace {

constexpr double kUnreachedCost = 4294967295.0;

bool unreached(double cost) {
    uint64_t a, b;
    std::memcpy(&a, &cost, 8);
    std::memcpy(&b, &kUnreachedCost, 8);
    return a == b;
}

const edge* find_edge(const vertex& v, int32_t segment, uint32_t to) {
    for (const edge* e = v.edges; e; e = e->next)
        if (e->segment == segment && static_cast<uint32_t>(e->to) == to) return e;
    return nullptr;
}

// The route's vertices, read back from the predecessor links the engine left
// in the vertex records (public members), checked against the route list.
bool follow_route(const CRoute& route, std::vector<Step>* steps) {
    const int32_t count = route.routeCount;
    const int32_t last_segment = route.routeSegments[0];
    for (uint32_t slot = 0; slot < route.vertexCount; ++slot) {
        const vertex& end = route.vertices[slot];
        if (end.x != route.endPoint.x || end.y != route.endPoint.y || end.prevSegment != last_segment) continue;
        std::vector<Step> back;
        const vertex* v = &end;
        bool ok = true;
        for (int32_t i = 0; i < count && ok; ++i) {
            const auto prev = static_cast<uint32_t>(v->prevVertex);
            if (v->prevSegment != route.routeSegments[i] || prev < 1 || prev > route.vertexCount) {
                ok = false;
                break;
            }
            const vertex& p = route.vertices[prev - 1];
            const edge* driven = find_edge(p, v->prevSegment, v->id);
            if (!driven) {
                ok = false;
                break;
            }
            back.push_back({driven->segment, p.id, v->id, driven->length, driven->roadClass, driven->enabled != 0});
            v = &p;
        }
        if (!ok || v->prevSegment != 0) continue;
        steps->assign(back.rbegin(), back.rend());
        return true;
    }
    return false;
}

void count_cache_lines(const CRoute& route, Answer* a) {
    uint64_t last_line = UINT64_MAX;
    std::vector<uintptr_t> edge_lines;
    for (uint32_t slot = 0; slot < route.vertexCount; ++slot) {
        const vertex& v = route.vertices[slot];
        if (unreached(v.cost)) continue;
        ++a->reached;
        const auto first = reinterpret_cast<uintptr_t>(&v) / 64;
        const auto last = (reinterpret_cast<uintptr_t>(&v) + sizeof(vertex) - 1) / 64;
        for (uintptr_t line = first; line <= last; ++line) {
            if (line != last_line) ++a->vertexLines;
            last_line = line;
        }
        if (!v.closed) continue;
        for (const edge* e = v.edges; e; e = e->next) {
            edge_lines.push_back(reinterpret_cast<uintptr_t>(e) / 64);
            edge_lines.push_back((reinterpret_cast<uintptr_t>(e) + sizeof(edge) - 1) / 64);
        }
    }
    std::sort(edge_lines.begin(), edge_lines.end());
    a->edgeLines = static_cast<uint64_t>(std::unique(edge_lines.begin(), edge_lines.end()) - edge_lines.begin());
}

}  // namespace

Router::Router() : route_(std::make_unique<CRoute>()) {}

Router::~Router() {
    route_->Reset();
    route_->UnLoad();
}

bool Router::load(const std::string& vertex_path, std::string* error) {
    std::vector<char> name(vertex_path.begin(), vertex_path.end());
    name.push_back('\0');
    const auto start = std::chrono::steady_clock::now();
    if (!route_->Init(name.data())) {
        // The engine quotes the names as given, so they are kept as they are.
        *error = engine_message(route_->errorText, {vertex_path, std::string(name.data())});
        route_->UnLoad();
        return false;
    }
    load_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    loaded_ = true;
    return true;
}

Answer Router::answer(const Request& request, const Settings& settings) {
    CRoute& r = *route_;
    Answer a;
    a.request = request;
    // Each answer's box is its own: the engine only ever widens it.
    r.borderMinX = INT32_MAX;
    r.borderMinY = INT32_MAX;
    r.borderMaxX = INT32_MIN;
    r.borderMaxY = INT32_MIN;
    r.startPoint = request.from;
    r.endPoint = request.to;
    std::memcpy(r.speed, settings.speed, sizeof r.speed);
    std::memcpy(r.costRate, settings.rate, sizeof r.costRate);
    r.useDisabledEdges = request.useDisabled ? 1 : 0;
    r.routeMode = request.mode;

    const auto start = std::chrono::steady_clock::now();
    a.found = r.GetRoute();
    a.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    a.fromSnapped = r.startPoint;
    a.toSnapped = r.endPoint;
    // GetRoute snaps the start, then the end: a failure to snap one leaves the end unsnapped.
    const std::string failure = a.found ? std::string() : engine_message(r.errorText);
    a.start.snapped = failure != status_message(astrada::Status::StartNotFound);
    a.end.snapped = a.start.snapped && failure != status_message(astrada::Status::EndNotFound);
    if (a.start.snapped) a.start.distanceM = vertex_distance(request.from, a.fromSnapped);
    if (a.end.snapped) a.end.distanceM = vertex_distance(request.to, a.toSnapped);

    if (a.found) {
        a.segments.assign(r.routeSegments, r.routeSegments + r.routeCount);
        std::reverse(a.segments.begin(), a.segments.end());  // the engine lists them from the end
        a.box[0] = r.borderMinX;
        a.box[1] = r.borderMinY;
        a.box[2] = r.borderMaxX;
        a.box[3] = r.borderMaxY;
        if (r.routeCount > 0 && follow_route(r, &a.steps)) {
            a.engineCost = r.vertices[a.steps.back().to - 1].cost;
            price_steps(settings, &a);
        }
    } else {
        a.message = failure;
    }
    if (settings.cacheStats) count_cache_lines(r, &a);
    r.Reset();
    return a;
}

double vertex_distance(POINT requested, POINT snapped) {
    // As the library measures it, to the last bit.
    const double dx = static_cast<double>(requested.x) - snapped.x, dy = static_cast<double>(requested.y) - snapped.y;
    return std::sqrt(dx * dx + dy * dy);
}

void price_steps(const Settings& settings, Answer* a) {
    // The library weighs each edge as its search does: time in hundredths of a
    // second, cost at the rates.
    astrada::Profile time, cost;
    time.mode = astrada::Mode::Time;
    cost.mode = astrada::Mode::Cost;
    std::copy(settings.speed, settings.speed + 4, time.speed);
    std::copy(settings.rate, settings.rate + 3, cost.cost_rate);
    a->lengthM = 0;
    a->timeS = 0;
    a->cost = 0;
    for (const Step& s : a->steps) {
        const astrada::Edge e{s.segment, s.to, s.length, s.roadClass, s.enabled};
        a->lengthM += s.length;
        a->timeS += astrada::edge_weight(time, e);
        a->cost += astrada::edge_weight(cost, e);
    }
    a->timeS /= 100.0;
}

const char* mode_name(int mode) {
    switch (mode) {
        case ModeTime: return "time";
        case ModeDistance: return "distance";
        case ModeCost: return "cost";
    }
    return "?";
}

bool parse_mode(const std::string& text, int* mode) {
    if (text == "time" || text == "0") *mode = ModeTime;
    else if (text == "distance" || text == "1") *mode = ModeDistance;
    else if (text == "cost" || text == "2") *mode = ModeCost;
    else return false;
    return true;
}

}  // namespace astrada::tools
