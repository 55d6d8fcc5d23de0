// What `route` and `table` read from their options and input files: numbers,
// points in metres or degrees, the profile, and the projection the sidecar
// beside a network names.
#ifndef ASTRADA_TOOLS_COMMAND_INPUT_H
#define ASTRADA_TOOLS_COMMAND_INPUT_H

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "projection.h"
#include "router.h"
#include "sidecar.h"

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

// The network's projection, from the sidecar beside it.
struct Context {
    Sidecar sidecar;
    bool hasSidecar = false;
    std::unique_ptr<Projection> projection;
};

// Reads the sidecar of the vertex file; a damaged or unusable one is left out
// with a warning to err, which starts with `command` ("astrada route").
void load_sidecar(const std::string& network, const char* command, Context* context, std::ostream& err);

enum class LonLat { Ok, Malformed, NoProjection, Outside };
// "LON,LAT" in WGS 84 degrees to the network's integer metres; projection
// may be null (NoProjection for a well-formed point).
LonLat project_lonlat(const std::string& text, const Projection* projection, POINT* p);

}  // namespace astrada::tools

#endif
