// The service over loopback, as clients use it: `astrada serve` started on a
// free port, requests through curl, answers compared with the same queries
// made in process on the same network files.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <astrada/astrada.hpp>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "fixture.h"
#include "polyline.h"
#include "projection.h"
#include "service_harness.h"

namespace {

using namespace astrada::test;
using nlohmann::json;

// Rounds to one decimal, halves away from zero, so 1234.56 becomes 1234.6. In-process metres and
// seconds go through this before an exact comparison with the JSON, which carries tenths.
double round1(double v) { return std::round(v * 10) / 10; }

// Seven decimals of a degree resolve to about a centimetre, far finer than the whole metres the
// network stores. Longitude comes first, as in the URLs, and the same text is later read back for
// the in-process query, so both sides start from equal input.
std::string lonlat_text(double lon, double lat) {
    char text[64];
    std::snprintf(text, sizeof text, "%.7f,%.7f", lon, lat);
    return text;
}

// One network: the service on it and the same network in process.
class Andorra : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite, so the costly build of the
    // network is shared. The order matters: the file must be built before the service and the
    // in-process network can open it.
    static void SetUpTestSuite() {
        const std::string osm = osm_extract("andorra.osm.pbf");
        // Leaving here keeps service_ null, which SetUp turns into a skip of each test instead of
        // a failure.
        if (osm.empty()) return;
        dir_ = new astrada::test::TempDir;
        net_path_ = dir_->file("andorra.vd");
        const std::string build = std::string(ASTRADA_CLI) + " build " + osm + " -o " + net_path_ + " -q";
        ASSERT_EQ(std::system(build.c_str()), 0);
        service_ = new ServiceProcess(net_path_, {"--threads", "4", "--quiet"}, dir_->path());
        ASSERT_TRUE(service_->running()) << service_->first_line();
        astrada::Status status;
        // Static members outlive a single test, so ownership is released from the smart pointer
        // here and taken back by the delete in TearDownTestSuite. The projection below is held the
        // same way.
        network_ = astrada::Network::open(net_path_, &status).release();
        ASSERT_NE(network_, nullptr);
        std::string error;
        // UTM zone 31N, which spans 0 to 6 degrees east and so covers Andorra at about 1.5. The
        // tests read the network's integer points as metres in this projection, so it has to agree
        // with the one the network was built in.
        projection_ = astrada::tools::Projection::create("EPSG:32631", &error).release();
        ASSERT_NE(projection_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        // The service is null when the extract was absent, yet this still runs. Stopping comes
        // before the delete, because the exit status and the collected output are part of what is
        // tested.
        if (service_) {
            std::string output;
            EXPECT_EQ(service_->stop(&output), 0);
            EXPECT_NE(output.find("stopped by SIGTERM"), std::string::npos) << output;
        }
        delete service_;
        delete network_;
        delete projection_;
        // The folder goes last, since the service and the network were both opened on the file
        // inside it.
        delete dir_;
        // Cleared so that a repeated run of the suite in the same process, in which the extract
        // may be missing, sees null and not a dangling pointer.
        service_ = nullptr;
        network_ = nullptr;
        projection_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!service_) GTEST_SKIP() << "andorra.osm.pbf is not in ../shared/data/osm";
        // Each test gets a Query of its own on the shared network, so no search state passes from
        // one test to the next.
        query_ = astrada::Query::create(*network_, &status_);
        ASSERT_NE(query_, nullptr);
    }

    static Http get(const std::string& target) { return service_->get(target); }

    // A point near a random vertex, as a client would send it.
    std::string random_place(std::mt19937& random) {
        // Both bounds are inclusive, so this draws from 1 to the last vertex. Index 0 is left out
        // here and in the other loops over vertices.
        std::uniform_int_distribution<uint32_t> pick(1, network_->vertex_count() - 1);
        const astrada::Point p = network_->point(pick(random));
        double lon, lat;
        // Moved 15 m east and 10 m south, about 18 m in all, so that the place is not the vertex
        // itself and both sides really have to snap it.
        projection_->inverse(p.x + 15.0, p.y - 10.0, &lon, &lat);
        return lonlat_text(lon, lat);
    }
    // Reads back the very text that goes into the URL. stod stops at the comma, so
    // "1.5218,42.5063" gives 1.5218 and then, from after the comma, 42.5063. The result is rounded
    // to whole metres because a Point holds 32-bit integers. Text without a comma is not provided
    // for.
    astrada::Point projected(const std::string& place) const {
        const double lon = std::stod(place), lat = std::stod(place.substr(place.find(',') + 1));
        double x, y;
        projection_->forward(lon, lat, &x, &y);
        return {static_cast<int32_t>(std::llround(x)), static_cast<int32_t>(std::llround(y))};
    }
    std::pair<double, double> lonlat_of(astrada::Point p) const {
        double lon, lat;
        projection_->inverse(p.x, p.y, &lon, &lat);
        return {lon, lat};
    }
    std::pair<double, double> lonlat_of(uint32_t vertex) const { return lonlat_of(network_->point(vertex)); }
    // The service's answer in process: snapped onto the road, priced by the road profile.
    astrada::Status route(const astrada::Profile& profile, const std::string& from, const std::string& to,
                          astrada::Route* r, astrada::RoadPosition* a = nullptr, astrada::RoadPosition* b = nullptr) {
        // Default options and the fixture's own road profile stand for a request without
        // parameters. The two road positions are optional: tests that compare totals alone leave
        // them null.
        return query_->route(profile, &road_, projected(from), projected(to), astrada::RouteOptions(), r, a, b);
    }

    // Shared by the whole suite and written only in its set-up and tear-down, which lets the tests
    // use them without any order among themselves.
    static astrada::test::TempDir* dir_;
    static std::string net_path_;
    static ServiceProcess* service_;
    static astrada::Network* network_;
    static astrada::tools::Projection* projection_;
    std::unique_ptr<astrada::Query> query_;
    astrada::Status status_;
    const astrada::RoadProfile road_;
};

astrada::test::TempDir* Andorra::dir_ = nullptr;
std::string Andorra::net_path_;
ServiceProcess* Andorra::service_ = nullptr;
astrada::Network* Andorra::network_ = nullptr;
astrada::tools::Projection* Andorra::projection_ = nullptr;

// The default tolerance is a little over half a unit of the sixth decimal, about 7 cm of latitude.
// The ASSERT returns from this helper alone, so the calling test carries on after a malformed
// location.
void expect_location(const json& location, std::pair<double, double> lonlat, double tolerance = 0.6e-6) {
    ASSERT_TRUE(location.is_array() && location.size() == 2) << location;
    EXPECT_NEAR(location[0].get<double>(), lonlat.first, tolerance);
    EXPECT_NEAR(location[1].get<double>(), lonlat.second, tolerance);
}

// A road position's point is rounded to the metre; the answer's is not.
constexpr double kMetreOfLonLat = 1.2e-5;

TEST_F(Andorra, RoutesEqualTheInProcessQuery) {
    // A fixed seed draws the same places on every run with the same standard library, so a failure
    // can be repeated. The trace inside the loop prints the pair concerned.
    std::mt19937 random(11);
    int found = 0;
    for (int i = 0; i < 12; ++i) {
        const std::string a = random_place(random), b = random_place(random);
        SCOPED_TRACE(a + ";" + b);
        astrada::Route expected;
        astrada::RoadPosition start, end;
        // The in-process answer comes first, because its status decides what the service has to
        // say: NoRoute with status 400, or a route whose numbers must match.
        const astrada::Status status = route(astrada::Profile{}, a, b, &expected, &start, &end);
        const Http http =
            get("/route/v1/driving/" + a + ";" + b + "?overview=full&geometries=geojson&steps=true&annotations=true");
        EXPECT_NE(http.headers.find("Access-Control-Allow-Origin: *"), std::string::npos);
        const json j = http.json();
        if (status != astrada::Status::Ok) {
            EXPECT_EQ(http.status, 400);
            EXPECT_EQ(j["code"], "NoRoute");
            continue;
        }
        ++found;
        ASSERT_EQ(http.status, 200) << http.body;
        // The JSON is const, and nlohmann's operator[] on a const object requires the key to
        // exist. These two assertions therefore have to pass before the route is looked up.
        ASSERT_EQ(j["code"], "Ok");
        // This name hides the fixture's route() for the rest of the loop body, which is why the
        // in-process call stands above it.
        const json& route = j["routes"][0];
        EXPECT_DOUBLE_EQ(route["distance"].get<double>(), round1(expected.length_m));
        EXPECT_DOUBLE_EQ(route["duration"].get<double>(), round1(expected.duration_s));
        // In time mode the weight is the engine's cost divided by 100, then rounded to three
        // decimals: a cost of 12345.67 becomes 123.4567 and is sent as 123.457.
        EXPECT_DOUBLE_EQ(route["weight"].get<double>(), std::round(expected.cost / 100.0 * 1000) / 1000);
        EXPECT_EQ(route["weight_name"], "duration");
        expect_location(j["waypoints"][0]["location"], lonlat_of(start.point), kMetreOfLonLat);
        expect_location(j["waypoints"][1]["location"], lonlat_of(end.point), kMetreOfLonLat);
        EXPECT_EQ(j["waypoints"][0]["road"]["segment"], start.segment);
        EXPECT_EQ(j["waypoints"][1]["road"]["segment"], end.segment);

        // The geometry runs from the first waypoint to the last, and the
        // steps and annotations share out the leg without losing any of it.
        const json& coordinates = route["geometry"]["coordinates"];
        // Compared as JSON values without a tolerance: the ends of the line and the waypoints have
        // to be written from the same coordinates with the same rounding.
        EXPECT_EQ(coordinates.front(), j["waypoints"][0]["location"]);
        EXPECT_EQ(coordinates.back(), j["waypoints"][1]["location"]);
        const json& leg = route["legs"][0];
        EXPECT_EQ(leg["distance"], route["distance"]);
        const json& steps = leg["steps"];
        // Even the shortest route has a departure and an arrival. The assertion also guards
        // front() and back(), which must not be called on an empty array.
        ASSERT_GE(steps.size(), 2u);
        EXPECT_EQ(steps.front()["maneuver"]["type"], "depart");
        EXPECT_EQ(steps.back()["maneuver"]["type"], "arrive");
        double step_distance = 0;
        for (size_t s = 0; s < steps.size(); ++s) {
            step_distance += steps[s]["distance"].get<double>();
            EXPECT_EQ(steps[s]["mode"], "driving");
            EXPECT_FALSE(steps[s]["intersections"].empty());
            // Only the steps between departure and arrival need a turn modifier. Writing s + 1 on
            // the left avoids subtracting from an unsigned size.
            if (s > 0 && s + 1 < steps.size()) {
                EXPECT_TRUE(steps[s]["maneuver"].contains("modifier")) << steps[s];
            }
        }
        // Each step is rounded to a tenth and can be off by 0.05 m, so the allowance grows with
        // their number: 8 steps may differ from the unrounded length by 0.4 m. The last term
        // covers floating-point addition.
        EXPECT_NEAR(step_distance, expected.length_m, 0.05 * static_cast<double>(steps.size()) + 1e-9);
        const json& annotation = leg["annotation"];
        // A line of n points has n - 1 stretches between them, so 5 coordinates carry 4 distances,
        // durations and speeds but 5 nodes.
        ASSERT_EQ(annotation["distance"].size(), coordinates.size() - 1);
        ASSERT_EQ(annotation["duration"].size(), coordinates.size() - 1);
        ASSERT_EQ(annotation["speed"].size(), coordinates.size() - 1);
        ASSERT_EQ(annotation["nodes"].size(), coordinates.size());
        // The leg's values are the sums of its annotations as sent.
        for (const char* column : {"distance", "duration", "weight"}) {
            double sum = 0;
            for (const json& v : annotation[column]) sum += v.get<double>();
            // The tolerance leaves room for floating-point addition and for no rounding at all. A
            // leg total rounded from the exact length, and not summed from the rounded parts,
            // would fail here on longer routes.
            EXPECT_NEAR(sum, leg[column].get<double>(), 1e-6) << column;
        }
        // Real OSM nodes: positive ids, each node of the road once.
        for (const json& node : annotation["nodes"]) EXPECT_GT(node.get<int64_t>(), 0);
    }
    // More than half of the 12 pairs must have a route. Without this the test could pass on
    // NoRoute answers alone and compare nothing.
    EXPECT_GT(found, 6);
}

TEST_F(Andorra, PolylinesDecodeToTheGeoJsonGeometry) {
    const std::string coordinates = "1.5218,42.5063;1.7300,42.5400";
    const json geojson = get("/route/v1/car/" + coordinates + "?overview=full&geometries=geojson").json();
    const json& line = geojson["routes"][0]["geometry"]["coordinates"];
    // Enough points for a mistake in the delta coding to show, since in a polyline each point is
    // stored as a difference from the one before.
    ASSERT_GT(line.size(), 10u);
    // The precision is the number of decimals in the encoding. Decoding with the wrong one would
    // shift every value by a factor of ten.
    for (auto [kind, precision] : {std::pair<const char*, int>{"polyline", 5}, {"polyline6", 6}}) {
        const json j = get("/route/v1/car/" + coordinates + "?overview=full&geometries=" + kind).json();
        std::vector<astrada::serve::LonLat> decoded;
        ASSERT_TRUE(astrada::serve::decode_polyline(j["routes"][0]["geometry"].get<std::string>(), precision, 1000000,
                                                    &decoded));
        // Asserted before the loop, which indexes both lists with one counter.
        ASSERT_EQ(decoded.size(), line.size()) << kind;
        // Half a unit of the last decimal kept: at precision 5, 42.506347 is stored as 42.50635,
        // which is 0.3e-5 away and within 0.5e-5. The extra 1e-9 absorbs floating-point error at
        // the exact half.
        const double tolerance = (precision == 5 ? 0.5e-5 : 0.5e-6) + 1e-9;
        for (size_t i = 0; i < decoded.size(); ++i) {
            EXPECT_NEAR(decoded[i].lon, line[i][0].get<double>(), tolerance) << kind << " " << i;
            EXPECT_NEAR(decoded[i].lat, line[i][1].get<double>(), tolerance) << kind << " " << i;
        }
    }
    // The simplified overview keeps the ends and fewer points between.
    const json simplified = get("/route/v1/car/" + coordinates + "?geometries=geojson").json();
    const json& fewer = simplified["routes"][0]["geometry"]["coordinates"];
    EXPECT_LT(fewer.size(), line.size());
    // Simplification may drop points from the middle but has to leave both ends exactly as they
    // were, or the line would no longer meet its waypoints.
    EXPECT_EQ(fewer.front(), line.front());
    EXPECT_EQ(fewer.back(), line.back());
    EXPECT_FALSE(get("/route/v1/car/" + coordinates + "?overview=false").json()["routes"][0].contains("geometry"));
}

TEST_F(Andorra, LegsModesHintsAndWaypointOptions) {
    const std::string a = "1.5218,42.5063", b = "1.6000,42.5500", c = "1.7300,42.5400";
    astrada::Route ab, bc;
    ASSERT_EQ(route(astrada::Profile{}, a, b, &ab), astrada::Status::Ok);
    // The totals of the first leg are kept apart before the same Query runs the second one.
    const double ab_length = ab.length_m, ab_duration = ab.duration_s;
    ASSERT_EQ(route(astrada::Profile{}, b, c, &bc), astrada::Status::Ok);
    const json three = get("/route/v1/x/" + a + ";" + b + ";" + c + "?overview=false").json();
    ASSERT_EQ(three["routes"][0]["legs"].size(), 2u);
    EXPECT_DOUBLE_EQ(three["routes"][0]["legs"][0]["distance"].get<double>(), round1(ab_length));
    EXPECT_DOUBLE_EQ(three["routes"][0]["legs"][1]["duration"].get<double>(), round1(bc.duration_s));
    // The route's total is the sum of two legs that were each rounded to a tenth, so it may be off
    // from the exact sum by 0.05 twice, hence 0.1.
    EXPECT_NEAR(three["routes"][0]["duration"].get<double>(), ab_duration + bc.duration_s, 0.1);
    // The route's values are the sums of its legs' as sent.
    for (const char* field : {"distance", "duration", "weight"})
        EXPECT_NEAR(
            three["routes"][0][field].get<double>(),
            three["routes"][0]["legs"][0][field].get<double>() + three["routes"][0]["legs"][1][field].get<double>(),
            1e-6)
            << field;
    ASSERT_EQ(three["waypoints"].size(), 3u);
    // b as a via point only: one leg through it.
    const json via = get("/route/v1/x/" + a + ";" + b + ";" + c + "?overview=false&waypoints=0;2").json();
    ASSERT_EQ(via["routes"][0]["legs"].size(), 1u);
    EXPECT_EQ(via["waypoints"].size(), 2u);
    // Ending a leg at b or merely passing through it must give the same path. The difference
    // allowed is rounding, as one total adds two rounded legs and the other has a single leg.
    EXPECT_NEAR(via["routes"][0]["distance"].get<double>(), three["routes"][0]["distance"].get<double>(), 0.1);
    // Waypoints in any order that begins with the first and ends with the
    // last: the coordinates they name end legs, each once.
    const json unsorted = get("/route/v1/x/" + a + ";" + b + ";" + c + "?overview=false&waypoints=0;2;1;1;2").json();
    ASSERT_EQ(unsorted["code"], "Ok") << unsorted;
    // The indexes 0;2;1;1;2 name the coordinates 0, 1 and 2, so repeats and order drop out and the
    // legs must equal those of the plain request in full, not just in their totals.
    EXPECT_EQ(unsorted["routes"][0]["legs"], three["routes"][0]["legs"]);
    EXPECT_EQ(unsorted["waypoints"].size(), 3u);

    // Distance mode: the weight is the distance, and no longer than in time mode.
    astrada::Profile shortest;
    shortest.mode = astrada::Mode::Distance;
    astrada::Route expected;
    ASSERT_EQ(route(shortest, a, c, &expected), astrada::Status::Ok);
    const json distance = get("/route/v1/x/" + a + ";" + c + "?overview=false&mode=distance").json();
    EXPECT_EQ(distance["routes"][0]["weight_name"], "distance");
    EXPECT_DOUBLE_EQ(distance["routes"][0]["distance"].get<double>(), round1(expected.length_m));
    // Here the weight is compared with the cost as it is, without the division by 100 of time
    // mode. The tolerance is half a unit of the third decimal.
    EXPECT_NEAR(distance["routes"][0]["weight"].get<double>(), expected.cost, 0.0005);

    // A client pastes the hints back with points moved away: the same places.
    const json first = get("/route/v1/x/" + a + ";" + c + "?overview=false&hints=;").json();
    const std::string h0 = first["waypoints"][0]["hint"], h1 = first["waypoints"][1]["hint"];
    // Hints are pasted into a URL and separated by semicolons, so they may use only characters
    // that need no escaping there. The cast is needed because isalnum is undefined for negative
    // char values.
    for (char ch : h0 + h1) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_') << h0;
    // These points lie about 0.8 km and 1 km from a and c. Snapped afresh they would land
    // elsewhere, so equal locations show that the hints decided the place.
    const json hinted = get("/route/v1/x/1.5300,42.5100;1.7200,42.5450?overview=false&hints=" + h0 + ";" + h1).json();
    EXPECT_EQ(hinted["waypoints"][0]["location"], first["waypoints"][0]["location"]);
    EXPECT_EQ(hinted["routes"][0]["distance"], first["routes"][0]["distance"]);
    // A hint of another network, or a damaged one, is snapped past.
    const json foreign =
        get("/route/v1/x/" + a + ";" + c + "?overview=false&hints=AAAAAAAAAAAAAAAAAAAAAAAA;" + h1).json();
    // The unusable hint costs nothing but the shortcut: the coordinate a is snapped as usual and
    // gives the first answer again, while the valid second hint is still accepted beside it.
    EXPECT_EQ(foreign["waypoints"][0]["location"], first["waypoints"][0]["location"]);

    EXPECT_FALSE(get("/route/v1/x/" + a + ";" + c + "?skip_waypoints=true").json().contains("waypoints"));
    EXPECT_FALSE(get("/route/v1/x/" + a + ";" + c + "?generate_hints=false").json()["waypoints"][0].contains("hint"));
    // Accepted: alternatives need a hierarchy, which this network has not,
    // and the rest is documented as ignored. One route.
    const json accepted = get("/route/v1/x/" + a + ";" + c +
                              "?alternatives=3&bearings=10,90;&approaches=curb;opposite&snapping=any"
                              "&continue_straight=true&exclude=")
                              .json();
    EXPECT_EQ(accepted["code"], "Ok");
    EXPECT_EQ(accepted["routes"].size(), 1u);
    // The limit of 1 m applies to the first coordinate, which has no road that near. The empty
    // second entry leaves c unlimited, so the error can come from the first alone.
    const json far = get("/route/v1/x/1.5300,42.5100;" + c + "?radiuses=1;").json();
    EXPECT_EQ(far["code"], "NoSegment");
}

TEST_F(Andorra, TablesEqualTheInProcessTable) {
    std::mt19937 random(5);
    std::vector<std::string> places;
    std::vector<astrada::Point> points;
    std::string coordinates;
    for (int i = 0; i < 5; ++i) {
        places.push_back(random_place(random));
        // points[i] is read from the text of places[i], so row and column numbers mean the same
        // place in the request and in process.
        points.push_back(projected(places.back()));
        coordinates += (i ? ";" : "") + places.back();
    }
    // Five sources by five destinations, stored row by row with the source as the row: the value
    // from 2 to 3 is at 2 * 5 + 3 = 13.
    std::vector<double> costs(25), lengths(25), durations(25);
    ASSERT_EQ(query_->table(astrada::Profile{}, &road_, points.data(), 5, points.data(), 5, astrada::RouteOptions(),
                            costs.data(), lengths.data(), durations.data()),
              astrada::Status::Ok);
    // The engine marks an unreachable pair with a value that is not finite. JSON has no such
    // number, so the service must send null for it, not zero or a large figure.
    auto expect_cell = [](const json& cell, double expected) {
        if (std::isfinite(expected)) EXPECT_DOUBLE_EQ(cell.get<double>(), round1(expected));
        else EXPECT_TRUE(cell.is_null()) << cell;
    };
    const json all = get("/table/v1/driving/" + coordinates + "?annotations=duration,distance").json();
    ASSERT_EQ(all["code"], "Ok");
    ASSERT_EQ(all["durations"].size(), 5u);
    for (size_t r = 0; r < 5; ++r)
        for (size_t c = 0; c < 5; ++c) {
            expect_cell(all["durations"][r][c], durations[r * 5 + c]);
            expect_cell(all["distances"][r][c], lengths[r * 5 + c]);
        }
    EXPECT_EQ(all["sources"].size(), 5u);
    // Subsets, durations only by default.
    const json some = get("/table/v1/driving/" + coordinates + "?sources=4;0&destinations=1;1;3").json();
    EXPECT_FALSE(some.contains("distances"));
    ASSERT_EQ(some["durations"].size(), 2u);
    ASSERT_EQ(some["durations"][0].size(), 3u);
    // Row 0, column 0 is from 4 to 1, entry 21 of the full table. The next check, row 1 and column
    // 2, is from 0 to 3, entry 3.
    expect_cell(some["durations"][0][0], durations[4 * 5 + 1]);
    expect_cell(some["durations"][1][2], durations[0 * 5 + 3]);
    EXPECT_EQ(some["destinations"].size(), 3u);
    // scale_factor scales the durations.
    const json scaled = get("/table/v1/driving/" + coordinates + "?scale_factor=2&sources=0&destinations=1").json();
    if (std::isfinite(durations[1])) {
        // Scaling comes before rounding: 12.34 s doubled is 24.68 and sent as 24.7, whereas
        // rounding first would give 24.6.
        EXPECT_DOUBLE_EQ(scaled["durations"][0][0].get<double>(), round1(durations[1] * 2));
    }
}

TEST_F(Andorra, NearestListsTheSnappedPlaceFirst) {
    const std::string place = "1.5218,42.5063";
    astrada::RoadPosition at;
    ASSERT_EQ(network_->snap(astrada::Profile{}, &road_, projected(place), 0, &at), astrada::Status::Ok);
    const json one = get("/nearest/v1/driving/" + place).json();
    ASSERT_EQ(one["waypoints"].size(), 1u);
    // The wider tolerance is needed because the in-process point of a road position is rounded to
    // the metre. The vertex check further down does without it, as vertices lie on whole metres
    // anyway.
    expect_location(one["waypoints"][0]["location"], lonlat_of(at.point), kMetreOfLonLat);
    EXPECT_EQ(one["waypoints"][0]["road"]["segment"], at.segment);
    EXPECT_EQ(one["waypoints"][0]["nodes"].size(), 2u);
    EXPECT_GT(one["waypoints"][0]["nodes"][0].get<int64_t>(), 0);
    // With snap=vertex, the vertex of the engine's rule.
    astrada::Point snapped;
    uint32_t vertex;
    ASSERT_EQ(network_->nearest(projected(place), &snapped, &vertex), astrada::Status::Ok);
    expect_location(get("/nearest/v1/driving/" + place + "?snap=vertex").json()["waypoints"][0]["location"],
                    lonlat_of(vertex));
    // The .json ending after the coordinates is accepted and must not be read as part of the
    // latitude.
    const json five = get("/nearest/v1/driving/" + place + ".json?number=5").json();
    ASSERT_EQ(five["waypoints"].size(), 5u);
    EXPECT_EQ(five["waypoints"][0]["location"], one["waypoints"][0]["location"]);
    // Entry 0 is the place on the road and entries 1 to 4 are vertices. The order is checked among
    // the vertices only, so the first comparison is between entries 1 and 2.
    for (size_t i = 2; i < 5; ++i)
        EXPECT_LE(five["waypoints"][i - 1]["distance"].get<double>(), five["waypoints"][i]["distance"].get<double>());
    // Then the nearest vertices, no closer one left out: check against every vertex.
    const astrada::Point p = projected(place);
    // The distance to every vertex is computed and sorted, independent of whatever search the
    // service uses. Converting to double before subtracting keeps large coordinates from
    // overflowing 32 bits.
    std::vector<double> all;
    for (uint32_t v = 1; v < network_->vertex_count(); ++v)
        all.push_back(std::hypot(double(network_->point(v).x) - p.x, double(network_->point(v).y) - p.y));
    std::sort(all.begin(), all.end());
    // The fourth smallest distance, because four of the five waypoints are vertices.
    const double fourth = all[3];
    size_t within = 0;
    for (size_t i = 1; i < 5; ++i) {
        const auto location = five["waypoints"][i]["location"];
        double x, y;
        projection_->forward(location[0].get<double>(), location[1].get<double>(), &x, &y);
        // The comparison adds 1 when true. Testing against a distance, not against vertex numbers,
        // accepts either of two equally near vertices, and the extra metre covers the conversion
        // to degrees and back.
        within += std::hypot(x - p.x, y - p.y) <= fourth + 1.0;
    }
    EXPECT_EQ(within, 4u);
}

// A null code marks a request that should succeed with status 200. Both members are borrowed
// pointers, so the text behind them has to outlive the table of cases.
struct Expected {
    const char* target;
    const char* code;
};

TEST_F(Andorra, ErrorsAsTheApiDocumentsThem) {
    std::string many = "/route/v1/x/";
    // 101 coordinates, one above what a route request may carry. The string must not change after
    // the table is built, because a case holds its c_str().
    for (int i = 0; i < 101; ++i) many += (i ? ";" : "") + std::string("1.52,42.50");
    // Several cases sit just past an edge. Two semicolons in hints make three entries for two
    // coordinates. Zoom 3 has 8 tiles on a side, numbered 0 to 7, so x = 8 does not exist.
    // Latitude 142.50 and longitude 200 parse as numbers but lie outside 90 and 180 degrees, which
    // makes them InvalidValue, while NaN is already InvalidQuery.
    const Expected cases[] = {
        {"/health", nullptr},  // not an error
        {"/route", "InvalidUrl"},
        {"/route/v1/driving/", "InvalidUrl"},
        {"/route/v1/x/1.52,42.50;1.6,42.6%zz", "InvalidUrl"},
        {"/roads/v1/x/1,2", "InvalidService"},
        {"/route/v5/x/1.52,42.50;1.6,42.6", "InvalidVersion"},
        {"/route/v1/x/1.52,42.50;1.6,42.6?steps=1", "InvalidQuery"},
        {"/route/v1/x/1.52,42.50;1.6,42.6?unknown=1", "InvalidQuery"},
        {"/route/v1/x/1.52,42.50;;1.6,42.6", "InvalidQuery"},
        {"/route/v1/x/NaN,42.50;1.6,42.6", "InvalidQuery"},
        {"/route/v1/x/1.52,42.50;1.6,42.6?hints=;;", "InvalidOptions"},
        {"/route/v1/x/1.52,42.50", "InvalidOptions"},
        {"/route/v1/x/1.52,142.50;1.6,42.6", "InvalidValue"},
        {"/route/v1/x/200,42.50;1.6,42.6", "InvalidValue"},
        {"/route/v1/x/1.52,42.50;1.6,42.6?radiuses=0.5;0.5", "NoSegment"},
        {"/table/v1/x/1.52,42.50;1.6,42.6?sources=7", "InvalidOptions"},
        {many.c_str(), "TooBig"},
        {"/nearest/v1/x/1.52,42.50?number=1000", "TooBig"},
        {"/match/v1/x/1.52,42.50;1.6,42.6", "NotImplemented"},
        {"/route/v1/x/1.52,42.50;1.6,42.6.flatbuffers", "NotImplemented"},
        {"/tile/v1/x/23/0/0.png", "InvalidValue"},
        {"/tile/v1/x/3/8/0.png", "InvalidValue"},
        {"/tile/v1/x/tile(1,2,3).mvt", "NotImplemented"},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.target);
        const Http http = get(c.target);
        // Checked on errors as well: without this header a browser hides the answer from a page of
        // another origin, and its script could not read the code or the message.
        EXPECT_NE(http.headers.find("Access-Control-Allow-Origin: *"), std::string::npos) << http.headers;
        if (!c.code) {
            EXPECT_EQ(http.status, 200);
            continue;
        }
        EXPECT_EQ(http.status, 400);
        const json j = http.json();
        // value() with a default returns an empty string when the key is absent, so an answer
        // without a code fails the comparison instead of throwing.
        EXPECT_EQ(j.value("code", ""), c.code) << http.body;
        EXPECT_FALSE(j.value("message", "").empty());
    }
}

TEST_F(Andorra, NoPathLeavesThePageFolder) {
    // The same climb out of the folder in different spellings: plain dots, encoded slashes,
    // encoded or half-encoded dots, doubled slashes that would start an absolute path,
    // backslashes, and a NUL that would cut a file name short.
    const char* attempts[] = {
        "/../../../../etc/passwd",
        "/leaflet/../../../../etc/passwd",
        "/leaflet/..%2F..%2F..%2F..%2Fetc%2Fpasswd",
        "/..%2F..%2F..%2F..%2Fetc%2Fpasswd",
        "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
        "/leaflet/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
        "/leaflet//etc/passwd",
        "/leaflet/%2Fetc%2Fpasswd",
        "/app.js/../../../etc/passwd",
        "/.%2e/.%2e/.%2e/etc/passwd",
        "/leaflet/....//....//etc/passwd",
        "/index.html%00.js",
        "/..\\..\\etc\\passwd",
    };
    for (const char* target : attempts) {
        SCOPED_TRACE(target);
        const Http http = get(target);
        // The password file of a Unix system has a line starting with this text, so its absence
        // shows that the file was not sent, whatever the status says.
        EXPECT_EQ(http.body.find("root:"), std::string::npos);
        // The path is refused as a bad request with a JSON code. A 404 would not do, as it would
        // mean that the path had been looked up.
        EXPECT_EQ(http.status, 400);
        EXPECT_TRUE(http.json().contains("code")) << http.body;
    }
    // The counterpart to the refusals: a real file of the page is still served, so a server that
    // rejected everything would fail here.
    EXPECT_EQ(get("/app.js").status, 200);
    // The page needs Leaflet (Debian's libjs-leaflet); without it `/` says so.
    if (std::filesystem::exists("/usr/share/javascript/leaflet/leaflet.js")) {
        const Http page = get("/");
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("<html"), std::string::npos);
        EXPECT_EQ(get("/leaflet/leaflet.js").status, 200);
    }
}

// The page's tiles: the TileJSON that names them and the data's credit, a
// tile of roads, an empty one beyond the network, and a browser's
// revalidation answered 304 without the image.
TEST_F(Andorra, TilesAndTheirDescription) {
    const json tilejson = get("/tile/v1/driving/tiles.json").json();
    ASSERT_EQ(tilejson.value("tilejson", ""), "3.0.0");
    EXPECT_NE(tilejson["attribution"].get<std::string>().find(
                  "<a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap contributors</a>"),
              std::string::npos);
    // The braces have to reach the client unescaped, because the map library replaces them with
    // the numbers of each tile.
    EXPECT_NE(tilejson["tiles"][0].get<std::string>().find("/tile/v1/driving/{z}/{x}/{y}.png"), std::string::npos);
    EXPECT_EQ(tilejson["bounds"].size(), 4u);

    // At zoom 12 the map is 4096 tiles wide. Longitude 1.52 gives (1.52 + 180) / 360 * 4096 =
    // 2065.3, so column 2065, and latitude 42.5 falls in row 1512 of the Mercator grid.
    const Http roads = get("/tile/v1/driving/12/2065/1512.png");  // Andorra la Vella
    ASSERT_EQ(roads.status, 200);
    EXPECT_NE(roads.headers.find("Content-Type: image/png"), std::string::npos);
    // The fixed eight-byte signature that opens every PNG file, so the body is checked as well as
    // the declared type.
    EXPECT_EQ(roads.body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The north-western corner of the map, far from the network. A valid tile without roads is
    // still an image with status 200, since a 404 would show as an error in the map, and its size
    // must be under a quarter of the other's.
    const Http empty = get("/tile/v1/driving/12/0/0.png");
    ASSERT_EQ(empty.status, 200);
    EXPECT_LT(empty.body.size(), roads.body.size() / 4);

    const size_t at = roads.headers.find("ETag: ");
    ASSERT_NE(at, std::string::npos);
    // The value starts 6 characters after the match, the length of "ETag: ", and runs to the
    // carriage return: with the match at 100 and the return at 120 it is 14 characters from 106.
    // Its quotes are kept, as If-None-Match expects them.
    const std::string etag = roads.headers.substr(at + 6, roads.headers.find('\r', at) - at - 6);
    // Sent as raw bytes because get() takes a target and no headers. Connection: close lets the
    // exchange end with the answer.
    const std::string again = raw_exchange(service_->port(),
                                           "GET /tile/v1/driving/12/2065/1512.png HTTP/1.1\r\nHost: x\r\n"
                                           "If-None-Match: " +
                                               etag + "\r\nConnection: close\r\n\r\n",
                                           5);
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(again.rfind("HTTP/1.1 304", 0), 0u) << again;
    EXPECT_EQ(again.find("PNG"), std::string::npos);
}

TEST_F(Andorra, ConcurrentClientsGetTheSameAnswers) {
    std::mt19937 random(3);
    std::vector<std::string> targets;
    for (int i = 0; i < 24; ++i)
        targets.push_back("/route/v1/x/" + random_place(random) + ";" + random_place(random) + "?overview=full");
    std::vector<std::string> alone;
    // One request at a time first, to have reference answers that no other request could have
    // disturbed.
    for (const std::string& t : targets) alone.push_back(get(t).body);
    // Given its full size before the threads start. Each thread then assigns to elements of its
    // own and nothing is reallocated, so no lock is needed.
    std::vector<std::string> together(targets.size());
    std::vector<std::thread> clients;
    // Six clients against the four threads of the service, so that requests also have to wait.
    // Client 2 takes targets 2, 8, 14 and 20, and c is captured by value because the loop goes on
    // changing it.
    for (size_t c = 0; c < 6; ++c)
        clients.emplace_back([&, c] {
            for (size_t i = c; i < targets.size(); i += 6) together[i] = get(targets[i]).body;
        });
    // All clients must be done before their answers are read.
    for (std::thread& t : clients) t.join();
    for (size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(together[i], alone[i]) << targets[i];
}

// A generated network, for what does not depend on the map.
std::string generated(const astrada::test::TempDir& dir) {
    const std::string gen = std::string(ASTRADA_CLI) + " gen --vertices 400 --seed 1 -q -o " + dir.file("g.vd");
    // An EXPECT, because GoogleTest's ASSERT returns without a value and cannot be used in a
    // function that has one. The path is returned even after a failure, and the caller's own
    // checks then fail too.
    EXPECT_EQ(std::system(gen.c_str()), 0);
    return dir.file("g.vd");
}

TEST(ServeStartup, RefusesWhatItCannotServe) {
    astrada::test::TempDir dir;
    // No such network, no sidecar: clear messages, exit status 1, no server.
    ServiceProcess missing(dir.file("none.vd"), {}, dir.path());
    EXPECT_FALSE(missing.running());
    EXPECT_EQ(missing.early_exit(), 1);
    EXPECT_NE(missing.first_line().find("cannot load the network"), std::string::npos) << missing.first_line();
    const std::string net = generated(dir);
    astrada::test::TempDir other;
    const std::string no_sidecar_net = generated(other);
    // The sidecar is a separate file next to the network, so the network itself remains intact and
    // the message must be about the sidecar.
    std::remove((no_sidecar_net + ".sidecar").c_str());
    ServiceProcess no_sidecar(no_sidecar_net, {}, dir.path());
    EXPECT_FALSE(no_sidecar.running());
    EXPECT_NE(no_sidecar.first_line().find("sidecar"), std::string::npos) << no_sidecar.first_line();
    // A damaged one: the library's reason, naming the line.
    std::ofstream(no_sidecar_net + ".sidecar") << "astrada-sidecar 3\ncrs EPSG:32633\nvertices x\n";
    ServiceProcess damaged(no_sidecar_net, {}, dir.path());
    EXPECT_FALSE(damaged.running());
    EXPECT_NE(damaged.first_line().find("damaged at line 3"), std::string::npos) << damaged.first_line();

    // Bad options: exit status 2 and a message naming the option.
    const std::vector<std::string> refused[] = {
        {"--mode", "fast"},          {"--threads", "0"},        {"--threads", "257"},
        {"--connections", "0"},      {"--connections", "1001"}, {"--web", dir.path()},  // a folder without the page
        {"--web", dir.file("none")},
    };
    for (const std::vector<std::string>& args : refused) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        // The network is a good one, so a refusal can only come from the option, and exit status 2
        // sets it apart from the 1 of a network that cannot be loaded.
        ServiceProcess bad(net, args, dir.path());
        EXPECT_FALSE(bad.running());
        EXPECT_EQ(bad.early_exit(), 2);
        EXPECT_NE(bad.first_line().find(args[0]), std::string::npos) << bad.first_line();
    }
    ServiceProcess most(net, {"--threads", "256", "--connections", "1000", "--quiet"}, dir.path());
    ASSERT_TRUE(most.running()) << most.first_line();
    const json health = most.get("/health").json();
    // Read from the running service, to show that the largest values are in force and not silently
    // lowered.
    EXPECT_EQ(health["threads"], 256);
    EXPECT_EQ(health["connections"], 1000);
}

TEST(ServeStartup, WithoutLeafletItServesTheApiAndSaysWhyThereIsNoPage) {
    astrada::test::TempDir dir;
    // The temporary folder exists but holds no leaflet.js, which gives the same result whether or
    // not the machine has Leaflet installed.
    ServiceProcess service(generated(dir), {"--leaflet", dir.path(), "--quiet"}, dir.path());
    ASSERT_TRUE(service.running()) << service.first_line();
    EXPECT_NE(service.first_line().find("without the map page: there is no leaflet.js in " + dir.path()),
              std::string::npos)
        << service.first_line();
    const Http page = service.get("/");
    // The missing page is reported where the user looks for it, with the same reason as at the
    // start, while the API goes on answering.
    EXPECT_EQ(page.status, 404);
    EXPECT_NE(page.body.find("no leaflet.js in " + dir.path()), std::string::npos) << page.body;
    EXPECT_EQ(service.get("/health").status, 200);
}

// On a prepared network the service answers on the hierarchy: the same
// least costs as the network's own metric, and tables of many points by
// default; --no-hierarchy answers exactly and keeps the smaller bound.
TEST(ServeStartup, OnAPreparedNetworkItAnswersOnTheHierarchy) {
    astrada::test::TempDir dir;
    const std::string net = generated(dir);
    // Prepares the network file in place, so it has to run before either side opens it.
    ASSERT_EQ(std::system((std::string(ASTRADA_CLI) + " prepare -q " + net).c_str()), 0);
    ServiceProcess service(net, {"--quiet"}, dir.path());
    ASSERT_TRUE(service.running()) << service.first_line();
    EXPECT_NE(service.first_line().find("answering on the hierarchy"), std::string::npos) << service.first_line();
    EXPECT_EQ(service.get("/health").json()["hierarchy"], true);

    astrada::Status status;
    const auto network = astrada::Network::open(net, &status);
    const astrada::RoadProfile road;
    const auto metric = astrada::Metric::create(*network, astrada::Profile(), &road, 1, &status);
    const auto query = astrada::Query::create(*network, &status);
    std::string error;
    // The generated network uses UTM zone 33N, not the zone 31N of the Andorra fixture.
    const auto projection = astrada::tools::Projection::create("EPSG:32633", &error);
    ASSERT_TRUE(metric && query && projection) << error;
    std::mt19937 rng(5);
    std::string coordinates;
    std::vector<astrada::Point> points;
    for (int k = 0; k < 300; ++k) {
        // Near vertices, and sent to the metre: the service snaps them where the library does.
        const astrada::Point v = network->point(1 + rng() % (network->vertex_count() - 1));
        // The remainder is 0 to 60, so each coordinate moves by -30 to 30 m. The cast comes before
        // the subtraction because in unsigned arithmetic 5 - 30 would wrap round to a huge number.
        const astrada::Point p{v.x + static_cast<int32_t>(rng() % 61) - 30,
                               v.y + static_cast<int32_t>(rng() % 61) - 30};
        double lon, lat, x, y;
        ASSERT_TRUE(projection->inverse(p.x, p.y, &lon, &lat));
        coordinates += (k ? ";" : "") + lonlat_text(lon, lat);
        // Seven decimals move a place by less than a centimetre, so after projecting and rounding,
        // the library gets the same whole metre that the service works out from the text.
        ASSERT_TRUE(projection->forward(std::stod(lonlat_text(lon, lat)), lat, &x, &y));
        points.push_back({static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))});
    }
    // The first pair with a route (the generated network has one-way streets and islands).
    std::vector<std::string> texts;
    // Splits at the semicolons. For "a;b", of size 3, it takes 0 to 1, then finds no further
    // separator and takes 2 to 3. The next start is 4, beyond the size, which ends the loop after
    // the last piece.
    for (size_t at = 0, end; at <= coordinates.size(); at = end + 1) {
        end = coordinates.find(';', at);
        if (end == std::string::npos) end = coordinates.size();
        texts.push_back(coordinates.substr(at, end - at));
    }
    // Onto the road by default, to the vertex with snap=vertex: the library's
    // positions and totals either way.
    int compared = 0;
    for (size_t k = 0; k + 1 < points.size() && compared < 10; ++k) {
        // Alternates on the number compared and not on k, so that skipped pairs do not upset the
        // balance: ten comparisons are five onto the road and five to the vertex.
        const bool by_road = compared % 2 == 0;
        astrada::RouteOptions options;
        if (!by_road) options.snap = astrada::Snap::Vertex;
        astrada::Route r;
        astrada::RoadPosition a, b;
        // Pairs without a route are passed over on the library's word, before the service is
        // asked.
        if (query->route(*metric, points[k], points[k + 1], options, &r, &a, &b) != astrada::Status::Ok) continue;
        const json route = service
                               .get("/route/v1/driving/" + texts[k] + ";" + texts[k + 1] + "?overview=false" +
                                    (by_road ? "" : "&snap=vertex"))
                               .json();
        ASSERT_EQ(route["code"], "Ok") << route.dump();
        // The service sends tenths, so half a tenth is the largest difference that rounding can
        // make.
        EXPECT_NEAR(route["routes"][0]["distance"].get<double>(), r.length_m, 0.05);
        EXPECT_NEAR(route["routes"][0]["duration"].get<double>(), r.duration_s, 0.05);
        for (const auto& [w, at] : {std::pair{route["waypoints"][0], a}, std::pair{route["waypoints"][1], b}}) {
            if (by_road) {
                EXPECT_EQ(w["road"]["segment"], at.segment);
                EXPECT_NEAR(w["road"]["fraction"].get<double>(), at.fraction, 1e-9);
            } else {
                // A place snapped to a vertex has no segment or fraction to report, so the field
                // must be absent, not filled with something meaningless.
                EXPECT_FALSE(w.contains("road"));
            }
        }
        ++compared;
    }
    // Guards against a loop that ran out of pairs early and so compared little or nothing.
    EXPECT_EQ(compared, 10);
    // 300 points make 90000 cells, a size accepted with the hierarchy and refused without it at
    // the end of the test.
    const json table = service.get("/table/v1/driving/" + coordinates + "?annotations=duration").json();
    EXPECT_EQ(table["code"], "Ok") << table.dump().substr(0, 300);
    EXPECT_EQ(table["durations"].size(), 300u);
    EXPECT_EQ(service.stop(), 0);

    // The same prepared file, so the option alone makes the difference between this service and
    // the one before.
    ServiceProcess exact(net, {"--quiet", "--no-hierarchy"}, dir.path());
    ASSERT_TRUE(exact.running()) << exact.first_line();
    EXPECT_EQ(exact.get("/health").json()["hierarchy"], false);
    const json refused = exact.get("/table/v1/driving/" + coordinates).json();
    EXPECT_EQ(refused["code"], "TooBig") << refused.dump().substr(0, 300);
}

// The service alone owns its port: a second astrada, or any program already
// listening there even one that allows sharing, ends the start with status 1.
TEST(ServeStartup, ASecondServerOnATakenPortExits1) {
    astrada::test::TempDir dir;
    const std::string net = generated(dir);
    ServiceProcess first(net, {"--quiet"}, dir.path());
    ASSERT_TRUE(first.running()) << first.first_line();
    // The port is asked for by number while the first service still holds it, so the start cannot
    // move on to a free one.
    ServiceProcess second(net, {"--port", std::to_string(first.port())}, dir.path());
    EXPECT_FALSE(second.running());
    EXPECT_EQ(second.early_exit(), 1);
    EXPECT_NE(second.first_line().find("the address is in use"), std::string::npos) << second.first_line();

    const int foreign = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    // Both sharing options are set before bind, when they take effect. On Linux two sockets can
    // share a port if both set SO_REUSEPORT, so a service that set it too could start here
    // unnoticed and receive part of the connections.
    setsockopt(foreign, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(foreign, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    // Zeroed, so the port is 0 and the system picks a free one at bind. getsockname then writes
    // the chosen port into the same structure, in network byte order, hence the ntohs further
    // down.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(foreign, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(foreign, 16), 0);
    ASSERT_EQ(getsockname(foreign, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ServiceProcess third(net, {"--port", std::to_string(ntohs(address.sin_port))}, dir.path());
    EXPECT_FALSE(third.running());
    EXPECT_EQ(third.early_exit(), 1);
    close(foreign);
    // The two failed starts must leave the service that owns the first port undisturbed.
    EXPECT_EQ(first.get("/health").status, 200);
}

TEST(ServeStartup, ListensWithAServersBacklog) {
    astrada::test::TempDir dir;
    ServiceProcess service(generated(dir), {"--quiet"}, dir.path());
    ASSERT_TRUE(service.running()) << service.first_line();
    // ss shows a listening socket's backlog as its Send-Q.
    const std::string command = "ss -Hltn 'sport = :" + std::to_string(service.port()) + "' 2>/dev/null";
    FILE* ss = popen(command.c_str(), "r");
    ASSERT_NE(ss, nullptr);
    char line[512] = {};
    const bool listed = std::fgets(line, sizeof line, ss) != nullptr;
    pclose(ss);
    if (!listed) GTEST_SKIP() << "ss (iproute2) is not installed";
    char state[32] = {};
    long queued = 0, backlog = 0;
    // The columns are the state, Recv-Q and Send-Q. The width 31 leaves room for the terminating
    // zero in the 32 bytes of state.
    ASSERT_EQ(std::sscanf(line, "%31s %ld %ld", state, &queued, &backlog), 3) << line;
    // Linux silently lowers a backlog to somaxconn, so the test asks for the smaller of the two:
    // at 128 the service must show at least 128, at 4096 at least 1024. If the setting cannot be
    // read, 1024 is used.
    long most = 1024;
    if (FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
        if (std::fscanf(f, "%ld", &most) != 1) most = 1024;
        std::fclose(f);
    }
    EXPECT_GE(backlog, std::min(1024L, most)) << line;
}

struct BadHttp {
    const char* what;
    // A std::string and not a C string, because a request may contain a NUL byte that would
    // otherwise end it.
    std::string bytes;
    int status;
    const char* text;  // in the message
};

// Requests that HTTP itself refuses: each gets its own status and a message
// that says what was wrong, and the connection is closed at once after it.
TEST(ServeStartup, MalformedHttpGetsItsStatusAndTheConnectionCloses) {
    astrada::test::TempDir dir;
    ServiceProcess service(generated(dir), {"--quiet"}, dir.path());
    ASSERT_TRUE(service.running()) << service.first_line();
    const std::string host = "Host: localhost\r\n";
    std::string huge_url = "GET /route/v1/x/";
    while (huge_url.size() < 3 * 1024 * 1024) huge_url += "1.52,42.50;";
    std::string headers;
    for (int i = 0; i < 150; ++i) headers += "X-" + std::to_string(i) + ": y\r\n";
    const std::string client_hello = "\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03" + std::string(160, '\x07');
    // The NUL follows "GET /health", which is 11 characters long, so its position counted from
    // zero is 11. It is added as a string of length 1 because a literal would stop there. The
    // oversized cases exceed the limits named in their messages: 20000 bytes against 8192, 150
    // headers against 100, and a body of 100000 against 65536.
    const BadHttp cases[] = {
        {"a space in the URL", "GET /route/v1/x/1,2;3,4 x HTTP/1.1\r\n" + host + "\r\n", 400, "a space within the URL"},
        {"a NUL byte", "GET /health" + std::string(1, '\0') + " HTTP/1.1\r\n" + host + "\r\n", 400,
         "a NUL byte at position 11"},
        {"control bytes", "\x01\x02 nothing like HTTP\r\n\r\n", 400, "a control byte (0x01) at position 0"},
        {"TLS", client_hello, 400, "a TLS handshake"},
        {"HTTP/9.9", "GET /health HTTP/9.9\r\n" + host + "\r\n", 505, "HTTP/9.9 is not supported"},
        {"HTTP/2", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 505, "HTTP/2.0 is not supported"},
        {"LF alone", "GET /health HTTP/1.1\n\n", 400, "ends with LF alone"},
        {"an unknown method", "BREW /pot HTTP/1.1\r\n" + host + "\r\n", 501, "Method 'BREW' is not implemented"},
        {"PUT", "PUT /health HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc", 405, "Method 'PUT' is not allowed"},
        {"a 20 kB header", "GET /health HTTP/1.1\r\n" + host + "X-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431,
         "A header line longer than 8192 bytes"},
        {"150 headers", "GET /health HTTP/1.1\r\n" + host + headers + "\r\n", 431, "More than 100 header lines"},
        {"a 10 kB URL", "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414, "URL too long"},
        {"a 3 MB URL", huge_url + "1.6,42.6 HTTP/1.1\r\n" + host + "\r\n", 414, "URL too long"},
        {"a 100 kB POST body",
         "POST /route/v1/x/1,2;3,4 HTTP/1.1\r\n" + host + "Content-Length: 100000\r\n\r\n" + std::string(100000, 'a'),
         413, "A request body larger than 65536 bytes"},
    };
    for (const BadHttp& c : cases) {
        SCOPED_TRACE(c.what);
        bool closed = false;
        // Less than the read and keep-alive timeouts (5 s): closed by the
        // server at once, not when it gave up waiting.
        const std::string answer = raw_exchange(service.port(), c.bytes, 3, &closed);
        // The space after the number makes the whole status match, and rfind from 0 ties it to the
        // start of the answer.
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << answer.substr(0, 200);
        const size_t head = answer.find("\r\n\r\n");
        // Asserted because the headers and the body are both cut out relative to this position.
        ASSERT_NE(head, std::string::npos) << answer.substr(0, 200);
        const std::string headers_sent = answer.substr(0, head);
        EXPECT_NE(headers_sent.find("Connection: close"), std::string::npos) << headers_sent;
        // Offering to keep the connection alive would contradict closing it.
        EXPECT_EQ(headers_sent.find("Keep-Alive"), std::string::npos) << headers_sent;
        if (c.status == 405) {
            // HTTP requires a 405 answer to list the methods that are allowed.
            EXPECT_NE(headers_sent.find("Allow: GET"), std::string::npos) << headers_sent;
        }
        const json body = json::parse(answer.substr(head + 4), nullptr, false);
        EXPECT_NE(body.value("message", "").find(c.text), std::string::npos) << answer.substr(head + 4, 300);
        EXPECT_TRUE(closed);
    }

    // Connection: close is honoured at once, after the requests before it.
    bool closed = false;
    // Two requests in one write. Only the second asks to close, so the first must be answered in
    // full before the connection goes.
    const std::string two = raw_exchange(
        service.port(),
        "GET /health HTTP/1.1\r\n" + host + "\r\nGET /health HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 3,
        &closed);
    EXPECT_EQ(two.find("HTTP/1.1 200"), 0u) << two.substr(0, 200);
    // Searching from position 10 steps past the first status line, so a match has to be the second
    // answer.
    EXPECT_NE(two.find("HTTP/1.1 200", 10), std::string::npos) << two;
    EXPECT_TRUE(closed);
    // Without it, the connection stays open for the next request.
    raw_exchange(service.port(), "GET /health HTTP/1.1\r\n" + host + "\r\n", 1, &closed);
    EXPECT_FALSE(closed);
    // A cut request and a client that leaves at once.
    raw_exchange(service.port(), "GET /route/v1/x/1,2;3", 1);
    raw_exchange(service.port(), "", 0);
    // After the broken, cut and empty exchanges the same process must still be answering.
    EXPECT_EQ(service.get("/health").status, 200);
}

TEST(ServeStartup, ASlowClientHoldsItsConnectionOnlyUntilTheReadTimeout) {
    astrada::test::TempDir dir;
    const std::string gen = std::string(ASTRADA_CLI) + " gen --vertices 400 --seed 1 -q -o " + dir.file("g.vd");
    ASSERT_EQ(std::system(gen.c_str()), 0);
    // One thread and one connection, so the slow client occupies all there is and the second
    // client depends on its being let go.
    ServiceProcess one(dir.file("g.vd"), {"--threads", "1", "--connections", "1", "--quiet"}, dir.path());
    ASSERT_TRUE(one.running()) << one.first_line();
    // Half a request that never ends, on the only connection thread; another client is
    // still answered once the read timeout lets it go.
    std::thread slow([&] { raw_exchange(one.port(), "GET /health HTTP/1.1\r\nHost: x\r\n", 20); });
    // Gives the slow client time to connect first. If the other request overtook it, the test
    // would pass without having met the timeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(one.get("/health").status, 200);
    slow.join();
    EXPECT_EQ(one.stop(), 0);
}

TEST(ServeStartup, SigintFinishesTheRequestsInFlight) {
    astrada::test::TempDir dir;
    const std::string gen = std::string(ASTRADA_CLI) + " gen --vertices 40000 --seed 3 -q -o " + dir.file("g.vd");
    ASSERT_EQ(std::system(gen.c_str()), 0);
    // Not started with --quiet, because the log line of the request is checked at the end.
    ServiceProcess service(dir.file("g.vd"), {"--threads", "2"}, dir.path());
    ASSERT_TRUE(service.running()) << service.first_line();
    // A table of 100 sources: long enough to be under way when the signal comes.
    std::string coordinates;
    for (int i = 0; i < 100; ++i) {
        char place[48];
        // Places along a diagonal, from 13.64,49.66 to 13.8875,49.8085 at i = 99. The separator
        // goes before each place but the first, so the list has no empty entry.
        std::snprintf(place, sizeof place, "%s%.5f,%.5f", i ? ";" : "", 13.64 + 0.0025 * i, 49.66 + 0.0015 * i);
        coordinates += place;
    }
    Http answer;
    std::thread client([&] { answer = service.get("/table/v1/x/" + coordinates); });
    // Long enough for the request to arrive and short enough for the table to be unfinished, so
    // the signal meets a request in flight.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::string output;
    EXPECT_EQ(service.stop(&output, SIGINT), 0);
    // The client thread writes the answer, so it has to be joined before the answer is read. It
    // comes after stop(), since the signal must be sent while the thread is still waiting.
    client.join();
    EXPECT_EQ(answer.status, 200) << answer.body.substr(0, 200);
    // A full set of rows shows that the table was finished after the signal and not cut off with a
    // success status already sent.
    EXPECT_EQ(answer.json()["durations"].size(), 100u);
    EXPECT_NE(output.find("stopped by SIGINT"), std::string::npos) << output;
    // One log line per request.
    EXPECT_NE(output.find(" GET /table/v1/x/13.64000,49.66000;"), std::string::npos) << output;
}

}  // namespace
