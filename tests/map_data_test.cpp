// The map data the network reads beside its files: the sidecar's three
// versions, every kind of damage refused with its line while the network
// opens all the same, and the costs the library gives single edges (the
// class profile's, as the search adds them, and the road profile's).
#include <astrada/astrada.h>
#include <gtest/gtest.h>
#include <astrada/astrada.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "fixture.h"
#include "random_networks.h"

using namespace astrada::test;
using astrada::Highway;
using astrada::Status;

namespace {

// 1 --7-- 2 --8--> 3     7 bends through (50, 20); 8 is one-way 2 -> 3 (3 -> 2 disabled).
//                  |     9 is drawn from 4 to 3, against the order its edges were written in.
//                  9     5: the sentinel, far away.
//                  |
//                  4
astrada::netfile::Network drawn() {
    astrada::netfile::Network n;
    n.add_vertex(0, 0);
    n.add_vertex(100, 0);
    n.add_vertex(200, 0);
    n.add_vertex(200, -100);
    n.add_vertex(90000, 90000);
    n.add_segment(1, 2, 7, 110, 3);
    n.add_segment(2, 3, 8, 100, 1, true, false);
    n.add_segment(3, 4, 9, 100, 0);
    return n;
}

// The same roads in each version; names, refs and node ids from version 2,
// attributes from 3. String 1 holds every escape, string 3 a byte that is
// no UTF-8; the node ids jump far, below zero and back.
const std::string kV3 =
    "astrada-sidecar 3\n"
    "crs EPSG:32633\n"
    "source tests\n"
    "vertices 5\n"
    "segments 3\n"
    "strings 3\n"
    "points 7\n"
    "shapes 3\n"
    "Ulica \\\\ 1\\n2\\r\n"
    "A 1\n"
    "bad \xFF byte\n"
    "7 1001 1 2 1 2 residential 30 0 r 0 0 0 3 0 0 50 20 100 0 11 -5 9007199254740993\n"
    "8 1002 2 3 0 0 primary 254 255 ta 3 2 1 2 100 0 200 0 12 13\n"
    "9 1003 4 3 3 0 frobnicated 0 0 - 0 0 0 2 200 -100 200 0 0 0\n"
    "end\n";
const std::string kV2 =
    "astrada-sidecar 2\ncrs EPSG:32633\nsource tests\nvertices 5\nsegments 3\nstrings 3\nshapes 3\n"
    "Ulica \\\\ 1\\n2\\r\nA 1\nbad \xFF byte\n"
    "7 1001 1 2 1 2 3 0 0 50 20 100 0 11 -5 9007199254740993\n"
    "8 1002 2 3 0 0 2 100 0 200 0 12 13\n"
    "9 1003 4 3 3 0 2 200 -100 200 0 0 0\n"
    "end\n";
const std::string kV1 =
    "astrada-sidecar 1\ncrs EPSG:32633\nvertices 5\nsegments 3\nshapes 3\n"
    "7 1001 1 2 3 0 0 50 20 100 0\n"
    "8 1002 2 3 2 100 0 200 0\n"
    "9 1003 4 3 2 200 -100 200 0\n"
    "end\n";

struct Drawn {
    TempDir dir;
    std::string path = write_fixture(dir, drawn());
    void sidecar(const std::string& bytes) const { std::ofstream(path + ".sidecar", std::ios::binary) << bytes; }
    std::unique_ptr<astrada::Network> open() const {
        Status status = Status::BadFile;
        std::unique_ptr<astrada::Network> net = astrada::Network::open(path, &status);
        EXPECT_EQ(status, Status::Ok);
        return net;
    }
};

std::vector<int64_t> nodes_of(const astrada::MapData& map, const astrada::Road& road) {
    std::vector<int64_t> nodes(road.count);
    map.nodes(road, nodes.data());
    return nodes;
}

TEST(MapData, ReadsVersionsOneToThree) {
    const Drawn d;
    for (int version = 1; version <= 3; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        d.sidecar(version == 1 ? kV1 : version == 2 ? kV2 : kV3);
        const auto net = d.open();
        ASSERT_TRUE(net->map_data()) << net->map_data_message();
        EXPECT_EQ(net->map_data_status(), Status::Ok);
        const astrada::MapData& map = *net->map_data();
        EXPECT_EQ(map.version(), version);
        EXPECT_STREQ(map.crs(), "EPSG:32633");
        EXPECT_STREQ(map.source(), version == 1 ? "" : "tests");
        EXPECT_EQ(map.road_count(), 3u);
        EXPECT_EQ(map.point_count(), 7u);

        astrada::Road r;
        EXPECT_FALSE(map.road(10, &r));
        EXPECT_FALSE(map.road(0, &r));
        ASSERT_TRUE(map.road(7, &r));
        EXPECT_EQ(r.way, 1001);
        EXPECT_EQ(r.from, 1u);
        EXPECT_EQ(r.to, 2u);
        ASSERT_EQ(r.count, 3u);
        EXPECT_EQ(map.points()[r.first + 1].x, 50);
        EXPECT_EQ(map.points()[r.first + 1].y, 20);
        const bool named = version >= 2;
        const std::vector<int64_t> ids = {11, -5, 9007199254740993};
        EXPECT_EQ(nodes_of(map, r), named ? ids : std::vector<int64_t>(3));
        EXPECT_EQ(std::string(map.string(r.name)), named ? "Ulica \\ 1\n2\r" : "");
        EXPECT_STREQ(map.string(r.ref), named ? "A 1" : "");
        EXPECT_EQ(r.highway, version == 3 ? Highway::Residential : Highway::Unknown);
        EXPECT_EQ(r.maxspeed_forward, version == 3 ? 30 : 0);
        EXPECT_EQ(r.flags, version == 3 ? astrada::kRoundabout : 0);

        ASSERT_TRUE(map.road(8, &r));
        EXPECT_EQ(r.maxspeed_forward, version == 3 ? astrada::kMaxspeedWalk : 0);
        EXPECT_EQ(r.maxspeed_backward, version == 3 ? astrada::kMaxspeedNone : 0);
        EXPECT_EQ(r.flags, version == 3 ? astrada::kToll | astrada::kMiniRoundaboutFrom : 0);
        EXPECT_STREQ(map.string(r.destination), version == 3 ? "bad \xEF\xBF\xBD byte" : "");
        EXPECT_STREQ(map.string(r.destination_ref), version == 3 ? "A 1" : "");
        size_t size = 0;
        map.string(r.exit, &size);
        EXPECT_EQ(size, version == 3 ? 12u : 0u);

        ASSERT_TRUE(map.road(9, &r));
        EXPECT_EQ(r.from, 4u);
        EXPECT_EQ(r.to, 3u);
        EXPECT_EQ(r.highway, version == 3 ? Highway::Other : Highway::Unknown);  // any other value
        EXPECT_EQ(map.road_at(2).segment, 9);
        EXPECT_EQ(map.road_at(3).segment, 0);  // beyond the roads: empty
        EXPECT_EQ(map.string(99)[0], '\0');
        EXPECT_GT(net->memory_bytes(), map.memory_bytes());
    }
}

// Segment ids far apart are found as well as dense ones.
TEST(MapData, SparseSegmentIds) {
    TempDir dir;
    astrada::netfile::Network n;
    n.add_vertex(0, 0);
    n.add_vertex(100, 0);
    n.add_vertex(200, 0);
    n.add_vertex(9000, 9000);
    n.add_segment(1, 2, 5, 100);
    n.add_segment(2, 3, 2000000000, 100);
    const std::string path = write_fixture(dir, n);
    std::ofstream(path + ".sidecar", std::ios::binary)
        << "astrada-sidecar 3\ncrs EPSG:32633\nvertices 4\nsegments 2\nstrings 0\npoints 4\nshapes 2\n"
           "5 1 1 2 0 0 road 0 0 - 0 0 0 2 0 0 100 0 1 2\n"
           "2000000000 2 2 3 0 0 road 0 0 - 0 0 0 2 100 0 200 0 2 3\nend\n";
    Status status;
    const auto net = astrada::Network::open(path, &status);
    ASSERT_TRUE(net && net->map_data()) << net->map_data_message();
    astrada::Road r;
    EXPECT_TRUE(net->map_data()->road(5, &r));
    ASSERT_TRUE(net->map_data()->road(2000000000, &r));
    EXPECT_EQ(r.way, 2);
    EXPECT_FALSE(net->map_data()->road(6, &r));
    EXPECT_FALSE(net->map_data()->road(-1, &r));
}

// Names of many segments at once, as road() gives them one by one: known
// ones, unknown ones and ids outside every range, more than look ahead.
TEST(MapData, NamesOfManySegments) {
    TempDir dir;
    astrada::netfile::Network n;
    for (int i = 0; i <= 40; ++i) n.add_vertex(i * 100, 0);
    n.add_vertex(90000, 90000);
    std::ostringstream shapes;
    for (int i = 1; i <= 40; ++i) {
        n.add_segment(i, i + 1, i, 100);
        shapes << i << " " << i << " " << i << " " << i + 1 << " " << (i % 3) << " 0 road 0 0 - 0 0 0 2 "
               << (i - 1) * 100 << " 0 " << i * 100 << " 0 " << i << " " << i + 1 << "\n";
    }
    const std::string path = write_fixture(dir, n);
    std::ofstream(path + ".sidecar", std::ios::binary)
        << "astrada-sidecar 3\ncrs EPSG:32633\nvertices 42\nsegments 40\nstrings 2\npoints 80\nshapes 40\nA\nB\n"
        << shapes.str() << "end\n";
    Status status;
    const auto net = astrada::Network::open(path, &status);
    ASSERT_TRUE(net && net->map_data()) << net->map_data_message();
    std::vector<int32_t> segments;
    for (int k = 0; k < 100; ++k) segments.push_back(k % 7 == 0 ? -k : (k * 13) % 45);
    std::vector<uint32_t> names(segments.size(), 99);
    net->map_data()->names(segments.data(), segments.size(), names.data());
    for (size_t k = 0; k < segments.size(); ++k) {
        astrada::Road r;
        EXPECT_EQ(names[k], net->map_data()->road(segments[k], &r) ? r.name : 0u) << "segment " << segments[k];
    }
    EXPECT_STREQ(net->map_data()->string(names[1]), "A");
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Each refusal leaves the network open without map data, and the status
// call says why, the C one as the C++ one.
void expect_refused(const Drawn& d, const std::string& bytes, const std::string& says) {
    d.sidecar(bytes);
    const auto net = d.open();
    ASSERT_TRUE(net);
    EXPECT_FALSE(net->map_data());
    char message[512];
    EXPECT_EQ(net->map_data_status(message, sizeof message), Status::NoMapData);
    EXPECT_NE(std::string(message).find(says), std::string::npos) << message;
    EXPECT_NE(std::string(message).find(d.path + ".sidecar"), std::string::npos) << message;
    char c_message[512];
    const auto* c_net = reinterpret_cast<const astrada_network*>(net.get());
    EXPECT_EQ(astrada_network_map_data(c_net, c_message, sizeof c_message), ASTRADA_NO_MAP_DATA);
    EXPECT_STREQ(c_message, message);
    // Routes are as without a sidecar.
    Status status;
    const auto query = astrada::Query::create(*net, &status);
    astrada::Route route;
    EXPECT_EQ(query->route(astrada::Profile{}, {0, 0}, {200, -100}, &route), Status::Ok);
}

TEST(MapData, DamageIsRefusedWithItsLine) {
    const Drawn d;
    const std::string line7 = "7 1001 1 2 1 2 residential 30 0 r 0 0 0 3 0 0 50 20 100 0 11 -5 9007199254740993";
    const struct {
        const char* what;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"empty", "", "damaged at line 1: the file is empty"},
        {"no sidecar", "astrada-sidecar\n", "line 1: not an astrada sidecar"},
        {"a later version", replaced(kV3, "sidecar 3", "sidecar 4"), "line 1: a sidecar of a later version"},
        {"no crs", replaced(kV3, "crs EPSG:32633\n", ""), "line 7: no 'crs' line"},
        {"a count that is no number", replaced(kV3, "points 7", "points seven"), "line 7: a count that is no number"},
        {"version 3 without points", replaced(kV3, "points 7\n", ""), "line 7: no 'points' line"},
        {"counts beyond the file", replaced(kV3, "points 7", "points 7000"), "line 8: more points than the file"},
        {"strings cut short", kV3.substr(0, kV3.find("A 1")), "line 10: the file ends within its strings"},
        {"a bad escape", replaced(kV3, "A 1", "A\\q1"), "line 10: an escape other than"},
        {"a name beyond the strings", replaced(kV3, "7 1001 1 2 1 2", "7 1001 1 2 4 2"), "line 12: a name or ref"},
        {"a highway value that is junk", replaced(kV3, "residential", "Resi-dential"), "line 12: a highway value"},
        {"a maxspeed out of range", replaced(kV3, "residential 30", "residential 251"), "line 12: a maxspeed"},
        {"flags unknown", replaced(kV3, " ta ", " tx "), "line 13: flags other than"},
        {"too few node ids", replaced(kV3, "11 -5 9007199254740993\n", "11 -5\n"), "line 12: fewer node ids"},
        {"a point beyond 32 bits", replaced(kV3, "50 20", "50 2147483648"), "line 12: fewer points than the count"},
        {"more fields", replaced(kV3, "12 13\n", "12 13 14\n"), "line 13: more fields"},
        {"a count below 2", replaced(kV3, "0 0 0 2 200 -100", "0 0 0 1 200 -100"), "line 14: a point count below 2"},
        {"segments out of order", replaced(replaced(kV3, line7 + "\n", ""), "9 1003", line7 + "\n9 1003"),
         "line 13: a segment not above the one before"},
        {"a vertex beyond the network's", replaced(kV3, "9 1003 4 3", "9 1003 6 3"), "line 14: a vertex beyond"},
        {"fewer points than announced", replaced(kV3, "points 7", "points 8"), "line 15: fewer points than the header"},
        {"cut short", kV3.substr(0, kV3.find("end")), "line 15: the file ends before its 'end' line"},
        {"a line after the end", kV3 + "end\n", "line 16: more lines after the 'end' line"},
        {"another network's vertex count", replaced(kV3, "vertices 5", "vertices 6"), "made for another network"},
        {"another network's points", replaced(kV3, "0 0 50 20", "0 1 50 20"), "at line 12 segment 7 runs from (0, 1)"},
        // Coordinates that fit, ends that do not: no edge of 9 joins 1 and 3.
        {"another network's ends",
         replaced(kV3, "9 1003 4 3 3 0 frobnicated 0 0 - 0 0 0 2 200 -100 200 0",
                  "9 1003 1 3 3 0 frobnicated 0 0 - 0 0 0 2 0 0 200 0"),
         "at line 14 segment 9 joins vertices 1 and 3"},
        {"a segment on no edge", replaced(kV3, "9 1003", "10 1003"), "at line 14 segment 10 is on no edge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(d, c.bytes, c.says);
    }
}

// Every prefix of a good file is refused (one without its last line feed
// is whole), never read past its end.
TEST(MapData, EveryCutIsRefused) {
    const Drawn d;
    for (size_t n = 0; n + 1 < kV3.size(); ++n) {
        SCOPED_TRACE("the first " + std::to_string(n) + " bytes");
        expect_refused(d, kV3.substr(0, n), "damaged at line");
    }
    d.sidecar(kV3.substr(0, kV3.size() - 1));
    EXPECT_TRUE(d.open()->map_data());
}

TEST(MapData, MissingOrUnreadable) {
    const Drawn d;
    auto net = d.open();
    EXPECT_FALSE(net->map_data());
    EXPECT_EQ(net->map_data_status(), Status::NoMapData);
    EXPECT_NE(net->map_data_message().find("no sidecar"), std::string::npos) << net->map_data_message();
    std::filesystem::create_directory(d.path + ".sidecar");
    net = d.open();
    EXPECT_FALSE(net->map_data());
    // Linux opens a folder and fails to read it; Windows fails to open it.
    EXPECT_NE(net->map_data_message().find("cannot "), std::string::npos) << net->map_data_message();
    EXPECT_EQ(astrada_network_map_data(nullptr, nullptr, 0), ASTRADA_INVALID_ARGUMENT);
    EXPECT_STRNE(astrada_status_text(ASTRADA_NO_MAP_DATA), "unknown status");
}

TEST(RoadProfile, SpeedsByHighwayAndPostedLimit) {
    const astrada::RoadProfile p;
    EXPECT_EQ(astrada::check(p), Status::Ok);
    astrada::RoadProfile fast = p;
    fast.speed_kmh[static_cast<int>(Highway::Residential)] = 30;
    fast.maxspeed_factor = 1;
    fast.max_speed_kmh = 100;
    const struct {
        const astrada::RoadProfile& profile;
        Highway highway;
        uint8_t maxspeed;
        uint8_t road_class;
        double kmh;
    } cases[] = {
        {p, Highway::Residential, 0, 3, 25},
        {p, Highway::Residential, 50, 3, 40},
        {p, Highway::Motorway, 0, 0, 90},
        {p, Highway::Motorway, 120, 0, 96},
        {p, Highway::Primary, 250, 1, 140},
        {p, Highway::LivingStreet, astrada::kMaxspeedWalk, 3, 7},
        {p, Highway::Motorway, astrada::kMaxspeedNone, 0, 104},
        {p, Highway::Unknown, 0, 0, 90},
        {p, Highway::Unknown, 0, 2, 55},
        {p, Highway::Unknown, 0, 7, 25},
        {fast, Highway::Residential, 0, 3, 30},
        {fast, Highway::Residential, 50, 3, 50},
        {fast, Highway::Motorway, astrada::kMaxspeedNone, 0, 100},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(astrada::road_speed_kmh(c.profile, c.highway, c.maxspeed, c.road_class), c.kmh)
            << astrada::highway_name(c.highway) << " " << int(c.maxspeed);
    }
    for (double bad : {0.0, -1.0, static_cast<double>(NAN), static_cast<double>(INFINITY)}) {
        astrada::RoadProfile q = p;
        q.speed_kmh[static_cast<int>(Highway::Service)] = bad;
        EXPECT_EQ(astrada::check(q), Status::InvalidArgument) << bad;
        q = p;
        q.maxspeed_factor = bad;
        EXPECT_EQ(astrada::check(q), Status::InvalidArgument) << bad;
    }
    astrada_road_profile c;
    astrada_road_profile_default(&c);
    EXPECT_EQ(std::memcmp(c.speed_kmh, p.speed_kmh, sizeof c.speed_kmh), 0);
    EXPECT_EQ(c.maxspeed_factor, p.maxspeed_factor);
    EXPECT_EQ(astrada_road_profile_check(&c), ASTRADA_OK);
    c.walk_kmh = 0;
    EXPECT_EQ(astrada_road_profile_check(&c), ASTRADA_INVALID_ARGUMENT);
}

// Each edge takes the limit of its own direction; without map data its class speed.
TEST(RoadProfile, EdgesTakeTheLimitOfTheirDirection) {
    const Drawn d;
    d.sidecar(kV3);
    const auto net = d.open();
    ASSERT_TRUE(net->map_data());
    const astrada::RoadProfile p;
    astrada_road_profile c;
    astrada_road_profile_default(&c);
    const auto* c_net = reinterpret_cast<const astrada_network*>(net.get());
    // Edges in file order: 1->2 (7); 2->1 (7), 2->3 (8); 3->2 (8), 3->4 (9); 4->3 (9).
    const double kmh[] = {24, 25, 7, 104, 15, 15};
    ASSERT_EQ(astrada_network_edge_count(c_net), 6u);
    for (uint32_t k = 0; k < 6; ++k) {
        SCOPED_TRACE("edge " + std::to_string(k));
        const double speed = net->road_speed_kmh(p, k);
        EXPECT_DOUBLE_EQ(speed, kmh[k]);
        const double weight = net->road_weight(p, k);
        EXPECT_EQ(weight, static_cast<double>(net->edge(k).length * 100u) / (speed * 0.2777777777777778));
        EXPECT_EQ(net->road_duration_s(p, k), weight / 100.0);
        double c_duration = 0, c_weight = 0;
        EXPECT_EQ(astrada_edge_road_time(c_net, &c, k, &c_duration, &c_weight), ASTRADA_OK);
        EXPECT_EQ(c_weight, weight);
        EXPECT_EQ(c_duration, weight / 100.0);
    }
    EXPECT_EQ(astrada_edge_road_time(c_net, &c, 6, nullptr, nullptr), ASTRADA_INVALID_ARGUMENT);
    std::filesystem::remove(d.path + ".sidecar");
    const auto bare = d.open();
    EXPECT_EQ(bare->road_speed_kmh(p, 0), 25);  // class 3
    EXPECT_EQ(bare->road_speed_kmh(p, 2), 65);  // class 1
    EXPECT_EQ(bare->road_speed_kmh(p, 4), 90);  // class 0
}

// The class profile's cost of each edge, summed along a route in driving
// order, is the route's cost to the last bit, and its time weights its
// duration: the tools' figures are the search's.
TEST(EdgeCosts, AddUpToTheRoutesCostAndDuration) {
    std::mt19937 rng(17);
    uint64_t routes = 0;
    for (int round = 0; round < 40; ++round) {
        TempDir dir;
        const astrada::netfile::Network n = random_network(rng);
        Status status;
        const auto net = astrada::Network::open(write_fixture(dir, n), &status);
        ASSERT_TRUE(net);
        const auto query = astrada::Query::create(*net, &status);
        for (int q = 0; q < 20; ++q) {
            astrada::Profile p;
            p.mode = static_cast<astrada::Mode>(rng() % 3);
            for (uint16_t& s : p.speed) s = static_cast<uint16_t>(1 + rng() % 150);
            for (uint16_t& r : p.cost_rate) r = static_cast<uint16_t>(1 + rng() % 200);
            const auto& a = n.vertices[rng() % n.vertices.size()];
            const auto& b = n.vertices[rng() % n.vertices.size()];
            astrada::Route route;
            if (query->route(p, {a.x, a.y}, {b.x, b.y}, &route) != Status::Ok) continue;
            astrada::Profile time = p;
            time.mode = astrada::Mode::Time;
            double cost = 0, hundredths = 0;
            for (size_t i = 0; i < route.segment_count; ++i) {
                cost = net->edge_weight(p, route.edges[i]) + cost;
                hundredths = net->edge_weight(time, route.edges[i]) + hundredths;
                EXPECT_EQ(net->edge_duration_s(p, route.edges[i]), net->edge_weight(time, route.edges[i]) / 100.0);
            }
            EXPECT_EQ(cost, route.cost);
            EXPECT_EQ(hundredths / 100.0, route.duration_s);
            ++routes;
        }
    }
    EXPECT_GT(routes, 100u);
}

}  // namespace
