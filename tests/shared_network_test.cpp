// The shared network through the C interface: opening accepts exactly the
// files Init accepts and refuses the others with a status and a message
// naming the file; bad arguments and the details every binding relies on.
#include <astrada/astrada.h>
#include <gtest/gtest.h>
#include <astrada/astrada.hpp>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "fixture.h"

using namespace astrada::test;
using astrada::netfile::Network;
using astrada::netfile::write_bytes;

namespace {

std::string le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}
std::string le16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string vertex_record(int32_t x, int32_t y, uint32_t id, uint16_t edges) {
    return le32(static_cast<uint32_t>(x)) + le32(static_cast<uint32_t>(y)) + le32(id) + le16(edges);
}
std::string edge_record(int32_t segment, uint16_t length, int32_t from, int32_t to) {
    return le32(static_cast<uint32_t>(segment)) + le16(length) + std::string(1, '\3') +
           le32(static_cast<uint32_t>(from)) + le32(static_cast<uint32_t>(to)) + std::string(1, '\1') +
           std::string(1, '\0');
}

// Two vertices joined by segment 9, in both directions.
const std::string kVertices = "CRVD1\n" + le32(2) + vertex_record(0, 0, 1, 1) + vertex_record(100, 0, 2, 1);
const std::string kEdges = "CRBD1\n" + edge_record(9, 100, 1, 2) + edge_record(9, 100, 2, 1);

struct Opened {
    astrada_status status;
    std::string message;
    uint32_t vertices;
};

Opened open_c(const std::string& path) {
    astrada_network* net = reinterpret_cast<astrada_network*>(1);  // must come back null on refusal
    char message[300];
    std::memset(message, 'x', sizeof message);
    const std::string before = path;
    Opened o;
    o.status = astrada_network_open(path.c_str(), &net, message, sizeof message);
    o.message = message;
    EXPECT_EQ(path, before);  // the caller's name is not touched
    if (o.status == ASTRADA_OK) {
        EXPECT_NE(net, nullptr);
        o.vertices = astrada_network_vertex_count(net);
    } else {
        EXPECT_EQ(net, nullptr);
        o.vertices = 0;
    }
    astrada_network_close(net);
    return o;
}

TEST(SharedOpen, AcceptsWhatInitAcceptsAndNamesTheFileAtFault) {
    struct Case {
        const char* what;
        std::string vertex_bytes;
        const std::string* edge_bytes;  // null: no edge file
        astrada_status status;
        const char* names;  // the file the message must name: "vd" or "bd"
    };
    const std::string no_magic = "CRBD1\n" + edge_record(9, 100, 1, 2);
    const std::string cut_edges = "CRBD1\n" + edge_record(9, 100, 1, 2) + edge_record(9, 100, 2, 1).substr(0, 10);
    const std::string more_edges = kEdges + edge_record(5, 1, 1, 1);
    const std::string empty;
    const Case cases[] = {
        {"valid", kVertices, &kEdges, ASTRADA_OK, ""},
        {"extra edge records are ignored", kVertices, &more_edges, ASTRADA_OK, ""},
        {"no vertices", "CRVD1\n" + le32(0), &kEdges, ASTRADA_OK, ""},
        {"empty vertex file", "", &kEdges, ASTRADA_FILE_ERROR, "vd"},
        {"no magic in the vertex file", "CRXD1\n" + le32(0), &kEdges, ASTRADA_BAD_FILE, "vd"},
        {"magic too late", "\n\n\nCRVD1\n" + le32(0), &kEdges, ASTRADA_BAD_FILE, "vd"},
        {"missing edge file", kVertices, nullptr, ASTRADA_FILE_ERROR, "bd"},
        {"empty edge file", kVertices, &empty, ASTRADA_FILE_ERROR, "bd"},
        {"no magic in the edge file", kVertices, &kVertices, ASTRADA_BAD_FILE, "bd"},
        {"no vertex count", "CRVD1\n", &kEdges, ASTRADA_BAD_FILE, "vd"},
        {"short vertex count", "CRVD1\n\2\0", &kEdges, ASTRADA_BAD_FILE, "vd"},
        {"last vertex record cut", kVertices.substr(0, kVertices.size() - 3), &kEdges, ASTRADA_BAD_FILE, "vd"},
        {"a count beyond the file", "CRVD1\n" + le32(4000000000u) + vertex_record(0, 0, 1, 0), &kEdges,
         ASTRADA_BAD_FILE, "vd"},
        {"edge records cut", kVertices, &cut_edges, ASTRADA_BAD_FILE, "bd"},
        {"edge records missing", kVertices, &no_magic, ASTRADA_BAD_FILE, "bd"},
    };
    TempDir dir;
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("c" + std::to_string(k++) + ".vd");
        ASSERT_TRUE(write_bytes(path, c.vertex_bytes));
        if (c.edge_bytes) {
            ASSERT_TRUE(write_bytes(astrada::netfile::edge_file_name(path), *c.edge_bytes));
        }

        CRoute r;
        NameBuffer name(path);
        const bool init = r.Init(name.data());
        r.UnLoad();
        const Opened o = open_c(path);
        EXPECT_EQ(o.status, c.status) << o.message;
        EXPECT_EQ(init, o.status == ASTRADA_OK);
        if (o.status != ASTRADA_OK) {
            const std::string named = std::string(c.names) == "vd" ? path : astrada::netfile::edge_file_name(path);
            EXPECT_NE(o.message.find(named), std::string::npos) << o.message;
        } else {
            EXPECT_EQ(o.message, "");
        }
    }
}

TEST(SharedOpen, RefusesDirectoriesShortNamesAndNulls) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder.vd"));
    EXPECT_EQ(open_c(dir.file("folder.vd")).status, ASTRADA_FILE_ERROR);
    EXPECT_EQ(open_c(dir.file("absent.vd")).status, ASTRADA_FILE_ERROR);
    EXPECT_EQ(open_c("x").status, ASTRADA_FILE_ERROR);

    astrada_network* net = nullptr;
    EXPECT_EQ(astrada_network_open(nullptr, &net, nullptr, 0), ASTRADA_INVALID_ARGUMENT);
    EXPECT_EQ(astrada_network_open("x.vd", nullptr, nullptr, 0), ASTRADA_INVALID_ARGUMENT);
    // The message is cut to its buffer and always ends.
    char tiny[8];
    EXPECT_EQ(astrada_network_open(dir.file("absent.vd").c_str(), &net, tiny, sizeof tiny), ASTRADA_FILE_ERROR);
    EXPECT_EQ(std::strlen(tiny), sizeof tiny - 1);
}

// Fixture: a line of five vertices 100 m apart, the last one apart:
//   1 --11-- 2 --12-- 3 --13-- 4        5 (far; never snapped to)
class SharedC : public ::testing::Test {
protected:
    void SetUp() override {
        Network line;
        for (int i = 0; i < 4; ++i) line.add_vertex(i * 100, 0);
        line.add_vertex(100000, 100000);
        for (uint32_t i = 1; i < 4; ++i) line.add_segment(i, i + 1, static_cast<int32_t>(10 + i), 100, 2);
        const std::string path = write_fixture(dir, line);
        ASSERT_EQ(astrada_network_open(path.c_str(), &net, nullptr, 0), ASTRADA_OK);
        ASSERT_EQ(astrada_query_new(net, &query), ASTRADA_OK);
        astrada_profile_default(&profile);
    }
    void TearDown() override {
        astrada_query_free(query);
        astrada_network_close(net);
    }

    TempDir dir;
    astrada_network* net = nullptr;
    astrada_query* query = nullptr;
    astrada_profile profile;
};

TEST_F(SharedC, RoutesAndTablesOnTheLine) {
    const astrada_point from{-20, 10}, to{290, -5};
    astrada_route route;
    ASSERT_EQ(astrada_route_find(query, &profile, &from, &to, &route), ASTRADA_OK);
    EXPECT_EQ(route.start_vertex, 1u);
    EXPECT_EQ(route.end_vertex, 4u);
    EXPECT_EQ(route.start.x, 0);
    EXPECT_EQ(route.end.x, 300);
    ASSERT_EQ(route.segment_count, 3);
    EXPECT_EQ(route.segments[0], 11);
    EXPECT_EQ(route.segments[2], 13);
    EXPECT_EQ(route.length_m, 300.0);
    // Class 2 at 70 km/h: 300 m in 15.43 s, the time mode's cost in hundredths.
    EXPECT_DOUBLE_EQ(route.duration_s, 300 / (70 / 3.6));
    EXPECT_DOUBLE_EQ(route.cost, route.duration_s * 100);
    EXPECT_EQ(route.min_x, 0);
    EXPECT_EQ(route.max_x, 300);

    const astrada_point points[3] = {{0, 0}, {300, 0}, {200000, 200000}};
    double costs[9], lengths[9];
    profile.mode = ASTRADA_MODE_DISTANCE;
    ASSERT_EQ(astrada_table(query, &profile, points, 3, points, 3, costs, lengths, nullptr), ASTRADA_OK);
    EXPECT_EQ(costs[0], 0.0);  // a vertex to itself
    EXPECT_EQ(costs[1], 300.0);
    EXPECT_EQ(lengths[1], 300.0);
    // The far point snaps to vertex 4 (the last vertex is never chosen).
    EXPECT_EQ(costs[2], 300.0);
    EXPECT_EQ(costs[3], 300.0);
}

TEST_F(SharedC, SettledDetails) {
    astrada_route route;
    const astrada_point a{0, 0}, b{10, 10};
    // Two points on one vertex: no route, at once; the points are snapped all the same.
    EXPECT_EQ(astrada_route_find(query, &profile, &a, &b, &route), ASTRADA_NO_ROUTE);
    EXPECT_EQ(route.segment_count, 0);
    EXPECT_EQ(route.segments, nullptr);
    EXPECT_EQ(route.end.x, 0);
    EXPECT_EQ(route.end_vertex, 1u);

    astrada_point snapped;
    uint32_t vertex = 99;
    const astrada_point far{INT32_MAX, INT32_MIN};
    EXPECT_EQ(astrada_nearest(net, &far, &snapped, &vertex), ASTRADA_OK);
    EXPECT_EQ(vertex, 4u);
    EXPECT_EQ(snapped.x, 300);

    EXPECT_EQ(astrada_network_vertex_count(nullptr), 0u);
    astrada_network_close(nullptr);
    astrada_query_free(nullptr);
    for (int s = -3; s < 14; ++s) EXPECT_NE(astrada_status_text(static_cast<astrada_status>(s)), nullptr);
    EXPECT_STRNE(astrada_status_text(ASTRADA_OK), astrada_status_text(ASTRADA_NO_ROUTE));
    EXPECT_STREQ(astrada_version(), astrada::version());
    astrada_profile d;
    std::memset(&d, 0xFF, sizeof d);
    astrada_profile_default(&d);
    EXPECT_EQ(d.mode, ASTRADA_MODE_TIME);
    EXPECT_EQ(d.speed[0], 130);
    EXPECT_EQ(d.speed[3], 50);
    EXPECT_EQ(d.cost_rate[1], 130);
    EXPECT_EQ(d.use_disabled_edges, 0);
}

TEST_F(SharedC, RefusesBadArgumentsAndStaysUsable) {
    const astrada_point a{0, 0}, b{300, 0};
    astrada_route route;
    double cell;
    struct Bad {
        const char* what;
        void (*spoil)(astrada_profile&);
    };
    const Bad bad[] = {
        {"mode 3", [](astrada_profile& p) { p.mode = 3; }},
        {"mode -1", [](astrada_profile& p) { p.mode = -1; }},
        {"zero speed, distance mode", [](astrada_profile& p) { p.mode = ASTRADA_MODE_DISTANCE, p.speed[2] = 0; }},
        {"zero rate, cost mode", [](astrada_profile& p) { p.mode = ASTRADA_MODE_COST, p.cost_rate[1] = 0; }},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.what);
        astrada_profile p = profile;
        c.spoil(p);
        EXPECT_EQ(astrada_route_find(query, &p, &a, &b, &route), ASTRADA_INVALID_ARGUMENT);
        EXPECT_EQ(astrada_table(query, &p, &a, 1, &b, 1, &cell, nullptr, nullptr), ASTRADA_INVALID_ARGUMENT);
    }
    astrada_profile zero_rate = profile;
    zero_rate.cost_rate[0] = 0;  // a rate is no matter outside cost mode
    EXPECT_EQ(astrada_route_find(query, &zero_rate, &a, &b, &route), ASTRADA_OK);

    EXPECT_EQ(astrada_route_find(nullptr, &profile, &a, &b, &route), ASTRADA_INVALID_ARGUMENT);
    EXPECT_EQ(astrada_route_find(query, nullptr, &a, &b, &route), ASTRADA_INVALID_ARGUMENT);
    EXPECT_EQ(astrada_route_find(query, &profile, nullptr, &b, &route), ASTRADA_INVALID_ARGUMENT);
    EXPECT_EQ(astrada_route_find(query, &profile, &a, &b, nullptr), ASTRADA_INVALID_ARGUMENT);
    EXPECT_EQ(astrada_table(query, &profile, nullptr, 1, &b, 1, &cell, nullptr, nullptr), ASTRADA_INVALID_ARGUMENT);
    EXPECT_EQ(astrada_table(query, &profile, &a, 1, &b, 1, nullptr, nullptr, nullptr), ASTRADA_INVALID_ARGUMENT);
    // Empty arrays may be null.
    EXPECT_EQ(astrada_table(query, &profile, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr), ASTRADA_OK);
    EXPECT_EQ(astrada_table(query, &profile, &a, 1, nullptr, 0, nullptr, nullptr, nullptr), ASTRADA_OK);
    astrada_point p;
    uint32_t v;
    EXPECT_EQ(astrada_nearest(nullptr, &a, &p, &v), ASTRADA_INVALID_ARGUMENT);
    EXPECT_EQ(astrada_nearest(net, &a, nullptr, &v), ASTRADA_INVALID_ARGUMENT);
    astrada_query* q = reinterpret_cast<astrada_query*>(1);
    EXPECT_EQ(astrada_query_new(nullptr, &q), ASTRADA_INVALID_ARGUMENT);
    EXPECT_EQ(q, nullptr);

    // After every refusal the query answers as before.
    ASSERT_EQ(astrada_route_find(query, &profile, &a, &b, &route), ASTRADA_OK);
    EXPECT_EQ(route.segment_count, 3);
}

TEST(SharedEdges, PointsAtTheEndsOfTheRangeAndTinyNetworks) {
    TempDir dir;
    // Vertices at the corners of the 32-bit plane: distances need 33 bits.
    Network corners;
    corners.add_vertex(INT32_MIN, INT32_MIN);
    corners.add_vertex(INT32_MAX, INT32_MAX);
    corners.add_vertex(INT32_MIN, INT32_MAX);
    corners.add_vertex(0, 0);
    corners.add_segment(1, 2, 1, 65535);
    corners.add_segment(2, 3, 2, 65535);
    const std::string path = write_fixture(dir, corners, "corners.vd");
    CRoute r;
    NameBuffer name(path);
    ASSERT_TRUE(r.Init(name.data()));
    astrada_network* net = nullptr;
    astrada_query* query = nullptr;
    ASSERT_EQ(astrada_network_open(path.c_str(), &net, nullptr, 0), ASTRADA_OK);
    ASSERT_EQ(astrada_query_new(net, &query), ASTRADA_OK);
    astrada_profile profile;
    astrada_profile_default(&profile);
    const astrada_point ends[][2] = {{{INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MAX}},
                                     {{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}},
                                     {{INT32_MAX, INT32_MIN}, {0, 0}}};
    for (const auto& e : ends) {
        r.startPoint = {e[0].x, e[0].y};
        r.endPoint = {e[1].x, e[1].y};
        r.routeMode = ModeTime;
        r.useDisabledEdges = 0;
        const uint16_t speeds[4] = {130, 90, 70, 50};
        std::memcpy(r.speed, speeds, sizeof speeds);
        const bool ok = r.GetRoute();
        astrada_route route;
        const astrada_status s = astrada_route_find(query, &profile, &e[0], &e[1], &route);
        EXPECT_EQ(s == ASTRADA_OK, ok);
        EXPECT_EQ(route.start.x, r.startPoint.x);
        EXPECT_EQ(route.end.y, r.endPoint.y);
        if (ok) {
            EXPECT_EQ(route.segment_count, r.routeCount);
        }
        r.Reset();
    }
    r.UnLoad();
    astrada_query_free(query);
    astrada_network_close(net);

    // With fewer than two vertices nothing can be snapped to.
    Network one;
    one.add_vertex(5, 5);
    const std::string lone = write_fixture(dir, one, "one.vd");
    ASSERT_EQ(astrada_network_open(lone.c_str(), &net, nullptr, 0), ASTRADA_OK);
    ASSERT_EQ(astrada_query_new(net, &query), ASTRADA_OK);
    astrada_point snapped;
    uint32_t vertex = 7;
    const astrada_point at{5, 5};
    EXPECT_EQ(astrada_nearest(net, &at, &snapped, &vertex), ASTRADA_START_NOT_FOUND);
    EXPECT_EQ(vertex, 0u);
    astrada_route route;
    EXPECT_EQ(astrada_route_find(query, &profile, &at, &at, &route), ASTRADA_START_NOT_FOUND);
    double cell = 0;
    EXPECT_EQ(astrada_table(query, &profile, &at, 1, &at, 1, &cell, nullptr, nullptr), ASTRADA_OK);
    EXPECT_TRUE(std::isinf(cell));
    astrada_query_free(query);
    astrada_network_close(net);
}

// Files whose ids or `from` fields break the rules the search relies on
// open (Init takes them too) but are not searched.
TEST(SharedEdges, DamagedNetworksOpenButAreNotSearched) {
    const std::string bad_ids = "CRVD1\n" + le32(2) + vertex_record(0, 0, 1, 1) + vertex_record(100, 0, 7, 1);
    const std::string bad_from = "CRBD1\n" + edge_record(9, 100, 1, 2) + edge_record(9, 100, 1, 1);
    TempDir dir;
    int k = 0;
    for (const auto& [v, e] : {std::pair{bad_ids, kEdges}, std::pair{kVertices, bad_from}}) {
        const std::string path = dir.file("d" + std::to_string(k++) + ".vd");
        ASSERT_TRUE(write_bytes(path, v));
        ASSERT_TRUE(write_bytes(astrada::netfile::edge_file_name(path), e));
        astrada_network* net = nullptr;
        astrada_query* query = nullptr;
        ASSERT_EQ(astrada_network_open(path.c_str(), &net, nullptr, 0), ASTRADA_OK);
        ASSERT_EQ(astrada_query_new(net, &query), ASTRADA_OK);
        astrada_profile profile;
        astrada_profile_default(&profile);
        const astrada_point a{0, 0}, b{100, 0};
        astrada_route route;
        astrada_point snapped;
        uint32_t vertex;
        double cell;
        EXPECT_EQ(astrada_route_find(query, &profile, &a, &b, &route), ASTRADA_DAMAGED_NETWORK);
        EXPECT_EQ(astrada_nearest(net, &a, &snapped, &vertex), ASTRADA_DAMAGED_NETWORK);
        EXPECT_EQ(astrada_table(query, &profile, &a, 1, &b, 1, &cell, nullptr, nullptr), ASTRADA_DAMAGED_NETWORK);
        astrada_query_free(query);
        astrada_network_close(net);
    }
}

}  // namespace
