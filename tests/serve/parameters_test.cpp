// Requests as URLs: what parses into which parameters, and every kind of
// malformed URL and option with the error code it gets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "parameters.h"

namespace {

using namespace astrada::serve;

Parameters parsed(const std::string& target, const Limits& limits = Limits{}) {
    Parameters p;
    Error error;
    EXPECT_TRUE(parse_request(target, limits, &p, &error)) << target << ": " << error.message;
    return p;
}

TEST(Parameters, RouteWithEveryOption) {
    const Parameters p = parsed(
        "/route/v1/anything/1.5,42.5;1.6,42.6;1.7,42.7.json?overview=full&geometries=polyline6&steps=true"
        "&alternatives=3&annotations=nodes,speed&continue_straight=false&waypoints=0;2&bearings=90,20;;0,180"
        "&radiuses=unlimited;50.5;&hints=;;AAAA_-8&approaches=curb;;unrestricted&exclude=&snapping=any"
        "&generate_hints=false&skip_waypoints=true&mode=distance");
    EXPECT_EQ(p.service, Service::Route);
    EXPECT_EQ(p.profile, "anything");
    ASSERT_EQ(p.coordinates.size(), 3u);
    EXPECT_DOUBLE_EQ(p.coordinates[1].lon, 1.6);
    EXPECT_DOUBLE_EQ(p.coordinates[1].lat, 42.6);
    EXPECT_EQ(p.overview, Overview::Full);
    EXPECT_EQ(p.geometries, Geometries::Polyline6);
    EXPECT_TRUE(p.steps);
    EXPECT_EQ(p.alternatives, 3u);
    EXPECT_TRUE(p.annotations.nodes && p.annotations.speed);
    EXPECT_FALSE(p.annotations.distance || p.annotations.duration || p.annotations.weight);
    EXPECT_EQ(p.waypoints, (std::vector<size_t>{0, 2}));
    ASSERT_EQ(p.bearings.size(), 3u);
    EXPECT_EQ(p.bearings[0]->value, 90);
    EXPECT_FALSE(p.bearings[1]);
    EXPECT_EQ(p.bearings[2]->range, 180);
    ASSERT_EQ(p.radiuses.size(), 3u);
    EXPECT_FALSE(p.radiuses[0]);
    EXPECT_DOUBLE_EQ(*p.radiuses[1], 50.5);
    EXPECT_EQ(p.hints, (std::vector<std::string>{"", "", "AAAA_-8"}));
    EXPECT_EQ(p.approaches[0], Approach::Curb);
    EXPECT_TRUE(p.snapping_any);
    EXPECT_FALSE(p.generate_hints);
    EXPECT_TRUE(p.skip_waypoints);
    EXPECT_EQ(p.mode, RequestMode::Distance);
}

TEST(Parameters, TableAndNearest) {
    Parameters t = parsed(
        "/table/v1/car/1,2;3,4;5,6?sources=0;2&destinations=all&annotations=duration,distance"
        "&fallback_speed=10&fallback_coordinate=snapped&scale_factor=0.5");
    EXPECT_EQ(t.service, Service::Table);
    EXPECT_EQ(t.sources, (std::vector<size_t>{0, 2}));
    EXPECT_TRUE(t.destinations.empty());
    EXPECT_TRUE(t.table_durations && t.table_distances);
    EXPECT_DOUBLE_EQ(*t.fallback_speed, 10);
    EXPECT_TRUE(t.fallback_snapped);
    EXPECT_DOUBLE_EQ(t.scale_factor, 0.5);
    t = parsed("/table/v1/car/1,2;3,4?annotations=distance");
    EXPECT_FALSE(t.table_durations);
    EXPECT_TRUE(t.table_distances);

    const Parameters n = parsed("/nearest/v1/driving/7.42,43.73.json?number=5");
    EXPECT_EQ(n.service, Service::Nearest);
    EXPECT_EQ(n.number, 5u);
}

TEST(Parameters, CoordinatesAsPolylines) {
    // Google's own example: (38.5, -120.2), (40.7, -120.95), (43.252, -126.453).
    const Parameters p5 = parsed("/route/v1/x/polyline(_p~iF~ps|U_ulLnnqC_mqNvxq`@)?overview=false");
    ASSERT_EQ(p5.coordinates.size(), 3u);
    EXPECT_NEAR(p5.coordinates[0].lat, 38.5, 1e-9);
    EXPECT_NEAR(p5.coordinates[0].lon, -120.2, 1e-9);
    EXPECT_NEAR(p5.coordinates[2].lat, 43.252, 1e-9);
    EXPECT_NEAR(p5.coordinates[2].lon, -126.453, 1e-9);

    const std::vector<LonLat> points = {{1.523456, 42.506789}, {1.6, 42.55}, {-0.000001, 0.000001}};
    const Parameters p6 = parsed("/route/v1/x/polyline6(" + encode_polyline(points, 6) + ").json");
    ASSERT_EQ(p6.coordinates.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(p6.coordinates[i].lon, points[i].lon, 1e-12);
        EXPECT_NEAR(p6.coordinates[i].lat, points[i].lat, 1e-12);
    }
    // A polyline may hold '?': the query starts after its parenthesis.
    const std::string with_question = encode_polyline({{0, 0}, {0, 0.00016}}, 5);
    ASSERT_NE(with_question.find('?'), std::string::npos);
    EXPECT_EQ(parsed("/route/v1/x/polyline(" + with_question + ")?steps=true").steps, true);
}

TEST(Parameters, PercentEncodingIsDecodedFirst) {
    const Parameters p = parsed("/route/v1/driving/1.5%2C42.5%3B1.6,42.6?hints=%3B&overview=%66alse");
    ASSERT_EQ(p.coordinates.size(), 2u);
    EXPECT_DOUBLE_EQ(p.coordinates[0].lat, 42.5);
    EXPECT_EQ(p.hints.size(), 2u);
    EXPECT_EQ(p.overview, Overview::False);
}

struct Bad {
    const char* target;
    Code code;
};

void PrintTo(const Bad& bad, std::ostream* out) { *out << bad.target; }

class Malformed : public ::testing::TestWithParam<Bad> {};

TEST_P(Malformed, GetsItsCode) {
    Parameters p;
    Error error;
    EXPECT_FALSE(parse_request(GetParam().target, Limits{}, &p, &error)) << GetParam().target;
    EXPECT_STREQ(code_name(error.code), code_name(GetParam().code)) << GetParam().target << ": " << error.message;
    EXPECT_FALSE(error.message.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Urls, Malformed,
    ::testing::Values(
        // The shape of the path.
        Bad{"", Code::InvalidUrl}, Bad{"route/v1/x/1,2;3,4", Code::InvalidUrl}, Bad{"/", Code::InvalidUrl},
        Bad{"/route", Code::InvalidUrl}, Bad{"/route/v1/driving", Code::InvalidUrl},
        Bad{"/route/v1/driving/", Code::InvalidUrl}, Bad{"/route//driving/1,2;3,4", Code::InvalidUrl},
        Bad{"/route/v1/driving?1,2;3,4", Code::InvalidUrl}, Bad{"/route/v1/x/1,2;3,4%", Code::InvalidUrl},
        Bad{"/route/v1/x/1,2;3,4%4", Code::InvalidUrl}, Bad{"/route/v1/x/1,2;3,4%zz", Code::InvalidUrl},
        Bad{"/route/v1/x/1,2;3,4.xml", Code::InvalidUrl},
        // Services and versions.
        Bad{"/routes/v1/x/1,2;3,4", Code::InvalidService}, Bad{"/../../etc/passwd", Code::InvalidService},
        Bad{"/match/v1/x/1,2;3,4", Code::NotImplemented}, Bad{"/trip/v1/x/1,2;3,4", Code::NotImplemented},
        Bad{"/route/v2/x/1,2;3,4", Code::InvalidVersion}, Bad{"/route/V1/x/1,2;3,4", Code::InvalidVersion},
        Bad{"/route/v1/x/1,2;3,4.flatbuffers", Code::NotImplemented},
        // Coordinates.
        Bad{"/route/v1/x/1,2;", Code::InvalidQuery}, Bad{"/route/v1/x/;1,2;3,4", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2;;3,4", Code::InvalidQuery}, Bad{"/route/v1/x/1,2,3;3,4", Code::InvalidQuery},
        Bad{"/route/v1/x/1;3,4", Code::InvalidQuery}, Bad{"/route/v1/x/a,b;3,4", Code::InvalidQuery},
        Bad{"/route/v1/x/nan,1;3,4", Code::InvalidQuery}, Bad{"/route/v1/x/1,inf;3,4", Code::InvalidQuery},
        Bad{"/route/v1/x/0x10,1;3,4", Code::InvalidQuery}, Bad{"/route/v1/x/1e,1;3,4", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2 ;3,4", Code::InvalidQuery}, Bad{"/route/v1/x/,;3,4", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2%00;3,4", Code::InvalidQuery}, Bad{"/route/v1/x/polyline(", Code::InvalidQuery},
        Bad{"/route/v1/x/polyline()", Code::InvalidQuery}, Bad{"/route/v1/x/polyline(_p~iF)", Code::InvalidQuery},
        Bad{"/route/v1/x/polyline6(%20%20)", Code::InvalidQuery}, Bad{"/route/v1/x/181,0;3,4", Code::InvalidValue},
        Bad{"/route/v1/x/1,-90.0001;3,4", Code::InvalidValue}, Bad{"/route/v1/x/1e400,0;3,4", Code::InvalidValue},
        Bad{"/route/v1/x/1,2;3,4e307", Code::InvalidValue}, Bad{"/route/v1/x/1,2", Code::InvalidOptions},
        Bad{"/nearest/v1/x/1,2;3,4", Code::InvalidOptions},
        // Options.
        Bad{"/route/v1/x/1,2;3,4?foo=1", Code::InvalidQuery}, Bad{"/route/v1/x/1,2;3,4?steps", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2;3,4?=true", Code::InvalidQuery}, Bad{"/route/v1/x/1,2;3,4?steps=yes", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2;3,4?steps=yes&steps=true", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2;3,4?number=3", Code::InvalidQuery},
        Bad{"/nearest/v1/x/1,2?steps=true", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2;3,4?geometries=kml", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2;3,4?overview=some", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2;3,4?annotations=distance,colour", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2;3,4?bearings=90;x", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2;3,4?bearings=90,10,5;", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2;3,4?radiuses=-;", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2;3,4?hints=a*b;", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2;3,4?approaches=left;", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2;3,4?mode=fast", Code::InvalidQuery},
        Bad{"/table/v1/x/1,2;3,4?sources=0;a", Code::InvalidQuery},
        Bad{"/table/v1/x/1,2;3,4?annotations=speed", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2;3,4?hints=", Code::InvalidOptions},
        Bad{"/route/v1/x/1,2;3,4?hints=;;", Code::InvalidOptions},
        Bad{"/route/v1/x/1,2;3,4?bearings=10,10", Code::InvalidOptions},
        Bad{"/route/v1/x/1,2;3,4?radiuses=1;2;3", Code::InvalidOptions},
        Bad{"/route/v1/x/1,2;3,4;5,6?waypoints=0;5;2", Code::InvalidOptions},
        Bad{"/table/v1/x/1,2;3,4?sources=2", Code::InvalidOptions},
        Bad{"/table/v1/x/1,2;3,4?destinations=99999999999999999999", Code::InvalidOptions},
        Bad{"/route/v1/x/1,2;3,4?bearings=361,10;", Code::InvalidValue},
        Bad{"/route/v1/x/1,2;3,4?bearings=10,181;", Code::InvalidValue},
        Bad{"/route/v1/x/1,2;3,4?radiuses=-1;", Code::InvalidValue},
        Bad{"/route/v1/x/1,2;3,4?exclude=bicycle", Code::InvalidValue},
        Bad{"/route/v1/x/1,2;3,4?road_speeds=residential:0", Code::InvalidValue},
        Bad{"/route/v1/x/1,2;3,4?road_speeds=residential", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2;3,4?snap=edge", Code::InvalidQuery},
        Bad{"/route/v1/x/1,2;3,4?maxspeed_factor=0", Code::InvalidValue},
        Bad{"/route/v1/x/1,2;3,4;5,6?waypoints=0;1", Code::InvalidValue},
        Bad{"/route/v1/x/1,2;3,4;5,6?waypoints=1;0;2", Code::InvalidValue},
        Bad{"/route/v1/x/1,2;3,4;5,6?waypoints=0;2;1", Code::InvalidValue},
        Bad{"/table/v1/x/1,2;3,4?fallback_speed=0", Code::InvalidValue},
        Bad{"/table/v1/x/1,2;3,4?scale_factor=-2", Code::InvalidValue},
        Bad{"/nearest/v1/x/1,2?number=0", Code::InvalidValue}, Bad{"/nearest/v1/x/1,2?number=101", Code::TooBig}));

TEST(Parameters, ARepeatedOptionReplacesTheEarlierOne) {
    const Parameters p = parsed(
        "/route/v1/x/1,2;3,4;5,6?steps=true&steps=false&bearings=1,2;;&bearings=;3,4;&annotations=distance"
        "&annotations=duration&waypoints=0;2&waypoints=0;1;2&overview=full&overview=false&radiuses=1;2;3"
        "&radiuses=;;9");
    EXPECT_FALSE(p.steps);
    ASSERT_EQ(p.bearings.size(), 3u);
    EXPECT_FALSE(p.bearings[0]);
    EXPECT_EQ(p.bearings[1]->value, 3);
    EXPECT_TRUE(p.annotations.duration);
    EXPECT_FALSE(p.annotations.distance);
    EXPECT_EQ(p.waypoints, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(p.overview, Overview::False);
    ASSERT_EQ(p.radiuses.size(), 3u);
    EXPECT_FALSE(p.radiuses[0]);
    EXPECT_DOUBLE_EQ(*p.radiuses[2], 9);
    const Parameters t = parsed("/table/v1/x/1,2;3,4?sources=0;1&sources=1&annotations=distance&annotations=duration");
    EXPECT_EQ(t.sources, (std::vector<size_t>{1}));
    EXPECT_TRUE(t.table_durations);
    EXPECT_FALSE(t.table_distances);
}

TEST(Parameters, WaypointsInAnyOrderFromTheFirstToTheLast) {
    for (const char* list : {"0;3", "0;2;1;3", "0;1;1;3", "0;3;3", "0;0;3"}) {
        SCOPED_TRACE(list);
        const Parameters p = parsed(std::string("/route/v1/x/1,2;3,4;5,6;7,8?waypoints=") + list);
        EXPECT_EQ(p.waypoints.front(), 0u);
        EXPECT_EQ(p.waypoints.back(), 3u);
    }
}

TEST(Parameters, MessagesNameWhatIsWrong) {
    const std::pair<const char*, const char*> cases[] = {
        {"/route/v1/x/polyline6(abc)", "Query string malformed: 'polyline6(abc)' is not a valid polyline6"},
        {"/route/v1/x/1,2;3,4?radiuses=5;-1.5", "Invalid radius -1.5 for coordinate 1: "},
        {"/route/v1/x/1,2;3,4?bearings=;400,20", "Invalid bearing 400,20 for coordinate 1: "},
        {"/route/v1/x/1,2;3,4;5,6?waypoints=1;2", "First and last coordinates must be specified as waypoints: "},
    };
    for (const auto& [target, text] : cases) {
        Parameters p;
        Error error;
        EXPECT_FALSE(parse_request(target, Limits{}, &p, &error)) << target;
        // The whole message, or how it begins.
        EXPECT_EQ(error.message.substr(0, std::strlen(text)), text) << target << ": " << error.message;
        if (text[std::strlen(text) - 1] != ' ') {
            EXPECT_EQ(error.message, text);
        }
    }
}

TEST(Parameters, LimitsGiveTooBig) {
    Limits limits;
    limits.max_route_points = 3;
    limits.max_table_size = 2;
    Parameters p;
    Error error;
    EXPECT_TRUE(parse_request("/route/v1/x/1,2;3,4;5,6", limits, &p, &error)) << error.message;
    EXPECT_FALSE(parse_request("/route/v1/x/1,2;3,4;5,6;7,8", limits, &p, &error));
    EXPECT_EQ(error.code, Code::TooBig);
    EXPECT_FALSE(parse_request("/table/v1/x/1,2;3,4;5,6", limits, &p, &error));
    EXPECT_EQ(error.code, Code::TooBig);

    // However many coordinates a URL holds, parsing stops soon after the cap.
    std::string many = "/route/v1/x/";
    for (int i = 0; i < 200000; ++i) many += "1,2;";
    many += "1,2";
    EXPECT_FALSE(parse_request(many, limits, &p, &error));
    EXPECT_EQ(error.code, Code::TooBig);
    EXPECT_LE(p.coordinates.size(), kMostCoordinates + 1);
}

}  // namespace
