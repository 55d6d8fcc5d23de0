// Road names from the map data to the answers: names with quotes,
// backslashes, control characters and any UTF-8 through `build`, the
// library's map data, the service's JSON and `route`. (The sidecar's own
// escapes and versions: tests/map_data_test.cpp.)
#include <gtest/gtest.h>

#include <fstream>

#include <astrada/astrada.hpp>

#include "fixture.h"
#include "service_harness.h"

namespace {

using namespace astrada::test;

void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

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
    // other control characters); the map data's own test has the rest.
    astrada::Status status;
    const auto network = astrada::Network::open(net, &status);
    ASSERT_TRUE(network && network->map_data()) << (network ? network->map_data_message() : "no network");
    const astrada::MapData& map = *network->map_data();
    std::string nasty;
    for (uint32_t i = 0; i < map.road_count(); ++i)
        if (map.road_at(i).way == 100) nasty = map.string(map.road_at(i).name);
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
    // The way on to 6 has no name to announce.
    ASSERT_EQ(steps.size(), 3u) << steps;
    EXPECT_EQ(steps[0]["name"], nasty);
    EXPECT_EQ(steps[1]["name"], "\xC4\x8C\xC3\xA1p \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x9A\x97");
    EXPECT_EQ(steps[1]["ref"], "A-1");
    EXPECT_EQ(steps[1]["maneuver"]["type"], "turn");
    EXPECT_EQ(steps[1]["maneuver"]["modifier"], "left");
    EXPECT_EQ(steps[2]["maneuver"]["type"], "arrive");
    EXPECT_FALSE(steps[0].contains("ref"));
    EXPECT_EQ(leg["annotation"]["nodes"], nlohmann::json::parse("[1,2,3,4,5,6]"));
    EXPECT_EQ(leg["summary"], nasty + ", \xC4\x8C\xC3\xA1p \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x9A\x97");

    // The second point's road is cut off from the rest; within 100 m it is
    // the only one.
    const nlohmann::json none = service.get("/route/v1/x/7.4200,43.7300;7.4410,43.7300?radiuses=unlimited;100").json();
    EXPECT_EQ(none["code"], "NoRoute");
    // Without the radius that end moves onto the main roads' nearest point,
    // 1.5 km away, and its waypoint says so.
    const nlohmann::json joined = service.get("/route/v1/x/7.4200,43.7300;7.4410,43.7300").json();
    ASSERT_EQ(joined["code"], "Ok") << joined;
    EXPECT_NEAR(joined["waypoints"][1]["location"][0].get<double>(), 7.4220, 1e-5);
    EXPECT_NEAR(joined["waypoints"][1]["location"][1].get<double>(), 43.7300, 1e-5);
    EXPECT_GT(joined["waypoints"][1]["distance"].get<double>(), 1500);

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
