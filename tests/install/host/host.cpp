// Compiled against the installed header: constructs an engine and checks
// what construction promises.
#include <astrada/route.h>

#include <stdio.h>

int main() {
    CRoute route;
    if (route.queue.capacity != 100000 || route.vertexCount != 0 || route.borderMinX != 2147483647) return 1;
    route.routeMode = ModeTime;
    route.startPoint.x = 0;
    route.startPoint.y = 0;
    route.endPoint = route.startPoint;
    if (route.GetRoute()) return 1;  // no network: no start point
    printf("host ok: %s", route.errorText);
    route.Reset();
    return route.UnLoad() ? 0 : 1;
}
