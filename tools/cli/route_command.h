// `astrada route`: one request, or a batch of them, on a loaded network.
#ifndef ASTRADA_TOOLS_ROUTE_COMMAND_H
#define ASTRADA_TOOLS_ROUTE_COMMAND_H

#include <iosfwd>
#include <string>

#include "road_options.h"
#include "router.h"

namespace astrada::tools {

struct RouteOptions {
    std::string network;
    std::string from, to;              // "X,Y" in network metres
    std::string fromLonLat, toLonLat;  // "LON,LAT", projected by the sidecar's CRS
    std::string mode = "time";
    std::string speeds;  // "a,b,c,d"; empty: the defaults
    std::string rates;   // "a,b,c"; empty: the defaults
    bool useDisabled = false;
    std::string format = "text";  // text, json, geojson
    std::string svg;              // file to draw into
    std::string geojson;          // file to write the GeoJSON into
    std::string batch;            // CSV file of requests
    bool stats = false;           // cache lines reached, per request (through CRoute, one thread)
    unsigned threads = 0;         // for a batch; 0: the machine's cores
    bool noHierarchy = false;     // the exact A* search even where the network has a hierarchy
    RoadArguments road;           // --snap, --radius, --profile and the road profile's values
};

// Exit status: 0 a route (every route, in a batch), 1 no route (for any
// request of a batch), 2 bad usage or a network that does not load.
int run_route(const RouteOptions& options, std::ostream& out, std::ostream& err);

}  // namespace astrada::tools

#endif
