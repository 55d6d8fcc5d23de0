// Differential test: every field a host can see after GetRoute, compared
// with a deliberately plain second computation of the same rules, on
// seeded random small networks (ties, disabled edges, zero speeds, missing
// ways back, and modes that prepare nothing). The plain computation is the
// oracle for every optimisation of the engine: keep it literal.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "fixture.h"
#include "messages.h"

using namespace astrada::test;
using astrada::netfile::Network;

namespace {

uint64_t bits(double d) {
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

// ---- The plain computation -------------------------------------------------

struct PlainEdge {
    int32_t segment, from, to;
    uint16_t length;
    uint8_t roadClass, enabled;
    double weight = 0;
};

struct PlainVertex {
    int32_t x, y;
    uint32_t id;
    double cost = 0, estimate = 0;
    int32_t prevSegment = 0, prevVertex = 0;
    uint8_t closed = 0;
    std::vector<PlainEdge> edges;
};

struct Request {
    tagPOINT start, end;
    int32_t mode, use_disabled;
    uint16_t speed[4];
    uint16_t rate[3];
};

struct Plain {
    std::vector<PlainVertex> v;
    std::vector<size_t> heap{0};  // slot 0 unused; vertex indices
    double factor[4] = {0, 0, 0, 0};
    int32_t box[4] = {2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1};
    std::vector<int32_t> route;
    std::string error;

    double key(size_t slot) const { return v[heap[slot]].estimate + v[heap[slot]].cost; }
    void up(size_t i) {
        while (i > 1 && key(i / 2) > key(i)) {
            std::swap(heap[i / 2], heap[i]);
            i /= 2;
        }
    }
    void push(size_t index) {
        heap.push_back(index);
        up(heap.size() - 1);
    }
    void reposition(uint32_t id) {
        for (size_t i = 1; i < heap.size(); ++i) {
            if (v[heap[i]].id == id) return up(i);
        }
    }
    long pop() {
        if (heap.size() == 1) return -1;
        size_t top = heap[1];
        heap[1] = heap.back();
        heap.pop_back();
        size_t count = heap.size() - 1, i = 1;
        while (i <= count) {
            size_t c = 2 * i;
            if (c + 1 <= count && key(c) > key(c + 1)) ++c;
            if (c > count || key(c) >= key(i)) break;
            std::swap(heap[i], heap[c]);
            i = c;
        }
        return static_cast<long>(top);
    }

    uint32_t snap(tagPOINT& p) {
        const int64_t px = p.x, py = p.y;
        double best = DBL_MAX;
        uint32_t id = 0;
        for (int64_t w = 100; id == 0; w += 50) {
            for (size_t i = 0; i + 1 < v.size(); ++i) {
                if (px - w < v[i].x && v[i].x < px + w && py - w < v[i].y && v[i].y < py + w) {
                    double dx = static_cast<double>(px - v[i].x), dy = static_cast<double>(py - v[i].y);
                    double d = std::sqrt(dx * dx + dy * dy);
                    if (d < best) {
                        best = d;
                        id = v[i].id;
                        p.x = v[i].x;
                        p.y = v[i].y;
                    }
                }
            }
        }
        return id;
    }

    bool get_route(Request& q) {
        uint32_t s = snap(q.start), e = snap(q.end);
        if (s == 0 || s > v.size()) return error = kStartNotFound, false;
        if (e == 0 || e > v.size()) return error = kEndNotFound, false;
        heap.assign(1, 0);
        if (q.mode == 0) {
            for (int k = 0; k < 4; ++k) factor[k] = q.speed[k] * 0.2777777777777778;
        } else if (q.mode == 1) {
            for (double& f : factor) f = 1.0;
        } else if (q.mode == 2) {
            factor[0] = q.rate[0] * 0.00001;
            factor[1] = factor[2] = q.rate[2] * 0.00001;
            factor[3] = q.rate[1] * 0.00001;
        }
        if (q.mode >= 0 && q.mode <= 2) {
            const PlainVertex& end = v[e - 1];
            for (PlainVertex& x : v) {
                if (x.id == s) {
                    x.cost = x.estimate = 0.0;
                } else {
                    x.cost = 4294967295.0;
                    double dx = static_cast<double>(end.x) - x.x, dy = static_cast<double>(end.y) - x.y;
                    double d = std::sqrt(dx * dx + dy * dy);
                    x.estimate = q.mode == 0 ? (d * 100.0) / factor[0] : q.mode == 1 ? d : d * factor[0];
                }
                x.prevSegment = x.prevVertex = 0;
                x.closed = 0;
                for (PlainEdge& g : x.edges) {
                    double f = factor[g.roadClass < 3 ? g.roadClass : 3];
                    g.weight = q.mode == 0 ? static_cast<double>(g.length * 100) / f
                               : q.mode == 1 ? static_cast<double>(g.length)
                                             : g.length * f;
                }
            }
        }
        size_t cur = s - 1;
        for (;;) {
            v[cur].closed = 1;
            for (const PlainEdge& g : v[cur].edges) {
                if (g.enabled == 0 && q.use_disabled == 0) continue;
                PlainVertex& t = v[g.to - 1];
                if (t.closed == 1) continue;
                double sum = g.weight + v[cur].cost;
                if (bits(t.cost) == bits(4294967295.0)) {
                    t.cost = sum, t.prevSegment = g.segment, t.prevVertex = g.from;
                    push(static_cast<size_t>(g.to - 1));
                } else if (!(sum >= t.cost)) {
                    t.cost = sum, t.prevSegment = g.segment, t.prevVertex = g.from;
                    reposition(t.id);
                }
            }
            long next = pop();
            if (next < 0) return error = kNoRoute, false;
            if (v[next].id == e) return extract(static_cast<size_t>(next));
            cur = static_cast<size_t>(next);
        }
    }

    bool extract(size_t at) {
        route.clear();
        const PlainVertex* x = &v[at];
        while (x->prevSegment != 0) {
            route.push_back(x->prevSegment);
            const PlainEdge* back = nullptr;
            for (const PlainEdge& g : x->edges) {
                if (g.segment == x->prevSegment && g.to == x->prevVertex) {
                    back = &g;
                    break;
                }
            }
            if (!back) return error = kNoWayBack, false;
            x = &v[back->to - 1];
            if (x->x < box[0]) box[0] = x->x;
            if (x->y < box[1]) box[1] = x->y;
            if (x->x > box[2]) box[2] = x->x;
            if (x->y > box[3]) box[3] = x->y;
        }
        return true;
    }
};

// ---- Random networks -------------------------------------------------------

Network random_network(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Network net;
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

Request random_request(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Request q{};
    q.start = {pick(-200, 1200), pick(-200, 1200)};
    q.end = {pick(-200, 1200), pick(-200, 1200)};
    const int m = pick(0, 12);
    q.mode = m < 4 ? 0 : m < 8 ? 1 : m < 12 ? 2 : 3;
    q.use_disabled = pick(0, 2) == 0;
    for (auto& s : q.speed) s = static_cast<uint16_t>(pick(0, 8) == 0 ? 0 : pick(1, 140));
    for (auto& r : q.rate) r = static_cast<uint16_t>(pick(0, 8) == 0 ? 0 : pick(1, 1000));
    return q;
}

void expect_same(CRoute& r, const Plain& p, bool ok, bool expected_ok) {
    ASSERT_EQ(ok, expected_ok) << r.errorText;
    if (ok) {
        EXPECT_EQ(std::vector<int32_t>(r.routeSegments, r.routeSegments + r.routeCount), p.route);
    } else {
        EXPECT_EQ(text(r.errorText), p.error);
    }
    EXPECT_EQ(r.borderMinX, p.box[0]);
    EXPECT_EQ(r.borderMinY, p.box[1]);
    EXPECT_EQ(r.borderMaxX, p.box[2]);
    EXPECT_EQ(r.borderMaxY, p.box[3]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(bits(r.weightFactor[k]), bits(p.factor[k]));
    for (size_t i = 0; i < p.v.size(); ++i) {
        const vertex& v = r.vertices[i];
        const PlainVertex& w = p.v[i];
        ASSERT_EQ(bits(v.cost), bits(w.cost)) << "vertex " << i + 1;
        ASSERT_EQ(bits(v.estimate), bits(w.estimate)) << "vertex " << i + 1;
        ASSERT_EQ(v.prevSegment, w.prevSegment) << "vertex " << i + 1;
        ASSERT_EQ(v.prevVertex, w.prevVertex) << "vertex " << i + 1;
        ASSERT_EQ(v.closed, w.closed) << "vertex " << i + 1;
        size_t j = 0;
        for (const edge* e = v.edges; e; e = e->next, ++j) {
            ASSERT_EQ(bits(e->weight), bits(w.edges[j].weight)) << "vertex " << i + 1 << " edge " << j;
        }
    }
    ASSERT_EQ(static_cast<size_t>(r.queue.count), p.heap.size() - 1);
    for (int s = 1; s <= r.queue.count; ++s) {
        EXPECT_EQ(r.queue.items[s], &r.vertices[p.heap[s]]) << "slot " << s;
    }
}

TEST(Differential, RandomNetworksAgreeWithThePlainComputation) {
    TempDir dir;
    std::map<std::string, int> outcomes;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const Network net = random_network(rng);
        CRoute r;
        load(r, dir, net, "d" + std::to_string(seed) + ".vd");
        Plain p;
        for (size_t i = 0; i < net.vertices.size(); ++i) {
            PlainVertex x{net.vertices[i].x, net.vertices[i].y, net.vertices[i].id, 0, 0, 0, 0, 0, {}};
            for (const auto& e : net.edges[i])
                x.edges.push_back({e.segment, e.from, e.to, e.length, e.roadClass, e.enabled});
            p.v.push_back(x);
        }
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE("request " + std::to_string(k));
            Request q = random_request(rng);
            if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
                // The host empties the box before this request.
                r.borderMinX = r.borderMinY = p.box[0] = p.box[1] = 2147483647;
                r.borderMaxX = r.borderMaxY = p.box[2] = p.box[3] = -2147483647 - 1;
            }
            r.startPoint = q.start;
            r.endPoint = q.end;
            r.routeMode = q.mode;
            r.useDisabledEdges = q.use_disabled;
            memcpy(r.speed, q.speed, sizeof q.speed);
            memcpy(r.costRate, q.rate, sizeof q.rate);
            const bool ok = r.GetRoute();
            const bool expected = p.get_route(q);
            EXPECT_EQ(r.startPoint.x, q.start.x);
            EXPECT_EQ(r.startPoint.y, q.start.y);
            EXPECT_EQ(r.endPoint.x, q.end.x);
            EXPECT_EQ(r.endPoint.y, q.end.y);
            expect_same(r, p, ok, expected);
            ++outcomes[ok ? std::to_string(r.routeCount > 0) : text(r.errorText)];
            if (::testing::Test::HasFatalFailure()) return;
            r.Reset();
            p.heap.assign(1, 0);
        }
        r.UnLoad();
    }
    // The generator must reach every kind of outcome, or the comparison proves little.
    EXPECT_GT(outcomes["1"], 0);
    EXPECT_GT(outcomes[kNoRoute], 0);
    EXPECT_GT(outcomes[kNoWayBack], 0);
}

}  // namespace
