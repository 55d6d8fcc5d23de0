// maxspeed=* as mappers write it, into the sidecar's km/h: numbers and
// units, the words, the countries' implicit forms, and the junk that must
// read as untagged (the type's speed then applies).
#include <gtest/gtest.h>
#include <astrada/astrada.hpp>

#include "maxspeed.h"

namespace {

using astrada::tools::parse_maxspeed;

TEST(Maxspeed, TheTagsRealForms) {
    constexpr int kWalk = astrada::kMaxspeedWalk, kNone = astrada::kMaxspeedNone;
    const struct {
        const char* value;
        int kmh;  // 0: untagged
    } cases[] = {
        {"50", 50},
        {" 50 ", 50},
        {"50.4", 50},
        {"7.5", 8},
        {"5", 5},
        {"250", 250},
        {"50 mph", 80},
        {"30mph", 48},
        {"60 km/h", 60},
        {"60 kmh", 60},
        {"10 knots", 19},
        {"none", kNone},
        {"None", kNone},
        {"walk", kWalk},
        {"DE:urban", 50},
        {"de:rural", 100},
        {"DE:motorway", kNone},
        {"DE:living_street", kWalk},
        {"DE:zone30", 30},
        {"DE:zone:30", 30},
        {"DE:30", 30},
        {"DE:bicycle_road", 30},
        {"AT:rural", 100},
        {"AT:motorway", 130},
        {"CH:motorway", 120},
        {"CH:rural", 80},
        {"LI:rural", 80},
        {"AD:rural", 90},
        {"MC:urban", 50},
        {"FR:zone30", 30},
        {"FR:rural", 80},
        {"IT:motorway", 130},
        {"RU:living_street", 20},
        {"RU:urban", 60},
        {"RO:urban", 50},
        {"GB:nsl_single", 97},
        {"UK:nsl_dual", 113},
        {"GB:zone20", 32},
        {"BE-VLG:rural", 70},
        {"BE-WAL:urban", 50},  // the region has no entry of its own: the country's
        // Junk: no number a car could drive.
        {nullptr, 0},
        {"", 0},
        {"  ", 0},
        {"signals", 0},
        {"variable", 0},
        {"50;70", 0},
        {"90;30;90;30;90;30", 0},
        {"50-70", 0},
        {"~50", 0},
        {"50 mps", 0},
        {"fifty", 0},
        {"0", 0},
        {"251", 0},
        {"9999999", 0},
        {".5", 0},
        {"5.", 0},
        {"XX:urban", 0},
        {"DE:nonsense", 0},
        {"DE:", 0},
        {":50", 0},
        {"D:urban", 0},
        {"DE:zone", 0},
        {"DE:zone30x", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_maxspeed(c.value), c.kmh) << (c.value ? c.value : "(null)");
}

}  // namespace
