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
struct Snap {
    int64_t px, py;
    uint64_t pass = kNoPass;
    double best = DBL_MAX;
    uint32_t best_slot = 0;

    explicit Snap(const tagPOINT& p) : px(p.x), py(p.y) {}

    uint64_t pass_of(const vertex& v) const {
        const int64_t dx = abs64(px - v.x);
        const int64_t dy = abs64(py - v.y);
        return first_pass(dx > dy ? dx : dy);
    }

    double distance(const vertex& v) const {
        const double dx = static_cast<double>(px - v.x);
        const double dy = static_cast<double>(py - v.y);
        return sqrt(dx * dx + dy * dy);
    }

    void offer(const vertex& v, uint32_t slot) {
        const uint64_t k = pass_of(v);
        if (k > pass) return;
        const double d = distance(v);
        if (k < pass || d < best) {
            pass = k;
            best = d;
            best_slot = slot;
        }
    }

    // The chosen vertex's id (0 if none), with the point moved onto it.
    uint32_t finish(const vertex* vertices, uint32_t candidates, tagPOINT& point) {
        tagPOINT chosen = {vertices[best_slot].x, vertices[best_slot].y};
        uint32_t best_id = vertices[best_slot].id;
        // Damaged networks only: the chosen vertex has id 0, so the passes go
        // on with the best distance kept. Run each pass in which new vertices enter.
        while (best_id == 0) {
            uint64_t next = kNoPass;
            for (uint32_t i = 0; i < candidates; ++i) {
                const uint64_t k = pass_of(vertices[i]);
                if (k > pass && k < next) next = k;
            }
            if (next == kNoPass) break;  // every vertex has been a candidate: no pass can change anything
            pass = next;
            for (uint32_t i = 0; i < candidates; ++i) {
                const vertex& v = vertices[i];
                if (pass_of(v) > pass) continue;
                const double d = distance(v);
                if (d < best) {
                    best = d;
                    best_id = v.id;
                    chosen.x = v.x;
                    chosen.y = v.y;
                }
            }
        }
        point = chosen;
        return best_id;
    }
};

}  // namespace

uint32_t snap_point(const vertex* vertices, uint32_t count, const SnapGrid* grid, tagPOINT& point) {
    // With fewer than two vertices nothing can ever be a candidate.
    if (count < 2) return 0;
    if (grid) {
        const vertex& v = vertices[grid_snap_slot(*grid, vertices, point.x, point.y)];
        if (v.id != 0) {
            point = {v.x, v.y};
            return v.id;
        }
    }
    const uint32_t candidates = count - 1;  // the last vertex is never chosen
    Snap snap(point);
    for (uint32_t i = 0; i < candidates; ++i) snap.offer(vertices[i], i);
    return snap.finish(vertices, candidates, point);
}

void snap_points(const vertex* vertices, uint32_t count, const SnapGrid* grid, tagPOINT& start, uint32_t& start_id,
                 tagPOINT& end, uint32_t& end_id) {
    start_id = end_id = 0;
    // With fewer than two vertices nothing can ever be a candidate.
    if (count < 2) return;
    if (grid) {
        start_id = snap_point(vertices, count, grid, start);
        end_id = snap_point(vertices, count, grid, end);
        return;
    }
    const uint32_t candidates = count - 1;  // the last vertex is never chosen
    Snap s(start);
    Snap e(end);
    for (uint32_t i = 0; i < candidates; ++i) {
        s.offer(vertices[i], i);
        e.offer(vertices[i], i);
    }
    start_id = s.finish(vertices, candidates, start);
    end_id = e.finish(vertices, candidates, end);
}

}  // namespace astrada

uint32_t CRoute::GetVertexID(tagPOINT* point) {
    tagPOINT given;
    memcpy(&given, point, sizeof given);
    const astrada::NetworkExtras* extras = astrada::extras_of(vertices);
    const uint32_t id = astrada::snap_point(vertices, vertexCount, extras ? extras->grid : nullptr, given);
    memcpy(point, &given, sizeof given);
    return id;
}
