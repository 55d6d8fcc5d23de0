// The soak run: one engine object serves many requests, with Reset between
// them, as a long-running host would. Every request recurs, and every answer
// must equal the first answer to the same request; resident memory must not
// grow once every request has been asked once. Prints its figures; exit
// status 1 when an answer differed or memory grew.
//
//   astrada_soak [--vertices N] [--requests N] [--distinct N] [--seed S]
//                [--network NET.vd] [--keep DIR]
//
// Without --network it generates a jittered grid of at least N vertices
// (default 102400) with the network writer, in a temporary folder (or DIR).
// Default: 100000 requests, 1000 distinct ones, asked round after round.
#include <astrada/route.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "network_writer.h"

#if defined(__linux__)
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using astrada::netfile::Network;

// splitmix64: the same sequence everywhere.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int32_t between(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(next() % uint64_t(hi - lo + 1)); }
};

// Resident memory in KiB, or -1 where it cannot be read.
long resident_kib() {
#if defined(__linux__)
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long size = 0, resident = 0;
    const int got = fscanf(f, "%ld %ld", &size, &resident);
    fclose(f);
    return got == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
#else
    return -1;
#endif
}

// A jittered grid, 100 m apart: every 10th line a faster road class, one
// street in 40 one-way, one in 60 missing; a separate island of four
// vertices (requests from it find no route) and a far last vertex.
Network grid(uint32_t min_vertices, uint64_t seed) {
    Random rng{seed};
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(min_vertices))));
    Network net;
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) net.add_vertex(i * 100 + rng.between(-30, 30), j * 100 + rng.between(-30, 30));
    }
    int32_t segment = 1;
    auto street = [&](uint32_t a, uint32_t b, int line) {
        const uint64_t roll = rng.next() % 120;
        if (roll < 2) return;
        const auto& va = net.vertices[a - 1];
        const auto& vb = net.vertices[b - 1];
        const double d = std::hypot(double(va.x) - vb.x, double(va.y) - vb.y);
        const auto length = static_cast<uint16_t>(std::lround(d * (1.0 + (rng.next() % 30) / 100.0)));
        const uint8_t road_class = line % 10 == 0 ? 1 : static_cast<uint8_t>(3 + rng.next() % 3);
        net.add_segment(a, b, segment++, length, road_class, true, roll >= 5);
    };
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const uint32_t v = static_cast<uint32_t>(j * side + i + 1);
            if (i + 1 < side) street(v, v + 1, j);
            if (j + 1 < side) street(v, v + static_cast<uint32_t>(side), i);
        }
    }
    const int32_t far = side * 100 + 50000;
    uint32_t island[4];
    for (int k = 0; k < 4; ++k) island[k] = net.add_vertex(far + (k % 2) * 100, far + (k / 2) * 100);
    net.add_segment(island[0], island[1], segment++, 100);
    net.add_segment(island[1], island[3], segment++, 100);
    net.add_segment(island[3], island[2], segment++, 100);
    net.add_vertex(-far, -far);  // never snapped to
    return net;
}

struct Request {
    tagPOINT start, end;
    int32_t mode;
    int32_t useDisabledEdges;
    uint16_t speed[4];
    uint16_t costRate[3];
};

// Mostly town trips of up to 3 km, one in ten across the network, one in 50
// from the island; every mode, a few with disabled edges allowed.
std::vector<Request> make_requests(const Network& net, size_t count, uint64_t seed) {
    Random rng{seed ^ 0x5EED};
    const size_t grid_vertices = net.vertices.size() - 5;
    std::vector<Request> out;
    for (size_t k = 0; k < count; ++k) {
        const auto& a = net.vertices[rng.next() % grid_vertices];
        Request q{};
        q.start = {a.x + rng.between(-40, 40), a.y + rng.between(-40, 40)};
        if (k % 10 == 9) {
            const auto& b = net.vertices[rng.next() % grid_vertices];
            q.end = {b.x, b.y};
        } else {
            q.end = {a.x + rng.between(-3000, 3000), a.y + rng.between(-3000, 3000)};
        }
        if (k % 50 == 49) q.start = {net.vertices[grid_vertices].x, net.vertices[grid_vertices].y};
        q.mode = static_cast<int32_t>(k % 3);
        q.useDisabledEdges = k % 7 == 0;
        const uint16_t speed[4] = {90, 70, 50, 30};
        const uint16_t rate[3] = {120, 300, 200};
        memcpy(q.speed, speed, sizeof speed);
        memcpy(q.costRate, rate, sizeof rate);
        out.push_back(q);
    }
    return out;
}

// What a host reads after GetRoute, folded into one number, with the outcome kept apart.
struct Answer {
    bool ok;
    std::string error;
    int32_t count;
    uint64_t digest;
    bool operator==(const Answer& o) const {
        return ok == o.ok && error == o.error && count == o.count && digest == o.digest;
    }
};

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

Answer ask(CRoute& r, const Request& q) {
    r.startPoint = q.start;
    r.endPoint = q.end;
    r.routeMode = q.mode;
    r.useDisabledEdges = q.useDisabledEdges;
    memcpy(r.speed, q.speed, sizeof q.speed);
    memcpy(r.costRate, q.costRate, sizeof q.costRate);
    r.borderMinX = r.borderMinY = INT32_MAX;
    r.borderMaxX = r.borderMaxY = INT32_MIN;
    Answer a{r.GetRoute(), {}, 0, 0};
    uint64_t h = 0;
    if (a.ok) {
        a.count = r.routeCount;
        const int32_t* list = r.routeSegments;
        for (int32_t i = 0; i < a.count; ++i) h = mix(h, static_cast<uint32_t>(list[i]));
        h = mix(h, static_cast<uint32_t>(r.borderMinX));
        h = mix(h, static_cast<uint32_t>(r.borderMinY));
        h = mix(h, static_cast<uint32_t>(r.borderMaxX));
        h = mix(h, static_cast<uint32_t>(r.borderMaxY));
    } else {
        a.error = r.errorText;
    }
    h = mix(h, static_cast<uint32_t>(r.startPoint.x));
    h = mix(h, static_cast<uint32_t>(r.startPoint.y));
    h = mix(h, static_cast<uint32_t>(r.endPoint.x));
    h = mix(h, static_cast<uint32_t>(r.endPoint.y));
    a.digest = h;
    return a;
}

// The request texts in plain ASCII for the report (they are code page 1250).
std::string ascii(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n') continue;
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

[[noreturn]] void usage() {
    fprintf(stderr,
            "usage: astrada_soak [--vertices N] [--requests N] [--distinct N] [--seed S]\n"
            "                    [--network NET.vd] [--keep DIR]\n");
    exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t min_vertices = 102400;
    size_t requests = 100000;
    size_t distinct = 1000;
    uint64_t seed = 1;
    std::string network, keep;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) usage();
        const char* value = argv[++i];
        if (arg == "--vertices") {
            min_vertices = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        } else if (arg == "--requests") {
            requests = std::strtoul(value, nullptr, 10);
        } else if (arg == "--distinct") {
            distinct = std::strtoul(value, nullptr, 10);
        } else if (arg == "--seed") {
            seed = std::strtoull(value, nullptr, 10);
        } else if (arg == "--network") {
            network = value;
        } else if (arg == "--keep") {
            keep = value;
        } else {
            usage();
        }
    }
    if (distinct == 0 || requests < distinct) usage();

    fs::path dir;
    Network net;
    if (network.empty()) {
        dir = keep.empty() ? fs::temp_directory_path() / ("astrada-soak-" + std::to_string(Random{seed}.next()))
                           : fs::path(keep);
        fs::create_directories(dir);
        network = (dir / "soak.vd").string();
        net = grid(min_vertices, seed);
        std::string error;
        if (!astrada::netfile::write_network(network, net, &error)) {
            fprintf(stderr, "astrada_soak: %s\n", error.c_str());
            return 1;
        }
    }

    CRoute r;
    std::vector<char> name(network.begin(), network.end());
    name.push_back('\0');
    const long rss_before_load = resident_kib();
    if (!r.Init(name.data())) {
        fprintf(stderr, "astrada_soak: Init failed: %s\n", ascii(r.errorText).c_str());
        return 1;
    }
    const uint32_t vertices = r.vertexCount;
    if (net.vertices.empty()) {
        // An existing pair: requests around its own vertices.
        for (uint32_t i = 0; i < vertices; ++i) net.vertices.push_back({r.vertices[i].x, r.vertices[i].y, 0});
    }
    uint64_t edges = 0;
    for (uint32_t i = 0; i < vertices; ++i) {
        for (const edge* e = r.vertices[i].edges; e; e = e->next) ++edges;
    }
    const std::vector<Request> table = make_requests(net, distinct, seed);
    std::vector<Answer> first;
    first.reserve(distinct);

    const long rss_start = resident_kib();
    long rss_after_first_round = -1;
    size_t mismatches = 0;
    std::map<std::string, size_t> outcomes;
    uint64_t segments = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < requests; ++i) {
        const size_t k = i % distinct;
        const Answer a = ask(r, table[k]);
        r.Reset();
        if (i < distinct) {
            first.push_back(a);
        } else if (!(a == first[k])) {
            if (mismatches < 10)
                fprintf(stderr, "astrada_soak: request %zu (table entry %zu) answered differently\n", i, k);
            ++mismatches;
        }
        ++outcomes[a.ok ? "route" : ascii(a.error)];
        segments += static_cast<uint64_t>(a.count);
        if (i + 1 == distinct) rss_after_first_round = resident_kib();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long rss_end = resident_kib();
    r.UnLoad();
    if (!dir.empty() && keep.empty()) {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    printf("network        %u vertices, %llu edges\n", vertices, static_cast<unsigned long long>(edges));
    printf("requests       %zu (%zu distinct, each asked %zu times), Reset after each\n", requests, distinct,
           requests / distinct);
    for (const auto& [what, n] : outcomes) printf("  %-24s %zu\n", what.c_str(), n);
    printf("segments       %llu in all routes\n", static_cast<unsigned long long>(segments));
    printf("time           %.1f s, %.0f requests/s\n", seconds, requests / seconds);
    printf("answers        %zu differed from the first answer to the same request\n", mismatches);
    printf("resident KiB   before Init %ld, after Init %ld, after the first round %ld, at the end %ld\n",
           rss_before_load, rss_start, rss_after_first_round, rss_end);
    // Growth beyond page-level noise once every request has run once.
    const bool grew = rss_after_first_round >= 0 && rss_end > rss_after_first_round + 256;
    printf("memory         %s\n", rss_end < 0 ? "not measured here" : grew ? "GREW" : "did not grow");
    return mismatches == 0 && !grew ? 0 : 1;
}
