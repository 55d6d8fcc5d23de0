// Seeded networks shared by the differential tests.
#ifndef ASTRADA_TESTS_RANDOM_NETWORKS_H
#define ASTRADA_TESTS_RANDOM_NETWORKS_H

#include <cmath>
#include <random>

#include "network_writer.h"

namespace astrada::test {

// A small network of 3 to 30 vertices: equal distances and keys (on a coarse
// grid), zero lengths, mixed classes, disabled edges, missing ways back; the
// last vertex stays apart.
inline netfile::Network random_network(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    netfile::Network net;
    const int n = pick(3, 30);
    const int grid = pick(0, 1) ? 50 : 1;  // a coarse grid makes equal distances and keys
    for (int i = 0; i < n; ++i) net.add_vertex(pick(0, 1000 / grid) * grid, pick(0, 1000 / grid) * grid);
    const int segments = pick(0, 3 * n);
    for (int s = 1; s <= segments; ++s) {
        const uint32_t a = pick(1, n - 1), b = pick(1, n - 1);  // the last vertex stays apart
        const uint16_t length = static_cast<uint16_t>(pick(0, 10) == 0 ? 0 : pick(1, 400) / grid * grid);
        const uint8_t road_class = static_cast<uint8_t>(pick(0, 5));
        net.add_segment(a, b, s, length, road_class, pick(0, 4) != 0, pick(0, 4) != 0);
        if (pick(0, 19) == 0) net.edges[b - 1].pop_back();  // no way back
    }
    return net;
}

// A jittered street grid of side x side vertices, 120 m apart, with random
// classes, one-way streets and missing streets, and a far sentinel last.
inline netfile::Network jittered_grid(int side, unsigned seed) {
    std::mt19937 rng(seed);
    netfile::Network net;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            net.add_vertex(x * 120 + static_cast<int>(rng() % 40), y * 120 + static_cast<int>(rng() % 40));
    }
    net.add_vertex(-5000000, -5000000);  // the sentinel: the last vertex is never snapped to
    int32_t segment = 1;
    auto join = [&](uint32_t a, uint32_t b) {
        const auto& p = net.vertices[a - 1];
        const auto& q = net.vertices[b - 1];
        const double d = std::hypot(double(p.x) - q.x, double(p.y) - q.y);
        const auto length = static_cast<uint16_t>(std::ceil(d) + rng() % 30);
        const auto road_class = static_cast<uint8_t>(rng() % 5);
        const bool one_way = rng() % 8 == 0;
        net.add_segment(a, b, segment++, length, road_class, true, !one_way);
    };
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const uint32_t id = static_cast<uint32_t>(y * side + x + 1);
            if (x + 1 < side && rng() % 10) join(id, id + 1);
            if (y + 1 < side && rng() % 10) join(id, id + side);
        }
    }
    return net;
}

}  // namespace astrada::test

#endif
