// `astrada build`: network files from an OpenStreetMap extract.
#ifndef ASTRADA_TOOLS_OSM_BUILD_H
#define ASTRADA_TOOLS_OSM_BUILD_H

#include <iosfwd>
#include <string>
#include <vector>

#include "assembly.h"

namespace astrada::tools {

struct BuildOptions {
    std::string input;
    std::string output;                       // the vertex file
    std::string crs;                          // empty: the UTM zone of the data's centre
    std::vector<std::string> classOverrides;  // "highway=N" / "highway=none"
    VertexOrder order = VertexOrder::Hilbert;
    bool progress = true;  // only shown on a terminal anyway
    bool quiet = false;
};

// Exit status: 0 written, 1 the input could not be read or gave no network,
// or the output could not be written, 2 bad options.
int run_build(const BuildOptions& options, std::ostream& out, std::ostream& err, Written* written = nullptr);

}  // namespace astrada::tools

#endif
