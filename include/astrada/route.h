// astrada: route engine for car traffic on road networks.
//
// A host constructs a CRoute, loads a network with Init, then for each request
// sets the request members in place, calls GetRoute, reads the result members
// and calls Reset. Everything a host reads or writes is a public data member,
// so member order, widths and byte packing are part of the binary interface.
// docs/engine.md describes the calling order, units and every message.
#ifndef ASTRADA_ROUTE_H
#define ASTRADA_ROUTE_H

#include <stdint.h>
#include <stdio.h>

#if defined(_WIN32)
#include <windows.h>  // POINT and tagPOINT come from the platform itself
#if defined(ASTRADA_BUILDING_DLL)
#define ASTRADA_API __declspec(dllexport)
#else
#define ASTRADA_API __declspec(dllimport)
#endif
#else
#define ASTRADA_API __attribute__((visibility("default")))
// The Windows point: two signed 32-bit coordinates, x then y.
struct tagPOINT {
    int32_t x;
    int32_t y;
};
typedef tagPOINT POINT;
#endif

// Route modes, the values of CRoute::routeMode.
constexpr int ModeTime = 0;      // least travel time; weights in hundredths of a second
constexpr int ModeDistance = 1;  // least distance, in coordinate units (metres)
constexpr int ModeCost = 2;      // least cost, from costRate

// Tests and benchmarks reach the private operations through this one friend.
struct AstradaAccess;

#pragma pack(push, 1)

struct edge;

// One vertex of the in-memory network; the vertex with id k lives in slot k - 1.
struct vertex {
    int32_t x;
    int32_t y;
    uint32_t id;
    double cost;           // least cost found so far in the current request
    double estimate;       // estimated cost still to go to the end vertex
    int32_t prevSegment;   // segment over which the search reached the vertex; 0: none
    int32_t prevVertex;    // id of the vertex it was reached from
    uint8_t closed;        // 1 once expanded
    edge* edges;           // first edge of the vertex's list; null when it has none
};

// One directed edge, held in the list of the vertex it leaves.
struct edge {
    int32_t segment;   // road segment id, shared by both directions; never 0
    double weight;     // cost of following the edge in the current request
    uint8_t roadClass;
    int32_t from;
    int32_t to;
    uint8_t enabled;   // 0: followed only when useDisabledEdges is set
    uint16_t length;   // metres
    edge* next;
};

// Binary min-heap of vertices keyed by estimate + cost. Slot 0 is unused.
class ASTRADA_API CPQueue {
public:
    CPQueue();
    CPQueue(const CPQueue& other);
    CPQueue& operator=(const CPQueue& other);
    virtual ~CPQueue();

    void Add(vertex* v, bool reposition);
    vertex* GetMin();
    void Reset();

    vertex** items;
    int32_t count;
    int32_t capacity;

private:
    int GetItemIndex(vertex* v);
    void MoveUp(int slot);
    void MoveDown(int slot);

    friend struct AstradaAccess;
};

class ASTRADA_API CRoute {
public:
    CRoute();
    CRoute(const CRoute& other);
    CRoute& operator=(const CRoute& other);
    ~CRoute();

    // name must be writable: its second-to-last byte becomes 'b' to name the edge file.
    bool Init(char* name);
    bool GetRoute();
    bool UnLoad();
    void Reset();

    // Bounding box of the routes walked so far (the end vertices excluded).
    int32_t borderMinX;
    int32_t borderMinY;
    int32_t borderMaxX;
    int32_t borderMaxY;
    // Request points; GetRoute moves them onto the vertices it snapped them to.
    POINT startPoint;
    POINT endPoint;
    uint16_t speed[4];     // km/h per factor index, for ModeTime
    uint16_t costRate[3];  // for ModeCost; scaled by 0.00001
    int32_t useDisabledEdges;
    int32_t routeMode;
    // The route: routeCount segment ids from the end of the route to its start.
    int32_t routeCount;
    int32_t* routeSegments;
    char errorText[256];   // code page 1250, NUL-terminated
    double weightFactor[4];
    CPQueue queue;
    uint32_t vertexCount;
    FILE* vertexFile;
    FILE* edgeFile;
    vertex* vertices;
    uint8_t tailFlag;

private:
    bool GetFileNames(char* name);
    bool ReadRouteData();
    void DestroyRouteNet();
    void CreateWieghtConstants();
    void PrepRouteNet(uint32_t startId, uint32_t endId);
    uint32_t GetVertexID(tagPOINT* point);
    bool GetRouteBorders(vertex* end);
    void CheckHeap();

    friend struct AstradaAccess;
};

#pragma pack(pop)

#endif
