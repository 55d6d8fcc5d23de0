// Endpoint snapping.
//
// The rule: pass k takes as candidates the vertices (all but the last of the
// array) lying less than w = 100 + 50k from the point along both axes, and
// chooses the nearest candidate, the lowest slot winning ties; passes repeat,
// carrying the best distance over, until one chooses a vertex with a nonzero
// id. Pass k changes nothing unless it holds a vertex that pass k - 1 did
// not, so only the passes in which new vertices enter are run. In a valid
// network (ids from 1) the first pass with any candidate decides, and its
// candidates are exactly the vertices of the least pass number, so a single
// scan finds the result, for a point near the network or far from it.
#include "search/snapping.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "astrada/route.h"
#include "network/network_extras.h"
#include "search/snap_grid.h"

namespace astrada {

namespace {

constexpr uint64_t kNoPass = UINT64_MAX;

inline int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// One point's search over the vertices offered to it in slot order.
template <class Vertices>
struct Snap {
    const Vertices& vertices;
    int64_t px, py;
    uint64_t pass = kNoPass;
    double best = DBL_MAX;
    uint32_t best_slot = 0;

    Snap(const Vertices& all, int32_t x, int32_t y) : vertices(all), px(x), py(y) {}

    uint64_t pass_of(uint32_t slot) const {
        const int64_t dx = abs64(px - vertices.x(slot));
        const int64_t dy = abs64(py - vertices.y(slot));
        return first_pass(dx > dy ? dx : dy);
    }

    double distance(uint32_t slot) const {
        const double dx = static_cast<double>(px - vertices.x(slot));
        const double dy = static_cast<double>(py - vertices.y(slot));
        return sqrt(dx * dx + dy * dy);
    }

    void offer(uint32_t slot) {
        const uint64_t k = pass_of(slot);
        if (k > pass) return;
        const double d = distance(slot);
        if (k < pass || d < best) {
            pass = k;
            best = d;
            best_slot = slot;
        }
    }

    // The chosen vertex's id (0 if none), with the point moved onto it.
    uint32_t finish(uint32_t candidates, int32_t& x, int32_t& y) {
        uint32_t chosen = best_slot;
        uint32_t best_id = vertices.id(best_slot);
        // Damaged networks only: the chosen vertex has id 0, so the passes go
        // on with the best distance kept. Run each pass in which new vertices enter.
        while (best_id == 0) {
            uint64_t next = kNoPass;
            for (uint32_t i = 0; i < candidates; ++i) {
                const uint64_t k = pass_of(i);
                if (k > pass && k < next) next = k;
            }
            if (next == kNoPass) break;  // every vertex has been a candidate: no pass can change anything
            pass = next;
            for (uint32_t i = 0; i < candidates; ++i) {
                if (pass_of(i) > pass) continue;
                const double d = distance(i);
                if (d < best) {
                    best = d;
                    best_id = vertices.id(i);
                    chosen = i;
                }
            }
        }
        x = vertices.x(chosen);
        y = vertices.y(chosen);
        return best_id;
    }
};

}  // namespace

template <class Vertices>
uint32_t snap_point(const Vertices& vertices, uint32_t count, const SnapGrid* grid, int32_t& x, int32_t& y) {
    // With fewer than two vertices nothing can ever be a candidate.
    if (count < 2) return 0;
    if (grid) {
        const uint32_t slot = grid_snap_slot(*grid, vertices, x, y);
        if (vertices.id(slot) != 0) {
            x = vertices.x(slot);
            y = vertices.y(slot);
            return vertices.id(slot);
        }
    }
    const uint32_t candidates = count - 1;  // the last vertex is never chosen
    Snap<Vertices> snap(vertices, x, y);
    for (uint32_t i = 0; i < candidates; ++i) snap.offer(i);
    return snap.finish(candidates, x, y);
}

template uint32_t snap_point(const RecordVertices&, uint32_t, const SnapGrid*, int32_t&, int32_t&);
template uint32_t snap_point(const PointVertices&, uint32_t, const SnapGrid*, int32_t&, int32_t&);

void snap_points(const vertex* vertices, uint32_t count, const SnapGrid* grid, tagPOINT& start, uint32_t& start_id,
                 tagPOINT& end, uint32_t& end_id) {
    start_id = end_id = 0;
    // With fewer than two vertices nothing can ever be a candidate.
    if (count < 2) return;
    // POINT's members are LONG on Windows: 32 bits there too, but another type.
    int32_t sx = start.x, sy = start.y, ex = end.x, ey = end.y;
    const RecordVertices records{vertices};
    if (grid) {
        start_id = snap_point(records, count, grid, sx, sy);
        end_id = snap_point(records, count, grid, ex, ey);
    } else {
        const uint32_t candidates = count - 1;  // the last vertex is never chosen
        Snap<RecordVertices> s(records, sx, sy);
        Snap<RecordVertices> e(records, ex, ey);
        for (uint32_t i = 0; i < candidates; ++i) {
            s.offer(i);
            e.offer(i);
        }
        start_id = s.finish(candidates, sx, sy);
        end_id = e.finish(candidates, ex, ey);
    }
    start.x = sx;
    start.y = sy;
    end.x = ex;
    end.y = ey;
}

}  // namespace astrada

uint32_t CRoute::GetVertexID(tagPOINT* point) {
    tagPOINT given;
    memcpy(&given, point, sizeof given);
    int32_t x = given.x, y = given.y;
    const astrada::NetworkExtras* extras = astrada::extras_of(vertices);
    const uint32_t id =
        astrada::snap_point(astrada::RecordVertices{vertices}, vertexCount, extras ? extras->grid : nullptr, x, y);
    given.x = x;
    given.y = y;
    memcpy(point, &given, sizeof given);
    return id;
}
