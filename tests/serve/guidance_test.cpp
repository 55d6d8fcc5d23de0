// The maneuver rules of the steps, each on a junction drawn here: a sketch
// of nodes as letters on a grid, the ways between them with their tags,
// and the steps expected between two (or through three) of the letters.
// Each sketch is built into a network as `astrada build` builds one and
// routed on by the service's own query step. A step reads
// "TYPE [MODIFIER] [exit=N] [ROAD] [(ROTARY)]"; ways without a name tag
// are named after their nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fixture.h"
#include "map.h"
#include "osm_build.h"
#include "parameters.h"
#include "query.h"
#include "response.h"
#include "service_harness.h"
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

std::string described(const Step& s) {
    std::string text = s.type;
    if (s.modifier) text += std::string(" ") + s.modifier;
    if (s.exit) text += " exit=" + std::to_string(s.exit);
    const std::string road = !s.name.empty() ? s.name : s.ref;
    if (!road.empty()) text += " " + road;
    if (!s.rotary_name.empty()) text += " (" + s.rotary_name + ")";
    return text;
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
        for (const Step& s : answer.routes.at(0).legs.at(0).steps) out.push_back(described(s));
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

// ---- The OpenStreetMap extracts ----

// An extract built as `astrada build` builds it, loaded by the service.
struct Extract {
    explicit Extract(const char* file) {
        const std::string osm = astrada::test::osm_extract(file);
        if (osm.empty()) return;
        astrada::tools::BuildOptions options;
        options.input = osm;
        options.output = dir.file("net.vd");
        options.quiet = true;
        options.progress = false;
        std::ostringstream out, err;
        if (astrada::tools::run_build(options, out, err) != 0 || !Map::load(options.output, &map, &error, 2)) {
            error += err.str();
            return;
        }
        worker = Worker::create(map, &error);
    }
    bool there() const { return worker != nullptr; }
    bool route(const std::string& places, const std::string& options, Parameters* p, RouteAnswer* answer) const {
        Error e;
        if (!parse_request("/route/v1/driving/" + places + "?steps=true" + options, Limits{}, p, &e)) return false;
        return Answerer(map, astrada::Profile{}).route(*worker, *p, answer, &e);
    }

    TempDir dir;
    Map map;
    std::unique_ptr<Worker> worker;
    std::string error;
};

// Routes checked by hand against the map and its drawing: what a careful
// driver's notes say, one line per maneuver.
TEST(Guidance, HandCheckedRoutesOfTheExtracts) {
    struct Checked {
        const char* extract;
        const char* places;
        std::vector<std::string> steps;
    };
    const Checked checked[] = {
        // Through Vaduz on Landstrasse: three named roundabouts (rotaries),
        // a name that changes for 160 m and back (not said), two small
        // roundabouts at Triesen, and side streets at both ends.
        {"liechtenstein.osm.pbf",
         "9.52,47.16;9.55,47.08",
         {"depart straight Im Gafos", "continue left Im Gafos", "turn right Im Neugut", "turn left Kr\xC3\xBCzbunt",
          "end of road left S\xC3\xA4gagass", "turn right Bardellaweg", "turn left Saxgass",
          "end of road left Landstrasse", "rotary slight right exit=2 \xC3\x84ulestrasse (Adlerkreisel)",
          "rotary straight exit=2 Heiligkreuz (Kreisel Landtag)", "rotary straight exit=2 Austrasse (Aukreisel)",
          "new name straight Landstrasse", "roundabout turn slight left exit=2 Landstrasse",
          "roundabout turn straight exit=2 Landstrasse", "turn left Alte Landstrasse",
          "continue right Alte Landstrasse", "turn left S\xC3\xA4gastrasse", "arrive right"}},
        // Up the valley on CG-1 and CG-2 from Andorra la Vella: a start on
        // a roundabout, then every roundabout on the way once, with its exit.
        {"andorra.osm.pbf",
         "1.5218,42.5063;1.7300,42.5400",
         {"depart left",
          "exit roundabout slight right exit=3 Carrer Doctor Vilanova",
          "end of road left Avinguda de Tarragona",
          "roundabout turn straight exit=1 Avinguda de Tarragona",
          "roundabout turn straight exit=1 CG-1",
          "rotary left exit=1 CG-2 (km0 roundabout)",
          "roundabout turn straight exit=2 CG-2",
          "roundabout turn straight exit=1 CG-2",
          "turn slight right",
          "roundabout slight left exit=1",
          "new name straight CG-2",
          "roundabout straight exit=1 CG-2",
          "roundabout slight right exit=1 CG-2",
          "turn slight right CG-2",
          "roundabout straight exit=2 CG-2",
          "roundabout turn straight exit=2 CG-2",
          "roundabout turn straight exit=2 CG-2",
          "roundabout turn slight left exit=2 CG-2",
          "fork slight left CG-2",
          "roundabout slight left exit=2 Port d'Envalira",
          "turn right Carrer Solana",
          "arrive right Carrer Solana"}},
        // Across Monaco from the port of Fontvieille: a road that bends off
        // the straighter way, the forks of the tunnels under Larvotto, and
        // a mini roundabout at the end.
        {"monaco.osm.gz",
         "7.4125,43.7270;7.4300,43.7450",
         {"depart left Route de la Plage Marquet", "turn right Avenue du Port", "end of road left",
          "new name slight right Avenue des Guelfes", "new name slight left Avenue des Papalins",
          "continue right Avenue des Papalins", "new name slight right Avenue Albert II", "fork slight left",
          "new name straight Boulevard Albert 1er", "turn slight right Avenue John F. Kennedy",
          "new name straight Boulevard Louis II", "fork slight right", "fork slight left",
          "new name straight Boulevard du Larvotto", "roundabout turn sharp left exit=2 Avenue de Grande-Bretagne",
          "arrive right Avenue de Grande-Bretagne"}},
        // BT 14 through its villages, named after each: the number is the
        // road, so the names are not announced.
        {"north-bayreuth.osm.gz",
         "11.55,49.97;11.62,49.99",
         {"depart left Cottenbach", "continue left Haselhof", "continue right Heinersgrund",
          "new name straight Schulstra\xC3\x9F"
          "e",
          "end of road right Hauptstra\xC3\x9F"
          "e",
          "arrive left Eckershof"}},
    };
    int found = 0;
    for (const Checked& c : checked) {
        SCOPED_TRACE(c.extract);
        const Extract extract(c.extract);
        if (!extract.there()) continue;
        ++found;
        Parameters p;
        RouteAnswer answer;
        ASSERT_TRUE(extract.route(c.places, "", &p, &answer));
        std::vector<std::string> steps;
        for (const Step& s : answer.routes.at(0).legs.at(0).steps) steps.push_back(described(s));
        EXPECT_EQ(steps, c.steps);
    }
    if (!found) GTEST_SKIP() << "no OpenStreetMap extract in ../shared/data/osm";
}

bool is_roundabout(const std::string& type) {
    return type == "roundabout" || type == "rotary" || type == "roundabout turn";
}

// On random routes of every extract: each maneuver's bearings are its first
// intersection's, the steps add up to the leg as sent, and every roundabout
// the route joins and leaves is announced once, where it joins it, with
// the exit.
TEST(Guidance, StepsOfRandomRoutesAgreeWithTheRoute) {
    int found = 0;
    for (const char* file : {"andorra.osm.pbf", "liechtenstein.osm.pbf", "monaco.osm.gz", "north-bayreuth.osm.gz"}) {
        SCOPED_TRACE(file);
        const Extract extract(file);
        if (!extract.there()) continue;
        ++found;
        const Map& map = extract.map;
        std::mt19937 random(11);
        std::uniform_real_distribution<double> lon(map.min.lon, map.max.lon), lat(map.min.lat, map.max.lat);
        int routes = 0, roundabouts = 0;
        for (int attempt = 0; routes < 60 && attempt < 600; ++attempt) {
            const LonLat from{lon(random), lat(random)}, to{lon(random), lat(random)};
            const std::string places = std::to_string(from.lon) + "," + std::to_string(from.lat) + ";" +
                                       std::to_string(to.lon) + "," + std::to_string(to.lat);
            Parameters p;
            RouteAnswer answer;
            if (!extract.route(places, "&annotations=true", &p, &answer)) continue;
            ++routes;
            const Leg& leg = answer.routes.at(0).legs.at(0);
            SCOPED_TRACE(places);

            for (const Step& s : leg.steps) {
                const Intersection& x = s.intersections.at(0);
                if (x.in >= 0) {
                    EXPECT_EQ(x.bearings[static_cast<size_t>(x.in)], (s.bearing_before + 180) % 360) << s.type;
                }
                if (x.out >= 0) {
                    EXPECT_EQ(x.bearings[static_cast<size_t>(x.out)], s.bearing_after) << s.type;
                }
            }

            const nlohmann::json j = nlohmann::json::parse(route_json(answer, p));
            const nlohmann::json& sent = j["routes"][0]["legs"][0];
            double distance = 0, duration = 0, weight = 0;
            for (const nlohmann::json& s : sent["steps"]) {
                distance += s["distance"].get<double>();
                duration += s["duration"].get<double>();
                weight += s["weight"].get<double>();
            }
            EXPECT_NEAR(distance, sent["distance"].get<double>(), 1e-6);
            EXPECT_NEAR(duration, sent["duration"].get<double>(), 1e-6);
            EXPECT_NEAR(weight, sent["weight"].get<double>(), 1e-6);

            // The path again, as the service searched it, and the
            // roundabouts on it from the map data.
            double x0, y0, x1, y1;
            ASSERT_TRUE(extract.worker->projection->forward(from.lon, from.lat, &x0, &y0));
            ASSERT_TRUE(extract.worker->projection->forward(to.lon, to.lat, &x1, &y1));
            const Answerer answerer(map, astrada::Profile{});
            astrada::RoadProfile road;
            Error e;
            ASSERT_TRUE(answerer.road_for(p, &road, &e));
            astrada::Route r;
            astrada::RoadPosition a, b;
            ASSERT_EQ(extract.worker->query->route(
                          answerer.profile_for(p), &road, {int32_t(std::llround(x0)), int32_t(std::llround(y0))},
                          {int32_t(std::llround(x1)), int32_t(std::llround(y1))}, astrada::RouteOptions{}, &r, &a, &b),
                      astrada::Status::Ok);
            // The service leaves out an end segment of which nothing is driven.
            const bool skips_first =
                r.segment_count > 1 && a.segment && (r.vertices[0] == a.from ? a.fraction : 1 - a.fraction) >= 1;
            auto ring = [&](size_t k) {
                astrada::Road road;
                return map.map_data->road(map.network->edge(r.edges[k]).segment, &road) &&
                       (road.flags & (astrada::kRoundabout | astrada::kCircular));
            };
            // Roundabout maneuvers at a place, and those with an exit.
            auto at = [&](LonLat place, bool with_exit) {
                return std::count_if(leg.steps.begin(), leg.steps.end(), [&](const Step& s) {
                    return is_roundabout(s.type) && (!with_exit || s.exit > 0) &&
                           std::fabs(s.location.lon - place.lon) < 1e-7 && std::fabs(s.location.lat - place.lat) < 1e-7;
                });
            };
            const size_t m = r.segment_count;
            for (size_t k = skips_first ? 2 : 1; k + 1 < m; ++k) {
                const LonLat place = map.vertex_lonlat[r.vertices[k] - 1];
                if (ring(k) && ring(k - 1)) {
                    EXPECT_EQ(at(place, false), 0) << "a maneuver on a roundabout";
                }
                if (!ring(k) || ring(k - 1)) continue;
                size_t last = k;
                while (last + 1 < m && ring(last + 1)) ++last;
                if (last + 1 == m) continue;  // the leg ends on it
                ++roundabouts;
                EXPECT_EQ(at(place, true), 1) << "the roundabout joined at " << place.lon << "," << place.lat;
            }
        }
        EXPECT_GE(routes, 40);
        if (std::string(file) != "north-bayreuth.osm.gz") {  // which has none
            EXPECT_GT(roundabouts, 0);
        }
    }
    if (!found) GTEST_SKIP() << "no OpenStreetMap extract in ../shared/data/osm";
}

}  // namespace
