// A minimal host: load a network, pose one request in ModeDistance, print the
// route in driving order, and release everything in the documented order.
//
//   route_example NET.vd X1 Y1 X2 Y2
#include <astrada/route.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: %s NET.vd X1 Y1 X2 Y2\n", argv[0]);
        return 2;
    }
    // Init changes the name in place (the edge file's name), so it gets a copy.
    char name[4096];
    snprintf(name, sizeof name, "%s", argv[1]);

    CRoute* route = new CRoute;
    if (!route->Init(name)) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], route->errorText);  // code page 1250
        route->UnLoad();
        delete route;
        return 2;
    }
    route->startPoint.x = atoi(argv[2]);
    route->startPoint.y = atoi(argv[3]);
    route->endPoint.x = atoi(argv[4]);
    route->endPoint.y = atoi(argv[5]);
    route->routeMode = ModeDistance;
    route->useDisabledEdges = 0;

    int status = 1;
    if (route->GetRoute()) {
        // The list runs from the end of the route back to its start.
        printf("route of %d segments:", route->routeCount);
        for (int i = route->routeCount - 1; i >= 0; --i) printf(" %d", route->routeSegments[i]);
        printf("\nfrom (%d, %d) to (%d, %d)\n", (int)route->startPoint.x, (int)route->startPoint.y,
               (int)route->endPoint.x, (int)route->endPoint.y);
        status = 0;
    } else {
        printf("no route: %s", route->errorText);
    }
    route->Reset();
    route->UnLoad();
    delete route;
    return status;
}
