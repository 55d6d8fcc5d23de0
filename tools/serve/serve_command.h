// `astrada serve NET.vd`: loads the network once and answers the HTTP API
// (docs/server.md) until SIGINT or SIGTERM.
#ifndef ASTRADA_SERVE_SERVE_COMMAND_H
#define ASTRADA_SERVE_SERVE_COMMAND_H

#include <iosfwd>
#include <string>

namespace astrada::serve {

// What --threads and --connections may ask for. Each query worker holds a
// workspace of the network's size; each connection holds a thread and a
// file descriptor, and cpp-httplib's select() takes descriptors below 1024.
constexpr unsigned kMostThreads = 256;
constexpr unsigned kMostConnections = 1000;
constexpr size_t kMostTileCacheMb = size_t{1} << 20;  // 1 TiB
// Coordinates of a table: by default 1000 on a network with a hierarchy
// (a 1000 x 1000 table is then a fraction of a second), 100 without (one
// search per source); at most kMostTableSize either way.
constexpr size_t kDefaultTableSizeHierarchy = 1000;
constexpr size_t kDefaultTableSize = 100;
constexpr size_t kMostTableSize = 10000;

struct ServeOptions {
    std::string network;
    std::string host = "127.0.0.1";
    int port = 5000;
    unsigned threads = 0;      // query workers, 1 to kMostThreads; 0: not given, one per core
    unsigned connections = 0;  // served at once, 1 to kMostConnections; 0: not given, 4 per query worker, at least 64
    std::string mode = "time";
    std::string speeds;        // "a,b,c,d" km/h for classes 0..3
    std::string rates;         // "a,b,c" in the engine's order
    size_t maxTableSize = 0;   // 0: not given, by the hierarchy (see above)
    bool noHierarchy = false;  // the exact search even where the network has a hierarchy
    size_t maxRoutePoints = 100;
    bool quiet = false;
    size_t tileCacheMb = 128;  // MiB of map tiles kept; 0: none
    std::string web;           // the page's folder; empty: found beside the program
    std::string leaflet = "/usr/share/javascript/leaflet";
};

// Exit status: 0 stopped by a signal, 1 the network or the address could
// not be had, 2 bad options.
int run_serve(const ServeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace astrada::serve

#endif
