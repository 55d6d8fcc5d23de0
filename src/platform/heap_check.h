#ifndef ASTRADA_PLATFORM_HEAP_CHECK_H
#define ASTRADA_PLATFORM_HEAP_CHECK_H

namespace astrada {

// Results of the C run-time's heap-consistency check.
enum HeapStatus {
    HeapBadNode = -4,
    HeapBadBegin = -3,
    HeapOk = -2,
    HeapEmpty = -1,
};

// Asks the C run-time about its heap. Where the run-time has no such check
// (glibc), the heap is reported sound: nothing more can be told from outside.
int heap_check();

}  // namespace astrada

#endif
