// Writes the small network that the example hosts route on, so that a host
// can be tried out anywhere, under wine too, without map data.
//
//   astrada_sample_network NAME.vd      (writes NAME.vd and NAME.bd)
//
//   1 (0,0) ==101== 2 (1000,0) ==102== 3 (2000,0)      == class 0 (fast)
//   |               |                  ||              |  class 3
//  103             104                105
//   |               |                  ||
//   4 (0,1000) -106- 5 (1000,1000) -107- 6 (2000,1000)
//
//   7 (90000,90000): the last vertex, which snapping never chooses.
#include <cstdio>
#include <string>

#include "network_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s NAME.vd\n", argv[0]);
        return 2;
    }
    astrada::netfile::Network net;
    net.add_vertex(0, 0);
    net.add_vertex(1000, 0);
    net.add_vertex(2000, 0);
    net.add_vertex(0, 1000);
    net.add_vertex(1000, 1000);
    net.add_vertex(2000, 1000);
    net.add_vertex(90000, 90000);
    net.add_segment(1, 2, 101, 1000, 0);
    net.add_segment(2, 3, 102, 1000, 0);
    net.add_segment(1, 4, 103, 1000, 3);
    net.add_segment(2, 5, 104, 1000, 3);
    net.add_segment(3, 6, 105, 1000, 0);
    net.add_segment(4, 5, 106, 1000, 3);
    net.add_segment(5, 6, 107, 1000, 3);
    std::string error;
    if (!astrada::netfile::write_network(argv[1], net, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
