// GetRoute: snap both points, prepare the network, and search A*-style from
// the start vertex until the end vertex leaves the queue.
#include "astrada/route.h"
#include "engine/error_text.h"
#include "engine/messages.h"
#include "network/network_extras.h"
#include "search/cost_model.h"
#include "search/search_queue.h"
#include "search/snapping.h"

bool CRoute::GetRoute() {
    namespace msg = astrada::msg;

    // Both points are snapped, and overwritten, before either id is tested;
    // one scan serves both. The packed members are copied out, never used
    // through a pointer.
    tagPOINT start = startPoint;
    tagPOINT end = endPoint;
    uint32_t startId;
    uint32_t endId;
    const astrada::NetworkExtras* extras = astrada::extras_of(vertices);
    astrada::snap_points(vertices, vertexCount, extras ? extras->grid : nullptr, start, startId, end, endId);
    startPoint = start;
    endPoint = end;

    if (startId == 0 || startId > vertexCount) {
        astrada::set_error(errorText, msg::kStartNotFound);
        return false;
    }
    if (endId == 0 || endId > vertexCount) {
        astrada::set_error(errorText, msg::kEndNotFound);
        return false;
    }
    // Entries left by a request without Reset may point into a released
    // network; they must never be read.
    queue.Reset();

    CreateWieghtConstants();
    PrepRouteNet(startId, endId);

    const uint32_t count = vertexCount;
    vertex* const all = vertices;
    astrada::SearchQueue open(queue, all, count);  // writes the queue's slots when it goes
    const bool follow_disabled = useDisabledEdges != 0;
    vertex* v = &all[startId - 1];
    for (;;) {
        v->closed = 1;
        const double base = v->cost;  // a closed vertex is never updated, v included
        // The targets lie anywhere in the array: ask for all of them at once.
        for (const edge* e = v->edges; e; e = e->next) {
            const uint32_t slot = static_cast<uint32_t>(e->to) - 1u;
            if (slot < count) __builtin_prefetch(&all[slot]);
        }
        for (edge* e = v->edges; e; e = e->next) {
            if (e->enabled == 0 && !follow_disabled) continue;
            const uint32_t slot = static_cast<uint32_t>(e->to) - 1u;
            if (slot >= count) {
                astrada::set_error(errorText, msg::kDamagedNetwork);
                return false;
            }
            vertex* t = &all[slot];
            if (t->closed == 1) continue;
            const double s = e->weight + base;
            if (astrada::is_unreached(t->cost)) {
                // The first arrival is taken whatever its cost.
                t->cost = s;
                t->prevSegment = e->segment;
                t->prevVertex = e->from;
                if (!open.push(t, slot)) {
                    astrada::set_error(errorText, msg::kNoMemoryRoute);
                    return false;
                }
            } else if (!(s >= t->cost)) {
                // Replaced unless not cheaper: an equal cost keeps the first way
                // found, and a NaN on either side always replaces.
                t->cost = s;
                t->prevSegment = e->segment;
                t->prevVertex = e->from;
                open.lower(t, slot);
            }
        }
        v = open.pop();
        if (!v) {
            astrada::set_error(errorText, msg::kNoRoute);
            return false;
        }
        // The end vertex is recognised by its id, not by its slot.
        if (v->id == endId) return GetRouteBorders(v);
    }
}
