// `astrada check` on small broken fixtures: each kind of violation is found
// with its record number, and check refuses exactly what the loader refuses.
#include <gtest/gtest.h>

#include <functional>

#include "check.h"
#include "cli_harness.h"

namespace {

using namespace astrada::test;
using astrada::netfile::Edge;
using astrada::netfile::Network;
using astrada::tools::check_network;
using astrada::tools::CheckResult;
using astrada::tools::Severity;

// 1 --11-- 2 --12--> 3      4: the isolated sentinel, far away
//  \______13_______/
// Segment 12 is one-way (3 -> 2 disabled). Edge records in file order:
//   1: 11 1->2   2: 13 1->3   3: 11 2->1   4: 12 2->3   5: 12 3->2   6: 13 3->1
Network triangle() {
    Network net;
    net.add_vertex(0, 0);
    net.add_vertex(100, 0);
    net.add_vertex(200, 0);
    net.add_vertex(5000, 5000);
    net.add_segment(1, 2, 11, 100);
    net.add_segment(1, 3, 13, 250);
    net.add_segment(2, 3, 12, 100, 3, true, false);
    // add_segment appends, so vertex 3's list is [13, 12]; put it in id order.
    std::swap(net.edges[2][0], net.edges[2][1]);
    return net;
}

struct Case {
    const char* name;
    std::function<void(Network&)> edit;                         // on the records
    std::function<void(std::string& v, std::string& e)> bytes;  // on the file bytes
    int status;
    const char* kind;  // a finding that must be reported
    uint64_t record;
};

const Case kCases[] = {
    {"valid", nullptr, nullptr, 0, nullptr, 0},
    {"vertex id not its position", [](Network& n) { n.vertices[1].id = 5; }, nullptr, 1, "vertex-id", 2},
    {"from not the group's vertex", [](Network& n) { n.edges[1][1].from = 3; }, nullptr, 1, "edge-from", 4},
    {"to beyond the last vertex", [](Network& n) { n.edges[2][0].to = 9; }, nullptr, 1, "edge-to", 5},
    {"to zero", [](Network& n) { n.edges[0][1].to = 0; }, nullptr, 1, "edge-to", 2},
    {"segment without its opposite edge", [](Network& n) { n.edges[2].pop_back(); }, nullptr, 1, "segment-pair", 2},
    {"segment's two edges not opposite", [](Network& n) { n.edges[2][1].to = 2; }, nullptr, 1, "segment-pair", 2},
    {"segment on three edges",
     [](Network& n) {
         n.edges[2].push_back({11, 100, 3, 3, 2, 1, 0});
     },
     nullptr, 1, "segment-pair", 1},
    {"segment 0",
     [](Network& n) {
         n.edges[0][0].segment = 0;
         n.edges[1][0].segment = 0;
     },
     nullptr, 1, "segment-zero", 1},
    // Legal, with notes and warnings.
    {"surplus edge records", nullptr, [](std::string&, std::string& e) { e += std::string(17, '\x01'); }, 0,
     "edge-surplus-records", 7},
    {"bytes after the last edge record", nullptr, [](std::string&, std::string& e) { e += "abcde"; }, 0,
     "edge-trailing-bytes", 7},
    {"bytes after the last vertex record", nullptr, [](std::string& v, std::string&) { v += "xyz"; }, 0,
     "vertex-trailing-bytes", 0},
    {"header line with CR LF", nullptr, [](std::string& v, std::string&) { v.replace(5, 1, "\r\n"); }, 0, "header-form",
     0},
    {"one byte before the magic", nullptr, [](std::string& v, std::string&) { v.insert(0, "X"); }, 0, "header-form", 0},
    {"last vertex with edges", [](Network& n) { n.vertices.pop_back(), n.edges.pop_back(); }, nullptr, 0,
     "last-vertex-has-edges", 3},
    {"length below the straight line",
     [](Network& n) {
         n.edges[0][0].length = 50;
         n.edges[1][0].length = 50;
     },
     nullptr, 0, "edge-shorter-than-distance", 1},
    {"a single vertex",
     [](Network& n) {
         n.vertices.resize(1);
         n.edges.assign(1, {});
     },
     nullptr, 0, "too-few-vertices", 0},
    // What the loader itself refuses.
    {"edge file one record short", nullptr, [](std::string&, std::string& e) { e.resize(e.size() - 17); }, 2,
     "edge-records", 6},
    {"vertex file cut in its last record", nullptr, [](std::string& v, std::string&) { v.pop_back(); }, 2,
     "vertex-records", 4},
    {"vertex count missing", nullptr, [](std::string& v, std::string&) { v.resize(8); }, 2, "vertex-count", 0},
    {"magic too late for the header line", nullptr, [](std::string& v, std::string&) { v.insert(0, "XYZ"); }, 2,
     "vertex-header", 0},
    {"zero byte before the magic", nullptr, [](std::string& v, std::string&) { v.insert(0, 1, '\0'); }, 2,
     "vertex-header", 0},
    {"empty vertex file", nullptr, [](std::string& v, std::string&) { v.clear(); }, 2, "vertex-header", 0},
    {"edge file of another kind", nullptr, [](std::string&, std::string& e) { e[2] = 'V'; }, 2, "edge-header", 0},
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class CheckCases : public ::testing::TestWithParam<Case> {};

TEST_P(CheckCases, FindsWhatIsBrokenAndRefusesWhatTheLoaderRefuses) {
    const Case& c = GetParam();
    TempDir dir;
    Network net = triangle();
    if (c.edit) c.edit(net);
    std::string v = astrada::netfile::vertex_file_bytes(net), e = astrada::netfile::edge_file_bytes(net);
    if (c.bytes) c.bytes(v, e);
    const std::string path = dir.file("net.vd");
    ASSERT_TRUE(astrada::netfile::write_bytes(path, v));
    ASSERT_TRUE(astrada::netfile::write_bytes(dir.file("net.bd"), e));

    const CheckResult r = check_network(path, 20);
    std::string all;
    for (const auto& f : r.findings) all += "  [" + f.kind + "] " + f.message + "\n";
    EXPECT_EQ(r.status, c.status) << all;
    if (c.kind) {
        const bool found = std::any_of(r.findings.begin(), r.findings.end(),
                                       [&](const auto& f) { return f.kind == c.kind && f.record == c.record; });
        EXPECT_TRUE(found) << "no [" << c.kind << "] at record " << c.record << "; found:\n" << all;
    } else {
        EXPECT_TRUE(r.findings.empty()) << all;
    }

    CRoute route;
    NameBuffer name(path);
    EXPECT_EQ(route.Init(name.data()), c.status != 2) << route.errorText;
    route.UnLoad();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CheckCases, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(Check, NamesThatGiveNoEdgeFileAreRefused) {
    TempDir dir;
    const std::string vd = write_fixture(dir, triangle(), "net.vd");
    // "net.bd" as the vertex file: the edge file would be itself.
    for (const std::string& name : {dir.file("net.bd"), std::string("x"), dir.file("missing.vd")}) {
        const CheckResult r = check_network(name, 20);
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_FALSE(r.findings.empty()) << name;
    }
    std::filesystem::remove(dir.file("net.bd"));
    const CheckResult r = check_network(vd, 20);
    EXPECT_EQ(r.status, 2);
    ASSERT_FALSE(r.findings.empty());
    EXPECT_EQ(r.findings[0].kind, "edge-file");
}

TEST(Check, StatisticsOfAValidNetwork) {
    TempDir dir;
    const CheckResult r = check_network(write_fixture(dir, triangle()), 20);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.stats.vertices, 4u);
    EXPECT_EQ(r.stats.edges, 6u);
    EXPECT_EQ(r.stats.segments, 3u);
    EXPECT_EQ(r.stats.oneway, 1u);
    EXPECT_EQ(r.stats.components, 1u);
    EXPECT_EQ(r.stats.largestComponent, 3u);
    EXPECT_EQ(r.stats.isolated, 1u);
    EXPECT_TRUE(r.stats.sentinel);
    EXPECT_EQ(r.stats.degrees.at("2"), 3u);
    EXPECT_EQ(r.stats.degrees.at("0"), 1u);
    // The box leaves the sentinel out.
    EXPECT_EQ(r.stats.maxX, 200);
    EXPECT_EQ(r.stats.maxY, 0);
}

// The map data as the library reads it: told when it is there, a warning
// naming the line when the sidecar is there but refused.
TEST(Check, TellsOfTheMapData) {
    TempDir dir;
    const std::string vd = write_fixture(dir, triangle());
    CheckResult r = check_network(vd, 20);
    EXPECT_FALSE(r.hasMapData);
    EXPECT_EQ(r.counts.count("map-data"), 0u);  // no sidecar: nothing to warn of
    const std::string head = "astrada-sidecar 3\ncrs EPSG:32633\nvertices 4\nsegments 3\nstrings 0\npoints 2\n";
    ASSERT_TRUE(astrada::netfile::write_bytes(
        vd + ".sidecar", head + "shapes 1\n11 5 1 2 0 0 road 50 50 - 0 0 0 2 0 0 100 0 1 2\nend\n"));
    r = check_network(vd, 20);
    EXPECT_TRUE(r.hasMapData);
    EXPECT_EQ(r.mapData, "version 3, 1 roads, 2 points (EPSG:32633)");
    ASSERT_TRUE(astrada::netfile::write_bytes(
        vd + ".sidecar", head + "shapes 1\n11 5 1 2 0 0 road 300 50 - 0 0 0 2 0 0 100 0 1 2\nend\n"));
    r = check_network(vd, 20);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.counts.count("map-data"), 1u);
    EXPECT_NE(r.findings.back().message.find("damaged at line 8"), std::string::npos) << r.findings.back().message;
}

TEST(Check, ReportsEachKindUpToTheLimitAndCountsTheRest) {
    TempDir dir;
    Network net = triangle();
    for (auto& list : net.edges)
        for (Edge& e : list) e.from = 77;  // all six edges
    const CheckResult r = check_network(write_fixture(dir, net), 2);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.counts.at("edge-from"), 6u);
    EXPECT_EQ(std::count_if(r.findings.begin(), r.findings.end(), [](const auto& f) { return f.kind == "edge-from"; }),
              2);
}

TEST(CheckCommand, ExitStatusAndOutputs) {
    TempDir dir;
    const std::string good = write_fixture(dir, triangle(), "good.vd");
    Network broken = triangle();
    broken.vertices[2].id = 1;
    const std::string bad = write_fixture(dir, broken, "bad.vd");

    CliResult run = cli(dir, {"check", good});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("result:     valid"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("sentinel"), std::string::npos) << run.out;

    run = cli(dir, {"check", bad});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("violation [vertex-id] vertex record 3 carries id 1"), std::string::npos) << run.out;

    run = cli(dir, {"check", bad, "--format", "json"});
    EXPECT_EQ(run.status, 1);
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["result"], "invalid");
    EXPECT_EQ(j["findings"][0]["kind"], "vertex-id");
    EXPECT_EQ(j["findings"][0]["record"], 3);
    EXPECT_EQ(j["stats"]["vertices"], 4);

    run = cli(dir, {"check", dir.file("none.vd")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("refused"), std::string::npos) << run.out;

    run = cli(dir, {"check"});
    EXPECT_EQ(run.status, 2);
}

}  // namespace
