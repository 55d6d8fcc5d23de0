// GetRoute: snap both points, prepare the network, and search A*-style from
// the start vertex until the end vertex leaves the queue.
#include "search/route_search.h"
#include "astrada/route.h"
#include "common/error_text.h"
#include "common/messages.h"
#include "network/network_extras.h"
#include "search/cost_model.h"
#include "search/search_queue.h"
#include "search/snapping.h"

namespace {

// The search's state in the network records themselves: the weights and
// estimates the preparation wrote, cost, predecessor and closed byte per vertex.
class RecordSpace {
public:
    RecordSpace(vertex* vertices, uint32_t count, uint32_t end_id, astrada::SearchQueue& open)
        : all_(vertices), count_(count), end_id_(end_id), open_(open) {}

    struct Range {
        edge* begin;
        edge* end;
        static edge* next(edge* e) { return e->next; }
    };

    uint32_t vertex_count() const { return count_; }
    Range edges(uint32_t v) const { return {all_[v].edges, nullptr}; }
    static bool enabled(const edge* e) { return e->enabled != 0; }
    static uint32_t target(const edge* e) { return static_cast<uint32_t>(e->to) - 1u; }
    static double weight(const edge* e) { return e->weight; }

    void close(uint32_t v) { all_[v].closed = 1; }
    bool closed(uint32_t t) const { return all_[t].closed == 1; }
    double cost(uint32_t v) const { return all_[v].cost; }
    bool unreached(uint32_t t) const { return astrada::is_unreached(all_[t].cost); }
    void reach(uint32_t t, double cost, const edge* e) {
        vertex& v = all_[t];
        v.cost = cost;
        v.prevSegment = e->segment;
        v.prevVertex = e->from;
    }
    bool push(uint32_t t) { return open_.push(&all_[t], t); }
    void lower(uint32_t t) { open_.lower(&all_[t], t); }
    bool pop(uint32_t* v) {
        vertex* next = open_.pop();
        if (!next) return false;
        *v = static_cast<uint32_t>(next - all_);
        return true;
    }
    // The end vertex is recognised by its id, not by its slot.
    bool is_end(uint32_t v) const { return all_[v].id == end_id_; }

    // The targets lie anywhere in the array: ask for all of them at once.
    void prefetch_targets(uint32_t v) const {
        for (const edge* e = all_[v].edges; e; e = e->next) {
            const uint32_t slot = target(e);
            if (slot < count_) __builtin_prefetch(&all_[slot]);
        }
    }

private:
    vertex* all_;
    uint32_t count_;
    uint32_t end_id_;
    astrada::SearchQueue& open_;
};

}  // namespace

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

    astrada::SearchQueue open(queue, vertices, vertexCount);  // writes the queue's slots when it goes
    RecordSpace space(vertices, vertexCount, endId, open);
    uint32_t end_slot = 0;
    switch (astrada::run_search(space, startId - 1, useDisabledEdges != 0, &end_slot)) {
        case astrada::SearchEnd::Reached: return GetRouteBorders(&vertices[end_slot]);
        case astrada::SearchEnd::NoRoute: astrada::set_error(errorText, msg::kNoRoute); return false;
        case astrada::SearchEnd::Damaged: astrada::set_error(errorText, msg::kDamagedNetwork); return false;
        case astrada::SearchEnd::NoMemory: break;
    }
    astrada::set_error(errorText, msg::kNoMemoryRoute);
    return false;
}
