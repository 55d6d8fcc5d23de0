// GetRouteBorders: walk the predecessor chain back from the end vertex into
// the route list, and widen the bounding box by every vertex walked to.
#include "astrada/route.h"
#include "engine/error_text.h"
#include "engine/messages.h"
#include "platform/memory.h"

namespace {
constexpr int32_t kListStep = 10000;  // entries obtained at first and added at each enlargement
}

bool CRoute::GetRouteBorders(vertex* end) {
    namespace msg = astrada::msg;

    // Whatever routeSegments held is the host's to release (Reset).
    auto* list = static_cast<int32_t*>(astrada::shared_alloc(kListStep, sizeof(int32_t), false));
    routeSegments = list;
    if (!list) {
        astrada::set_error(errorText, msg::kNoMemoryRoute);
        return false;
    }

    int32_t n = 0;
    int32_t capacity = kListStep;
    const vertex* v = end;
    while (v->prevSegment != 0) {
        // A valid chain has fewer steps than there are vertices, each vertex on
        // it having been closed before the one that names it.
        if (static_cast<uint32_t>(n) >= vertexCount) {
            astrada::set_error(errorText, msg::kDamagedNetwork);
            return false;
        }
        if (n == capacity) {
            void* grown = astrada::shared_resize(list, capacity * sizeof(int32_t),
                                                 (static_cast<size_t>(capacity) + kListStep) * sizeof(int32_t));
            if (!grown) {
                // routeSegments keeps the list filled so far; Reset releases it.
                astrada::set_error(errorText, msg::kNoMemoryRoute);
                return false;
            }
            list = static_cast<int32_t*>(grown);
            routeSegments = list;
            capacity += kListStep;
        }
        const int32_t segment = v->prevSegment;
        const int32_t previous = v->prevVertex;
        list[n] = segment;

        // The way back must exist: the far vertex lists the segment in the
        // opposite direction, enabled or not.
        const edge* back = v->edges;
        while (back && !(back->segment == segment && back->to == previous)) back = back->next;
        if (!back) {
            astrada::set_error(errorText, msg::kNoWayBack);
            return false;
        }
        const uint32_t slot = static_cast<uint32_t>(back->to) - 1u;
        if (slot >= vertexCount) {
            astrada::set_error(errorText, msg::kDamagedNetwork);
            return false;
        }
        v = &vertices[slot];

        if (v->x < borderMinX) borderMinX = v->x;
        if (v->y < borderMinY) borderMinY = v->y;
        if (v->x > borderMaxX) borderMaxX = v->x;
        if (v->y > borderMaxY) borderMaxY = v->y;
        ++n;
    }
    routeCount = n;
    return true;
}
