// Alternative routes in the service's answers (`alternatives=true|N`): on a
// drawn ring with two ways round and on the OpenStreetMap extracts, every
// route built as the best one is, each within the bounds of an alternative
// when measured from what the answer sends (its annotations' node pairs),
// and the best the same as the answer without alternatives.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include <nlohmann/json.hpp>

#include "fixture.h"
#include "map.h"
#include "osm_build.h"
#include "parameters.h"
#include "query.h"
#include "response.h"
#include "service_harness.h"

namespace {

using namespace astrada::serve;
using astrada::test::TempDir;
using nlohmann::json;

// A network built as `astrada build` builds it and prepared, loaded by the
// service and answered on its hierarchy.
struct Prepared {
    TempDir dir;
    Map map;
    std::unique_ptr<astrada::MetricCache> metrics;
    std::unique_ptr<Worker> worker;
    std::string error;

    explicit Prepared(const std::string& osm) {
        astrada::tools::BuildOptions options;
        options.input = osm;
        options.output = dir.file("net.vd");
        options.quiet = true;
        options.progress = false;
        std::ostringstream out, err;
        char message[256] = "";
        if (astrada::tools::run_build(options, out, err) != 0 ||
            astrada::prepare(options.output.c_str(), 1, nullptr, nullptr, message, sizeof message) !=
                astrada::Status::Ok ||
            !Map::load(options.output, &map, &error, 1)) {
            error += err.str() + message;
            return;
        }
        metrics = std::make_unique<astrada::MetricCache>(*map.network, 2, 1);
        worker = Worker::create(map, &error);
    }

    // The answer as sent, or its error's code.
    json get(const std::string& target, bool hierarchy = true) const {
        Parameters p;
        Error e;
        if (!parse_request(target, Limits{}, &p, &e)) return {{"code", code_name(e.code)}};
        RouteAnswer answer;
        if (!Answerer(map, astrada::Profile{}, hierarchy ? metrics.get() : nullptr).route(*worker, p, &answer, &e))
            return {{"code", code_name(e.code)}};
        return json::parse(route_json(answer, p));
    }
};

// The pieces of a route's line as node pairs, with their distances.
std::vector<std::pair<std::pair<int64_t, int64_t>, double>> pieces(const json& route) {
    std::vector<std::pair<std::pair<int64_t, int64_t>, double>> out;
    for (const json& leg : route["legs"]) {
        const json& a = leg["annotation"];
        for (size_t i = 0; i < a["distance"].size(); ++i)
            out.push_back(
                {{a["nodes"][i].get<int64_t>(), a["nodes"][i + 1].get<int64_t>()}, a["distance"][i].get<double>()});
    }
    return out;
}

// Metres of the route driven over pieces of the other, in the same direction.
double shared_m(const json& route, const json& other) {
    std::set<std::pair<int64_t, int64_t>> theirs;
    for (const auto& [nodes, m] : pieces(other)) theirs.insert(nodes);
    double shared = 0;
    for (const auto& [nodes, m] : pieces(route)) shared += theirs.count(nodes) ? m : 0;
    return shared;
}

// Each route of an answer whole, as the single route is: the leg's totals
// the sums of its annotations, one more point than pieces, the line from
// the first waypoint to the last; and every alternative within the bounds
// against the best and the alternatives before it.
void expect_routes(const json& j) {
    ASSERT_EQ(j["code"], "Ok") << j.dump().substr(0, 300);
    const json& routes = j["routes"];
    for (size_t k = 0; k < routes.size(); ++k) {
        SCOPED_TRACE("route " + std::to_string(k));
        const json& r = routes[k];
        ASSERT_EQ(r["legs"].size(), 1u);
        const json& leg = r["legs"][0];
        for (const char* column : {"distance", "duration", "weight"}) {
            double sum = 0;
            for (const json& v : leg["annotation"][column]) sum += v.get<double>();
            EXPECT_NEAR(sum, leg[column].get<double>(), 1e-6) << column;
            EXPECT_EQ(r[column], leg[column]) << column;
        }
        const json& steps = leg["steps"];
        ASSERT_GE(steps.size(), 2u);
        EXPECT_EQ(steps.front()["maneuver"]["type"], "depart");
        EXPECT_EQ(steps.back()["maneuver"]["type"], "arrive");
        const json& line = r["geometry"]["coordinates"];
        EXPECT_EQ(line.size(), leg["annotation"]["distance"].size() + 1);
        EXPECT_EQ(line.front(), j["waypoints"][0]["location"]);
        EXPECT_EQ(line.back(), j["waypoints"][1]["location"]);
        if (k == 0) continue;
        const double best = routes[0]["distance"].get<double>();
        EXPECT_LE(r["weight"].get<double>(), 1.25 * routes[0]["weight"].get<double>() + 0.001);
        EXPECT_GE(r["weight"].get<double>(), routes[k - 1]["weight"].get<double>());
        for (size_t before = 0; before < k; ++before)
            EXPECT_LE(shared_m(r, routes[before]), 0.8 * best + 0.5) << "shared with route " << before;
        EXPECT_NE(r["legs"][0]["annotation"]["nodes"], routes[0]["legs"][0]["annotation"]["nodes"]);
    }
}

constexpr const char* kOptions = "?overview=full&geometries=geojson&annotations=true&steps=true";

// Degrees from metres east and north of a place in Liechtenstein.
std::string node(int id, double east_m, double north_m) {
    std::ostringstream out;
    out.precision(10);
    out << "<node id=\"" << id << "\" lat=\"" << 47.1 + north_m / 111200.0 << "\" lon=\"" << 9.5 + east_m / 75800.0
        << "\"/>\n";
    return out.str();
}

// Two ways round between W and E, the north one 1,832 m and the south one
// 1,890 m, each a way for every 100 m so that the way round has vertices all
// along it, with a road from A to W and one from E to B (200 m each).
//
//             .------------------.
//            /                    |
//   A ----- W                      E ----- B
//            |                    /
//             '------------------'
TEST(ServeAlternatives, TwoWaysRoundARing) {
    TempDir dir;
    std::ostringstream osm;
    osm << "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\">\n"
        << node(1, -200, 0) << node(2, 0, 0) << node(3, 1400, 0) << node(4, 1600, 0);
    int way = 100;
    auto road = [&](std::vector<int> nodes, const char* name) {
        for (size_t k = 0; k + 1 < nodes.size(); ++k)
            osm << "<way id=\"" << way++ << "\"><nd ref=\"" << nodes[k] << "\"/><nd ref=\"" << nodes[k + 1]
                << "\"/><tag k=\"highway\" v=\"primary\"/><tag k=\"name\" v=\"" << name << "\"/></way>\n";
    };
    road({1, 2}, "West");
    road({3, 4}, "East");
    for (const auto& [name, first, y] : {std::tuple{"North", 10, 300}, std::tuple{"South", 30, -330}}) {
        std::vector<int> side = {2};
        for (int k = 1; k <= 13; ++k) {
            osm << node(first + k, 100 * k, y);
            side.push_back(first + k);
        }
        side.push_back(3);
        road(side, name);
    }
    osm << "</osm>\n";
    std::ofstream(dir.file("ring.osm")) << osm.str();
    const Prepared ring(dir.file("ring.osm"));
    ASSERT_TRUE(ring.worker) << ring.error;
    const std::string a = "9.49868,47.1", b = "9.51979,47.1";  // halfway along West and along East
    const json two = ring.get("/route/v1/driving/" + a + ";" + b + kOptions + "&alternatives=true");
    expect_routes(two);
    ASSERT_EQ(two["routes"].size(), 2u);
    EXPECT_NE(two["routes"][0]["legs"][0]["summary"].get<std::string>().find("North"), std::string::npos);
    EXPECT_NE(two["routes"][1]["legs"][0]["summary"].get<std::string>().find("South"), std::string::npos);
    // More asked for: there are no more ways round.
    EXPECT_EQ(ring.get("/route/v1/driving/" + a + ";" + b + kOptions + "&alternatives=5")["routes"], two["routes"]);
    // One route where alternatives are not searched: through a third
    // coordinate, without a hierarchy, or not asked for.
    const struct {
        std::string target;
        bool hierarchy;
    } single[] = {
        {"/route/v1/driving/" + a + ";9.5092,47.1027;" + b + "?alternatives=true", true},
        {"/route/v1/driving/" + a + ";" + b + "?alternatives=true", false},
        {"/route/v1/driving/" + a + ";" + b + "?alternatives=false", true},
        {"/route/v1/driving/" + a + ";" + b + "?alternatives=0", true},
    };
    for (const auto& s : single) {
        SCOPED_TRACE(s.target);
        const json j = ring.get(s.target, s.hierarchy);
        ASSERT_EQ(j["code"], "Ok");
        EXPECT_EQ(j["routes"].size(), 1u);
    }
    // Both ends at one place: no way of no length is an alternative. (West's
    // dead end: the library's sharing bound lets its other edge pass.)
    for (const std::string& place : {a, std::string("9.4970,47.1")}) {
        SCOPED_TRACE(place);
        EXPECT_EQ(ring.get("/route/v1/driving/" + place + ";" + place + "?alternatives=true")["routes"].size(), 1u);
    }
}

// Random pairs of an extract: every alternative within the bounds, and the
// best route, with all it shows, the answer without alternatives.
TEST(ServeAlternatives, OnTheExtractsTheBestIsTheSingleRoute) {
    const std::string osm = astrada::test::osm_extract("liechtenstein.osm.pbf");
    if (osm.empty()) GTEST_SKIP() << "liechtenstein.osm.pbf is not in ../shared/data/osm";
    const Prepared extract(osm);
    ASSERT_TRUE(extract.worker) << extract.error;
    const Map& map = extract.map;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> lon(map.min.lon, map.max.lon), lat(map.min.lat, map.max.lat);
    int pairs = 0, with_alternatives = 0;
    for (int attempt = 0; pairs < 12 && attempt < 100; ++attempt) {
        const std::string places = std::to_string(lon(random)) + "," + std::to_string(lat(random)) + ";" +
                                   std::to_string(lon(random)) + "," + std::to_string(lat(random));
        SCOPED_TRACE(places);
        const json single = extract.get("/route/v1/driving/" + places + kOptions);
        if (single["code"] != "Ok") continue;
        ++pairs;
        const json three = extract.get("/route/v1/driving/" + places + kOptions + "&alternatives=3");
        expect_routes(three);
        ASSERT_GE(three["routes"].size(), 1u);
        EXPECT_LE(three["routes"].size(), 4u);
        EXPECT_EQ(three["routes"][0], single["routes"][0]);
        EXPECT_EQ(three["waypoints"], single["waypoints"]);
        with_alternatives += three["routes"].size() > 1;
    }
    EXPECT_EQ(pairs, 12);
    EXPECT_GE(with_alternatives, 3);
}

}  // namespace
