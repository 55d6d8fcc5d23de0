// Endpoint snapping.
//
// The rule: pass k takes as candidates the vertices (all but the last of the
// array) lying less than w = 100 + 50k from the point along both axes, and
// chooses the nearest candidate, the lowest slot winning ties; passes repeat,
// carrying the best distance over, until one chooses a vertex with a nonzero
// id. Pass k changes nothing unless it holds a vertex that pass k - 1 did
// not, so only the passes in which new vertices enter are run. In a valid
// network (ids from 1) the first pass with any candidate decides, and its
// candidates are exactly the vertices of least Chebyshev distance band, so a
// single scan finds the result.
#include <float.h>
#include <math.h>
#include <string.h>

#include "astrada/route.h"

namespace {

constexpr int64_t kFirstHalfWidth = 100;
constexpr int64_t kWidening = 50;
constexpr uint64_t kNoPass = UINT64_MAX;

inline int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// The first pass in which a vertex m units away (Chebyshev) is a candidate.
// Differences are formed in 64 bits: near the ends of the 32-bit range the
// window bounds and the squares would overflow 32.
inline uint64_t first_pass(int64_t m) {
    return m < kFirstHalfWidth ? 0 : static_cast<uint64_t>((m - kFirstHalfWidth) / kWidening + 1);
}

inline uint64_t pass_of(const vertex& v, int64_t px, int64_t py) {
    const int64_t dx = abs64(px - v.x);
    const int64_t dy = abs64(py - v.y);
    return first_pass(dx > dy ? dx : dy);
}

inline double distance(const vertex& v, int64_t px, int64_t py) {
    const double dx = static_cast<double>(px - v.x);
    const double dy = static_cast<double>(py - v.y);
    return sqrt(dx * dx + dy * dy);
}

}  // namespace

uint32_t CRoute::GetVertexID(tagPOINT* point) {
    // With fewer than two vertices nothing can ever be a candidate.
    if (vertexCount < 2) return 0;
    tagPOINT given;
    memcpy(&given, point, sizeof given);
    const int64_t px = given.x;
    const int64_t py = given.y;
    const uint32_t candidates = vertexCount - 1;  // the last vertex is never chosen

    // One scan: the least first pass, and the nearest vertex within it.
    uint64_t pass = kNoPass;
    double best = DBL_MAX;
    uint32_t best_slot = 0;
    for (uint32_t i = 0; i < candidates; ++i) {
        const vertex& v = vertices[i];
        const uint64_t k = pass_of(v, px, py);
        if (k > pass) continue;
        const double d = distance(v, px, py);
        if (k < pass) {
            pass = k;
            best = d;
            best_slot = i;
        } else if (d < best) {
            best = d;
            best_slot = i;
        }
    }

    tagPOINT chosen = {vertices[best_slot].x, vertices[best_slot].y};
    uint32_t best_id = vertices[best_slot].id;

    // Damaged networks only: the chosen vertex has id 0, so the passes go on
    // with the best distance kept. Run each pass in which new vertices enter.
    while (best_id == 0) {
        uint64_t next = kNoPass;
        for (uint32_t i = 0; i < candidates; ++i) {
            const uint64_t k = pass_of(vertices[i], px, py);
            if (k > pass && k < next) next = k;
        }
        if (next == kNoPass) break;  // every vertex has been a candidate: no pass can change anything
        pass = next;
        for (uint32_t i = 0; i < candidates; ++i) {
            const vertex& v = vertices[i];
            if (pass_of(v, px, py) > pass) continue;
            const double d = distance(v, px, py);
            if (d < best) {
                best = d;
                best_id = v.id;
                chosen.x = v.x;
                chosen.y = v.y;
            }
        }
    }

    memcpy(point, &chosen, sizeof chosen);
    return best_id;
}
