// Networks, requests and answers shared by the reliability tests.
#ifndef ASTRADA_RELIABILITY_SCENARIO_H
#define ASTRADA_RELIABILITY_SCENARIO_H

#include <astrada/route.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "network_writer.h"

namespace astrada::reliability {

// One request as a host poses it.
struct Request {
    int32_t startX, startY, endX, endY;
    int32_t mode;
    int32_t useDisabledEdges;
    uint16_t speed[4];
    uint16_t costRate[3];
};

// Everything a host can read after GetRoute. The box is that of this request
// alone: ask() empties it first.
struct Answer {
    bool ok = false;
    std::string error;  // after a failure
    std::vector<int32_t> route;
    int32_t startX = 0, startY = 0, endX = 0, endY = 0;
    int32_t box[4] = {0, 0, 0, 0};

    bool operator==(const Answer& o) const;
    bool operator!=(const Answer& o) const { return !(*this == o); }
};
void PrintTo(const Answer& a, std::ostream* os);

// Sets the request members (and the empty box), calls GetRoute and reads the
// results; the caller calls Reset.
Answer ask(CRoute& r, const Request& q);

// A 6 x 5 grid with mixed road classes, lengths and one-way disabled edges,
// an island of two vertices, and a far last vertex:
//
//   25 - 26 - 27 - 28 - 29 - 30
//    |    |    |    |    |    |        31 = 32   island (segment 900)
//   ...  (rows of 6, 100 m apart)
//    1 -  2 -  3 -  4 -  5 -  6        33        far, last: never snapped to
netfile::Network mixed_grid();
// Requests on mixed_grid: every mode, disabled edges, a zero speed, a start
// in the island (no route), start = end. No request outside the three modes:
// such a request runs on whatever the last one left, so it has no answer of
// its own to compare.
std::vector<Request> mixed_requests();

// A chain of `chain` vertices 10 m apart along y = 0, each with `leaves`
// dead-end leaves far to the side. From the chain's first vertex to its last,
// the route runs the whole chain while every leaf reached waits in the
// queue: routes of chain - 1 segments with about chain * leaves vertices
// queued at once.
netfile::Network comb(int chain, int leaves);
Request comb_request(int chain);

// A width x height grid, 100 m apart, with random lengths (100 to 160 m),
// road classes and a few one-way or missing streets; the last vertex is far.
netfile::Network random_grid(int width, int height, unsigned seed);
// Requests near random vertices of a network, in every mode.
std::vector<Request> random_requests(const netfile::Network& net, int count, unsigned seed);

// Writes the network into dir as NAME.vd/NAME.bd; returns the vertex file's name.
std::string write(const std::string& dir, const netfile::Network& net, const std::string& name);

}  // namespace astrada::reliability

#endif
