// `astrada route` and `astrada table` between road positions and under the
// road profile: the same positions and totals as the C++ interface for the
// same points, on a drawn network and on an OpenStreetMap extract; the
// snapping options and their refusals; the road profile's values; and the
// legacy-equal answers left as CRoute gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>
#include <sstream>

#include "cli_harness.h"
#include "projection.h"
#include "sidecar.h"

namespace {

using namespace astrada::test;
using astrada::Highway;
using astrada::Point;
using astrada::Status;
using nlohmann::json;

constexpr int32_t X = 400000, Y = 5500000;  // EPSG:32633

// 1 ~~21~~ 2 --22--> 3 --23-- 4 --24-- 5 --25-- 6 --26-- 7        8: sentinel
//
// Vertices 1000 m apart along y = Y, every segment 1000 m long. 21
// residential, its shape bending north through (X+400, Y+200) and (X+600,
// Y+200); 22 primary, one-way 2 -> 3, maxspeed 60 that way; 23 secondary, maxspeed=walk; 24
// motorway, maxspeed=none; 25 living_street; 26 (class 2) has no map data.
struct Drawn {
    TempDir dir;
    std::string net = dir.file("net.vd");
    std::string prepared = dir.file("cch.vd");
    Drawn() {
        astrada::netfile::Network n;
        for (int k = 0; k < 7; ++k) n.add_vertex(X + 1000 * k, Y);
        n.add_vertex(X + 90000, Y + 90000);
        n.add_segment(1, 2, 21, 1000, 3);
        n.add_segment(2, 3, 22, 1000, 1, true, false);
        n.add_segment(3, 4, 23, 1000, 2);
        n.add_segment(4, 5, 24, 1000, 0);
        n.add_segment(5, 6, 25, 1000, 3);
        n.add_segment(6, 7, 26, 1000, 2);
        astrada::tools::Sidecar s;
        s.crs = "EPSG:32633";
        s.vertices = 8;
        s.segments = 6;
        auto road = [&](int32_t segment, uint32_t from, Highway highway, uint8_t forward, uint8_t backward,
                        std::vector<astrada::tools::Point> bend = {}) {
            astrada::tools::RoadAttributes a;
            a.highway = highway;
            a.maxspeed_forward = forward;
            a.maxspeed_backward = backward;
            std::vector<astrada::tools::Point> line{{X + 1000 * int32_t(from - 1), Y}};
            line.insert(line.end(), bend.begin(), bend.end());
            line.push_back({X + 1000 * int32_t(from), Y});
            s.add_shape(segment, 0, from, from + 1, line, 0, 0, nullptr, a);
        };
        road(21, 1, Highway::Residential, 0, 0, {{X + 400, Y + 200}, {X + 600, Y + 200}});
        road(22, 2, Highway::Primary, 60, 0);
        road(23, 3, Highway::Secondary, astrada::kMaxspeedWalk, astrada::kMaxspeedWalk);
        road(24, 4, Highway::Motorway, astrada::kMaxspeedNone, astrada::kMaxspeedNone);
        road(25, 5, Highway::LivingStreet, 0, 0);
        for (const std::string& name : {net, prepared}) {
            write_fixture(dir, n, name.substr(dir.path().size() + 1));
            EXPECT_TRUE(
                astrada::netfile::write_bytes(astrada::tools::sidecar_name(name), astrada::tools::sidecar_bytes(s)));
        }
        EXPECT_EQ(cli(dir, {"prepare", prepared, "-q"}).status, 0);
    }
};

std::string xy(Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// What the C++ interface answers for one request, as the CLI's JSON has it.
struct Want {
    astrada::Status status;
    astrada::Route route;
    astrada::RoadPosition start, end;
};

void expect_end(const json& j, const astrada::RoadPosition& p, bool road) {
    EXPECT_EQ(j["requested"], json::array({p.requested.x, p.requested.y}));
    EXPECT_EQ(j["snapped"], json::array({p.point.x, p.point.y}));
    EXPECT_NEAR(j["distance_m"].get<double>(), p.distance_m, 0.0005);
    if (!road) {
        EXPECT_FALSE(j.contains("segment"));
        return;
    }
    EXPECT_EQ(j["segment"], p.segment);
    EXPECT_EQ(j["fraction"].get<double>(), p.fraction);
}

// An answer of `route --format json` against the library's for its points:
// its lists without an end edge of which nothing is driven (a position
// exactly at the vertex where the first edge ends or the last begins).
void expect_same(const astrada::Network& net, const json& got, const Want& want, bool road) {
    ASSERT_EQ(got["status"], want.status == astrada::Status::Ok ? "route" : "no-route") << got.dump();
    EXPECT_EQ(got["snap"], road ? "road" : "vertex");
    if (want.status != astrada::Status::StartNotFound) expect_end(got["from"], want.start, road);
    if (want.status != astrada::Status::Ok) return;
    expect_end(got["to"], want.end, road);
    const astrada::Route& r = want.route;
    size_t first = 0, last = r.segment_count;
    if (road && last - first > 1 && want.start.point == net.point(r.vertices[1])) ++first;
    if (road && last - first > 1 && want.end.point == net.point(r.vertices[last - 1])) --last;
    EXPECT_EQ(got["segments"].get<std::vector<int32_t>>(), std::vector<int32_t>(r.segments + first, r.segments + last));
    EXPECT_EQ(got["vertices"].get<std::vector<uint32_t>>(),
              std::vector<uint32_t>(r.vertices + first, r.vertices + last + 1));
    EXPECT_EQ(got["engine_cost"].get<double>(), r.cost);
    EXPECT_EQ(got["length_m"].get<double>(), r.length_m);
    EXPECT_NEAR(got["time_s"].get<double>(), r.duration_s, 0.005);
    EXPECT_EQ(got["box"], json({{"min_x", r.min_x}, {"min_y", r.min_y}, {"max_x", r.max_x}, {"max_y", r.max_y}}));
}

std::vector<json> json_lines(const std::string& out) {
    std::vector<json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        json j = json::parse(line);
        if (!j.contains("summary")) lines.push_back(j);
    }
    return lines;
}

TEST(RoadRoute, TheLibrarysPositionsAndTotalsOnADrawnNetwork) {
    Drawn d;
    Status status;
    const auto exact_net = astrada::Network::open(d.net, &status);
    const auto prepared_net = astrada::Network::open(d.prepared, &status);
    ASSERT_TRUE(exact_net && prepared_net && prepared_net->has_hierarchy());
    const astrada::RoadProfile road;
    const struct {
        const char* what;
        Point from, to;
        const char* mode;
        std::vector<int32_t> segments = {};  // when the case is about them
    } cases[] = {
        {"onto the bending road, on to the walk-paced one", {X + 250, Y + 150}, {X + 2500, Y + 30}, "time"},
        {"within one segment, against its shape", {X + 2600, Y - 20}, {X + 2200, Y + 10}, "distance"},
        {"against the one-way road: none", {X + 1800, Y + 5}, {X + 1200, Y + 5}, "time"},
        {"the motorway and the road without map data, in cost mode", {X + 3100, Y - 40}, {X + 6900, Y + 60}, "cost"},
        {"from a vertex to a vertex: no edge of 0 m at either end", {X + 1000, Y}, {X + 3000, Y}, "time", {22, 23}},
    };
    for (const auto& c : cases) {
        for (const bool road_snap : {true, false}) {
            for (const bool hierarchy : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (road_snap ? ", road" : ", vertex") +
                             (hierarchy ? ", hierarchy" : ", exact"));
                astrada::Profile p;
                p.mode = std::string(c.mode) == "time"       ? astrada::Mode::Time
                         : std::string(c.mode) == "distance" ? astrada::Mode::Distance
                                                             : astrada::Mode::Cost;
                astrada::RouteOptions options;
                options.snap = road_snap ? astrada::Snap::Road : astrada::Snap::Vertex;
                const astrada::Network& net = hierarchy ? *prepared_net : *exact_net;
                const auto query = astrada::Query::create(net, &status);
                const auto metric = astrada::Metric::create(net, p, &road, 1, &status);
                Want want;
                want.status = hierarchy
                                  ? query->route(*metric, c.from, c.to, options, &want.route, &want.start, &want.end)
                                  : query->route(p, &road, c.from, c.to, options, &want.route, &want.start, &want.end);
                const CliResult run =
                    cli(d.dir, {"route", hierarchy ? d.prepared : d.net, "--from", xy(c.from), "--to", xy(c.to),
                                "--mode", c.mode, "--snap", road_snap ? "road" : "vertex", "--format", "json"});
                ASSERT_EQ(run.status, want.status == astrada::Status::Ok ? 0 : 1) << run.err;
                const json got = json::parse(run.out);
                EXPECT_EQ(got["search"], hierarchy ? "hierarchy" : "exact");
                EXPECT_EQ(got["profile"], "road");
                expect_same(net, got, want, road_snap);
                if (!c.segments.empty()) {
                    EXPECT_EQ(got["segments"].get<std::vector<int32_t>>(), c.segments);
                }
                if (c.mode == std::string("cost") && want.status == astrada::Status::Ok) {
                    EXPECT_NEAR(got["cost"].get<double>(), want.route.cost, 1e-12 * want.route.cost);
                }
            }
        }
    }
}

// The route's line begins and ends at the snapped points, the first and
// last shapes cut there: the start lies on 21 before its bends.
TEST(RoadRoute, GeometryRunsFromSnappedPointToSnappedPoint) {
    Drawn d;
    std::string error;
    const auto projection = astrada::tools::Projection::create("EPSG:32633", &error);
    ASSERT_TRUE(projection) << error;
    auto metres = [&](const json& lonlat) {
        double x, y;
        EXPECT_TRUE(projection->forward(lonlat[0].get<double>(), lonlat[1].get<double>(), &x, &y));
        return std::pair<long, long>(std::lround(x), std::lround(y));
    };
    const CliResult run = cli(d.dir, {"route", d.net, "--from", xy({X + 250, Y + 150}), "--to", xy({X + 1500, Y + 30}),
                                      "--snap", "road", "--format", "geojson"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json j = json::parse(run.out);
    const json& line = j["features"][0]["geometry"]["coordinates"];
    std::vector<std::pair<long, long>> points;
    for (const json& p : line) points.push_back(metres(p));
    const json& start = j["features"][1]["properties"];
    const json& end = j["features"][2]["properties"];
    const std::vector<std::pair<long, long>> expected = {{start["snapped"][0], start["snapped"][1]},
                                                         {X + 400, Y + 200},
                                                         {X + 600, Y + 200},
                                                         {X + 1000, Y},
                                                         {end["snapped"][0], end["snapped"][1]}};
    EXPECT_EQ(points, expected);
    EXPECT_EQ(end["snapped"], json::array({X + 1500, Y}));
    EXPECT_EQ(start["segment"], 21);
    EXPECT_EQ(end["segment"], 22);
    EXPECT_DOUBLE_EQ(end["fraction"].get<double>(), 0.5);

    // Within 21, against its shape: back over the bends.
    const CliResult back = cli(d.dir, {"route", d.net, "--from", xy({X + 800, Y + 100}), "--to", xy({X + 100, Y + 60}),
                                       "--snap", "road", "--format", "geojson"});
    ASSERT_EQ(back.status, 0) << back.err;
    const json b = json::parse(back.out);
    points.clear();
    for (const json& p : b["features"][0]["geometry"]["coordinates"]) points.push_back(metres(p));
    const json& b_start = b["features"][1]["properties"];
    const json& b_end = b["features"][2]["properties"];
    EXPECT_EQ(b["features"][0]["properties"]["segments"], json::array({21}));
    EXPECT_EQ(points, (std::vector<std::pair<long, long>>{{b_start["snapped"][0], b_start["snapped"][1]},
                                                          {X + 600, Y + 200},
                                                          {X + 400, Y + 200},
                                                          {b_end["snapped"][0], b_end["snapped"][1]}}));

    // Text and SVG say where both ends lie.
    const CliResult text = cli(d.dir, {"route", d.net, "--from", xy({X + 250, Y + 150}), "--to", xy({X + 1500, Y + 30}),
                                       "--snap", "road", "--svg", d.dir.file("r.svg")});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("by:    road snapping, the road profile, the exact search"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("-> snapped to 401500,5500000, 30.0 m away, on segment 22 at 0.500"), std::string::npos)
        << text.out;
    const std::string svg = read_file(d.dir.file("r.svg"));
    EXPECT_NE(svg.find("end on segment 22 at 0.500 of its shape, 30.0 m from the point asked"), std::string::npos);
    EXPECT_NE(svg.find("class=\"snap\""), std::string::npos);
}

// Durations by the road profile's rule, each value overridden, between
// neighbouring vertices (the only way there): 1000 m at the speed in km/h.
TEST(RoadRoute, TheRoadProfilesValuesChangeDurationsAsDocumented) {
    Drawn d;
    const struct {
        int from;  // vertex, 1 to 6: the segment 20 + from
        std::vector<std::string> options;
        double kmh;
    } cases[] = {
        {1, {}, 25},  // residential
        {1, {"--road-speed", "residential=50"}, 50},
        {2, {}, 48},  // 0.8 of maxspeed 60
        {2, {"--maxspeed-factor", "1"}, 60},
        {2, {"--road-speed", "primary=20"}, 48},  // a posted limit comes first
        {3, {}, 7},                               // maxspeed=walk
        {3, {"--walk-speed", "5"}, 5},
        {4, {}, 104},  // maxspeed=none: as if 130 were posted
        {4, {"--no-limit-speed", "150"}, 120},
        {4, {"--no-limit-speed", "150", "--maxspeed-factor", "1"}, 140},  // never above --max-speed
        {4, {"--max-speed", "100"}, 100},
        {5, {}, 10},  // living_street
        {6, {}, 55},  // no map data: class 2's speed
        {6, {"--road-speed", "class2=100"}, 100},
        {6, {"--profile", "class"}, 70},  // the class profile: --speeds
        {1, {"--profile", "class", "--speeds", "130,90,70,40"}, 40},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {
            "route",    d.net, "--from", xy({X + 1000 * (c.from - 1), Y}), "--to", xy({X + 1000 * c.from, Y}),
            "--format", "json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string trace = "from " + std::to_string(c.from);
        for (const std::string& o : c.options) trace += " " + o;
        SCOPED_TRACE(trace);
        const CliResult run = cli(d.dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        const json j = json::parse(run.out);
        EXPECT_EQ(j["segments"], json::array({20 + c.from}));
        EXPECT_NEAR(j["time_s"].get<double>(), 1000 / (c.kmh / 3.6), 0.005);
    }
    // Tables take the same values.
    const std::string points = d.dir.file("p.txt");
    ASSERT_TRUE(astrada::netfile::write_bytes(points, xy({X, Y}) + "\n" + xy({X + 1000, Y}) + "\n"));
    const CliResult run = cli(d.dir, {"table", d.net, "--sources", points, "--targets", points, "--durations",
                                      "--road-speed", "residential=50"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\n1,0,72\n"), std::string::npos) << run.out;
}

TEST(RoadRoute, SnappingOptionsAndRefusals) {
    Drawn d;
    const std::string from = xy({X + 250, Y + 150}), to = xy({X + 2500, Y + 30});
    // Points in metres snap to vertices unless --snap road says.
    json j = json::parse(cli(d.dir, {"route", d.net, "--from", from, "--to", to, "--format", "json"}).out);
    EXPECT_EQ(j["snap"], "vertex");
    EXPECT_EQ(j["from"]["snapped"], json::array({X, Y}));

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* words;  // on standard error, or in the answer
    };
    const std::vector<Case> cases = {
        {{"--snap", "road", "--radius", "5"}, 1, "no road within 5 m of the start"},
        {{"--snap", "road", "--radius", "200"}, 0, ""},
        {{"--radius", "50"}, 2, "--radius bounds road snapping"},
        {{"--snap", "vertex", "--radius", "50"}, 2, "--radius bounds road snapping"},
        {{"--snap", "road", "--radius", "-1"}, 2, "--radius wants metres above 0"},
        {{"--snap", "roads"}, 2, "--snap must be road or vertex"},
        {{"--profile", "fast"}, 2, "--profile must be road or class"},
        {{"--road-speed", "residential"}, 2, "--road-speed wants HIGHWAY=KMH"},
        {{"--road-speed", "residential=0"}, 2, "--road-speed wants HIGHWAY=KMH"},
        {{"--road-speed", "footway=5"}, 2, "'footway' is no highway value"},
        {{"--maxspeed-factor", "nan"}, 2, "--maxspeed-factor wants a factor above 0"},
        {{"--profile", "class", "--walk-speed", "5"}, 2, "--profile class prices by the class profile alone"},
        {{"--snap", "road", "--stats"}, 2, "--stats counts the cache lines"},
        {{"--speeds", "130,90,70,40"}, 0, "the road profile gives the speeds on this network, not --speeds"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"route", d.net, "--from", from, "--to", to};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.back());
        const CliResult run = cli(d.dir, args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE((run.err + run.out).find(c.words), std::string::npos) << run.err << run.out;
    }
    // The end beyond the radius: its start still reported.
    CliResult run = cli(d.dir, {"route", d.net, "--from", xy({X + 3000, Y + 10}), "--to", xy({X + 3000, Y + 400}),
                                "--snap", "road", "--radius", "100", "--format", "json"});
    EXPECT_EQ(run.status, 1);
    j = json::parse(run.out);
    EXPECT_EQ(j["message"], "no road within 100 m of the end");
    EXPECT_DOUBLE_EQ(j["from"]["distance_m"].get<double>(), 10);
    EXPECT_FALSE(j["to"].contains("distance_m"));

    // A table leaves the rows and columns of such points empty, and says so.
    const std::string points = d.dir.file("p.txt");
    ASSERT_TRUE(astrada::netfile::write_bytes(points, xy({X + 10, Y + 10}) + "\n" + xy({X + 10, Y + 900}) + "\n"));
    run = cli(d.dir, {"table", d.net, "--sources", points, "--targets", points, "--snap", "road", "--radius", "100",
                      "--mode", "distance"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "source,1,2\n1,0,\n2,,\n");
    EXPECT_NE(run.err.find("1 of the sources have no road within 100 m, so their rows are empty: 2"), std::string::npos)
        << run.err;
    EXPECT_EQ(cli(d.dir, {"table", d.net, "--sources", points, "--targets", points, "--radius", "100"}).status, 2);
}

//              3
//            /   \         31 1-2 motorway; 32 1-3 and 33 3-2 primary with
//   1 ----31---- 2         toll=yes; 34 1-4 and 35 4-2 residential. 31 is
//            \   /         2000 m long, the others 1500 m: by time the
//              4           motorway, then the toll road, then the streets.
//                          5: sentinel. bare.vd: the same without map data;
// plain.vd: with shapes but no road attributes.
struct Exclusions {
    TempDir dir;
    std::string net = dir.file("net.vd");
    std::string prepared = dir.file("cch.vd");
    std::string bare = dir.file("bare.vd");
    std::string plain = dir.file("plain.vd");
    Exclusions() {
        astrada::netfile::Network n;
        n.add_vertex(X, Y);
        n.add_vertex(X + 2000, Y);
        n.add_vertex(X + 1000, Y + 1000);
        n.add_vertex(X + 1000, Y - 1000);
        n.add_vertex(X + 90000, Y + 90000);
        const struct {
            int32_t segment;
            uint32_t from, to;
            uint16_t length;
            Highway highway;
            uint8_t flags;
        } roads[] = {
            {31, 1, 2, 2000, Highway::Motorway, 0},
            {32, 1, 3, 1500, Highway::Primary, astrada::kToll},
            {33, 3, 2, 1500, Highway::Primary, astrada::kToll},
            {34, 1, 4, 1500, Highway::Residential, 0},
            {35, 4, 2, 1500, Highway::Residential, 0},
        };
        astrada::tools::Sidecar with, without;
        for (astrada::tools::Sidecar* s : {&with, &without}) {
            s->crs = "EPSG:32633";
            s->vertices = 5;
            s->segments = 5;
        }
        for (const auto& r : roads) {
            n.add_segment(r.from, r.to, r.segment, r.length, r.highway == Highway::Motorway ? 0 : 1);
            const auto& a = n.vertices[r.from - 1];
            const auto& b = n.vertices[r.to - 1];
            astrada::tools::RoadAttributes attributes;
            attributes.highway = r.highway;
            attributes.flags = r.flags;
            const std::vector<astrada::tools::Point> line{{a.x, a.y}, {b.x, b.y}};
            with.add_shape(r.segment, 0, r.from, r.to, line, 0, 0, nullptr, attributes);
            without.add_shape(r.segment, 0, r.from, r.to, line);
        }
        for (const std::string& name : {net, prepared, bare, plain}) {
            write_fixture(dir, n, name.substr(dir.path().size() + 1));
            if (name == bare) continue;
            EXPECT_TRUE(astrada::netfile::write_bytes(astrada::tools::sidecar_name(name),
                                                      astrada::tools::sidecar_bytes(name == plain ? without : with)));
        }
        EXPECT_EQ(cli(dir, {"prepare", prepared, "-q"}).status, 0);
    }
};

// Each class left out as the library leaves it out, by route and table, on
// the exact search and on the hierarchy. The start lies 50 m off the
// motorway, so leaving it out moves the start too.
TEST(RoadExclude, TheLibrarysAnswersKeepOffTheClassesLeftOut) {
    Exclusions d;
    Status status;
    const Point from{X + 1000, Y + 50}, to{X + 2100, Y};
    const struct {
        const char* exclude;
        uint32_t bits;
        std::vector<int32_t> segments;
    } cases[] = {
        {"", 0, {31}},
        {"ferry", 0, {31}},
        {"toll", astrada::kExcludeToll, {31}},
        {"motorway", astrada::kExcludeMotorway, {32, 33}},
        {"motorway,ferry", astrada::kExcludeMotorway, {32, 33}},
        {"toll, motorway", astrada::kExcludeAll, {34, 35}},
    };
    for (const bool hierarchy : {false, true}) {
        const std::string& path = hierarchy ? d.prepared : d.net;
        const auto net = astrada::Network::open(path, &status);
        ASSERT_TRUE(net && net->has_hierarchy() == hierarchy);
        const auto query = astrada::Query::create(*net, &status);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string("--exclude '") + c.exclude + (hierarchy ? "', hierarchy" : "', exact"));
            const astrada::Profile profile;
            astrada::RoadProfile road;
            road.exclude = c.bits;
            const auto metric = hierarchy ? astrada::Metric::create(*net, profile, &road, 1, &status) : nullptr;
            ASSERT_EQ(metric != nullptr, hierarchy);
            const astrada::RouteOptions options;
            Want want;
            want.status = hierarchy
                              ? query->route(*metric, from, to, options, &want.route, &want.start, &want.end)
                              : query->route(profile, &road, from, to, options, &want.route, &want.start, &want.end);
            ASSERT_EQ(want.status, Status::Ok);
            EXPECT_EQ(std::vector<int32_t>(want.route.segments, want.route.segments + want.route.segment_count),
                      c.segments);
            const CliResult run = cli(d.dir, {"route", path, "--from", xy(from), "--to", xy(to), "--snap", "road",
                                              "--exclude", c.exclude, "--format", "json"});
            ASSERT_EQ(run.status, 0) << run.err;
            const json got = json::parse(run.out);
            EXPECT_EQ(got["search"], hierarchy ? "hierarchy" : "exact");
            expect_same(*net, got, want, true);

            // A table's cells are the library's table's.
            const std::vector<Point> sources{from, {X - 100, Y}}, targets{to};
            ASSERT_TRUE(astrada::netfile::write_bytes(d.dir.file("s.txt"), xy(sources[0]) + "\n" + xy(sources[1])));
            ASSERT_TRUE(astrada::netfile::write_bytes(d.dir.file("t.txt"), xy(to)));
            double costs[2], durations[2];
            ASSERT_EQ(hierarchy ? query->table(*metric, sources.data(), 2, targets.data(), 1, options, costs, nullptr,
                                               durations)
                                : query->table(profile, &road, sources.data(), 2, targets.data(), 1, options, costs,
                                               nullptr, durations),
                      Status::Ok);
            const CliResult table =
                cli(d.dir, {"table", path, "--sources", d.dir.file("s.txt"), "--targets", d.dir.file("t.txt"), "--snap",
                            "road", "--exclude", c.exclude, "--durations"});
            ASSERT_EQ(table.status, 0) << table.err;
            std::vector<double> cells;
            std::istringstream lines(table.out);
            for (std::string line; std::getline(lines, line);) {
                if (line.empty() || line[0] == '#' || line.rfind("source", 0) == 0) continue;
                cells.push_back(std::stod(line.substr(line.find(',') + 1)));
            }
            EXPECT_EQ(cells, (std::vector<double>{costs[0], costs[1], durations[0], durations[1]})) << table.out;
        }
    }
}

TEST(RoadExclude, Refusals) {
    Exclusions d;
    const std::string from = xy({X + 1000, Y + 50}), to = xy({X + 2100, Y});
    ASSERT_TRUE(astrada::netfile::write_bytes(d.dir.file("p.txt"), from + "\n" + to + "\n"));
    struct Case {
        const std::string* net;
        std::vector<std::string> args;
        int status;
        const char* words;  // on standard error
    };
    const std::vector<Case> cases = {
        {&d.net, {"--exclude", "motorways"}, 2, "--exclude: 'motorways' is no class of road that can be left out"},
        {&d.net, {"--exclude", "motorway,"}, 2, "--exclude: '' is no class of road"},
        {&d.net,
         {"--exclude", "motorway", "--profile", "class"},
         2,
         "--exclude motorway and toll need the road profile"},
        {&d.net, {"--exclude", "toll", "--stats"}, 2, "--stats counts the cache lines"},
        {&d.net, {"--exclude", "ferry", "--profile", "class"}, 0, ""},
        {&d.net, {"--exclude", ""}, 0, ""},
        {&d.bare,
         {"--exclude", "motorway"},
         2,
         "--exclude motorway needs the roads' classes from the network's map data, and the network has none"},
        {&d.plain,
         {"--exclude", "toll"},
         2,
         "--exclude toll needs the roads' classes, which this network's map data does not hold"},
        {&d.bare, {"--exclude", "ferry"}, 0, ""},
    };
    for (const Case& c : cases) {
        for (const bool table : {false, true}) {
            if (table && std::find(c.args.begin(), c.args.end(), "--stats") != c.args.end()) continue;
            std::vector<std::string> args = table
                                                ? std::vector<std::string>{"table",     *c.net,
                                                                           "--sources", d.dir.file("p.txt"),
                                                                           "--targets", d.dir.file("p.txt")}
                                                : std::vector<std::string>{"route", *c.net, "--from", from, "--to", to};
            args.insert(args.end(), c.args.begin(), c.args.end());
            SCOPED_TRACE(args[0] + " " + *c.net + " " + c.args[1]);
            const CliResult run = cli(d.dir, args);
            EXPECT_EQ(run.status, c.status) << run.err;
            EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        }
    }
}

}  // namespace

namespace {

// Requests around an extract's vertices, up to 300 m off them.
std::vector<std::pair<Point, Point>> requests_on(const astrada::Network& net, int count, unsigned seed) {
    std::mt19937 random(seed);
    auto near_vertex = [&] {
        const Point v = net.point(1 + random() % (net.vertex_count() - 1));
        return Point{v.x + static_cast<int32_t>(random() % 601) - 300,
                     v.y + static_cast<int32_t>(random() % 601) - 300};
    };
    std::vector<std::pair<Point, Point>> requests;
    for (int i = 0; i < count; ++i) requests.push_back({near_vertex(), near_vertex()});
    return requests;
}

double cell(const std::string& text) { return text.empty() ? INFINITY : std::stod(text); }

TEST(RoadRouteExtract, TheLibrarysAnswersOnAPreparedExtract) {
    const std::string input = osm_extract("andorra.osm.pbf");
    if (input.empty()) GTEST_SKIP() << "no ../shared/data/osm/andorra.osm.pbf beside the project";
    TempDir dir;
    const std::string path = dir.file("andorra.vd");
    ASSERT_EQ(cli(dir, {"build", input, "-o", path, "--quiet", "--prepare"}).status, 0);
    const auto net = open_with_map_data(path);
    ASSERT_TRUE(net && net->has_hierarchy());
    Status status;
    const astrada::Profile profile;
    const astrada::RoadProfile road;
    const auto metric = astrada::Metric::create(*net, profile, &road, 1, &status);
    const auto query = astrada::Query::create(*net, &status);

    const auto requests = requests_on(*net, 60, 17);
    std::string csv;
    for (const auto& [a, b] : requests) csv += xy(a) + "," + xy(b) + "\n";
    ASSERT_TRUE(astrada::netfile::write_bytes(dir.file("requests.csv"), csv));
    const struct {
        std::vector<std::string> options;
        astrada::Snap snap;
        bool hierarchy;
    } runs[] = {
        {{"--snap", "road"}, astrada::Snap::Road, true},
        {{}, astrada::Snap::Vertex, true},  // metres: vertex snapping, still the road profile
        {{"--snap", "road", "--no-hierarchy"}, astrada::Snap::Road, false},
    };
    int routes = 0;
    for (const auto& r : runs) {
        std::vector<std::string> args = {"route",    path,   "--batch",   dir.file("requests.csv"),
                                         "--format", "json", "--threads", "3"};
        args.insert(args.end(), r.options.begin(), r.options.end());
        const CliResult run = cli(dir, args);
        ASSERT_LE(run.status, 1) << run.err;
        const std::vector<json> lines = json_lines(run.out);
        ASSERT_EQ(lines.size(), requests.size());
        astrada::RouteOptions options;
        options.snap = r.snap;
        for (size_t i = 0; i < requests.size(); ++i) {
            SCOPED_TRACE("request " + std::to_string(i + 1) + (r.options.empty() ? "" : " " + r.options[0]));
            Want want;
            const auto [from, to] = requests[i];
            want.status = r.hierarchy
                              ? query->route(*metric, from, to, options, &want.route, &want.start, &want.end)
                              : query->route(profile, &road, from, to, options, &want.route, &want.start, &want.end);
            EXPECT_EQ(lines[i]["profile"], "road");
            expect_same(*net, lines[i], want, r.snap == astrada::Snap::Road);
            routes += want.status == astrada::Status::Ok;
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(routes, 150);

    // A table of the same points, against the library's table.
    std::vector<Point> points;
    std::string text;
    for (size_t i = 0; i < 12; ++i) {
        points.push_back(requests[i].first);
        text += xy(requests[i].first) + "\n";
    }
    ASSERT_TRUE(astrada::netfile::write_bytes(dir.file("points.txt"), text));
    const CliResult run = cli(dir, {"table", path, "--sources", dir.file("points.txt"), "--targets",
                                    dir.file("points.txt"), "--snap", "road", "--durations", "-o", dir.file("m.csv")});
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t n = points.size();
    std::vector<double> costs(n * n), durations(n * n);
    ASSERT_EQ(query->table(*metric, points.data(), n, points.data(), n, astrada::RouteOptions(), costs.data(), nullptr,
                           durations.data()),
              astrada::Status::Ok);
    for (const auto& [file, want] :
         {std::pair<std::string, const std::vector<double>*>{"m.csv", &costs}, {"m.durations.csv", &durations}}) {
        std::istringstream in(read_file(dir.file(file)));
        std::string line;
        std::getline(in, line);
        for (size_t i = 0; i < n && std::getline(in, line); ++i) {
            std::istringstream cells(line);
            std::string c;
            std::getline(cells, c, ',');
            for (size_t k = 0; k < n && std::getline(cells, c, ','); ++k)
                EXPECT_EQ(cell(c), (*want)[i * n + k]) << file;
        }
    }

    // Points in degrees snap onto the road by default.
    std::string error;
    const auto projection = astrada::tools::Projection::create(net->map_data()->crs(), &error);
    ASSERT_TRUE(projection) << error;
    const double lon = 1.5218, lat = 42.5063, lon2 = 1.5340, lat2 = 42.5400;
    double x, y, x2, y2;
    ASSERT_TRUE(projection->forward(lon, lat, &x, &y) && projection->forward(lon2, lat2, &x2, &y2));
    Want want;
    const Point from{int32_t(std::llround(x)), int32_t(std::llround(y))},
        to{int32_t(std::llround(x2)), int32_t(std::llround(y2))};
    want.status = query->route(*metric, from, to, astrada::RouteOptions(), &want.route, &want.start, &want.end);
    const CliResult one = cli(
        dir, {"route", path, "--from-lonlat", "1.5218,42.5063", "--to-lonlat", "1.5340,42.5400", "--format", "json"});
    ASSERT_EQ(one.status, 0) << one.err;
    expect_same(*net, json::parse(one.out), want, true);
}

// A batch that leaves out a class the extract has: the library's answers
// with the same road profile, on the hierarchy and by the exact search, and
// none of their segments of that class, where routes without the exclusion
// take some.
TEST(RoadRouteExtract, ExclusionsOnExtractsAsTheLibrarys) {
    const struct {
        const char* extract;
        const char* exclude;
        uint32_t bits;
    } extracts[] = {
        {"north-bayreuth.osm.gz", "motorway", astrada::kExcludeMotorway},
        {"andorra.osm.pbf", "toll", astrada::kExcludeToll},
    };
    int tested = 0;
    for (const auto& e : extracts) {
        SCOPED_TRACE(e.extract);
        const std::string input = osm_extract(e.extract);
        if (input.empty()) {
            std::cout << "skipped: no ../shared/data/osm/" << e.extract << " beside the project\n";
            continue;
        }
        ++tested;
        TempDir dir;
        const std::string path = dir.file("x.vd");
        ASSERT_EQ(cli(dir, {"build", input, "-o", path, "--quiet", "--prepare"}).status, 0);
        const auto net = open_with_map_data(path);
        ASSERT_TRUE(net && net->has_hierarchy());
        auto excluded = [&](int32_t segment) {
            astrada::Road road;
            if (!net->map_data()->road(segment, &road)) return false;
            return (e.bits & astrada::kExcludeMotorway)
                       ? road.highway == Highway::Motorway || road.highway == Highway::MotorwayLink
                       : (road.flags & astrada::kToll) != 0;
        };
        Status status;
        const astrada::Profile profile;
        astrada::RoadProfile road, all_roads;
        road.exclude = e.bits;
        const auto metric = astrada::Metric::create(*net, profile, &road, 1, &status);
        const auto unrestricted = astrada::Metric::create(*net, profile, &all_roads, 1, &status);
        const auto query = astrada::Query::create(*net, &status);
        const astrada::RouteOptions options;
        // Random requests, and some along roads of the class, which leaving
        // it out moves off them at both ends.
        auto requests = requests_on(*net, 100, 31);
        const astrada::MapData& map = *net->map_data();
        for (uint32_t i = 0, along = 0; i < map.road_count() && along < 20; ++i) {
            const astrada::Road r = map.road_at(i);
            if (!excluded(r.segment)) continue;
            const Point a = net->point(r.from), b = net->point(r.to);
            requests.push_back({{a.x + 3, a.y - 2}, {b.x - 2, b.y + 3}});
            ++along;
        }
        std::string csv;
        for (const auto& [a, b] : requests) csv += xy(a) + "," + xy(b) + "\n";
        ASSERT_TRUE(astrada::netfile::write_bytes(dir.file("requests.csv"), csv));

        int drove_excluded = 0;
        for (const auto& [a, b] : requests) {
            astrada::Route r;
            if (query->route(*unrestricted, a, b, options, &r, nullptr, nullptr) != Status::Ok) continue;
            drove_excluded += std::any_of(r.segments, r.segments + r.segment_count, excluded);
        }
        EXPECT_GT(drove_excluded, 0) << "no route drives a road of the class, so leaving it out shows nothing";
        for (const bool hierarchy : {true, false}) {
            SCOPED_TRACE(hierarchy ? "hierarchy" : "exact");
            std::vector<std::string> args = {"route",     path,      "--batch",   dir.file("requests.csv"),
                                             "--format",  "json",    "--threads", "3",
                                             "--exclude", e.exclude, "--snap",    "road"};
            if (!hierarchy) args.push_back("--no-hierarchy");
            const CliResult run = cli(dir, args);
            ASSERT_LE(run.status, 1) << run.err;
            const std::vector<json> lines = json_lines(run.out);
            ASSERT_EQ(lines.size(), requests.size());
            for (size_t i = 0; i < requests.size(); ++i) {
                SCOPED_TRACE("request " + std::to_string(i + 1));
                const auto [a, b] = requests[i];
                Want want;
                want.status = hierarchy
                                  ? query->route(*metric, a, b, options, &want.route, &want.start, &want.end)
                                  : query->route(profile, &road, a, b, options, &want.route, &want.start, &want.end);
                expect_same(*net, lines[i], want, true);
                if (want.status == Status::Ok) {
                    const auto* s = want.route.segments;
                    EXPECT_FALSE(std::any_of(s, s + want.route.segment_count, excluded));
                }
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    if (!tested) GTEST_SKIP() << "none of the extracts is beside the project";
}

// With vertex snapping and the class profile, the exact search is CRoute's
// to the last field, the road attributes of the extract notwithstanding.
TEST(RoadRouteExtract, TheLegacyEqualWayIsLeftAsItWas) {
    const std::string input = osm_extract("liechtenstein.osm.pbf");
    if (input.empty()) GTEST_SKIP() << "no ../shared/data/osm/liechtenstein.osm.pbf beside the project";
    TempDir dir;
    const std::string path = dir.file("li.vd");
    ASSERT_EQ(cli(dir, {"build", input, "-o", path, "--quiet", "--prepare"}).status, 0);
    const auto net = open_with_map_data(path);
    ASSERT_TRUE(net);
    std::string csv;
    const char* modes[] = {"time", "distance", "cost"};
    int i = 0;
    for (const auto& [a, b] : requests_on(*net, 90, 23)) csv += xy(a) + "," + xy(b) + "," + modes[i++ % 3] + "\n";
    ASSERT_TRUE(astrada::netfile::write_bytes(dir.file("requests.csv"), csv));
    auto answers = [&](std::vector<std::string> options) {
        std::vector<std::string> args = {"route", path, "--batch", dir.file("requests.csv"), "--format", "json"};
        args.insert(args.end(), options.begin(), options.end());
        const CliResult run = cli(dir, args);
        EXPECT_LE(run.status, 1) << run.err;
        std::vector<std::string> lines;
        for (json& j : json_lines(run.out)) {
            j.erase("request_ms");
            j.erase("reached");
            lines.push_back(j.dump());
        }
        return lines;
    };
    const std::vector<std::string> of_croute = answers({"--stats"});
    ASSERT_EQ(of_croute.size(), 90u);
    EXPECT_EQ(answers({"--no-hierarchy", "--profile", "class"}), of_croute);
    EXPECT_EQ(answers({"--no-hierarchy", "--profile", "class", "--snap", "vertex", "--threads", "4"}), of_croute);
    EXPECT_NE(answers({"--no-hierarchy"}), of_croute);  // the road profile prices this network
}

}  // namespace
