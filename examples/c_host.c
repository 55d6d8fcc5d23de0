/*
 * A host in plain C99 on the C interface: open a network, route between two
 * points in distance mode, make a table of the two points both ways, and
 * close everything. Read examples/route_example.cpp first for the CRoute
 * way in; this is the way in for any compiler and language.
 *
 *   c_host NET.vd X1 Y1 X2 Y2
 */
#include <astrada/astrada.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    astrada_network* net = NULL;
    astrada_query* query = NULL;
    astrada_profile profile;
    astrada_route route;
    astrada_point points[2];
    double costs[4];
    char message[512];
    astrada_status status;
    int i;

    if (argc != 6) {
        fprintf(stderr, "usage: %s NET.vd X1 Y1 X2 Y2\n", argv[0]);
        return 2;
    }
    status = astrada_network_open(argv[1], &net, message, sizeof message);
    if (status != ASTRADA_OK) {
        fprintf(stderr, "cannot open the network: %s\n", message);
        return 2;
    }
    printf("astrada %s, %u vertices\n", astrada_version(), (unsigned)astrada_network_vertex_count(net));

    status = astrada_query_new(net, &query);
    if (status != ASTRADA_OK) {
        fprintf(stderr, "no query: %s\n", astrada_status_text(status));
        astrada_network_close(net);
        return 1;
    }

    astrada_profile_default(&profile);
    profile.mode = ASTRADA_MODE_DISTANCE;
    points[0].x = atoi(argv[2]);
    points[0].y = atoi(argv[3]);
    points[1].x = atoi(argv[4]);
    points[1].y = atoi(argv[5]);

    status = astrada_route_find(query, &profile, &points[0], &points[1], &route);
    if (status == ASTRADA_OK) {
        /* The segments run from the start to the end; the query owns them. */
        printf("route of %d segments:", (int)route.segment_count);
        for (i = 0; i < route.segment_count; ++i) printf(" %d", (int)route.segments[i]);
        printf("\nfrom vertex %u (%d, %d) to vertex %u (%d, %d), %.0f m, %.1f s\n", (unsigned)route.start_vertex,
               (int)route.start.x, (int)route.start.y, (unsigned)route.end_vertex, (int)route.end.x, (int)route.end.y,
               route.length_m, route.duration_s);
    } else {
        printf("no route: %s\n", astrada_status_text(status));
    }

    status = astrada_table(query, &profile, points, 2, points, 2, costs, NULL, NULL);
    if (status == ASTRADA_OK) {
        printf("table (m):");
        for (i = 0; i < 4; ++i) {
            if (isinf(costs[i])) printf(" -");
            else printf(" %.0f", costs[i]);
        }
        printf("\n");
    } else {
        printf("no table: %s\n", astrada_status_text(status));
    }

    astrada_query_free(query); /* every query before its network */
    astrada_network_close(net);
    return status == ASTRADA_OK ? 0 : 1;
}
