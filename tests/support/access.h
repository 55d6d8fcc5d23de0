// The tests' way to the engine's private operations.
#ifndef ASTRADA_TESTS_ACCESS_H
#define ASTRADA_TESTS_ACCESS_H

#include <astrada/route.h>

struct AstradaAccess {
    static bool GetFileNames(CRoute& r, char* name) { return r.GetFileNames(name); }
    static bool ReadRouteData(CRoute& r) { return r.ReadRouteData(); }
    static void DestroyRouteNet(CRoute& r) { r.DestroyRouteNet(); }
    static void CreateWieghtConstants(CRoute& r) { r.CreateWieghtConstants(); }
    static void PrepRouteNet(CRoute& r, uint32_t start, uint32_t end) { r.PrepRouteNet(start, end); }
    static uint32_t GetVertexID(CRoute& r, tagPOINT* p) { return r.GetVertexID(p); }
    static bool GetRouteBorders(CRoute& r, vertex* end) { return r.GetRouteBorders(end); }
    static void CheckHeap(CRoute& r) { r.CheckHeap(); }

    static int GetItemIndex(CPQueue& q, vertex* v) { return q.GetItemIndex(v); }
    static void MoveUp(CPQueue& q, int slot) { q.MoveUp(slot); }
    static void MoveDown(CPQueue& q, int slot) { q.MoveDown(slot); }
};

#endif
