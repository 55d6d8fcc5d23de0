// GetRouteBorders: walk the predecessor chain back from the end vertex into
// the route list, and widen the bounding box by every vertex walked to.
#include "astrada/route.h"
#include "common/error_text.h"
#include "common/messages.h"
#include "platform/memory.h"
#include "search/route_walk.h"

namespace {

constexpr int32_t kListStep = 10000;  // entries obtained at first and added at each enlargement

struct RecordChain {
    const vertex* all;
    int32_t segment(uint32_t v) const { return all[v].prevSegment; }
    int32_t previous(uint32_t v) const { return all[v].prevVertex; }
    bool way_back(uint32_t v, int32_t segment, int32_t previous, uint32_t* to) const {
        const edge* back = all[v].edges;
        while (back && !(back->segment == segment && back->to == previous)) back = back->next;
        if (!back) return false;
        *to = static_cast<uint32_t>(back->to) - 1u;
        return true;
    }
};

}  // namespace

bool CRoute::GetRouteBorders(vertex* end) {
    namespace msg = astrada::msg;

    // Whatever routeSegments held is the host's to release (Reset).
    auto* list = static_cast<int32_t*>(astrada::shared_alloc(kListStep, sizeof(int32_t), false));
    routeSegments = list;
    if (!list) {
        astrada::set_error(errorText, msg::kNoMemoryRoute);
        return false;
    }

    int32_t capacity = kListStep;
    uint32_t stored = 0;
    auto store = [&](uint32_t n, int32_t segment) {
        if (static_cast<int32_t>(n) == capacity) {
            void* grown = astrada::shared_resize(list, capacity * sizeof(int32_t),
                                                 (static_cast<size_t>(capacity) + kListStep) * sizeof(int32_t));
            // On failure routeSegments keeps the list filled so far; Reset releases it.
            if (!grown) return false;
            list = static_cast<int32_t*>(grown);
            routeSegments = list;
            capacity += kListStep;
        }
        list[n] = segment;
        stored = n + 1;
        return true;
    };
    auto widen = [&](uint32_t slot) {
        const vertex& v = vertices[slot];
        if (v.x < borderMinX) borderMinX = v.x;
        if (v.y < borderMinY) borderMinY = v.y;
        if (v.x > borderMaxX) borderMaxX = v.x;
        if (v.y > borderMaxY) borderMaxY = v.y;
    };
    const uint32_t end_slot = static_cast<uint32_t>(end - vertices);
    switch (astrada::walk_back(RecordChain{vertices}, end_slot, vertexCount, store, widen)) {
        case astrada::WalkEnd::Done: routeCount = static_cast<int32_t>(stored); return true;
        case astrada::WalkEnd::NoWayBack: astrada::set_error(errorText, msg::kNoWayBack); return false;
        case astrada::WalkEnd::Damaged: astrada::set_error(errorText, msg::kDamagedNetwork); return false;
        case astrada::WalkEnd::Stopped: break;
    }
    astrada::set_error(errorText, msg::kNoMemoryRoute);
    return false;
}
