// A host as a third party writes one: compiled against the installed header,
// linked with the installed library (on Windows its import library, with
// astrada.dll beside the program). It checks that it sees the engine's
// layout, poses one request in ModeTime and prints what it reads back.
//
//   route_host NET.vd X1 Y1 X2 Y2
#include <astrada/route.h>

#include <stdio.h>
#include <stdlib.h>

// The host reads and writes the members in place: its view of the object
// must be the library's, byte for byte.
static_assert(sizeof(CRoute) == (sizeof(void*) == 4 ? 383 : 407), "CRoute as the library lays it out");
static_assert(sizeof(CPQueue) == (sizeof(void*) == 4 ? 16 : 24), "CPQueue as the library lays it out");
static_assert(sizeof(POINT) == 8, "POINT: two signed 32-bit coordinates");

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: %s NET.vd X1 Y1 X2 Y2\n", argv[0]);
        return 2;
    }
    // Init turns the name into the edge file's name in place: a copy of its own.
    char name[1024];
    snprintf(name, sizeof name, "%s", argv[1]);

    printf("host: %d-bit, CRoute %u bytes, CPQueue %u bytes\n", (int)(8 * sizeof(void*)), (unsigned)sizeof(CRoute),
           (unsigned)sizeof(CPQueue));

    CRoute route;  // on the host's stack
    if (!route.Init(name)) {
        printf("Init failed: %s\n", route.errorText);  // code page 1250
        route.UnLoad();
        return 1;
    }
    printf("loaded %u vertices\n", (unsigned)route.vertexCount);

    route.startPoint.x = atoi(argv[2]);
    route.startPoint.y = atoi(argv[3]);
    route.endPoint.x = atoi(argv[4]);
    route.endPoint.y = atoi(argv[5]);
    route.routeMode = ModeTime;
    route.speed[0] = 90;
    route.speed[1] = 70;
    route.speed[2] = 50;
    route.speed[3] = 30;
    route.useDisabledEdges = 0;

    int status = 1;
    if (route.GetRoute()) {
        // The list runs from the end back to the start; print it in driving order.
        printf("route of %d segments:", (int)route.routeCount);
        for (int i = route.routeCount - 1; i >= 0; --i) printf(" %d", (int)route.routeSegments[i]);
        printf("\nfrom (%d, %d) to (%d, %d)\n", (int)route.startPoint.x, (int)route.startPoint.y, (int)route.endPoint.x,
               (int)route.endPoint.y);
        printf("box (%d, %d) - (%d, %d)\n", (int)route.borderMinX, (int)route.borderMinY, (int)route.borderMaxX,
               (int)route.borderMaxY);
        status = 0;
    } else {
        printf("no route: %s", route.errorText);
    }
    route.Reset();
    route.UnLoad();
    return status;
}
