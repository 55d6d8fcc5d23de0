#include "road_classes.h"

#include <cstdlib>
#include <cstring>

namespace astrada::tools {

namespace {

bool is(const char* value, std::initializer_list<const char*> any) {
    if (!value) return false;
    for (const char* v : any)
        if (std::strcmp(value, v) == 0) return true;
    return false;
}

// The most specific access tag that is present decides.
bool cars_denied(const osmium::TagList& tags) {
    for (const char* key : {"motorcar", "motor_vehicle", "vehicle", "access"}) {
        const char* value = tags[key];
        if (!value) continue;
        return is(value, {"no", "private", "agricultural", "forestry", "emergency", "psv", "bus", "military",
                          "agricultural;forestry", "permit"});
    }
    return false;
}

}  // namespace

RoadClasses::RoadClasses()
    : table_{{"motorway", 0},     {"motorway_link", 0}, {"trunk", 0},          {"trunk_link", 0}, {"primary", 1},
             {"primary_link", 1}, {"secondary", 2},     {"secondary_link", 2}, {"tertiary", 3},   {"tertiary_link", 3},
             {"unclassified", 3}, {"residential", 3},   {"living_street", 3},  {"service", 3},    {"road", 3}} {}

bool RoadClasses::apply_override(const std::string& setting, std::string* error) {
    const size_t eq = setting.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == setting.size()) {
        *error = "--class wants HIGHWAY=CLASS (e.g. track=3 or service=none), not '" + setting + "'";
        return false;
    }
    const std::string key = setting.substr(0, eq);
    const std::string value = setting.substr(eq + 1);
    if (value == "none") {
        table_.erase(key);
        return true;
    }
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (*end || n < 0 || n > 255) {
        *error = "--class " + setting + ": the class must be 0 to 255 or 'none'";
        return false;
    }
    table_[key] = static_cast<int>(n);
    return true;
}

int RoadClasses::classify(const osmium::TagList& tags) const {
    const char* highway = tags["highway"];
    if (!highway) return -1;
    const auto it = table_.find(highway);
    if (it == table_.end()) return -1;
    if (is(tags["area"], {"yes"})) return -1;
    if (cars_denied(tags)) return -1;
    return it->second;
}

Directions directions_of(const osmium::TagList& tags) {
    const char* oneway = tags["oneway"];
    if (is(oneway, {"yes", "true", "1"})) return {true, false};
    if (is(oneway, {"-1", "reverse"})) return {false, true};
    if (is(oneway, {"reversible", "alternating"})) return {false, false};  // no fixed direction to route on
    if (is(oneway, {"no", "false", "0"})) return {true, true};
    if (is(tags["junction"], {"roundabout", "circular"})) return {true, false};
    if (is(tags["highway"], {"motorway", "motorway_link"})) return {true, false};
    return {true, true};
}

Highway highway_of(const char* value) {
    if (!value) return Highway::Unknown;
    for (int k = 1; k < kHighwayCount; ++k) {
        const auto h = static_cast<Highway>(k);
        if (h != Highway::Other && std::strcmp(value, highway_name(h)) == 0) return h;
    }
    return Highway::Other;
}

uint8_t way_flags_of(const osmium::TagList& tags) {
    uint8_t flags = 0;
    const char* junction = tags["junction"];
    if (is(junction, {"roundabout"})) flags |= kRoundabout;
    if (is(junction, {"circular"})) flags |= kCircular;
    const char* toll = tags["toll:motorcar"] ? tags["toll:motorcar"] : tags["toll"];
    if (is(toll, {"yes"})) flags |= kToll;
    return flags;
}

}  // namespace astrada::tools
