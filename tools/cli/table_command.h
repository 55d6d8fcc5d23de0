// `astrada table`: the least costs from every source to every target on the
// shared network, and the lengths and durations of those routes, as CSV.
#ifndef ASTRADA_TOOLS_TABLE_COMMAND_H
#define ASTRADA_TOOLS_TABLE_COMMAND_H

#include <iosfwd>
#include <string>

#include "road_options.h"

namespace astrada::tools {

struct TableOptions {
    std::string network;
    std::string sources, targets;  // files of points, one a line
    std::string mode = "time";
    std::string speeds;  // "a,b,c,d"; empty: the defaults
    std::string rates;   // "a,b,c"; empty: the defaults
    bool useDisabled = false;
    bool lonlat = false;       // points are LON,LAT, projected by the sidecar's CRS
    bool lengths = false;      // also the routes' lengths
    bool durations = false;    // also their durations
    unsigned threads = 0;      // 0: the machine's cores
    bool noHierarchy = false;  // the exact A* search even where the network has a hierarchy
    std::string output;        // the costs' file; empty: standard output
    bool progress = false;     // rows done on err (a terminal), for large tables
    RoadArguments road;        // --snap, --radius, --profile and the road profile's values
};

// Exit status: 0 written, 1 the table could not be computed or written, 2
// bad usage, bad points or a network that does not open.
int run_table(const TableOptions& options, std::ostream& out, std::ostream& err);

// The file of a further matrix beside the costs' file: "m.csv" gives
// "m.lengths.csv" for the suffix "lengths"; a name without ".csv" gets
// ".lengths.csv" appended.
std::string matrix_file(const std::string& output, const char* suffix);

}  // namespace astrada::tools

#endif
