// Target 2: Init on fuzzed files, then a few requests with fuzzed request
// members, on whatever loaded (damaged networks included).
//
// Input: [u8 request count][u8 flags][4 requests of 32 bytes][network input,
// as target 1]. A request:
//   0  u8 mode      below 0xC0: mode % 3; C0..DF: 3..34; E0..FF: -1..-32
//   1  u8 flags     bit 0: useDisabledEdges; bit 1/2: start/end point absolute;
//                   bit 3: empty box before the request
//   2  u16 speed[4], u16 costRate[3]
//   16 start point, 24 end point: two i32 a, b each. Absolute: (a, b).
//      Otherwise the vertex in slot a % vertexCount moved by the low and high
//      16 bits of b, each / 8 (within about 4 km of the network).
// Flags of the input: bit 0: requests also on what a failed load left.
//
// Oracles: both points snap as a plain pass-by-pass computation of the
// snapping rule says, and the start and end texts stand exactly where its ids
// are out of range; a failure leaves one of the request texts; a success a
// list of nonzero segment ids shorter than the network; the box only widens;
// loading's fields stay as loaded; the same request after Reset gives the same answer;
// an injected allocation failure is done without or gives "Nedostatek
// paměti\n", and the same request after Reset answers as without it; nothing
// leaks.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_targets.h"
#include "harness.h"
#include "messages.h"

namespace astrada::fuzz {

namespace {

constexpr size_t kHeaderBytes = kRequestHeaderBytes;
using Request = FuzzRequest;

void pose(CRoute& r, const Request& q) {
    r.routeMode = q.mode;
    r.useDisabledEdges = q.flags & 1;
    memcpy(r.speed, q.speed, sizeof q.speed);
    memcpy(r.costRate, q.costRate, sizeof q.costRate);
    r.startPoint = q.start;
    r.endPoint = q.end;
    if (q.flags & 8) {
        r.borderMinX = r.borderMinY = INT32_MAX;
        r.borderMaxX = r.borderMaxY = INT32_MIN;
    }
}

// What a host can observe of one request.
struct Answer {
    bool ok;
    std::string error;
    std::vector<int32_t> route;
    tagPOINT start;
    tagPOINT end;
    bool injected;
    bool operator==(const Answer& o) const {
        return ok == o.ok && (ok || error == o.error) && route == o.route && start.x == o.start.x &&
               start.y == o.start.y && end.x == o.end.x && end.y == o.end.y;
    }
    // other had an allocation fail: it did without the block, or it failed
    // with "Nedostatek paměti\n" (this one being the same request without).
    bool agrees_despite_failure(const Answer& other) const {
        return *this == other || (!other.ok && other.error == astrada::test::kNoMemoryRoute);
    }
};

// Snapping as its rule reads, pass by pass: pass k takes the vertices (all
// but the last of the array) less than 100 + 50k from the point along both
// axes; a vertex nearer than the best so far, the lower slot first, becomes
// the best, id and point with it; the first pass that ends with a nonzero id
// decides. Where the ids are damaged (0) and every vertex has been a
// candidate, no further pass changes anything: the id stays 0.
struct Snapped {
    uint32_t id = 0;
    tagPOINT point;
};

Snapped plain_snap(const CRoute& r, tagPOINT given) {
    Snapped out;
    out.point = given;
    const uint32_t count = r.vertexCount;
    if (count < 2) return out;
    const int64_t px = given.x;
    const int64_t py = given.y;
    std::vector<int64_t> pass_of(count - 1);  // the first pass in which each vertex is a candidate
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const vertex& v = r.vertices[i];
        const int64_t dx = px - v.x < 0 ? v.x - px : px - v.x;
        const int64_t dy = py - v.y < 0 ? v.y - py : py - v.y;
        const int64_t m = dx > dy ? dx : dy;
        pass_of[i] = m < 100 ? 0 : (m - 100) / 50 + 1;
    }
    // Only passes in which new vertices enter can change anything.
    double best = DBL_MAX;
    for (int64_t pass = -1;;) {
        int64_t next = INT64_MAX;
        for (int64_t p : pass_of) {
            if (p > pass && p < next) next = p;
        }
        if (next == INT64_MAX) break;
        pass = next;
        for (uint32_t i = 0; i + 1 < count; ++i) {
            if (pass_of[i] != pass) continue;
            const vertex& v = r.vertices[i];
            const double dx = static_cast<double>(px - v.x);
            const double dy = static_cast<double>(py - v.y);
            const double d = sqrt(dx * dx + dy * dy);
            if (d < best) {
                best = d;
                out.id = v.id;
                out.point = tagPOINT{v.x, v.y};
            }
        }
        if (out.id != 0) break;
    }
    return out;
}

Answer run(CRoute& r, const Request& q, long fault) {
    pose(r, q);
    const Snapped start = plain_snap(r, q.start);
    const Snapped end = plain_snap(r, q.end);
    const int32_t box[4] = {r.borderMinX, r.borderMinY, r.borderMaxX, r.borderMaxY};
    const long before = allocation_attempts();
    Answer a;
    a.ok = r.GetRoute();
    a.injected = fault > before && allocation_attempts() >= fault;
    a.start = r.startPoint;
    a.end = r.endPoint;
    check(r.borderMinX <= box[0] && r.borderMinY <= box[1] && r.borderMaxX >= box[2] && r.borderMaxY >= box[3],
          "the bounding box shrank");
    check(a.start.x == start.point.x && a.start.y == start.point.y, "startPoint not snapped as the rule says");
    check(a.end.x == end.point.x && a.end.y == end.point.y, "endPoint not snapped as the rule says");
    const uint32_t count = r.vertexCount;
    const bool start_found = start.id >= 1 && start.id <= count;
    const bool end_found = end.id >= 1 && end.id <= count;
    const std::string error = a.ok ? std::string() : std::string(r.errorText);
    using astrada::test::kEndNotFound;
    using astrada::test::kStartNotFound;
    check((error == kStartNotFound) == !start_found, "start id and \"start not found\" disagree");
    check((error == kEndNotFound) == (start_found && !end_found), "end id and \"end not found\" disagree");
    if (a.ok) {
        const int32_t n = r.routeCount;
        check(n >= 0 && (n == 0 || r.routeSegments != nullptr), "a route without its list");
        check(static_cast<uint32_t>(n) < count, "a route longer than the network");
        for (int32_t i = 0; i < n; ++i) {
            check(r.routeSegments[i] != 0, "segment id 0 in a route");
            a.route.push_back(r.routeSegments[i]);
        }
    } else {
        check(is_request_message(r.errorText), "a failed request left no request message");
        a.error = error;
    }
    return a;
}

}  // namespace

namespace {

// Loads the input's network into r and poses its requests, each twice.
void serve(CRoute& r, const uint8_t* header, const NetworkInput& in) {
    const size_t requests = 1 + header[0] % kMaxRequests;
    const bool after_failed_load = header[1] & 1;
    long fault = have_fault_injection() ? static_cast<long>(in.fault) : 0;

    Loaded loaded = init_and_check(r, in);
    if (loaded.skipped) return;
    if (loaded.injected) {
        // The same files load once storage is there again.
        r.UnLoad();
        arm_fault(0);
        fault = 0;
        NetworkInput again = in;
        again.fault = 0;
        loaded = init_and_check(r, again);
    }
    if (!loaded.model.ok && !after_failed_load) return;
    for (size_t i = 0; i < requests; ++i) {
        const Request q = decode_request(header + 2 + i * kRequestBytes, r);
        const Answer first = run(r, q, fault);
        r.Reset();
        check(r.routeSegments == nullptr && r.routeCount == 0 && r.queue.count == 0, "Reset left state");
        if (loaded.model.ok) check_network(r, loaded.model);
        // Outside the three modes a request runs on what the last one
        // left, so only the three modes must repeat exactly.
        if (q.mode < ModeTime || q.mode > ModeCost) continue;
        const Answer second = run(r, q, fault);
        r.Reset();
        if (first.injected) {
            check(!second.injected && second.agrees_despite_failure(first),
                  "after a failed allocation the request neither did without it nor ran out of memory");
        } else if (second.injected) {
            check(first.agrees_despite_failure(second),
                  "after a failed allocation the request neither did without it nor ran out of memory");
        } else {
            check(first == second, "the same request gave another answer after Reset");
        }
    }
}

}  // namespace

int fuzz_route_one(const uint8_t* data, size_t size) {
    uint8_t header[kHeaderBytes] = {};
    memcpy(header, data, size < kHeaderBytes ? size : kHeaderBytes);
    const size_t rest = size < kHeaderBytes ? 0 : size - kHeaderBytes;
    const NetworkInput in = split_network(data + (size - rest), rest);

    // An object of its own: requests give the queue working storage that
    // stays with it until destruction.
    const long live_before = live_blocks();
    {
        CRoute r;
        serve(r, header, in);
        arm_fault(0);
        check(r.UnLoad(), "UnLoad returned false");
    }
    check(live_blocks() == live_before, "blocks left after Reset, UnLoad and destruction");
    return 0;
}

}  // namespace astrada::fuzz

#if defined(ASTRADA_FUZZ_ENTRY)
ASTRADA_FUZZ_SANITIZER_DEFAULTS
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return astrada::fuzz::fuzz_route_one(data, size);
}
#endif
