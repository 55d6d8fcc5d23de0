#include "maxspeed.h"

#include <astrada/astrada.hpp>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace astrada::tools {

namespace {

constexpr double kKmPerMile = 1.609344;
constexpr double kKmPerNauticalMile = 1.852;
constexpr int kWalk = -1;
constexpr int kNone = -2;

// The legal default limits for cars where a country-code form names them
// (maxspeed=DE:urban), in km/h (kWalk: walking pace, kNone: no limit). The
// countries of the extracts the project is tested on and the common European
// ones; docs/road-profile.md has the same table.
struct Implicit {
    const char* country;  // upper case; a region after a '-' (BE-VLG)
    const char* context;
    int kmh;
};
constexpr Implicit kImplicit[] = {
    {"AD", "urban", 50},
    {"AD", "rural", 90},
    {"AT", "urban", 50},
    {"AT", "rural", 100},
    {"AT", "trunk", 100},
    {"AT", "motorway", 130},
    {"AT", "living_street", kWalk},
    {"BE", "urban", 50},
    {"BE", "rural", 90},
    {"BE", "trunk", 120},
    {"BE", "motorway", 120},
    {"BE", "living_street", 20},
    {"BE-VLG", "rural", 70},
    {"BE-WAL", "rural", 90},
    {"BE-BRU", "urban", 30},
    {"BG", "urban", 50},
    {"BG", "rural", 90},
    {"BG", "trunk", 120},
    {"BG", "motorway", 140},
    {"BG", "living_street", 20},
    {"CH", "urban", 50},
    {"CH", "rural", 80},
    {"CH", "trunk", 100},
    {"CH", "motorway", 120},
    {"CH", "living_street", 20},
    {"CZ", "urban", 50},
    {"CZ", "rural", 90},
    {"CZ", "trunk", 110},
    {"CZ", "motorway", 130},
    {"CZ", "living_street", 20},
    {"DE", "urban", 50},
    {"DE", "rural", 100},
    {"DE", "motorway", kNone},
    {"DE", "living_street", kWalk},
    {"DE", "bicycle_road", 30},
    {"DK", "urban", 50},
    {"DK", "rural", 80},
    {"DK", "trunk", 80},
    {"DK", "motorway", 130},
    {"DK", "living_street", 15},
    {"ES", "urban", 50},
    {"ES", "rural", 90},
    {"ES", "motorway", 120},
    {"ES", "living_street", 20},
    {"FI", "urban", 50},
    {"FI", "rural", 80},
    {"FI", "motorway", 120},
    {"FI", "living_street", 20},
    {"FR", "urban", 50},
    {"FR", "rural", 80},
    {"FR", "trunk", 110},
    {"FR", "motorway", 130},
    {"FR", "living_street", 20},
    // Great Britain's limits are in miles an hour: 30, 60, 70 and 70.
    {"GB", "urban", 48},
    {"GB", "nsl_single", 97},
    {"GB", "nsl_dual", 113},
    {"GB", "motorway", 113},
    {"GR", "urban", 50},
    {"GR", "rural", 90},
    {"GR", "trunk", 110},
    {"GR", "motorway", 130},
    {"HR", "urban", 50},
    {"HR", "rural", 90},
    {"HR", "trunk", 110},
    {"HR", "motorway", 130},
    {"HU", "urban", 50},
    {"HU", "rural", 90},
    {"HU", "trunk", 110},
    {"HU", "motorway", 130},
    {"HU", "living_street", 20},
    {"IE", "urban", 50},
    {"IE", "rural", 80},
    {"IE", "trunk", 100},
    {"IE", "motorway", 120},
    {"IT", "urban", 50},
    {"IT", "rural", 90},
    {"IT", "trunk", 110},
    {"IT", "motorway", 130},
    {"LI", "urban", 50},
    {"LI", "rural", 80},
    {"LI", "living_street", 20},
    {"LT", "urban", 50},
    {"LT", "rural", 90},
    {"LT", "trunk", 110},
    {"LT", "motorway", 130},
    {"LT", "living_street", 20},
    {"LU", "urban", 50},
    {"LU", "rural", 90},
    {"LU", "motorway", 130},
    {"LU", "living_street", 20},
    {"MC", "urban", 50},
    {"NL", "urban", 50},
    {"NL", "rural", 80},
    {"NL", "trunk", 100},
    {"NL", "motorway", 100},
    {"NL", "living_street", 15},
    {"NO", "urban", 50},
    {"NO", "rural", 80},
    {"PL", "urban", 50},
    {"PL", "rural", 90},
    {"PL", "trunk", 120},
    {"PL", "motorway", 140},
    {"PL", "living_street", 20},
    {"PT", "urban", 50},
    {"PT", "rural", 90},
    {"PT", "trunk", 100},
    {"PT", "motorway", 120},
    {"PT", "living_street", 20},
    {"RO", "urban", 50},
    {"RO", "rural", 90},
    {"RO", "trunk", 100},
    {"RO", "motorway", 130},
    {"RO", "living_street", 20},
    {"RS", "urban", 50},
    {"RS", "rural", 80},
    {"RS", "trunk", 100},
    {"RS", "motorway", 130},
    {"RS", "living_street", 10},
    {"RU", "urban", 60},
    {"RU", "rural", 90},
    {"RU", "motorway", 110},
    {"RU", "living_street", 20},
    {"SE", "urban", 50},
    {"SE", "rural", 70},
    {"SE", "motorway", 110},
    {"SI", "urban", 50},
    {"SI", "rural", 90},
    {"SI", "trunk", 110},
    {"SI", "motorway", 130},
    {"SI", "living_street", 10},
    {"SK", "urban", 50},
    {"SK", "rural", 90},
    {"SK", "motorway", 130},
    {"SK", "living_street", 20},
    {"UA", "urban", 50},
    {"UA", "rural", 90},
    {"UA", "trunk", 110},
    {"UA", "motorway", 130},
    {"UA", "living_street", 20},
};

std::string trimmed(const char* value) {
    std::string s(value);
    const size_t a = s.find_first_not_of(" \t");
    const size_t b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

uint8_t code_of_kmh(double kmh) {
    if (!(kmh > 0)) return kMaxspeedUntagged;
    const long rounded = std::lround(kmh);
    // Above 250 is no road's limit: a typing slip, not a speed to drive.
    if (rounded < 1 || rounded > 250) return kMaxspeedUntagged;
    return static_cast<uint8_t>(rounded);
}

// "50", "50.5", "30 mph", "30mph", "60 km/h", "10 knots"; the unit in miles
// an hour where `mph` (GB's zones), else km/h.
uint8_t numeric(const std::string& text, bool mph) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return kMaxspeedUntagged;
    size_t i = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        const size_t decimals = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i == decimals) return kMaxspeedUntagged;
    }
    const double value = std::strtod(text.substr(0, i).c_str(), nullptr);
    size_t u = i;
    while (u < text.size() && text[u] == ' ') ++u;
    const std::string unit = lower(text.substr(u));
    if (unit.empty()) return code_of_kmh(mph ? value * kKmPerMile : value);
    if (u == i && unit == "mph") return code_of_kmh(value * kKmPerMile);  // "30mph", common enough
    if (u == i) return kMaxspeedUntagged;
    if (unit == "mph") return code_of_kmh(value * kKmPerMile);
    if (unit == "km/h" || unit == "kmh" || unit == "kph") return code_of_kmh(value);
    if (unit == "knots") return code_of_kmh(value * kKmPerNauticalMile);
    return kMaxspeedUntagged;
}

uint8_t code_of(int kmh) {
    if (kmh == kWalk) return kMaxspeedWalk;
    if (kmh == kNone) return kMaxspeedNone;
    return code_of_kmh(kmh);
}

// "DE:urban", "FR:zone30", "DE:zone:30", "DE:30", "GB:nsl_single", "BE-VLG:rural".
uint8_t implicit(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon < 2 || colon == std::string::npos) return kMaxspeedUntagged;
    const std::string country = upper(text.substr(0, colon));
    for (char c : country)
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != '-') return kMaxspeedUntagged;
    std::string context = lower(text.substr(colon + 1));
    const bool mph = country == "GB" || country == "UK";
    // Zones name their number: zone30, zone:30, or the number alone.
    if (context.rfind("zone", 0) == 0) context = context.substr(context.size() > 4 && context[4] == ':' ? 5 : 4);
    if (!context.empty() && std::isdigit(static_cast<unsigned char>(context[0]))) {
        for (char c : context)
            if (!std::isdigit(static_cast<unsigned char>(c))) return kMaxspeedUntagged;
        return numeric(context, mph);
    }
    if (context == "walk") return kMaxspeedWalk;
    const std::string national = mph ? "GB" : country;
    const std::string base = national.substr(0, national.find('-'));
    // The region's own entry first, then the country's.
    for (const std::string& who : {national, base}) {
        for (const Implicit& entry : kImplicit)
            if (who == entry.country && context == entry.context) return code_of(entry.kmh);
    }
    return kMaxspeedUntagged;
}

}  // namespace

uint8_t parse_maxspeed(const char* value) {
    if (!value) return kMaxspeedUntagged;
    const std::string text = trimmed(value);
    const std::string word = lower(text);
    if (word == "none") return kMaxspeedNone;
    if (word == "walk") return kMaxspeedWalk;
    if (text.find(':') != std::string::npos) return implicit(text);
    return numeric(text, false);
}

Maxspeeds maxspeeds_of(const osmium::TagList& tags) {
    const uint8_t both = parse_maxspeed(tags["maxspeed"]);
    Maxspeeds m;
    m.forward = parse_maxspeed(tags["maxspeed:forward"]);
    m.backward = parse_maxspeed(tags["maxspeed:backward"]);
    if (m.forward == kMaxspeedUntagged) m.forward = both;
    if (m.backward == kMaxspeedUntagged) m.backward = both;
    if (m.forward != kMaxspeedUntagged && m.backward != kMaxspeedUntagged) return m;
    // Where no number is tagged, the kind of road the limit comes from may be.
    uint8_t context = kMaxspeedUntagged;
    for (const char* key : {"maxspeed:type", "source:maxspeed", "zone:maxspeed"}) {
        const char* v = tags[key];
        if (v && std::strchr(v, ':')) context = parse_maxspeed(v);
        if (context != kMaxspeedUntagged) break;
    }
    if (m.forward == kMaxspeedUntagged) m.forward = context;
    if (m.backward == kMaxspeedUntagged) m.backward = context;
    return m;
}

}  // namespace astrada::tools
