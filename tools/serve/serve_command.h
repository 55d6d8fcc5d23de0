// `astrada serve NET.vd`: loads the network once and answers the HTTP API
// (docs/server.md) until SIGINT or SIGTERM.
#ifndef ASTRADA_SERVE_SERVE_COMMAND_H
#define ASTRADA_SERVE_SERVE_COMMAND_H

#include <iosfwd>
#include <string>

namespace astrada::serve {

constexpr size_t kMostTileCacheMb = size_t{1} << 20;  // 1 TiB

struct ServeOptions {
    std::string network;
    std::string host = "127.0.0.1";
    int port = 5000;
    unsigned threads = 0;      // query workers; 0: one per core
    unsigned connections = 0;  // served at once; 0: 4 per query worker, at least 64
    std::string mode = "time";
    std::string speeds;  // "a,b,c,d" km/h for classes 0..3
    std::string rates;   // "a,b,c" in the engine's order
    size_t maxTableSize = 100;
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
