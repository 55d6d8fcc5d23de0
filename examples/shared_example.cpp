// A host on the C++ interface: one network shared by several threads, each
// with a query of its own, answering requests in time mode. Read
// examples/c_host.c first for the same calls in C.
//
//   shared_example NET.vd X1 Y1 X2 Y2
#include <astrada/astrada.hpp>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: %s NET.vd X1 Y1 X2 Y2\n", argv[0]);
        return 2;
    }
    astrada::Status status;
    std::string message;
    std::unique_ptr<astrada::Network> net = astrada::Network::open(std::string(argv[1]), &status, &message);
    if (!net) {
        fprintf(stderr, "cannot open the network: %s\n", message.c_str());
        return 2;
    }
    const astrada::Point from{atoi(argv[2]), atoi(argv[3])}, to{atoi(argv[4]), atoi(argv[5])};

    // Any number of threads may read one network; each owns its query.
    const int threads = 4;
    std::vector<double> seconds(threads, 0.0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            astrada::Status made;  // this thread's own, like everything it writes
            std::unique_ptr<astrada::Query> query = astrada::Query::create(*net, &made);
            if (!query) return;
            astrada::Profile profile;  // time mode, 130/90/70/50 km/h
            astrada::Route route;
            if (query->route(profile, from, to, &route) == astrada::Status::Ok) seconds[t] = route.duration_s;
        });
    }
    for (std::thread& t : pool) t.join();
    for (int t = 0; t < threads; ++t) printf("thread %d: %.1f s\n", t, seconds[t]);

    // The route itself, vertex by vertex, on this thread.
    std::unique_ptr<astrada::Query> query = astrada::Query::create(*net, &status);
    astrada::Route route;
    status = query ? query->route(astrada::Profile(), from, to, &route) : status;
    if (status != astrada::Status::Ok) {
        printf("no route: %s\n", astrada::status_text(status));
        return 1;
    }
    printf("route of %zu segments, %.0f m:", route.segment_count, route.length_m);
    for (size_t i = 0; i <= route.segment_count; ++i) {
        const astrada::Point p = net->point(route.vertices[i]);
        printf(" (%d, %d)", p.x, p.y);
    }
    printf("\n");
    return 0;
}
