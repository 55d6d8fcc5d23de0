// The engine object: construction, copies, lifecycle and the heap diagnostic.
#include <stdio.h>
#include <string.h>

#include "astrada/route.h"
#include "platform/heap_check.h"
#include "platform/memory.h"

using astrada::shared_hold;
using astrada::shared_release;

namespace {
constexpr int32_t kEmptyBoxMin = 2147483647;
constexpr int32_t kEmptyBoxMax = -2147483647 - 1;
}  // namespace

CRoute::CRoute()
    : borderMinX(kEmptyBoxMin),
      borderMinY(kEmptyBoxMin),
      borderMaxX(kEmptyBoxMax),
      borderMaxY(kEmptyBoxMax),
      startPoint(),
      endPoint(),
      useDisabledEdges(0),
      routeMode(0),
      routeCount(0),
      routeSegments(nullptr),
      queue(),
      vertexCount(0),
      vertexFile(nullptr),
      edgeFile(nullptr),
      vertices(nullptr),
      tailFlag(0) {
    // The arrays are cleared bytewise: their elements are not aligned in the packed object.
    memset(speed, 0, sizeof speed);
    memset(costRate, 0, sizeof costRate);
    memset(errorText, 0, sizeof errorText);
    memset(weightFactor, 0, sizeof weightFactor);
}

namespace {

// Every member but the queue, in declaration order, by value; the pointers
// as pointers. The arrays go bytewise: they are not aligned in the packed object.
void copy_members(CRoute& to, const CRoute& from) {
    to.borderMinX = from.borderMinX;
    to.borderMinY = from.borderMinY;
    to.borderMaxX = from.borderMaxX;
    to.borderMaxY = from.borderMaxY;
    to.startPoint = from.startPoint;
    to.endPoint = from.endPoint;
    memcpy(to.speed, from.speed, sizeof to.speed);
    memcpy(to.costRate, from.costRate, sizeof to.costRate);
    to.useDisabledEdges = from.useDisabledEdges;
    to.routeMode = from.routeMode;
    to.routeCount = from.routeCount;
    to.routeSegments = from.routeSegments;
    memcpy(to.errorText, from.errorText, sizeof to.errorText);
    memcpy(to.weightFactor, from.weightFactor, sizeof to.weightFactor);
    to.vertexCount = from.vertexCount;
    to.vertexFile = from.vertexFile;
    to.edgeFile = from.edgeFile;
    to.vertices = from.vertices;
    to.tailFlag = from.tailFlag;
}

// Gives up the route list, leaving none.
void release_route_list(CRoute& route) {
    shared_release(route.routeSegments);
    route.routeSegments = nullptr;
    route.routeCount = 0;
}

}  // namespace

// Copies share the route list, the network and the queue's slots; every
// shared block counts its holders, so whichever copy lets go last frees it.
CRoute::CRoute(const CRoute& other) : queue(other.queue) {
    copy_members(*this, other);
    shared_hold(routeSegments);
    shared_hold(vertices);
}

CRoute& CRoute::operator=(const CRoute& other) {
    if (this == &other) return *this;
    shared_hold(other.routeSegments);
    shared_hold(other.vertices);
    shared_release(routeSegments);
    DestroyRouteNet();
    copy_members(*this, other);
    queue = other.queue;
    return *this;
}

CRoute::~CRoute() {
    // A route list the host left in place goes too.
    shared_release(routeSegments);
    DestroyRouteNet();
}

bool CRoute::Init(char* name) {
    if (!GetFileNames(name)) return false;
    return ReadRouteData();
}

void CRoute::Reset() {
    release_route_list(*this);
    queue.Reset();
}

bool CRoute::UnLoad() {
    release_route_list(*this);
    DestroyRouteNet();
    return true;
}

void CRoute::CheckHeap() {
    switch (astrada::heap_check()) {
        case astrada::HeapBadNode: printf("ERROR - bad node in heap\n"); break;
        case astrada::HeapBadBegin: printf("ERROR - bad start of heap\n"); break;
        case astrada::HeapOk: printf(" OK - heap is fine\n"); break;
        case astrada::HeapEmpty: printf(" OK - heap is empty\n"); break;
        default: break;
    }
}
