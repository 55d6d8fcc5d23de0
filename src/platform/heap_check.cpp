#include "platform/heap_check.h"

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace astrada {

#if defined(_WIN32)
static_assert(_HEAPBADNODE == HeapBadNode && _HEAPBADBEGIN == HeapBadBegin && _HEAPOK == HeapOk &&
                  _HEAPEMPTY == HeapEmpty,
              "the run-time's heap check results");

int heap_check() { return _heapchk(); }
#else
int heap_check() { return HeapOk; }
#endif

}  // namespace astrada
