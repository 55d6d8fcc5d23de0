// OpenStreetMap's speed limits (maxspeed=*) in km/h, as the sidecar holds
// them: 1 to 250, or astrada::kMaxspeedWalk, kMaxspeedNone, and
// kMaxspeedUntagged for no value or one that says no number (signals, 50;70,
// junk). docs/road-profile.md lists the forms and the table of countries'
// implicit limits (DE:urban, FR:zone30, GB:nsl_single, ...).
#ifndef ASTRADA_TOOLS_MAXSPEED_H
#define ASTRADA_TOOLS_MAXSPEED_H

#include <cstdint>

#include <osmium/osm/tag.hpp>

namespace astrada::tools {

// One tag value; null is untagged.
uint8_t parse_maxspeed(const char* value);

struct Maxspeeds {
    uint8_t forward = 0;  // along the way's nodes
    uint8_t backward = 0;
};

// A way's limits: maxspeed:forward and maxspeed:backward where they say a
// limit, else maxspeed, else the implicit limit of maxspeed:type,
// source:maxspeed or zone:maxspeed.
Maxspeeds maxspeeds_of(const osmium::TagList& tags);

}  // namespace astrada::tools

#endif
