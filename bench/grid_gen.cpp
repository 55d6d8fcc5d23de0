// The benchmarks' own network generator, used when the astrada program (and
// its gen command) is not built: a jittered grid of road segments with a
// few faster road lines, a few one-way segments and a few missing segments,
// followed by one isolated far-away vertex, since snapping never chooses the
// last vertex of the array.
//
//   astrada_bench_grid --vertices N --seed S -o NET.vd
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "network_writer.h"
#include "random.h"

namespace {

using Random = astrada::tools::Random;

constexpr int32_t kSpacing = 100;  // metres between grid lines
constexpr int32_t kJitter = 30;    // each vertex moves up to this far along each axis
constexpr int kFastLine = 25;      // every 25th grid line is class 0, every 5th class 1

int usage() {
    std::fprintf(stderr, "usage: astrada_bench_grid --vertices N --seed S -o NET.vd\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t vertices = 0, seed = 1;
    std::string out;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--vertices")) vertices = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "-o")) out = argv[i + 1];
        else return usage();
    }
    if (argc % 2 == 0 || vertices < 4 || vertices > 50000000 || out.empty()) return usage();

    const uint64_t cols = static_cast<uint64_t>(std::ceil(std::sqrt(static_cast<double>(vertices))));
    Random rng(seed);
    astrada::netfile::Network net;
    net.vertices.reserve(vertices + 1);
    net.edges.reserve(vertices + 1);
    for (uint64_t k = 0; k < vertices; ++k) {
        const int32_t c = static_cast<int32_t>(k % cols), r = static_cast<int32_t>(k / cols);
        net.add_vertex(c * kSpacing + rng.between(-kJitter, kJitter), r * kSpacing + rng.between(-kJitter, kJitter));
        net.edges.back().reserve(4);
    }

    int32_t segment = 0;
    auto join = [&](uint64_t a, uint64_t b, int line) {
        if (rng.unit() < 0.03) return;  // a missing piece of road
        const auto& p = net.vertices[a];
        const auto& q = net.vertices[b];
        const double straight = std::hypot(static_cast<double>(p.x) - q.x, static_cast<double>(p.y) - q.y);
        // Never shorter than the straight line, so the distance estimate stays a lower bound.
        const double length = std::ceil(straight * (1.0 + 0.15 * rng.unit()));
        const uint8_t road_class = line % kFastLine == 0 ? 0 : line % 5 == 0 ? 1 : rng.unit() < 0.4 ? 2 : 3;
        const double one_way = rng.unit();
        net.add_segment(static_cast<uint32_t>(a + 1), static_cast<uint32_t>(b + 1), ++segment,
                        static_cast<uint16_t>(length), road_class, one_way >= 0.01, one_way < 0.01 || one_way >= 0.02);
    };
    for (uint64_t k = 0; k < vertices; ++k) {
        const uint64_t c = k % cols, r = k / cols;
        if (c + 1 < cols && k + 1 < vertices) join(k, k + 1, static_cast<int>(r));
        if (k + cols < vertices) join(k, k + cols, static_cast<int>(c));
    }
    // The sentinel: far from every query, never snapped to, no edges.
    net.add_vertex(-1000000, -1000000);

    std::string error;
    if (!astrada::netfile::write_network(out, net, &error)) {
        std::fprintf(stderr, "astrada_bench_grid: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %llu vertices, %d segments\n", out.c_str(), static_cast<unsigned long long>(net.vertices.size()),
                segment);
    return 0;
}
