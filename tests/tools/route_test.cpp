// `astrada route`: answers, output formats, batches and exit statuses on a
// small hand-drawn network with a sidecar.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>

#include "cli_harness.h"
#include "projection.h"
#include "sidecar.h"

namespace {

using namespace astrada::test;
using nlohmann::json;

constexpr int32_t X = 400000, Y = 5500000;  // in EPSG:32633, as gen places its networks

// 1 --21-- 2 --22--> 3        6 --26-- 7   (an island)    8: sentinel
// |                  |
// 23                 24       22 is one-way: 3 -> 2 disabled.
// |                  |        25 bends south through (X+100, Y-50).
// 4 -------25------- 5
// Classes: 21, 22, 26: 3; 23, 24: 1; 25: 0. Lengths in metres.
struct Fixture {
    TempDir dir;
    std::string net = dir.file("net.vd");
    Fixture(bool sidecar = true) {
        astrada::netfile::Network n;
        n.add_vertex(X, Y + 300);
        n.add_vertex(X + 100, Y + 300);
        n.add_vertex(X + 200, Y + 300);
        n.add_vertex(X, Y);
        n.add_vertex(X + 200, Y);
        n.add_vertex(X + 1000, Y);
        n.add_vertex(X + 1100, Y);
        n.add_vertex(X + 90000, Y + 90000);
        n.add_segment(1, 2, 21, 100, 3);
        n.add_segment(2, 3, 22, 100, 3, true, false);
        n.add_segment(1, 4, 23, 300, 1);
        n.add_segment(3, 5, 24, 300, 1);
        n.add_segment(4, 5, 25, 224, 0);
        n.add_segment(6, 7, 26, 100, 3);
        write_fixture(dir, n);
        if (!sidecar) return;
        astrada::tools::Sidecar s;
        s.crs = "EPSG:32633";
        s.vertices = 8;
        s.segments = 6;
        s.add_shape(25, 4242, 4, 5, {{X, Y}, {X + 100, Y - 50}, {X + 200, Y}});
        EXPECT_TRUE(astrada::netfile::write_bytes(astrada::tools::sidecar_name(net), astrada::tools::sidecar_bytes(s)));
    }
    static std::string at(int32_t dx, int32_t dy) { return std::to_string(X + dx) + "," + std::to_string(Y + dy); }
    CliResult route(std::vector<std::string> args) {
        args.insert(args.begin(), {"route", net});
        return cli(dir, args);
    }
};

const std::string kV1 = Fixture::at(0, 300), kV3 = Fixture::at(200, 300), kV6 = Fixture::at(1000, 0),
                  kV7 = Fixture::at(1100, 0);

TEST(Route, AnswersInDrivingOrderWithLengthsAndSnappedPoints) {
    Fixture f;
    const struct {
        std::vector<std::string> args;
        std::vector<int> segments;
        std::vector<int> vertices;
        uint64_t length;
    } cases[] = {
        {{"--from", kV1, "--to", kV3, "--mode", "distance"}, {21, 22}, {1, 2, 3}, 200},
        // Against the one-way street: around the block, 25 driven against its drawing.
        {{"--from", kV3, "--to", kV1, "--mode", "distance"}, {24, 25, 23}, {3, 5, 4, 1}, 824},
        {{"--from", kV3, "--to", kV1, "--mode", "distance", "--use-disabled"}, {22, 21}, {3, 2, 1}, 200},
        // Points off the network snap to the nearest vertex.
        {{"--from", Fixture::at(-30, 320), "--to", Fixture::at(190, 260), "--mode", "time"}, {21, 22}, {1, 2, 3}, 200},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--format", "json"});
        const CliResult run = f.route(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const json j = json::parse(run.out);
        EXPECT_EQ(j["status"], "route");
        EXPECT_EQ(j["segments"].get<std::vector<int>>(), c.segments);
        EXPECT_EQ(j["vertices"].get<std::vector<int>>(), c.vertices);
        EXPECT_EQ(j["count"], c.segments.size());
        EXPECT_EQ(j["length_m"], c.length);
    }
    const json j = json::parse(f.route({"--from", Fixture::at(-30, 320), "--to", kV3, "--format", "json"}).out);
    EXPECT_EQ(j["from"]["requested"], json::array({X - 30, Y + 320}));
    EXPECT_EQ(j["from"]["snapped"], json::array({X, Y + 300}));
    // 200 m of class 3 at 50 km/h; the box leaves the end vertex out.
    EXPECT_DOUBLE_EQ(j["time_s"].get<double>(), 14.4);
    EXPECT_EQ(j["box"], json({{"min_x", X}, {"min_y", Y + 300}, {"max_x", X + 100}, {"max_y", Y + 300}}));
}

TEST(Route, ModesPriceTheRoadClasses) {
    Fixture f;
    // 1 -> 3: the direct street is 200 m of class 3; the way round is 600 m
    // of class 1 and 224 m of class 0.
    json j = json::parse(
        f.route({"--from", kV1, "--to", kV3, "--mode", "time", "--speeds", "130,90,70,5", "--format", "json"}).out);
    EXPECT_EQ(j["segments"], json::array({23, 25, 24}));
    // Rates in the engine's order: class 0, classes 3 and up, classes 1 and 2.
    j = json::parse(
        f.route({"--from", kV1, "--to", kV3, "--mode", "cost", "--rates", "100,1000,100", "--format", "json"}).out);
    EXPECT_EQ(j["segments"], json::array({23, 25, 24}));
    EXPECT_NEAR(j["cost"].get<double>(), 600 * 0.001 + 224 * 0.001, 1e-12);
    j = json::parse(
        f.route({"--from", kV1, "--to", kV3, "--mode", "cost", "--rates", "100,100,1000", "--format", "json"}).out);
    EXPECT_EQ(j["segments"], json::array({21, 22}));
    EXPECT_NEAR(j["engine_cost"].get<double>(), 200 * 0.001, 1e-12);
}

TEST(Route, TextOutputAndExitStatuses) {
    Fixture f;
    CliResult run = f.route({"--from", kV1, "--to", kV3});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("route: 2 segments, 0.20 km, 14.4 s"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("segments (start to end): 21 22"), std::string::npos) << run.out;

    run = f.route({"--from", kV1, "--to", kV6});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("no route: Trasa nenalezena"), std::string::npos) << run.out;
    run = f.route({"--from", kV1, "--to", kV6, "--format", "json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(json::parse(run.out)["message"], "Trasa nenalezena");

    // The engine's messages arrive in UTF-8, file names as given.
    TempDir other;
    astrada::netfile::Network one;
    one.add_vertex(0, 0);
    const std::string lonely = write_fixture(other, one);
    run = cli(other, {"route", lonely, "--from", "0,0", "--to", "0,0"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("no route: Počáteční bod nenalezen"), std::string::npos) << run.out;

    run = cli(other, {"route", other.file("nothing.vd"), "--from", "0,0", "--to", "1,1"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Chyba při čtení ze souboru: " + other.file("nothing.vd")), std::string::npos) << run.err;
    ASSERT_TRUE(astrada::netfile::write_bytes(other.file("junk.vd"), "not a network"));
    run = cli(other, {"route", other.file("junk.vd"), "--from", "0,0", "--to", "1,1"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("není platným souborem"), std::string::npos) << run.err;
}

TEST(Route, BadUsageIsRefusedBeforeLoading) {
    Fixture f;
    const std::vector<std::vector<std::string>> cases = {
        {"--from", kV1},
        {"--from", kV1, "--to", "1,2,3"},
        {"--from", kV1, "--to", "a,b"},
        {"--from", kV1, "--to", "99999999999,0"},
        {"--from", kV1, "--to", kV3, "--mode", "fast"},
        {"--from", kV1, "--to", kV3, "--speeds", "130,90,70"},
        {"--from", kV1, "--to", kV3, "--speeds", "130,90,70,0"},
        {"--from", kV1, "--to", kV3, "--rates", "1,2,3,4"},
        {"--from", kV1, "--to", kV3, "--format", "xml"},
        {"--from", kV1, "--from-lonlat", "15,49.6", "--to", kV3},
        {"--batch", "x.csv", "--from", kV1},
        {"--from", kV1, "--to", kV3, "--unknown"},
    };
    for (const auto& args : cases) {
        const CliResult run = f.route(args);
        EXPECT_EQ(run.status, 2) << args.back() << "\n" << run.out;
        EXPECT_FALSE(run.err.empty()) << args.back();
    }
    EXPECT_EQ(cli(f.dir, {"route"}).status, 2);
    EXPECT_EQ(cli(f.dir, {}).status, 2);
    EXPECT_EQ(cli(f.dir, {"--help"}).status, 0);

    const CliResult run = f.route({"--from", kV1, "--to", kV3, "--speeds", "50,90,70,50"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("warning: the class-0 speed is not the highest"), std::string::npos) << run.err;
}

TEST(Route, GeographicPointsNeedTheSidecar) {
    Fixture f;
    std::string error;
    auto projection = astrada::tools::Projection::create("EPSG:32633", &error);
    ASSERT_TRUE(projection) << error;
    double lon, lat;
    ASSERT_TRUE(projection->inverse(X + 3, Y + 302, &lon, &lat));
    char point[64];
    std::snprintf(point, sizeof point, "%.8f,%.8f", lon, lat);
    CliResult run = f.route({"--from-lonlat", point, "--to", kV3, "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(json::parse(run.out)["from"]["requested"], json::array({X + 3, Y + 302}));

    // A damaged sidecar: the library's reason, naming the line; without one, that.
    ASSERT_TRUE(astrada::netfile::write_bytes(astrada::tools::sidecar_name(f.net), "astrada-sidecar 3\ncrs\n"));
    run = f.route({"--from-lonlat", point, "--to", kV3});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("damaged at line 3"), std::string::npos) << run.err;
    std::filesystem::remove(astrada::tools::sidecar_name(f.net));
    run = f.route({"--from-lonlat", point, "--to", kV3});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("no sidecar"), std::string::npos) << run.err;
}

TEST(Route, GeoJsonFollowsTheRoadShapesInDrivingDirection) {
    Fixture f;
    std::string error;
    auto projection = astrada::tools::Projection::create("EPSG:32633", &error);
    ASSERT_TRUE(projection) << error;
    auto lonlat = [&](double x, double y) {
        double lon, lat;
        EXPECT_TRUE(projection->inverse(x, y, &lon, &lat));
        return std::pair<double, double>(lon, lat);
    };
    CliResult run = f.route({"--from", kV3, "--to", kV1, "--format", "geojson"});
    ASSERT_EQ(run.status, 0) << run.err;
    json j = json::parse(run.out);
    EXPECT_EQ(j["type"], "FeatureCollection");
    ASSERT_EQ(j["features"].size(), 3u);
    const json& line = j["features"][0];
    EXPECT_EQ(line["geometry"]["type"], "LineString");
    EXPECT_EQ(line["properties"]["segments"], json::array({24, 25, 23}));
    // 3, 5, the bend of 25 (drawn 4 -> 5, driven 5 -> 4), 4, 1.
    const std::vector<std::pair<double, double>> expected = {lonlat(X + 200, Y + 300), lonlat(X + 200, Y),
                                                             lonlat(X + 100, Y - 50), lonlat(X, Y), lonlat(X, Y + 300)};
    ASSERT_EQ(line["geometry"]["coordinates"].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(line["geometry"]["coordinates"][i][0].get<double>(), expected[i].first, 2e-7) << i;
        EXPECT_NEAR(line["geometry"]["coordinates"][i][1].get<double>(), expected[i].second, 2e-7) << i;
    }
    EXPECT_EQ(j["features"][1]["properties"]["role"], "start");
    EXPECT_EQ(j["features"][2]["properties"]["role"], "end");

    // Without a sidecar: straight from vertex to vertex, in network metres.
    Fixture bare(false);
    run = bare.route({"--from", kV3, "--to", kV1, "--format", "geojson"});
    ASSERT_EQ(run.status, 0) << run.err;
    j = json::parse(run.out);
    EXPECT_TRUE(j.contains("astrada_coordinates"));
    EXPECT_EQ(j["features"][0]["geometry"]["coordinates"],
              json::parse("[[400200,5500300],[400200,5500000],[400000,5500000],[400000,5500300]]"));
}

TEST(Route, SvgAndGeoJsonFiles) {
    Fixture f;
    const CliResult run =
        f.route({"--from", kV3, "--to", kV1, "--svg", f.dir.file("r.svg"), "--geojson", f.dir.file("r.geojson")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = read_file(f.dir.file("r.svg"));
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    for (const char* part : {"class=\"route\"", "class=\"oneway\"", "class=\"start\"", "class=\"end\"",
                             "class=\"roads class0\"", "class=\"roads class3\"", "</svg>"})
        EXPECT_NE(svg.find(part), std::string::npos) << part;
    EXPECT_EQ(json::parse(read_file(f.dir.file("r.geojson")))["features"][0]["properties"]["segments"],
              json::array({24, 25, 23}));
    // The legend lies below everything drawn of the map: the route and both
    // points stay in view.
    const size_t legend = svg.find("<g class=\"legend\"");
    ASSERT_NE(legend, std::string::npos);
    const double legend_top = std::stod(svg.substr(svg.find(" y=\"", legend) + 4));
    const size_t route = svg.find("d=\"", svg.find("class=\"route\"")) + 3;
    std::istringstream d(svg.substr(route, svg.find('"', route) - route));
    char op;
    double x, y;
    int points = 0;
    while (d >> op >> x >> y) {
        EXPECT_LT(y, legend_top) << op << x << " " << y;
        ++points;
    }
    EXPECT_GE(points, 2);
    for (const char* marker : {"class=\"start\" cx=", "class=\"end\" cx="}) {
        const size_t at = svg.find(" cy=\"", svg.find(marker)) + 5;
        EXPECT_LT(std::stod(svg.substr(at)) + 7, legend_top) << marker;
    }

    // A failed request still draws the network and both points.
    EXPECT_EQ(f.route({"--from", kV1, "--to", kV6, "--svg", f.dir.file("none.svg")}).status, 1);
    EXPECT_NE(read_file(f.dir.file("none.svg")).find("no route: Trasa nenalezena"), std::string::npos);
}

TEST(Route, BatchAnswersEachRequestWithABoxOfItsOwn) {
    Fixture f;
    const std::string csv = f.dir.file("requests.csv");
    ASSERT_TRUE(astrada::netfile::write_bytes(csv,
                                              "# three routes and one without\n"
                                              "from_x,from_y,to_x,to_y,mode,use_disabled\n" +
                                                  kV1 + "," + kV3 + ",distance\n" + kV6 + "," + kV7 + "\n" + kV3 + "," +
                                                  kV1 + ",distance,1\n\n" + kV1 + "," + kV6 + "\n"));
    CliResult run = f.route({"--batch", csv});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("1: route, 2 segments, 0.20 km"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("4: no route (Trasa nenalezena)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("# 4 requests on 8 vertices: 3 routes, 1 without"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("median"), std::string::npos);
    EXPECT_NE(run.out.find("95th percentile"), std::string::npos);

    run = f.route({"--batch", csv, "--format", "json", "--stats"});
    std::vector<json> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1]["request"], 2);
    EXPECT_EQ(lines[1]["box"], json({{"min_x", X + 1000}, {"min_y", Y}, {"max_x", X + 1000}, {"max_y", Y}}));
    EXPECT_EQ(lines[2]["segments"], json::array({22, 21}));
    EXPECT_EQ(lines[3]["status"], "no-route");
    EXPECT_GT(lines[0]["reached"]["vertices"].get<int>(), 0);
    EXPECT_EQ(lines[4]["summary"]["requests"], 4);
    EXPECT_EQ(lines[4]["summary"]["routes"], 3);

    run = f.route({"--batch", csv, "--format", "geojson"});
    EXPECT_EQ(json::parse(run.out)["features"].size(), 3u * 3 + 2);

    ASSERT_TRUE(astrada::netfile::write_bytes(csv, kV1 + "," + kV3 + "\n\n" + kV1 + ",north\n"));
    run = f.route({"--batch", csv});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("requests.csv:3:"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
}

}  // namespace

namespace {

// The lines of a batch's output without what depends on the clock: the
// request times, the summary, and with --stats the counts.
std::vector<std::string> timeless_lines(const std::string& out, bool json_lines) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!json_lines) {
            if (line.rfind("# ", 0) == 0) continue;
            lines.push_back(line.substr(0, line.rfind(", ")));  // ", 1.234 ms"
            continue;
        }
        json j = json::parse(line);
        if (j.contains("summary")) continue;
        j.erase("request_ms");
        j.erase("reached");
        lines.push_back(j.dump());
    }
    return lines;
}

TEST(Route, BatchOnThreadsAnswersAsOneThreadAndAsCRoute) {
    TempDir dir;
    const std::string net = dir.file("g.vd");
    ASSERT_EQ(cli(dir, {"gen", "--vertices", "20000", "--seed", "5", "-o", net, "-q"}).status, 0);
    // Requests across the grid (about 17 km wide) in every mode, some
    // against one-way rules; a few fall into the separate grids or off the map.
    std::mt19937 random(11);
    std::string csv;
    const char* modes[] = {"time", "distance", "cost"};
    for (int i = 0; i < 240; ++i) {
        for (int k = 0; k < 2; ++k)
            csv += std::to_string(X + static_cast<int32_t>(random() % 20000)) + "," +
                   std::to_string(Y + static_cast<int32_t>(random() % 18000)) + ",";
        csv += std::string(modes[i % 3]) + "," + std::to_string(i / 3 % 2) + "\n";
    }
    ASSERT_TRUE(astrada::netfile::write_bytes(dir.file("requests.csv"), csv));

    std::vector<std::string> one[2];
    for (const bool as_json : {false, true}) {
        std::vector<std::string> args = {
            "route", net, "--batch", dir.file("requests.csv"), "--format", as_json ? "json" : "text"};
        for (const char* threads : {"1", "4"}) {
            std::vector<std::string> run_args = args;
            run_args.insert(run_args.end(), {"--threads", threads});
            const CliResult run = cli(dir, run_args);
            ASSERT_LE(run.status, 1) << run.err;
            const std::vector<std::string> lines = timeless_lines(run.out, as_json);
            ASSERT_EQ(lines.size(), 240u) << threads;
            if (one[as_json].empty()) one[as_json] = lines;
            else EXPECT_EQ(lines, one[as_json]) << (as_json ? "json" : "text");
            if (as_json) {
                std::istringstream in(run.out);
                std::string last;
                for (std::string line; std::getline(in, line);) last = line;
                EXPECT_EQ(json::parse(last)["summary"]["threads"], std::stoi(threads));
            }
        }
        if (!as_json) continue;
        // --stats answers through CRoute: every field of every answer the same.
        args.push_back("--stats");
        const CliResult run = cli(dir, args);
        EXPECT_EQ(timeless_lines(run.out, true), one[1]);
    }
    size_t routes = 0;
    for (const std::string& line : one[1]) routes += json::parse(line)["status"] == "route";
    EXPECT_GT(routes, 200u);
    EXPECT_LT(routes, 240u);
}

TEST(Route, BatchRefusesWhatTheSharedQueriesRefuse) {
    Fixture f;
    const std::string csv = f.dir.file("requests.csv");
    ASSERT_TRUE(astrada::netfile::write_bytes(csv, kV1 + "," + kV3 + ",distance\n" + kV1 + "," + kV3 + ",cost\n"));
    CliResult run = f.route({"--batch", csv, "--rates", "100,0,115"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--rates: cost mode needs every rate above 0"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
    // Without a request in cost mode, a zero rate harms nothing.
    ASSERT_TRUE(astrada::netfile::write_bytes(csv, kV1 + "," + kV3 + ",distance\n"));
    run = f.route({"--batch", csv, "--rates", "100,0,115"});
    EXPECT_EQ(run.status, 0) << run.err;

    const std::vector<std::vector<std::string>> cases = {
        {"--from", kV1, "--to", kV3, "--threads", "2"},
        {"--batch", csv, "--stats", "--threads", "2"},
        {"--batch", csv, "--threads", "0"},
        {"--batch", csv, "--threads", "many"},
    };
    for (const auto& args : cases) {
        run = f.route(args);
        EXPECT_EQ(run.status, 2) << args[args.size() - 2] << " " << args.back();
        EXPECT_NE(run.err.find("--threads"), std::string::npos) << run.err;
    }
}

}  // namespace
