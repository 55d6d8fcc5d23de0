// `astrada prepare` and the commands on a prepared network: route, a batch
// and table answer on the hierarchy with the exact search's costs, and say
// so; --no-hierarchy, stale files and check.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_harness.h"

namespace {

using namespace astrada::test;
using nlohmann::json;

struct Prepared {
    TempDir dir;
    std::string net = dir.file("net.vd");
    Prepared() {
        EXPECT_EQ(cli(dir, {"gen", "--vertices", "3000", "--seed", "5", "-o", net, "-q", "--prepare"}).status, 0);
    }
};

std::vector<double> numbers_of(const std::string& csv) {
    std::vector<double> cells;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        // Empty cells, the last included, are unreachable ones.
        const size_t first = line.find(',');
        size_t at = first + 1;
        while (true) {
            const size_t end = line.find(',', at);
            const std::string cell = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            cells.push_back(cell.empty() ? INFINITY : std::stod(cell));
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    return cells;
}

TEST(Prepare, WritesTheHierarchyThatRouteAndCheckUse) {
    Prepared p;
    ASSERT_TRUE(std::filesystem::exists(p.net + ".cch"));
    const CliResult again = cli(p.dir, {"prepare", p.net, "--threads", "2"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("prepared " + p.net), std::string::npos) << again.out;
    const CliResult check = cli(p.dir, {"check", p.net, "--format", "json"});
    EXPECT_EQ(json::parse(check.out)["hierarchy"]["loaded"], true);

    // The same requests on the hierarchy and by the exact search: the same costs.
    std::ofstream(p.dir.file("batch.csv")) << "400100,5500100,409000,5506000\n400500,5500500,405000,5504000,distance\n";
    const CliResult fast = cli(p.dir, {"route", p.net, "--batch", p.dir.file("batch.csv"), "--format", "json"});
    const CliResult exact =
        cli(p.dir, {"route", p.net, "--batch", p.dir.file("batch.csv"), "--format", "json", "--no-hierarchy"});
    ASSERT_EQ(fast.status, 0) << fast.err;
    ASSERT_EQ(exact.status, 0) << exact.err;
    std::istringstream fast_lines(fast.out), exact_lines(exact.out);
    std::string a, b;
    for (int k = 0; k < 2; ++k) {
        std::getline(fast_lines, a);
        std::getline(exact_lines, b);
        const json ja = json::parse(a), jb = json::parse(b);
        EXPECT_EQ(ja["search"], "hierarchy");
        EXPECT_EQ(jb["search"], "exact");
        // The A* estimate holds on gen's networks at the default speeds: both are least costs.
        EXPECT_NEAR(ja["engine_cost"].get<double>(), jb["engine_cost"].get<double>(),
                    1e-9 * jb["engine_cost"].get<double>());
    }
    const CliResult one =
        cli(p.dir, {"route", p.net, "--from", "400100,5500100", "--to", "409000,5506000", "--format", "json"});
    EXPECT_EQ(json::parse(one.out)["search"], "hierarchy");
}

TEST(Prepare, TablesOnTheHierarchyEqualTheExactOnes) {
    Prepared p;
    std::ofstream points(p.dir.file("points.txt"));
    for (int k = 0; k < 12; ++k) points << 400000 + 770 * k << "," << 5500000 + 530 * ((k * 7) % 12) << "\n";
    points.close();
    const std::vector<std::string> args = {
        "table", p.net, "--sources", p.dir.file("points.txt"), "--targets", p.dir.file("points.txt"), "--threads", "3"};
    std::vector<std::string> exact_args = args;
    exact_args.push_back("--no-hierarchy");
    const CliResult fast = cli(p.dir, args), exact = cli(p.dir, exact_args);
    ASSERT_EQ(fast.status, 0) << fast.err;
    const std::vector<double> a = numbers_of(fast.out), b = numbers_of(exact.out);
    ASSERT_EQ(a.size(), 144u);
    ASSERT_EQ(a.size(), b.size());
    // The cells are printed to 0.1 of a hundredth of a second.
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::isinf(b[i])) EXPECT_TRUE(std::isinf(a[i])) << "cell " << i;
        else EXPECT_NEAR(a[i], b[i], 0.11) << "cell " << i;
    }
}

TEST(Prepare, AStaleHierarchyIsSaidAndTheExactSearchAnswers) {
    Prepared p;
    // Another network's hierarchy in its place.
    TempDir other;
    const std::string other_net = other.file("o.vd");
    ASSERT_EQ(cli(other, {"gen", "--vertices", "3000", "--seed", "6", "-o", other_net, "-q", "--prepare"}).status, 0);
    std::filesystem::copy_file(other_net + ".cch", p.net + ".cch", std::filesystem::copy_options::overwrite_existing);
    const CliResult r =
        cli(p.dir, {"route", p.net, "--from", "400100,5500100", "--to", "409000,5506000", "--format", "json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("made for other network files"), std::string::npos) << r.err;
    EXPECT_EQ(json::parse(r.out)["search"], "exact");
    const CliResult check = cli(p.dir, {"check", p.net});
    EXPECT_NE(check.out.find("hierarchy:  none: the hierarchy file"), std::string::npos) << check.out;
}

TEST(Prepare, RefusesWhatDoesNotOpen) {
    TempDir dir;
    const CliResult r = cli(dir, {"prepare", dir.file("none.vd")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("none.vd"), std::string::npos) << r.err;
    EXPECT_TRUE(files_in(dir.path()).size() <= 2);  // the captured output alone
}

}  // namespace
