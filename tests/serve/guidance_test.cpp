// The maneuver rules of the steps, each on a junction drawn here: a sketch
// of nodes as letters on a grid, the ways between them with their tags,
// and the steps expected between two (or through three) of the letters.
// Each sketch is built into a network as `astrada build` builds one and
// routed on by the service's own query step. A step reads
// "TYPE [MODIFIER] [exit=N] [ROAD] [(ROTARY)]"; ways without a name tag
// are named after their nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "map.h"
#include "osm_build.h"
#include "parameters.h"
#include "query.h"
#include "sidecar.h"

namespace {

using namespace astrada::serve;
using astrada::test::TempDir;

struct Way {
    const char* nodes;
    const char* tags;  // "k=v|k=v"; highway=primary unless given
};

struct Sketch {
    const char* drawing;  // letters on a grid; one character per cell
    double grid_m;
    std::vector<Way> ways;
    std::vector<std::pair<char, const char*>> node_tags = {};
    bool attributes = true;  // false: the sidecar loses highway and junction values, as older ones have none
};

// Letter positions in degrees, rows running south.
std::map<char, LonLat> places_of(const Sketch& s) {
    const LonLat origin{9.5, 47.1};
    const double per_lon = 111320 * std::cos(origin.lat * 3.14159265358979323846 / 180), per_lat = 110574;
    std::map<char, LonLat> at;
    std::istringstream lines(s.drawing);
    std::string line;
    for (int row = 0; std::getline(lines, line); ++row)
        for (size_t col = 0; col < line.size(); ++col)
            if (std::isalnum(static_cast<unsigned char>(line[col])))
                at[line[col]] = {origin.lon + static_cast<double>(col) * s.grid_m / per_lon,
                                 origin.lat - row * s.grid_m / per_lat};
    return at;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '"' ? std::string("&quot;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    return out;
}

std::string osm_of(const Sketch& s) {
    const std::map<char, LonLat> at = places_of(s);
    std::ostringstream xml;
    xml.precision(9);
    xml << "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\">\n";
    for (const auto& [letter, p] : at) {
        xml << "  <node id=\"" << static_cast<int>(letter) << "\" lat=\"" << p.lat << "\" lon=\"" << p.lon << "\">";
        for (const auto& [node, tags] : s.node_tags) {
            if (node != letter) continue;
            std::string t = tags;
            const size_t eq = t.find('=');
            xml << "<tag k=\"" << t.substr(0, eq) << "\" v=\"" << escaped(t.substr(eq + 1)) << "\"/>";
        }
        xml << "</node>\n";
    }
    int id = 100;
    for (const Way& w : s.ways) {
        xml << "  <way id=\"" << id++ << "\">";
        for (const char* n = w.nodes; *n; ++n) xml << "<nd ref=\"" << static_cast<int>(*n) << "\"/>";
        std::map<std::string, std::string> tags = {{"highway", "primary"}, {"name", w.nodes}};
        std::istringstream parts(w.tags);
        std::string part;
        while (std::getline(parts, part, '|')) {
            const size_t eq = part.find('=');
            if (eq != std::string::npos) tags[part.substr(0, eq)] = part.substr(eq + 1);
        }
        for (const auto& [k, v] : tags)
            if (!v.empty()) xml << "<tag k=\"" << k << "\" v=\"" << escaped(v) << "\"/>";
        xml << "</way>\n";
    }
    xml << "</osm>\n";
    return xml.str();
}

// The sketch as a network the service has loaded.
class Drawn {
public:
    explicit Drawn(const Sketch& s) : sketch_(s), at_(places_of(s)) {
        std::ofstream(dir_.file("sketch.osm")) << osm_of(s);
        astrada::tools::BuildOptions options;
        options.input = dir_.file("sketch.osm");
        options.output = dir_.file("sketch.vd");
        options.quiet = true;
        options.progress = false;
        std::ostringstream out, err;
        if (astrada::tools::run_build(options, out, err) != 0) {
            error_ = "build: " + err.str();
            return;
        }
        if (!s.attributes && !strip_attributes(options.output)) return;
        if (!Map::load(options.output, &map_, &error_, 1)) return;
        worker_ = Worker::create(map_, &error_);
    }
    const std::string& error() const { return error_; }

    // The steps of the route through the letters (the middle ones passed
    // through), as strings.
    std::vector<std::string> steps(const std::string& letters) const {
        std::string target = "/route/v1/driving/";
        for (size_t i = 0; i < letters.size(); ++i) {
            const LonLat p = at_.at(letters[i]);
            std::ostringstream place;
            place.precision(9);
            place << (i ? ";" : "") << p.lon << "," << p.lat;
            target += place.str();
        }
        target += "?steps=true&waypoints=0;" + std::to_string(letters.size() - 1);
        Parameters p;
        Error e;
        if (!parse_request(target, Limits{}, &p, &e)) return {"parse: " + e.message};
        RouteAnswer answer;
        if (!Answerer(map_, astrada::Profile{}).route(*worker_, p, &answer, &e)) return {"route: " + e.message};
        std::vector<std::string> out;
        for (const Step& s : answer.legs.at(0).steps) {
            std::string text = s.type;
            if (s.modifier) text += std::string(" ") + s.modifier;
            if (s.exit) text += " exit=" + std::to_string(s.exit);
            const std::string road = !s.name.empty() ? s.name : s.ref;
            if (!road.empty()) text += " " + road;
            if (!s.rotary_name.empty()) text += " (" + s.rotary_name + ")";
            out.push_back(text);
        }
        return out;
    }

private:
    // The sidecar again without highway and junction values, as a network
    // of older map data has them.
    bool strip_attributes(const std::string& net) {
        astrada::tools::Sidecar sidecar;
        bool has = false;
        if (!astrada::tools::read_map_data(net, &sidecar, &has, &error_) || !has) return false;
        for (auto& shape : sidecar.shapes) shape.attributes = {};
        std::ofstream(astrada::tools::sidecar_name(net), std::ios::binary) << astrada::tools::sidecar_bytes(sidecar);
        return true;
    }

    const Sketch& sketch_;
    std::map<char, LonLat> at_;
    TempDir dir_;
    Map map_;
    std::unique_ptr<Worker> worker_;
    std::string error_;
};

// A roundabout going round counter-clockwise, b c e g, a way off each of
// its four vertices:
//
//     a
//     b
//   d c   g h
//     e
//     f
const char* kRoundabout = R"(
    a
    b
d c   g h
    e
    f
)";
const std::vector<Way> kRoundaboutWays = {
    {"ab", ""}, {"cd", ""}, {"ef", ""}, {"gh", ""}, {"bcegb", "junction=roundabout|name="}};
const std::vector<Way> kNamedRing = {
    {"ab", ""}, {"cd", ""}, {"ef", ""}, {"gh", ""}, {"bcegb", "junction=roundabout|name=Placa de la Rotonda"}};

// A T-junction, and a road that bends at a junction:
//
//   a   b   c
//       d
const char* kT = R"(
a   b   c
    d
)";

// A fork, b c going 14 degrees left and b d as far right:
//
//           c
//   a   b
//           d
const char* kFork = R"(
        c
a   b
        d
)";

// A motorway (a b c d, one way east) with an exit ramp b e down to a road
// g e f h and an entry ramp f c up from it:
//
//   a     b           c     d
//
//
//       g   e       f   h
const char* kMotorway = R"(
a     b         c     d


    g   e     f   h
)";
const std::vector<Way> kMotorwayWays = {{"abcd", "highway=motorway|name=|ref=A 1"},
                                        {"be", "highway=motorway_link|name="},
                                        {"gefh", "name=Main"},
                                        {"fc", "highway=motorway_link|name="}};

struct Case {
    const char* what;
    Sketch sketch;
    const char* route;  // letters: start, [passed through,] end
    std::vector<std::string> steps;
};

TEST(Guidance, ManeuversOfDrawnJunctions) {
    const Case cases[] = {
        // Roundabouts: one maneuver each, with the exit counted from the way in.
        {"roundabout, first exit",
         {kRoundabout, 16, kRoundaboutWays},
         "ad",
         {"depart ab", "roundabout right exit=1 cd", "arrive cd"}},
        {"roundabout, second exit",
         {kRoundabout, 16, kRoundaboutWays},
         "af",
         {"depart ab", "roundabout straight exit=2 ef", "arrive ef"}},
        {"roundabout, third exit",
         {kRoundabout, 16, kRoundaboutWays},
         "ah",
         {"depart ab", "roundabout left exit=3 gh", "arrive gh"}},
        {"a leg that ends on the roundabout",
         {kRoundabout, 16, kRoundaboutWays},
         "ae",
         {"depart ab", "roundabout right", "arrive"}},
        {"a leg that starts on it",
         {kRoundabout, 16, kRoundaboutWays},
         "cf",
         {"depart", "exit roundabout right exit=1 ef", "arrive ef"}},
        {"a rotary with a name",
         {kRoundabout, 16, kNamedRing},
         "af",
         {"depart ab", "rotary straight exit=2 ef (Placa de la Rotonda)", "arrive ef"}},
        {"a large rotary",
         {kRoundabout, 30, kRoundaboutWays},
         "ah",
         {"depart ab", "rotary left exit=3 gh", "arrive gh"}},
        {"a small roundabout is a turn",
         {kRoundabout, 6, kRoundaboutWays},
         "ah",
         {"depart ab", "roundabout turn left exit=3 gh", "arrive gh"}},
        {"no attributes: the plain rule",
         {kRoundabout, 16, kRoundaboutWays, {}, false},
         "ah",
         {"depart ab", "turn right", "continue left", "new name slight right gh", "arrive gh"}},

        // Junctions.
        {"end of road, left",
         {kT, 20, {{"abc", ""}, {"db", ""}}},
         "da",
         {"depart db", "end of road left abc", "arrive abc"}},
        {"end of road, right",
         {kT, 20, {{"abc", ""}, {"db", ""}}},
         "dc",
         {"depart db", "end of road right abc", "arrive abc"}},
        {"a new name straight on",
         {kT, 20, {{"ab", ""}, {"bc", ""}}},
         "ac",
         {"depart ab", "new name straight bc", "arrive bc"}},
        {"fork, left",
         {kFork, 20, {{"ab", ""}, {"bc", ""}, {"bd", ""}}},
         "ac",
         {"depart ab", "fork slight left bc", "arrive bc"}},
        {"fork, right",
         {kFork, 20, {{"ab", ""}, {"bc", ""}, {"bd", ""}}},
         "ad",
         {"depart ab", "fork slight right bd", "arrive bd"}},
        {"a bend, a service road ahead",
         {kT, 20, {{"abd", "name=Long"}, {"bc", "highway=service"}}},
         "ad",
         {"depart Long", "arrive Long"}},
        {"the road turns off the way ahead",
         {kT, 20, {{"abd", "name=Long"}, {"bc", ""}}},
         "ad",
         {"depart Long", "continue right Long", "arrive Long"}},
        {"a U-turn at a dead end",
         {kT, 20, {{"abc", ""}, {"db", ""}}},
         "dcb",
         {"depart db", "end of road right abc", "continue uturn abc", "arrive abc"}},
        {"a mini roundabout passed straight",
         {kT, 20, {{"abc", ""}, {"db", ""}}, {{'b', "highway=mini_roundabout"}}},
         "ac",
         {"depart abc", "arrive abc"}},
        {"a turn at a mini roundabout",
         {kT, 20, {{"abc", ""}, {"db", ""}}, {{'b', "highway=mini_roundabout"}}},
         "ad",
         {"depart abc", "roundabout turn right exit=1 db", "arrive db"}},

        // A motorway's ramps.
        {"off ramp, then the end of the ramp",
         {kMotorway, 20, kMotorwayWays},
         "ah",
         {"depart A 1", "off ramp slight right", "end of road left Main", "arrive Main"}},
        {"on ramp, then a merge",
         {kMotorway, 20, kMotorwayWays},
         "gd",
         {"depart Main", "on ramp slight left", "merge slight left A 1", "arrive A 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawn drawn(c.sketch);
        ASSERT_EQ(drawn.error(), "");
        EXPECT_EQ(drawn.steps(c.route), c.steps);
    }
}

}  // namespace
