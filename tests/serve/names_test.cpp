// Road names from the map data to the answers: the sidecar's version 2
// (and reading version 1), and names with quotes, backslashes, control
// characters and any UTF-8 through `build`, the service's JSON and `route`.
#include <gtest/gtest.h>

#include <fstream>

#include "fixture.h"
#include "service_harness.h"
#include "sidecar.h"

namespace {

using namespace astrada::test;
using astrada::tools::read_sidecar;
using astrada::tools::Sidecar;
using astrada::tools::SidecarRead;

void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Every byte of a text that could break a line, a string or a parser.
const std::string kNasty =
    "Rue \"du\" C:\\in\tx\ny\rz \x01 \xC4\x8C\xC3\xA1p \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x9A\x97";

TEST(Sidecar, Version2KeepsNamesRefsAndNodes) {
    TempDir dir;
    Sidecar s;
    s.crs = "EPSG:32632";
    s.vertices = 4;
    s.segments = 2;
    s.strings = {"", kNasty, "A-1", ""};
    const std::vector<int64_t> nodes = {11, 12, 9007199254740993};
    s.add_shape(1, 100, 1, 2, {{0, 0}, {5, 5}, {10, 0}}, 1, 2, &nodes);
    s.add_shape(2, 101, 2, 3, {{10, 0}, {20, 0}}, 3, 0);
    const std::string path = dir.file("n.vd.sidecar");
    write(path, astrada::tools::sidecar_bytes(s));
    Sidecar back;
    std::string error;
    ASSERT_EQ(read_sidecar(path, &back, &error), SidecarRead::Ok) << error;
    ASSERT_EQ(back.shapes.size(), 2u);
    EXPECT_EQ(back.name_of(back.shapes[0]), kNasty);
    EXPECT_EQ(back.ref_of(back.shapes[0]), "A-1");
    EXPECT_EQ(back.name_of(back.shapes[1]), "");
    EXPECT_EQ(back.ref_of(back.shapes[1]), "");
    EXPECT_EQ(std::vector<int64_t>(back.nodes.begin(), back.nodes.begin() + 3), nodes);
    EXPECT_EQ(back.nodes[3], 0);
}

TEST(Sidecar, ReadsVersion1AndRefusesDamage) {
    TempDir dir;
    const std::string path = dir.file("n.vd.sidecar");
    Sidecar s;
    std::string error;
    write(path, "astrada-sidecar 1\ncrs EPSG:32632\nvertices 3\nsegments 1\nshapes 1\n1 7 1 2 2 0 0 10 0\nend\n");
    ASSERT_EQ(read_sidecar(path, &s, &error), SidecarRead::Ok) << error;
    ASSERT_EQ(s.shapes.size(), 1u);
    EXPECT_EQ(s.name_of(s.shapes[0]), "");
    EXPECT_EQ(s.nodes, (std::vector<int64_t>{0, 0}));
    EXPECT_EQ(s.points[1].x, 10);

    const std::string head = "astrada-sidecar 2\ncrs EPSG:32632\nvertices 3\nsegments 1\nstrings 1\nshapes 1\n";
    const struct {
        const char* what;
        std::string bytes;
    } damaged[] = {
        {"bad escape", head + "a\\qb\n1 7 1 2 1 0 2 0 0 10 0 5 6\nend\n"},
        {"name beyond the strings", head + "a\n1 7 1 2 2 0 2 0 0 10 0 5 6\nend\n"},
        {"node ids missing", head + "a\n1 7 1 2 1 0 2 0 0 10 0 5\nend\n"},
        {"strings cut short", "astrada-sidecar 2\ncrs EPSG:1\nstrings 3\nshapes 0\na\n"},
        {"no end", head + "a\n1 7 1 2 1 0 2 0 0 10 0 5 6\n"},
    };
    for (const auto& d : damaged) {
        write(path, d.bytes);
        EXPECT_EQ(read_sidecar(path, &s, &error), SidecarRead::Damaged) << d.what;
    }
    // Bytes that are no UTF-8 come out replaced, whatever wrote the file.
    write(path, head + "ok \xFF\xC0\xAF \xED\xA0\x80 end\n1 7 1 2 1 0 2 0 0 10 0 5 6\nend\n");
    ASSERT_EQ(read_sidecar(path, &s, &error), SidecarRead::Ok) << error;
    EXPECT_EQ(s.name_of(s.shapes[0]),
              "ok \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD end");
}

//   6
//   |        way 102 5-6, no name
//   5
//   |        way 101 3-4-5 "Čáp 東京 🚗", ref A-1
//   4
//   |
//   3        way 100 1-2-3, the nasty name           10 -- 11  way 103, alone
//   1 -- 2 --'
const char* kOsm = R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6">
  <node id="1" lat="43.7300" lon="7.4200"/>
  <node id="2" lat="43.7300" lon="7.4210"/>
  <node id="3" lat="43.7300" lon="7.4220"/>
  <node id="4" lat="43.7310" lon="7.4220"/>
  <node id="5" lat="43.7320" lon="7.4220"/>
  <node id="6" lat="43.7330" lon="7.4220"/>
  <node id="10" lat="43.7300" lon="7.4400"/>
  <node id="11" lat="43.7300" lon="7.4410"/>
  <way id="100"><nd ref="1"/><nd ref="2"/><nd ref="3"/><tag k="highway" v="residential"/>
    <tag k="name" v="Rue &quot;du&quot; C:\in&#9;x&#10;y&#13;z Čáp 東京 🚗"/></way>
  <way id="101"><nd ref="3"/><nd ref="4"/><nd ref="5"/><tag k="highway" v="primary"/>
    <tag k="name" v="Čáp 東京 🚗"/><tag k="ref" v="A-1"/></way>
  <way id="102"><nd ref="5"/><nd ref="6"/><tag k="highway" v="residential"/></way>
  <way id="103"><nd ref="10"/><nd ref="11"/><tag k="highway" v="residential"/></way>
</osm>
)";

TEST(Names, FromTheMapDataIntoTheAnswers) {
    TempDir dir;
    write(dir.file("names.osm"), kOsm);
    const std::string net = dir.file("names.vd");
    const std::string build = std::string(ASTRADA_CLI) + " build " + dir.file("names.osm") + " -o " + net + " -q";
    ASSERT_EQ(std::system(build.c_str()), 0);
    // Tab, line feed and carriage return as XML keeps them (XML has no
    // other control characters); the sidecar test above has the rest.
    Sidecar sidecar;
    std::string error;
    ASSERT_EQ(read_sidecar(astrada::tools::sidecar_name(net), &sidecar, &error), SidecarRead::Ok) << error;
    std::string nasty;
    for (const auto& shape : sidecar.shapes)
        if (shape.way == 100) nasty = sidecar.name_of(shape);
    ASSERT_NE(nasty.find("\"du\""), std::string::npos) << nasty;
    ASSERT_NE(nasty.find("\\in\tx\ny\rz"), std::string::npos) << nasty;

    ServiceProcess service(net, {"--threads", "2", "--quiet"}, dir.path());
    ASSERT_TRUE(service.running()) << service.first_line();
    const Http http = service.get("/route/v1/x/7.4200,43.7300;7.4220,43.7330?steps=true&annotations=nodes");
    ASSERT_EQ(http.status, 200) << http.body;
    for (unsigned char c : http.body) ASSERT_GE(c, 0x20) << "a raw control character in the JSON";
    const nlohmann::json j = http.json();
    ASSERT_FALSE(j.is_discarded());
    const nlohmann::json& leg = j["routes"][0]["legs"][0];
    EXPECT_EQ(j["waypoints"][0]["name"], nasty);
    EXPECT_EQ(j["waypoints"][1]["name"], "");
    const nlohmann::json& steps = leg["steps"];
    ASSERT_EQ(steps.size(), 4u) << steps;
    EXPECT_EQ(steps[0]["name"], nasty);
    EXPECT_EQ(steps[1]["name"], "\xC4\x8C\xC3\xA1p \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x9A\x97");
    EXPECT_EQ(steps[1]["ref"], "A-1");
    EXPECT_EQ(steps[1]["maneuver"]["type"], "turn");
    EXPECT_EQ(steps[1]["maneuver"]["modifier"], "left");
    EXPECT_EQ(steps[2]["maneuver"]["type"], "new name");
    EXPECT_EQ(steps[2]["maneuver"]["modifier"], "straight");
    EXPECT_FALSE(steps[0].contains("ref"));
    EXPECT_EQ(leg["annotation"]["nodes"], nlohmann::json::parse("[1,2,3,4,5,6]"));
    EXPECT_EQ(leg["summary"], nasty + ", \xC4\x8C\xC3\xA1p \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x9A\x97");

    const nlohmann::json none = service.get("/route/v1/x/7.4200,43.7300;7.4410,43.7300").json();
    EXPECT_EQ(none["code"], "NoRoute");

    // `route --format geojson` names the roads too.
    const std::string route = std::string(ASTRADA_CLI) + " route " + net +
                              " --from-lonlat 7.42,43.73 --to-lonlat 7.422,43.733 --format geojson > " +
                              dir.file("route.json");
    ASSERT_EQ(std::system(route.c_str()), 0);
    std::ifstream in(dir.file("route.json"));
    const nlohmann::json collection = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(collection.is_discarded());
    const nlohmann::json& properties = collection["features"][0]["properties"];
    ASSERT_EQ(properties["names"].size(), properties["segments"].size());
    EXPECT_EQ(properties["names"][0], nasty);
    EXPECT_EQ(properties["refs"][1], "A-1");
}

}  // namespace
