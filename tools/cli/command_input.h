// What `route` and `table` read from their options and input files: numbers,
// points in metres or degrees, the profile, and the network's map data with
// the projection it names.
#ifndef ASTRADA_TOOLS_COMMAND_INPUT_H
#define ASTRADA_TOOLS_COMMAND_INPUT_H

#include <astrada/astrada.hpp>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "projection.h"
#include "router.h"

namespace astrada::tools {

std::vector<std::string> split(const std::string& text, char by);
// Without the spaces, tabs and carriage returns around it.
std::string trim(const std::string& s);
bool parse_int(const std::string& text, int64_t low, int64_t high, int64_t* value);
// A finite number.
bool parse_double(const std::string& text, double* value);
// "X,Y" in integer metres.
bool parse_point(const std::string& text, POINT* p);

// --mode, --speeds and --rates (empty: the defaults) into a mode and the
// settings; false with a message naming the option.
bool parse_profile(const std::string& mode, const std::string& speeds, const std::string& rates, int* mode_out,
                   Settings* settings, std::string* error);

// The network opened on the shared interface, with the map data the library
// read beside it and the projection that names.
struct Context {
    std::unique_ptr<astrada::Network> network;  // null when the files are refused (openError says why)
    std::string openError;
    double loadSeconds = 0;
    const astrada::MapData* map = nullptr;   // null without map data
    std::string why;                         // why there is none, in the library's words
    std::unique_ptr<Projection> projection;  // null without map data, or a CRS PROJ cannot make
};

// Opens the network for its map data. A sidecar that is there but refused,
// or whose projection PROJ cannot make, is told as a warning on err
// (starting with `command`, "astrada route"); the answers are then drawn on
// the vertices.
void load_map_data(const std::string& network, const char* command, Context* context, std::ostream& err);

enum class LonLat { Ok, Malformed, NoProjection, Outside };
// "LON,LAT" in WGS 84 degrees to the network's integer metres; projection
// may be null (NoProjection for a well-formed point).
LonLat project_lonlat(const std::string& text, const Projection* projection, POINT* p);

}  // namespace astrada::tools

#endif
