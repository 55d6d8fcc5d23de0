// The binary interface: hosts read and write these members in place, so every
// offset is fixed, for the 32-bit data model (the Windows DLL) and for 64-bit
// Linux alike.
#include <stddef.h>

#include "astrada/route.h"

namespace {

constexpr bool k64 = sizeof(void*) == 8;
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "a 32-bit or 64-bit data model");
constexpr size_t P = sizeof(void*);  // pointer width
constexpr size_t W = k64 ? 4 : 0;    // what the wider pointers add before a member

static_assert(sizeof(tagPOINT) == 8 && offsetof(tagPOINT, x) == 0 && offsetof(tagPOINT, y) == 4, "POINT");

static_assert(offsetof(vertex, x) == 0, "vertex.x");
static_assert(offsetof(vertex, y) == 4, "vertex.y");
static_assert(offsetof(vertex, id) == 8, "vertex.id");
static_assert(offsetof(vertex, cost) == 12, "vertex.cost");
static_assert(offsetof(vertex, estimate) == 20, "vertex.estimate");
static_assert(offsetof(vertex, prevSegment) == 28, "vertex.prevSegment");
static_assert(offsetof(vertex, prevVertex) == 32, "vertex.prevVertex");
static_assert(offsetof(vertex, closed) == 36, "vertex.closed");
static_assert(offsetof(vertex, edges) == 37, "vertex.edges");
static_assert(sizeof(vertex) == (k64 ? 45 : 41), "sizeof(vertex)");

static_assert(offsetof(edge, segment) == 0, "edge.segment");
static_assert(offsetof(edge, weight) == 4, "edge.weight");
static_assert(offsetof(edge, roadClass) == 12, "edge.roadClass");
static_assert(offsetof(edge, from) == 13, "edge.from");
static_assert(offsetof(edge, to) == 17, "edge.to");
static_assert(offsetof(edge, enabled) == 21, "edge.enabled");
static_assert(offsetof(edge, length) == 22, "edge.length");
static_assert(offsetof(edge, next) == 24, "edge.next");
static_assert(sizeof(edge) == (k64 ? 32 : 28), "sizeof(edge)");

// The virtual destructor puts the vtable pointer first.
static_assert(offsetof(CPQueue, items) == P, "CPQueue.items");
static_assert(offsetof(CPQueue, count) == 2 * P, "CPQueue.count");
static_assert(offsetof(CPQueue, capacity) == 2 * P + 4, "CPQueue.capacity");
static_assert(sizeof(CPQueue) == (k64 ? 24 : 16), "sizeof(CPQueue)");

static_assert(offsetof(CRoute, borderMinX) == 0, "CRoute.borderMinX");
static_assert(offsetof(CRoute, borderMinY) == 4, "CRoute.borderMinY");
static_assert(offsetof(CRoute, borderMaxX) == 8, "CRoute.borderMaxX");
static_assert(offsetof(CRoute, borderMaxY) == 12, "CRoute.borderMaxY");
static_assert(offsetof(CRoute, startPoint) == 16, "CRoute.startPoint");
static_assert(offsetof(CRoute, endPoint) == 24, "CRoute.endPoint");
static_assert(offsetof(CRoute, speed) == 32, "CRoute.speed");
static_assert(offsetof(CRoute, costRate) == 40, "CRoute.costRate");
static_assert(offsetof(CRoute, useDisabledEdges) == 46, "CRoute.useDisabledEdges");
static_assert(offsetof(CRoute, routeMode) == 50, "CRoute.routeMode");
static_assert(offsetof(CRoute, routeCount) == 54, "CRoute.routeCount");
static_assert(offsetof(CRoute, routeSegments) == 58, "CRoute.routeSegments");
static_assert(offsetof(CRoute, errorText) == 62 + W, "CRoute.errorText");
static_assert(offsetof(CRoute, weightFactor) == 318 + W, "CRoute.weightFactor");
static_assert(offsetof(CRoute, queue) == 350 + W, "CRoute.queue");
static_assert(offsetof(CRoute, vertexCount) == (k64 ? 378 : 366), "CRoute.vertexCount");
static_assert(offsetof(CRoute, vertexFile) == (k64 ? 382 : 370), "CRoute.vertexFile");
static_assert(offsetof(CRoute, edgeFile) == (k64 ? 390 : 374), "CRoute.edgeFile");
static_assert(offsetof(CRoute, vertices) == (k64 ? 398 : 378), "CRoute.vertices");
static_assert(offsetof(CRoute, tailFlag) == (k64 ? 406 : 382), "CRoute.tailFlag");
static_assert(sizeof(CRoute) == (k64 ? 407 : 383), "sizeof(CRoute)");

static_assert(sizeof(CRoute::errorText) == 256, "errorText");

}  // namespace
