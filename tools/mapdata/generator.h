// `astrada gen`: deterministic synthetic road networks.
#ifndef ASTRADA_TOOLS_GENERATOR_H
#define ASTRADA_TOOLS_GENERATOR_H

#include <cstdint>
#include <iosfwd>
#include <string>

#include "assembly.h"

namespace astrada::tools {

struct GenOptions {
    uint64_t vertices = 1000;  // in the file, the sentinel included
    uint64_t seed = 1;
    std::string output;
    VertexOrder order = VertexOrder::Hilbert;
    bool quiet = false;
};

// The coordinate system gen places its networks in (UTM zone 33 north), and
// the south-west corner of the main grid in it.
constexpr const char* kGenCrs = "EPSG:32633";
constexpr int32_t kGenOriginX = 400000;
constexpr int32_t kGenOriginY = 5500000;

// Builds the network in memory; the same options give the same bytes.
bool generate(const GenOptions& options, Assembled* out, std::string* error);

// Exit status: 0 written, 1 the output could not be written, 2 bad options.
int run_gen(const GenOptions& options, std::ostream& out, std::ostream& err, Written* written = nullptr);

}  // namespace astrada::tools

#endif
