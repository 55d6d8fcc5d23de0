// A deliberately plain second computation of a route request: snapping pass
// by pass, the whole-network preparation, the search with a literal binary
// heap and a linear search for re-positioning, and the extraction. It is the
// oracle of the differential tests and the baseline of the benchmarks: keep
// it literal, never optimise it.
#ifndef ASTRADA_TESTS_PLAIN_ROUTE_H
#define ASTRADA_TESTS_PLAIN_ROUTE_H

#include <astrada/route.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "messages.h"

namespace astrada::test {

inline uint64_t bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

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
    // A copy of the network records of a loaded engine.
    static Plain from(const CRoute& route) {
        Plain p;
        p.v.reserve(route.vertexCount);
        for (uint32_t i = 0; i < route.vertexCount; ++i) {
            const vertex& r = route.vertices[i];
            PlainVertex x{r.x, r.y, r.id, r.cost, r.estimate, r.prevSegment, r.prevVertex, r.closed, {}};
            for (const edge* e = r.edges; e; e = e->next)
                x.edges.push_back({e->segment, e->from, e->to, e->length, e->roadClass, e->enabled, e->weight});
            p.v.push_back(std::move(x));
        }
        return p;
    }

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
                    g.weight = q.mode == 0   ? static_cast<double>(g.length * 100) / f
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

}  // namespace astrada::test

#endif
