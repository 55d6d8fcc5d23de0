// The service's answers on roads: coordinates snapped onto the road where
// the library snaps them, routes that begin and end there, exclusions and
// per-request road speeds, and hints that snap again to the same place.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <astrada/astrada.hpp>

#include "fixture.h"
#include "projection.h"
#include "service_harness.h"

namespace {

using namespace astrada::test;
using nlohmann::json;

//   1 ==== motorway, toll (way 200) ==== 2
//   |                                    |   residential links (201, 203)
//   3 ------ residential (way 202) ------ 4
// The motorway is the way from west to east unless it is excluded.
const char* kOsm = R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6">
  <node id="1" lat="43.7300" lon="7.4000"/>
  <node id="2" lat="43.7300" lon="7.4400"/>
  <node id="3" lat="43.7270" lon="7.4000"/>
  <node id="4" lat="43.7270" lon="7.4400"/>
  <node id="5" lat="43.7270" lon="7.4200"/>
  <way id="200"><nd ref="1"/><nd ref="2"/><tag k="highway" v="motorway"/><tag k="toll" v="yes"/>
    <tag k="oneway" v="no"/><tag k="name" v="Fast"/></way>
  <way id="201"><nd ref="1"/><nd ref="3"/><tag k="highway" v="residential"/><tag k="name" v="West"/></way>
  <way id="202"><nd ref="3"/><nd ref="5"/><nd ref="4"/><tag k="highway" v="residential"/>
    <tag k="name" v="Slow"/></way>
  <way id="203"><nd ref="2"/><nd ref="4"/><tag k="highway" v="residential"/><tag k="name" v="East"/></way>
</osm>
)";

class ServeRoads : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(dir.file("roads.osm"), std::ios::binary) << kOsm;
        net = dir.file("roads.vd");
        const std::string build =
            std::string(ASTRADA_CLI) + " build " + dir.file("roads.osm") + " -o " + net + " -q --prepare";
        ASSERT_EQ(std::system(build.c_str()), 0);
        astrada::Status status;
        network = astrada::Network::open(net, &status);
        ASSERT_TRUE(network && network->map_data() && network->map_data()->version() == 3);
        std::string error;
        projection = astrada::tools::Projection::create(network->map_data()->crs(), &error);
        ASSERT_TRUE(projection) << error;
        query = astrada::Query::create(*network, &status);
    }

    astrada::Point projected(double lon, double lat) const {
        double x, y;
        EXPECT_TRUE(projection->forward(lon, lat, &x, &y));
        return {static_cast<int32_t>(std::llround(x)), static_cast<int32_t>(std::llround(y))};
    }

    TempDir dir;
    std::string net;
    std::unique_ptr<astrada::Network> network;
    std::unique_ptr<astrada::tools::Projection> projection;
    std::unique_ptr<astrada::Query> query;
};

TEST_F(ServeRoads, WaypointsLieOnTheRoadWhereTheLibrarySnaps) {
    ServiceProcess service(net, {"--quiet"}, dir.path());
    ASSERT_TRUE(service.running()) << service.first_line();
    // 11 m south of the motorway's middle, and 33 m north of the slow road's.
    const double from_lon = 7.4100, from_lat = 43.7299, to_lon = 7.4300, to_lat = 43.7273;
    const std::string where = "7.4100,43.7299;7.4300,43.7273";
    const json answer = service.get("/route/v1/driving/" + where + "?overview=full&geometries=geojson").json();
    ASSERT_EQ(answer["code"], "Ok") << answer.dump();

    const astrada::RoadProfile road;
    astrada::Route r;
    astrada::RoadPosition a, b;
    ASSERT_EQ(query->route(astrada::Profile(), &road, projected(from_lon, from_lat), projected(to_lon, to_lat),
                           astrada::RouteOptions(), &r, &a, &b),
              astrada::Status::Ok);
    const json& route = answer["routes"][0];
    EXPECT_NEAR(route["distance"].get<double>(), r.length_m, 0.05);
    EXPECT_NEAR(route["duration"].get<double>(), r.duration_s, 0.05);
    const json& start = answer["waypoints"][0];
    const json& end = answer["waypoints"][1];
    EXPECT_EQ(start["name"], "Fast");
    EXPECT_EQ(end["name"], "Slow");
    EXPECT_EQ(start["road"]["segment"], a.segment);
    EXPECT_NEAR(start["road"]["fraction"].get<double>(), a.fraction, 1e-12);
    EXPECT_EQ(end["road"]["segment"], b.segment);
    EXPECT_NEAR(start["distance"].get<double>(), a.distance_m, 0.5);
    EXPECT_NEAR(end["distance"].get<double>(), b.distance_m, 0.5);
    // On the road, due south and north of the points asked for (to the metre of the network's plane).
    EXPECT_NEAR(start["location"][0].get<double>(), from_lon, 1.5e-5);
    EXPECT_NEAR(start["location"][1].get<double>(), 43.7300, 1e-5);
    EXPECT_NEAR(end["location"][1].get<double>(), 43.7270, 1e-5);
    // The geometry begins and ends at the waypoints.
    const json& line = route["geometry"]["coordinates"];
    EXPECT_EQ(line.front(), start["location"]);
    EXPECT_EQ(line.back(), end["location"]);

    // A table's cells are the routes between the same places.
    const json table = service.get("/table/v1/driving/" + where + "?annotations=duration,distance").json();
    ASSERT_EQ(table["code"], "Ok") << table.dump();
    EXPECT_NEAR(table["distances"][0][1].get<double>(), r.length_m, 0.05);
    EXPECT_EQ(table["sources"][0]["road"], start["road"]);

    // Nearest: the place a route starts from comes first.
    const json nearest = service.get("/nearest/v1/driving/7.4100,43.7299").json();
    EXPECT_EQ(nearest["waypoints"][0]["location"], start["location"]);

    // The hints snap again to the same place, whatever the coordinates say.
    const json hinted = service
                            .get("/route/v1/driving/0,0;0,0?overview=false&hints=" + start["hint"].get<std::string>() +
                                 ";" + end["hint"].get<std::string>())
                            .json();
    ASSERT_EQ(hinted["code"], "Ok") << hinted.dump();
    EXPECT_EQ(hinted["waypoints"][0]["road"], start["road"]);
    EXPECT_EQ(hinted["routes"][0]["distance"], route["distance"]);

    // With snap=vertex, the vertices of the engine's rule.
    const json by_vertex = service.get("/route/v1/driving/" + where + "?snap=vertex").json();
    ASSERT_EQ(by_vertex["code"], "Ok") << by_vertex.dump();
    EXPECT_FALSE(by_vertex["waypoints"][0].contains("road"));
    EXPECT_GT(by_vertex["waypoints"][0]["distance"].get<double>(), 500);
}

TEST_F(ServeRoads, ExclusionsAndRoadSpeedsAsTheLibraryHasThem) {
    ServiceProcess service(net, {"--quiet"}, dir.path());
    ASSERT_TRUE(service.running()) << service.first_line();
    const double from_lon = 7.4010, from_lat = 43.7299, to_lon = 7.4390, to_lat = 43.7299;
    const std::string where = "/route/v1/driving/7.4010,43.7299;7.4390,43.7299?overview=false";
    struct Case {
        const char* options;
        uint32_t exclude;
        double residential_kmh;
        const char* start_road;
    };
    const Case cases[] = {
        {"", 0, 25, "Fast"},
        {"&exclude=motorway", astrada::kExcludeMotorway, 25, "West"},
        {"&exclude=toll,ferry", astrada::kExcludeToll, 25, "West"},
        {"&exclude=toll&road_speeds=residential:50", astrada::kExcludeToll, 50, "West"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const json answer = service.get(where + c.options).json();
        ASSERT_EQ(answer["code"], "Ok") << answer.dump();
        astrada::RoadProfile road;
        road.exclude = c.exclude;
        road.speed_kmh[static_cast<int>(astrada::Highway::Residential)] = c.residential_kmh;
        astrada::Route r;
        ASSERT_EQ(query->route(astrada::Profile(), &road, projected(from_lon, from_lat), projected(to_lon, to_lat),
                               astrada::RouteOptions(), &r, nullptr, nullptr),
                  astrada::Status::Ok);
        EXPECT_NEAR(answer["routes"][0]["distance"].get<double>(), r.length_m, 0.05);
        EXPECT_NEAR(answer["routes"][0]["duration"].get<double>(), r.duration_s, 0.05);
        EXPECT_EQ(answer["waypoints"][0]["name"], c.start_road);
    }
    const json refused = service.get(where + "&exclude=bicycle").json();
    EXPECT_EQ(refused["code"], "InvalidValue");
    const json unknown = service.get(where + "&road_speeds=cycleway:20").json();
    EXPECT_EQ(unknown["code"], "InvalidValue");
    EXPECT_NE(unknown["message"].get<std::string>().find("cycleway"), std::string::npos);
}

}  // namespace
