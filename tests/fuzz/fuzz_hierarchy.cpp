// Target 7: the hierarchy file. Fuzzed bytes stand as the hierarchy file
// beside one fixed network, and the network is opened.
//
// Input: [u8 flags][the file's bytes]. Flag 1 writes the network's own
// fingerprint into the header, flag 2 the checksum over the bytes as they
// then are, so that the fuzzer reaches the checks behind those two.
//
// Oracles: the network always opens; without a hierarchy it says why, in
// one of the three reasons; with one (any file the checks accept), every
// route on a metric costs what a plain Dijkstra finds, over edges that join
// up, and a table's cells agree.
#include <astrada/astrada.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <queue>
#include <string>
#include <vector>

#include "fuzz_targets.h"
#include "harness.h"
#include "network_writer.h"
#include "platform/hash.h"

namespace astrada::fuzz {

namespace {

using astrada::Status;

// A 5 x 4 grid of mixed lengths and classes, one-way streets, a parallel
// road and a road to itself, and an isolated last vertex.
netfile::Network fixed_network() {
    netfile::Network net;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) net.add_vertex(x * 100, y * 100);
    }
    net.add_vertex(9000, 9000);
    int32_t segment = 1;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            const uint32_t id = static_cast<uint32_t>(y * 5 + x + 1);
            const uint16_t length = static_cast<uint16_t>(100 + (id * 37) % 60);
            if (x + 1 < 5)
                net.add_segment(id, id + 1, segment++, length, static_cast<uint8_t>(id % 4), true, id % 3 != 0);
            if (y + 1 < 4)
                net.add_segment(id, id + 5, segment++, length, static_cast<uint8_t>(id % 5), id % 7 != 0, true);
        }
    }
    net.add_segment(1, 2, segment++, 120, 0);  // parallel to 1 - 2
    net.add_segment(7, 7, segment++, 10, 3);   // from a vertex to itself
    return net;
}

struct Fixed {
    std::string vertex_path, edge_path, cch_path;
    uint64_t fingerprint = 0;

    Fixed() {
        const netfile::Network net = fixed_network();
        const std::filesystem::path dir = std::filesystem::path(Scratch::get().vertex_path).parent_path();
        vertex_path = (dir / "h.vd").string();
        edge_path = (dir / "h.bd").string();
        cch_path = vertex_path + ".cch";
        const std::string vd = netfile::vertex_file_bytes(net), bd = netfile::edge_file_bytes(net);
        check(netfile::write_bytes(vertex_path, vd) && netfile::write_bytes(edge_path, bd),
              "cannot write the fixed network");
        // The library's fingerprint: the digests of both files, hashed in order.
        StreamHash a, b, both;
        a.update(vd.data(), vd.size());
        b.update(bd.data(), bd.size());
        const uint64_t digests[2] = {a.digest(), b.digest()};
        both.update(digests, sizeof digests);
        fingerprint = both.digest();
    }
    static const Fixed& get() {
        static const Fixed fixed;
        return fixed;
    }
};

std::vector<double> least_costs(const astrada::Network& net, const astrada::Profile& p, uint32_t from) {
    std::vector<double> cost(net.vertex_count(), INFINITY);
    using Item = std::pair<double, uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    cost[from - 1] = 0;
    open.push({0, from});
    while (!open.empty()) {
        const auto [c, v] = open.top();
        open.pop();
        if (c > cost[v - 1]) continue;
        for (uint32_t i = net.first_edge(v); i < net.first_edge(v + 1); ++i) {
            const astrada::Edge e = net.edge(i);
            if (!e.enabled && !p.use_disabled_edges) continue;
            const int k = e.road_class < 3 ? e.road_class : 3;
            const double w = p.mode == astrada::Mode::Distance
                                 ? static_cast<double>(e.length)
                                 : static_cast<double>(e.length * 100) / (p.speed[k] * 0.2777777777777778);
            if (c + w < cost[e.to - 1]) {
                cost[e.to - 1] = c + w;
                open.push({cost[e.to - 1], e.to});
            }
        }
    }
    return cost;
}

bool close(double got, double want) {
    if (std::isinf(want)) return got == want;
    return std::fabs(got - want) <= 1e-9 * want;
}

void check_metric(const astrada::Network& net, const astrada::Profile& p) {
    Status status = Status::Ok;
    const std::unique_ptr<astrada::Metric> metric = astrada::Metric::create(net, p, 1, &status);
    check(metric != nullptr, "a metric cannot be made on an accepted hierarchy");
    const std::unique_ptr<astrada::Query> query = astrada::Query::create(net, &status);
    check(query != nullptr, "no query");
    const uint32_t n = net.vertex_count() - 1;  // the last vertex is never snapped to
    std::vector<astrada::Point> points;
    for (uint32_t v = 1; v <= n; ++v) points.push_back(net.point(v));
    std::vector<double> table(points.size() * points.size());
    check(query->table(*metric, points.data(), points.size(), points.data(), points.size(), table.data(), nullptr,
                       nullptr) == Status::Ok,
          "a table on an accepted hierarchy fails");
    for (uint32_t from = 1; from <= n; ++from) {
        const std::vector<double> least = least_costs(net, p, from);
        for (uint32_t to = 1; to <= n; ++to) {
            const double cell = table[(from - 1) * points.size() + (to - 1)];
            check(close(cell, from == to ? 0.0 : least[to - 1]), "a table cell is not the least cost");
            if (from == to) continue;
            astrada::Route route;
            const Status s = query->route(*metric, points[from - 1], points[to - 1], &route);
            if (std::isinf(least[to - 1])) {
                check(s == Status::NoRoute, "a route where there is none");
                continue;
            }
            check(s == Status::Ok, "no route where there is one");
            check(close(route.cost, least[to - 1]), "a route on the hierarchy is not the least cost");
            uint32_t at = from;
            for (size_t i = 0; i < route.segment_count; ++i) {
                const uint32_t e = route.edges[i];
                check(e >= net.first_edge(at) && e < net.first_edge(at + 1), "a route's edges do not join up");
                at = net.edge(e).to;
            }
            check(at == to, "a route ends elsewhere");
        }
    }
}

}  // namespace

int fuzz_hierarchy_one(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Fixed& fixed = Fixed::get();
    std::vector<uint8_t> file(data + 1, data + size);
    if ((data[0] & 1) && file.size() >= 32) memcpy(file.data() + 24, &fixed.fingerprint, 8);
    if ((data[0] & 2) && file.size() >= 40) {
        memset(file.data() + 32, 0, 8);
        StreamHash sum;
        sum.update(file.data(), file.size());
        const uint64_t digest = sum.digest();
        memcpy(file.data() + 32, &digest, 8);
    }
    FILE* out = fopen(fixed.cch_path.c_str(), "wb");
    check(out != nullptr, "cannot write the hierarchy file");
    const bool written = file.empty() || fwrite(file.data(), 1, file.size(), out) == file.size();
    check(fclose(out) == 0 && written, "cannot write the hierarchy file");

    Status status = Status::Ok;
    char message[300];
    const std::unique_ptr<astrada::Network> net =
        astrada::Network::open(fixed.vertex_path.c_str(), &status, message, sizeof message);
    check(net != nullptr, "the network does not open beside a bad hierarchy file");
    char why[512];
    memset(why, 0x5A, sizeof why);
    if (net->hierarchy(why, sizeof why) != Status::Ok) {
        check(memchr(why, '\0', sizeof why) != nullptr, "the reason is not terminated");
        const std::string text = why;
        check(text.find("damaged") != std::string::npos ||
                  text.find("made for other network files") != std::string::npos ||
                  text.find("not enough memory") != std::string::npos,
              "a hierarchy file refused for no reason of the three");
        return 0;
    }
    astrada::Profile time, distance;
    distance.mode = astrada::Mode::Distance;
    distance.use_disabled_edges = true;
    check_metric(*net, time);
    check_metric(*net, distance);
    return 0;
}

}  // namespace astrada::fuzz

#if defined(ASTRADA_FUZZ_ENTRY)
ASTRADA_FUZZ_SANITIZER_DEFAULTS
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return astrada::fuzz::fuzz_hierarchy_one(data, size);
}
#endif
