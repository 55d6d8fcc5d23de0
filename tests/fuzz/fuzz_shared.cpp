// Targets 4 and 5: the shared network on fuzzed files.
//
// open: arbitrary bytes as the vertex and edge files (the input of target
// 1). Oracles: the network opens exactly when the plain model of loading
// says Init succeeds; a refusal has a status of its own kind and a message;
// what opened holds the model's vertices and edges; an injected allocation
// failure gives OutOfMemory or is done without; closing gives every block back.
//
// query: requests on fuzzed files (the input of target 2). Oracles: on the
// same files and request the shared query answers as CRoute (status,
// snapped points, segments, cost bit for bit), refuses invalid profiles and
// networks whose ids break the rules; a table's cells are 0 on the diagonal
// of one vertex and never above the route's cost; an injected failure gives
// OutOfMemory and the query answers as before once storage is back.
#include <astrada/astrada.hpp>

#include <cmath>
#include <cstring>
#include <string>

#include "fuzz_targets.h"
#include "harness.h"
#include "messages.h"

namespace astrada::fuzz {

namespace {

using astrada::Status;

bool refusal_kind(Status s) { return s == Status::FileError || s == Status::BadFile || s == Status::OutOfMemory; }

// Ids from 1 in slot order and every `from` its vertex's id: what the
// shared network relies on and checks when it opens.
bool regular(const ModelLoad& m) {
    for (size_t i = 0; i < m.filled.size(); ++i) {
        if (m.filled[i].id != i + 1) return false;
        for (const ModelEdge& e : m.filled[i].edges) {
            if (e.from != static_cast<int32_t>(i + 1)) return false;
        }
    }
    return true;
}

void check_network(const astrada::Network& net, const ModelLoad& m) {
    check(net.vertex_count() == m.count, "the shared network's vertex count differs from the file's");
    for (uint32_t i = 0; i < m.count; ++i) {
        const ModelVertex& v = m.filled[i];
        const astrada::Point p = net.point(i + 1);
        check(p.x == v.x && p.y == v.y, "a vertex's coordinates differ from the file's");
        const uint32_t first = net.first_edge(i + 1);
        check(net.first_edge(i + 2) - first == v.edges.size(), "a vertex's edge count differs");
        for (size_t k = 0; k < v.edges.size(); ++k) {
            const astrada::Edge e = net.edge(first + static_cast<uint32_t>(k));
            const ModelEdge& want = v.edges[k];
            check(e.segment == want.segment && e.length == want.length && e.road_class == want.roadClass &&
                      e.to == static_cast<uint32_t>(want.to) && e.enabled == (want.enabled != 0),
                  "an edge differs from the file's");
        }
    }
}

// Opens the scratch files with the fault armed; nothing may leak.
std::unique_ptr<astrada::Network> open_checked(const NetworkInput& in, const ModelLoad& model, long fault) {
    const Scratch& scratch = Scratch::get();
    char message[300];
    memset(message, 0x5A, sizeof message);
    Status status = Status::Ok;
    arm_fault(fault);
    std::unique_ptr<astrada::Network> net =
        astrada::Network::open(scratch.vertex_path.c_str(), &status, message, sizeof message);
    const bool injected = fault > 0 && allocation_attempts() >= fault;
    arm_fault(0);
    check((net != nullptr) == (status == Status::Ok), "the status and the network disagree");
    check(memchr(message, '\0', sizeof message) != nullptr, "the message is not terminated");
    if (injected && status == Status::OutOfMemory) return nullptr;
    // The model knows no storage but the cap: where Init ran out, either may happen.
    const bool capped = model.message == astrada::test::kNoMemoryLoad;
    if (!capped && (status == Status::Ok) != model.ok) {
        fail(std::string("the shared network ") + (net ? "opened" : "was refused (" + std::string(message) + ")") +
             ", Init " + (model.ok ? "loads the files" : "refuses them: " + model.message));
    }
    if (!net) {
        check(refusal_kind(status), "a refusal of an odd kind");
        check(message[0] != '\0', "a refusal without a message");
        return nullptr;
    }
    check(message[0] == '\0', "a success left a message");
    if (model.ok) check_network(*net, model);
    (void)in;
    return net;
}

}  // namespace

int fuzz_open_one(const uint8_t* data, size_t size) {
    const NetworkInput in = split_network(data, size);
    const Scratch& scratch = Scratch::get();
    const ModelLoad model = model_load(in, scratch.vertex_path, scratch.edge_path);
    scratch.write(in);
    const long live_before = live_blocks();
    const long fault = have_fault_injection() ? static_cast<long>(in.fault) : 0;
    {
        std::unique_ptr<astrada::Network> net = open_checked(in, model, fault);
        if (net) {
            // Snapping answers on whatever opened, damaged or not.
            astrada::Point snapped;
            uint32_t vertex = 0;
            const Status s = net->nearest({0, 0}, &snapped, &vertex);
            check(s == Status::Ok || s == Status::StartNotFound || s == Status::DamagedNetwork, "nearest: odd status");
            check(s != Status::Ok || (vertex >= 1 && vertex < net->vertex_count()), "nearest chose no candidate");
        }
    }
    check(live_blocks() == live_before, "closing the network left blocks behind");
    return 0;
}

namespace {

constexpr size_t kHeaderBytes = kRequestHeaderBytes;

// A request as target 2 reads it, for the shared query.
struct Request {
    int32_t mode;
    bool use_disabled;
    uint16_t speed[4];
    uint16_t rate[3];
    astrada::Point from, to;
};

Request decode_shared(const uint8_t* p, const CRoute& r) {
    const FuzzRequest f = decode_request(p, r);
    Request q;
    q.mode = f.mode;
    q.use_disabled = f.flags & 1;
    memcpy(q.speed, f.speed, sizeof q.speed);
    memcpy(q.rate, f.costRate, sizeof q.rate);
    q.from = {f.start.x, f.start.y};
    q.to = {f.end.x, f.end.y};
    return q;
}

bool valid(const Request& q) {
    if (q.mode < 0 || q.mode > 2) return false;
    for (uint16_t s : q.speed) {
        if (s == 0) return false;
    }
    if (q.mode == 2) {
        for (uint16_t r : q.rate) {
            if (r == 0) return false;
        }
    }
    return true;
}

Status status_of(const CRoute& r) {
    const std::string text = r.errorText;
    using namespace astrada::test;
    if (text == kStartNotFound) return Status::StartNotFound;
    if (text == kEndNotFound) return Status::EndNotFound;
    if (text == kNoRoute) return Status::NoRoute;
    if (text == kNoWayBack) return Status::NoOppositeEdge;
    if (text == kDamagedNetwork) return Status::DamagedNetwork;
    return Status::OutOfMemory;
}

uint64_t bits(double d) {
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

// One request on both interfaces.
void compare(CRoute& r, astrada::Query& query, const Request& q, bool damaged, long fault) {
    astrada::Profile p;
    p.mode = static_cast<astrada::Mode>(q.mode < 0 || q.mode > 2 ? 0 : q.mode);
    memcpy(p.speed, q.speed, sizeof p.speed);
    memcpy(p.cost_rate, q.rate, sizeof p.cost_rate);
    p.use_disabled_edges = q.use_disabled;
    if (q.mode < 0 || q.mode > 2) {
        // Outside the three modes the C++ interface cannot even be asked; the C one refuses.
        check(astrada::Query::check(p) == Status::Ok || !valid(q), "check disagrees");
        return;
    }
    astrada::Route route;
    arm_fault(fault);
    Status s = query.route(p, q.from, q.to, &route);
    arm_fault(0);
    if (s == Status::OutOfMemory && fault > 0) s = query.route(p, q.from, q.to, &route);
    if (!valid(q)) {
        check(s == Status::InvalidArgument, "an invalid profile was not refused");
        return;
    }
    if (damaged) {
        check(s == Status::DamagedNetwork, "a network with broken ids was searched");
        return;
    }
    r.startPoint = {q.from.x, q.from.y};
    r.endPoint = {q.to.x, q.to.y};
    r.routeMode = q.mode;
    r.useDisabledEdges = q.use_disabled;
    memcpy(r.speed, q.speed, sizeof q.speed);
    memcpy(r.costRate, q.rate, sizeof q.rate);
    const bool ok = r.GetRoute();
    Status want = ok ? Status::Ok : status_of(r);
    // Two points on one vertex: no route, at once, where CRoute searches all
    // it can reach first and may meet a damaged record on the way.
    if (!ok && route.start_vertex != 0 && route.start_vertex == route.end_vertex) want = Status::NoRoute;
    if (s != want) {
        fail("the shared query's status " + std::to_string(static_cast<int>(s)) + " differs from CRoute's " +
             std::to_string(static_cast<int>(want)) + (ok ? "" : " (" + std::string(r.errorText) + ")") + ", mode " +
             std::to_string(q.mode) + ", start vertex " + std::to_string(route.start_vertex) + ", end vertex " +
             std::to_string(route.end_vertex) + ", " + std::to_string(r.vertexCount) + " vertices");
    }
    check(route.start.x == r.startPoint.x && route.start.y == r.startPoint.y && route.end.x == r.endPoint.x &&
              route.end.y == r.endPoint.y,
          "the snapped points differ from CRoute's");
    if (ok) {
        check(route.segment_count == static_cast<size_t>(r.routeCount), "the route's length differs from CRoute's");
        for (size_t i = 0; i < route.segment_count; ++i) {
            check(route.segments[i] == r.routeSegments[r.routeCount - 1 - i], "a segment differs from CRoute's");
        }
        check(bits(route.cost) == bits(r.vertices[route.end_vertex - 1].cost), "the cost differs from CRoute's");
    }
    r.Reset();

    // The table of the two points: a least cost is never above the route's.
    const astrada::Point points[2] = {q.from, q.to};
    double costs[4];
    arm_fault(fault);
    Status t = query.table(p, points, 2, points, 2, costs, nullptr, nullptr);
    arm_fault(0);
    if (t == Status::OutOfMemory && fault > 0) t = query.table(p, points, 2, points, 2, costs, nullptr, nullptr);
    if (t == Status::DamagedNetwork) return;  // an edge out of range, met where the route did not go
    check(t == Status::Ok, "the table failed");
    if (route.start_vertex != 0 && route.start_vertex == route.end_vertex)
        check(costs[1] == 0, "a cell to itself is not 0");
    if (ok) check(costs[1] <= route.cost * (1 + 1e-9) || std::isnan(route.cost), "a table cell above the route's cost");
}

}  // namespace

int fuzz_query_one(const uint8_t* data, size_t size) {
    uint8_t header[kHeaderBytes] = {};
    memcpy(header, data, size < kHeaderBytes ? size : kHeaderBytes);
    const size_t rest = size < kHeaderBytes ? 0 : size - kHeaderBytes;
    NetworkInput in = split_network(data + (size - rest), rest);
    const long fault = have_fault_injection() ? static_cast<long>(in.fault) : 0;
    in.fault = 0;
    const long live_before = live_blocks();
    {
        CRoute r;
        const Loaded loaded = init_and_check(r, in);
        if (loaded.skipped || !loaded.model.ok) return 0;
        const bool damaged = !regular(loaded.model);
        Status status;
        std::unique_ptr<astrada::Network> net = astrada::Network::open(Scratch::get().vertex_path, &status);
        check(net != nullptr, "the shared network refused files Init loads");
        std::unique_ptr<astrada::Query> query = astrada::Query::create(*net, &status);
        check(query != nullptr, "no query");
        const size_t requests = 1 + header[0] % kMaxRequests;
        for (size_t i = 0; i < requests; ++i) {
            compare(r, *query, decode_shared(header + 2 + i * kRequestBytes, r), damaged, fault);
        }
        r.UnLoad();
    }
    check(live_blocks() == live_before, "blocks left after the queries and the networks are gone");
    return 0;
}

}  // namespace astrada::fuzz

#if defined(ASTRADA_FUZZ_ENTRY)
ASTRADA_FUZZ_SANITIZER_DEFAULTS
#if defined(ASTRADA_FUZZ_OPEN)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return astrada::fuzz::fuzz_open_one(data, size);
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return astrada::fuzz::fuzz_query_one(data, size);
}
#endif
#endif
