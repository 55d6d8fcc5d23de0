// The queue's index from vertex id to slot, for the engine's requests.
#ifndef ASTRADA_SEARCH_QUEUE_INDEX_H
#define ASTRADA_SEARCH_QUEUE_INDEX_H

#include <stdint.h>

class CPQueue;

namespace astrada {

// Prepares an empty queue so that re-positioning finds a vertex of id 0 to
// max_id in constant time instead of by a scan. The index lives in the slot
// block's header; if its storage cannot be had, the queue keeps scanning.
void queue_prepare_index(CPQueue& queue, uint32_t max_id);

}  // namespace astrada

#endif
