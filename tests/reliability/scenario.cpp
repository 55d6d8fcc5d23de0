#include "scenario.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

namespace astrada::reliability {

bool Answer::operator==(const Answer& o) const {
    return ok == o.ok && error == o.error && route == o.route && startX == o.startX && startY == o.startY &&
           endX == o.endX && endY == o.endY && memcmp(box, o.box, sizeof box) == 0;
}

void PrintTo(const Answer& a, std::ostream* os) {
    *os << (a.ok ? "ok" : "failed") << " [" << a.error << "] route";
    for (int32_t s : a.route) *os << ' ' << s;
    *os << " from (" << a.startX << ',' << a.startY << ") to (" << a.endX << ',' << a.endY << ") box " << a.box[0]
        << ',' << a.box[1] << ',' << a.box[2] << ',' << a.box[3];
}

Answer ask(CRoute& r, const Request& q) {
    r.startPoint.x = q.startX;
    r.startPoint.y = q.startY;
    r.endPoint.x = q.endX;
    r.endPoint.y = q.endY;
    r.routeMode = q.mode;
    r.useDisabledEdges = q.useDisabledEdges;
    memcpy(r.speed, q.speed, sizeof q.speed);
    memcpy(r.costRate, q.costRate, sizeof q.costRate);
    r.borderMinX = r.borderMinY = INT32_MAX;
    r.borderMaxX = r.borderMaxY = INT32_MIN;

    Answer a;
    a.ok = r.GetRoute();
    if (a.ok) {
        const int32_t n = r.routeCount;
        a.route.assign(r.routeSegments, r.routeSegments + n);
    } else {
        a.error = r.errorText;
    }
    a.startX = r.startPoint.x;
    a.startY = r.startPoint.y;
    a.endX = r.endPoint.x;
    a.endY = r.endPoint.y;
    a.box[0] = r.borderMinX;
    a.box[1] = r.borderMinY;
    a.box[2] = r.borderMaxX;
    a.box[3] = r.borderMaxY;
    return a;
}

netfile::Network mixed_grid() {
    netfile::Network net;
    constexpr int kWidth = 6;
    constexpr int kHeight = 5;
    for (int j = 0; j < kHeight; ++j) {
        for (int i = 0; i < kWidth; ++i) net.add_vertex(i * 100, j * 100);
    }
    int32_t segment = 1;
    for (int j = 0; j < kHeight; ++j) {
        for (int i = 0; i < kWidth; ++i) {
            const uint32_t v = static_cast<uint32_t>(j * kWidth + i + 1);
            if (i + 1 < kWidth) {
                // Every fourth street is one-way: the way back is disabled.
                net.add_segment(v, v + 1, segment, static_cast<uint16_t>(100 + segment % 9),
                                static_cast<uint8_t>(segment % 5), true, segment % 4 != 0);
                ++segment;
            }
            if (j + 1 < kHeight) {
                net.add_segment(v, v + kWidth, segment, static_cast<uint16_t>(100 + segment % 7),
                                static_cast<uint8_t>(segment % 4));
                ++segment;
            }
        }
    }
    const uint32_t a = net.add_vertex(2000, 2000);
    const uint32_t b = net.add_vertex(2100, 2000);
    net.add_segment(a, b, 900, 100);
    net.add_vertex(50000, 50000);
    return net;
}

std::vector<Request> mixed_requests() {
    return {
        {0, 0, 500, 400, ModeDistance, 0, {}, {}},
        {10, 390, 480, 20, ModeTime, 0, {50, 70, 90, 130}, {}},
        {480, 20, 10, 390, ModeTime, 1, {30, 0, 90, 130}, {}},  // a zero speed: infinite weights
        {0, 400, 500, 0, ModeCost, 0, {}, {100, 200, 300}},
        {2000, 2000, 0, 0, ModeDistance, 0, {}, {}},    // from the island: no route
        {300, 200, 310, 190, ModeDistance, 0, {}, {}},  // start = end: no route
    };
}

netfile::Network comb(int chain, int leaves) {
    netfile::Network net;
    for (int i = 0; i < chain; ++i) net.add_vertex(i * 10, 0);
    int32_t segment = 1;
    for (int i = 1; i < chain; ++i) {
        net.add_segment(static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1), segment++, 10);
    }
    // Far enough to the side that no leaf's key beats the chain's: they stay queued.
    for (int i = 0; i < chain; ++i) {
        for (int k = 0; k < leaves; ++k) {
            const uint32_t leaf = net.add_vertex(i * 10, 30000 + k);
            net.add_segment(static_cast<uint32_t>(i + 1), leaf, segment++, 60000);
        }
    }
    net.add_vertex(-50000, -50000);  // last: never snapped to
    return net;
}

Request comb_request(int chain) { return {0, 0, (chain - 1) * 10, 0, ModeDistance, 0, {}, {}}; }

netfile::Network random_grid(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    netfile::Network net;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) net.add_vertex(i * 100, j * 100);
    }
    int32_t segment = 1;
    auto street = [&](uint32_t a, uint32_t b) {
        const unsigned roll = rng() % 20;
        if (roll == 0) return;  // no street here
        net.add_segment(a, b, segment++, static_cast<uint16_t>(100 + rng() % 61), static_cast<uint8_t>(rng() % 6), true,
                        roll != 1);
    };
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const uint32_t v = static_cast<uint32_t>(j * width + i + 1);
            if (i + 1 < width) street(v, v + 1);
            if (j + 1 < height) street(v, v + static_cast<uint32_t>(width));
        }
    }
    net.add_vertex(-100000, -100000);
    return net;
}

std::vector<Request> random_requests(const netfile::Network& net, int count, unsigned seed) {
    std::mt19937 rng(seed);
    const size_t n = net.vertices.size() - 1;  // the last is never snapped to
    std::vector<Request> out;
    for (int k = 0; k < count; ++k) {
        const auto& a = net.vertices[rng() % n];
        const auto& b = net.vertices[rng() % n];
        Request q{a.x + static_cast<int32_t>(rng() % 60) - 30,
                  a.y + static_cast<int32_t>(rng() % 60) - 30,
                  b.x + static_cast<int32_t>(rng() % 60) - 30,
                  b.y + static_cast<int32_t>(rng() % 60) - 30,
                  static_cast<int32_t>(rng() % 3),
                  static_cast<int32_t>(rng() % 4 == 0),
                  {50, 70, 90, 130},
                  {100, 200, 300}};
        out.push_back(q);
    }
    return out;
}

std::string write(const std::string& dir, const netfile::Network& net, const std::string& name) {
    const std::string path = dir + "/" + name + ".vd";
    std::string error;
    EXPECT_TRUE(netfile::write_network(path, net, &error)) << error;
    return path;
}

}  // namespace astrada::reliability
