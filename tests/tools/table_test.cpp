// `astrada table`: matrices against single routes, their CSV form, points
// in degrees, and refused input.
#include <gtest/gtest.h>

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

// 1 --11-- 2 --12--> 3        4 --13-- 5   (an island)    6: sentinel
//  \_______14 (500 m)_____/
// 12 is one-way 2 -> 3, so from 3 the way back to 1 is 14. 100 m segments
// of class 3 otherwise.
struct Fixture {
    TempDir dir;
    std::string net = dir.file("net.vd");
    explicit Fixture(bool sidecar = true) {
        astrada::netfile::Network n;
        for (int32_t dx : {0, 100, 200, 1000, 1100}) n.add_vertex(X + dx, Y);
        n.add_vertex(X + 90000, Y + 90000);
        n.add_segment(1, 2, 11, 100);
        n.add_segment(2, 3, 12, 100, 3, true, false);
        n.add_segment(4, 5, 13, 100);
        n.add_segment(1, 3, 14, 500);
        write_fixture(dir, n);
        if (!sidecar) return;
        astrada::tools::Sidecar s;
        s.crs = "EPSG:32633";
        s.vertices = 6;
        s.segments = 4;
        EXPECT_TRUE(astrada::netfile::write_bytes(astrada::tools::sidecar_name(net), astrada::tools::sidecar_bytes(s)));
    }
    std::string points(const std::string& name, const std::string& text) const {
        EXPECT_TRUE(astrada::netfile::write_bytes(dir.file(name), text));
        return dir.file(name);
    }
    CliResult table(std::vector<std::string> args) {
        args.insert(args.begin(), {"table", net});
        return cli(dir, args);
    }
};

// The cells of a CSV line, empty ones included.
std::vector<std::string> split_csv(const std::string& line) {
    std::vector<std::string> cells(1);
    for (char c : line) {
        if (c == ',') cells.emplace_back();
        else cells.back() += c;
    }
    return cells;
}

std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) rows.push_back(split_csv(line));
    return rows;
}

std::string at(int32_t dx) { return std::to_string(X + dx) + "," + std::to_string(Y); }

// Sources 1, 3, 4 and targets 3, 1, 5, 2: the one-way street, a vertex to
// itself, the island both ways.
const std::string kSources = "# sources\n" + at(0) + "\n\n" + at(200) + "\n" + at(1000) + "\n";
const std::string kTargets = at(200) + "\n" + at(0) + "\n" + at(1100) + "\n" + at(100) + "\n";
const std::string kDistances =
    "source,1,2,3,4\n"
    "1,200,0,,100\n"
    "2,0,500,,600\n"
    "3,,,100,\n";

TEST(Table, MatrixOfAHandDrawnNetwork) {
    Fixture f;
    const std::string sources = f.points("s.txt", kSources), targets = f.points("t.txt", kTargets);
    CliResult run = f.table({"--sources", sources, "--targets", targets, "--mode", "distance"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kDistances);

    // More than one matrix on standard output: sections under titles.
    run = f.table({"--sources", sources, "--targets", targets, "--mode", "distance", "--lengths"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "# cost: metres (distance mode)\n" + kDistances + "\n# length: metres\n" + kDistances);

    // Into files beside -o; ignoring one-way rules 3 -> 2 is 100 m.
    run = f.table({"--sources", sources, "--targets", targets, "--mode", "distance", "--use-disabled", "--lengths",
                   "--durations", "-o", f.dir.file("m.csv")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.empty());
    const std::string lengths = read_file(f.dir.file("m.lengths.csv"));
    EXPECT_EQ(read_file(f.dir.file("m.csv")), lengths);
    EXPECT_EQ(lengths, "source,1,2,3,4\n1,200,0,,100\n2,0,200,,100\n3,,,100,\n");
    // 100 m of class 3 at 50 km/h: 7.2 s.
    std::istringstream durations(read_file(f.dir.file("m.durations.csv")));
    std::string header, row;
    std::getline(durations, header);
    std::getline(durations, row);
    EXPECT_EQ(header, "source,1,2,3,4");
    const auto cells = split_csv(row);
    ASSERT_EQ(cells.size(), 5u) << row;
    EXPECT_NEAR(std::stod(cells[1]), 14.4, 1e-9);
    EXPECT_EQ(cells[2], "0");
    EXPECT_EQ(cells[3], "");
    EXPECT_NEAR(std::stod(cells[4]), 7.2, 1e-9);
    for (const std::string& name : files_in(f.dir.path())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST(Table, PointsInDegrees) {
    Fixture f;
    std::string error;
    auto projection = astrada::tools::Projection::create("EPSG:32633", &error);
    ASSERT_TRUE(projection) << error;
    auto degrees = [&](int32_t dx, int32_t dy) {
        double lon, lat;
        EXPECT_TRUE(projection->inverse(X + dx, Y + dy, &lon, &lat));
        char text[64];
        std::snprintf(text, sizeof text, "%.8f,%.8f\n", lon, lat);
        return std::string(text);
    };
    const std::string sources = f.points("s.txt", degrees(0, 3) + "# the next\n" + degrees(200, -4) + degrees(1000, 0));
    const std::string targets = f.points("t.txt", degrees(200, 0) + degrees(0, 0) + degrees(1100, 0) + degrees(100, 0));
    // Points in degrees snap onto the roads: a cell between the island and
    // the main roads starts or ends at the main roads' nearest point instead
    // (vertex 3, 800 m and more away), as a route does.
    CliResult run = f.table({"--sources", sources, "--targets", targets, "--mode", "distance", "--lonlat"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "source,1,2,3,4\n1,200,0,200,100\n2,0,500,0,600\n3,0,500,100,600\n");
    // Within 50 m the island's points stay on it, and the island is cut off.
    run = f.table({"--sources", sources, "--targets", targets, "--mode", "distance", "--lonlat", "--radius", "50"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kDistances);

    std::filesystem::remove(astrada::tools::sidecar_name(f.net));
    run = f.table({"--sources", sources, "--targets", targets, "--lonlat"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--lonlat needs the network's projection"), std::string::npos) << run.err;
}

TEST(Table, BadInputIsRefusedWithItsLine) {
    Fixture f;
    const std::string good = f.points("good.txt", kSources);
    const struct {
        std::string sources;  // the sources file's text; empty: good.txt
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {at(0) + "\n\nnorth\n", {}, "s.txt:3: expected X,Y in integer metres, not 'north'"},
        {at(0) + ",7\n", {}, "s.txt:1: expected X,Y"},
        {"99999999999,0\n", {}, "s.txt:1: expected X,Y"},
        {"1.5,42.5\n200,95\n", {"--lonlat"}, "s.txt:2: expected LON,LAT in degrees, not '200,95'"},
        {"# nothing but a comment\n", {}, "the sources file " + f.dir.file("s.txt") + " holds no points"},
        {"", {"--speeds", "130,90,70,0"}, "--speeds wants four speeds in km/h, 1 to 65535"},
        {"", {"--mode", "cost", "--rates", "100,0,115"}, "--rates: cost mode needs every rate above 0"},
        {"", {"--mode", "fast"}, "--mode must be time, distance or cost"},
        {"", {"--threads", "0"}, "--threads"},
    };
    for (const auto& c : cases) {
        const std::string sources = c.sources.empty() ? good : f.points("s.txt", c.sources);
        std::vector<std::string> args = {"--sources", sources, "--targets", good};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult run = f.table(args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << c.message;
    }
    // A zero rate is no matter outside cost mode.
    EXPECT_EQ(f.table({"--sources", good, "--targets", good, "--rates", "100,0,115"}).status, 0);

    CliResult run = f.table({"--sources", f.dir.file("none.txt"), "--targets", good});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot read the sources file"), std::string::npos) << run.err;
    run = cli(f.dir, {"table", f.dir.file("none.vd"), "--sources", good, "--targets", good});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot load the network"), std::string::npos) << run.err;
    // An output that names an input is refused, and the input stays as it was.
    run = f.table({"--sources", good, "--targets", good, "-o", good});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("would overwrite an input"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(good), kSources);
    run = f.table({"--sources", good, "--targets", good, "-o", f.dir.file("no/such/folder/m.csv")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
}

// On a generated network every cell is what `route` answers for its pair:
// in distance mode the route's length exactly, in time mode its cost.
TEST(Table, CellsAreTheRoutesOfEachPair) {
    TempDir dir;
    const std::string net = dir.file("g.vd");
    ASSERT_EQ(cli(dir, {"gen", "--vertices", "20000", "--seed", "9", "-o", net, "-q"}).status, 0);
    std::mt19937 random(3);
    std::vector<std::string> sources, targets;
    std::string files[2];
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < (k ? 5 : 4); ++i) {
            const std::string p = std::to_string(X + static_cast<int32_t>(random() % 17000)) + "," +
                                  std::to_string(Y + static_cast<int32_t>(random() % 17000));
            (k ? targets : sources).push_back(p);
            files[k] += p + "\n";
        }
        EXPECT_TRUE(astrada::netfile::write_bytes(dir.file(k ? "t.txt" : "s.txt"), files[k]));
    }
    const std::vector<std::string> common = {"table",           net,         "--sources",
                                             dir.file("s.txt"), "--targets", dir.file("t.txt")};
    auto args = [&](std::vector<std::string> more) {
        more.insert(more.begin(), common.begin(), common.end());
        return more;
    };
    ASSERT_EQ(cli(dir, args({"--mode", "distance", "--lengths", "-o", dir.file("d.csv")})).status, 0);
    for (const char* threads : {"1", "3"})
        ASSERT_EQ(
            cli(dir, args({"--durations", "--threads", threads, "-o", dir.file(std::string("t") + threads + ".csv")}))
                .status,
            0);
    EXPECT_EQ(read_file(dir.file("t3.csv")), read_file(dir.file("t1.csv")));
    EXPECT_EQ(read_file(dir.file("t3.durations.csv")), read_file(dir.file("t1.durations.csv")));

    const auto distance_rows = csv_rows(read_file(dir.file("d.csv")));
    const auto length_rows = csv_rows(read_file(dir.file("d.lengths.csv")));
    const auto time_rows = csv_rows(read_file(dir.file("t1.csv")));
    const auto duration_rows = csv_rows(read_file(dir.file("t1.durations.csv")));
    ASSERT_EQ(distance_rows.size(), 5u);
    size_t routes = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        for (size_t j = 0; j < targets.size(); ++j) {
            const std::string& metres = distance_rows[i + 1][j + 1];
            const CliResult route = cli(dir, {"route", net, "--from", sources[i], "--to", targets[j], "--mode",
                                              "distance", "--format", "json"});
            const json r = json::parse(route.out);
            if (r["status"] != "route") {
                EXPECT_EQ(metres, "") << i << " " << j;
                EXPECT_EQ(time_rows[i + 1][j + 1], "") << i << " " << j;
                continue;
            }
            ++routes;
            EXPECT_EQ(metres, std::to_string(r["length_m"].get<uint64_t>())) << i << " " << j;
            EXPECT_EQ(length_rows[i + 1][j + 1], metres) << i << " " << j;
            const json t =
                json::parse(cli(dir, {"route", net, "--from", sources[i], "--to", targets[j], "--format", "json"}).out);
            // Two paths of equal cost may sum to values a last bit apart.
            EXPECT_NEAR(std::stod(time_rows[i + 1][j + 1]), t["engine_cost"].get<double>(),
                        1e-9 * t["engine_cost"].get<double>())
                << i << " " << j;
            EXPECT_NEAR(std::stod(duration_rows[i + 1][j + 1]), t["time_s"].get<double>(), 0.0051) << i << " " << j;
        }
    }
    EXPECT_GT(routes, 15u);
}

}  // namespace
