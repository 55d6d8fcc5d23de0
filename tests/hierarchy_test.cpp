// The hierarchy: routes and tables on a metric against a plain Dijkstra, the
// hierarchy file's life (prepared, missing, stale, damaged, cancelled), and
// what the calls refuse.
#include <astrada/astrada.h>
#include <gtest/gtest.h>
#include <astrada/astrada.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "hierarchy_check.h"
#include "random_networks.h"

using namespace astrada::test;
using astrada::Metric;
using astrada::Mode;
using astrada::Point;
using astrada::Profile;
using astrada::Status;
namespace fs = std::filesystem;

namespace {

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Status prepare(const std::string& path, int threads = 1, std::string* message = nullptr) {
    char text[512] = "";
    const Status s = astrada::prepare(path.c_str(), threads, nullptr, nullptr, text, sizeof text);
    if (message) *message = text;
    return s;
}

std::unique_ptr<astrada::Network> open(const std::string& path) {
    Status s;
    std::string message;
    auto net = astrada::Network::open(path, &s, &message);
    EXPECT_TRUE(net) << message;
    return net;
}

std::string why_not(const astrada::Network& net) {
    char text[512] = "";
    net.hierarchy(text, sizeof text);
    return text;
}

Profile random_profile(std::mt19937& rng) {
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    Profile p;
    p.mode = static_cast<Mode>(pick(0, 2));
    // Often the class-0 speed is not the highest, so that the A* estimate overshoots.
    for (auto& s : p.speed) s = static_cast<uint16_t>(pick(1, 140));
    for (auto& r : p.cost_rate) r = static_cast<uint16_t>(pick(1, 1000));
    p.use_disabled_edges = pick(0, 1) == 1;
    return p;
}

// One request on the metric against the oracle: the snapping of the A*
// search, the least cost of a plain Dijkstra, a sound path.
Status expect_least_route(const astrada::Network& net, astrada::Query& query, const Metric& metric, Point from,
                          Point to) {
    const Profile& p = metric.profile();
    astrada::Route route;
    const Status s = query.route(metric, from, to, &route);
    Point start, end;
    uint32_t start_id = 0, end_id = 0;
    net.nearest(from, &start, &start_id);
    net.nearest(to, &end, &end_id);
    EXPECT_EQ(route.start_vertex, start_id);
    EXPECT_EQ(route.end_vertex, end_id);
    if (start_id) {
        EXPECT_EQ(route.start, start);
    }
    if (start_id && end_id) {
        EXPECT_EQ(route.end, end);
    }
    Status want = Status::Ok;
    double least = INFINITY;
    if (!start_id) want = Status::StartNotFound;
    else if (!end_id) want = Status::EndNotFound;
    else if (start_id == end_id) want = Status::NoRoute;
    else {
        least = plain_costs(net, p, start_id)[end_id - 1];
        if (!(least < INFINITY)) want = Status::NoRoute;
    }
    EXPECT_EQ(s, want);
    if (s != Status::Ok) {
        EXPECT_EQ(route.segment_count, 0u);
        EXPECT_EQ(route.segments, nullptr);
        return s;
    }
    expect_cost(route.cost, least, p.mode);
    expect_sound_route(net, p, route);
    return s;
}

// A table on the metric against the oracle, cell by cell; lengths and
// durations those of the route between the same points where the route's
// path is the only cheapest one.
void expect_least_table(const astrada::Network& net, astrada::Query& query, const Metric& metric,
                        const std::vector<Point>& sources, const std::vector<Point>& targets, bool unique_paths) {
    const Profile& p = metric.profile();
    const size_t cells = sources.size() * targets.size();
    std::vector<double> costs(cells), lengths(cells), durations(cells);
    ASSERT_EQ(query.table(metric, sources.data(), sources.size(), targets.data(), targets.size(), costs.data(),
                          lengths.data(), durations.data()),
              Status::Ok);
    for (size_t i = 0; i < sources.size(); ++i) {
        uint32_t from = 0;
        net.nearest(sources[i], nullptr, &from);
        const std::vector<double> least = from ? plain_costs(net, p, from) : std::vector<double>();
        for (size_t j = 0; j < targets.size(); ++j) {
            SCOPED_TRACE("cell " + std::to_string(i) + ", " + std::to_string(j));
            uint32_t to = 0;
            net.nearest(targets[j], nullptr, &to);
            const size_t c = i * targets.size() + j;
            const double want = !from || !to ? INFINITY : from == to ? 0.0 : least[to - 1];
            expect_cost(costs[c], want, p.mode);
            if (!(want < INFINITY)) {
                EXPECT_EQ(lengths[c], INFINITY);
                EXPECT_EQ(durations[c], INFINITY);
                continue;
            }
            if (from == to) {
                EXPECT_EQ(lengths[c], 0.0);
                EXPECT_EQ(durations[c], 0.0);
                continue;
            }
            if (!unique_paths) continue;
            astrada::Route route;
            ASSERT_EQ(query.route(metric, sources[i], targets[j], &route), Status::Ok);
            EXPECT_NEAR(lengths[c], route.length_m, 1e-9 * route.length_m);
            EXPECT_NEAR(durations[c], route.duration_s, 1e-9 * route.duration_s);
        }
    }
}

TEST(HierarchyDifferential, RandomNetworksAgreeWithAPlainDijkstra) {
    TempDir dir;
    std::map<Status, int> outcomes;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const std::string path = write_fixture(dir, random_network(rng), "r" + std::to_string(seed) + ".vd");
        ASSERT_EQ(prepare(path, static_cast<int>(seed % 3) + 1), Status::Ok);
        auto net = open(path);
        ASSERT_TRUE(net->has_hierarchy()) << why_not(*net);
        Status status;
        auto query = astrada::Query::create(*net, &status);
        for (int k = 0; k < 4; ++k) {
            const Profile p = k == 0 ? Profile() : random_profile(rng);
            auto metric = Metric::create(*net, p, 1 + k % 2, &status);
            ASSERT_TRUE(metric) << astrada::status_text(status);
            auto point = [&] {
                return Point{static_cast<int32_t>(rng() % 1400) - 200, static_cast<int32_t>(rng() % 1400) - 200};
            };
            for (int q = 0; q < 6; ++q) {
                ++outcomes[expect_least_route(*net, *query, *metric, point(), point())];
                if (::testing::Test::HasFailure()) return;
            }
            std::vector<Point> sources, targets;
            for (int q = 0; q < 5; ++q) sources.push_back(point());
            for (int q = 0; q < 4; ++q) targets.push_back(point());
            targets.push_back(sources[0]);
            expect_least_table(*net, *query, *metric, sources, targets, false);
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(outcomes[Status::Ok], 500);
    EXPECT_GT(outcomes[Status::NoRoute], 50);
}

// A grid of real size: long and short routes, a table with the paths'
// lengths and durations, on metrics made by one thread and by four alike.
TEST(HierarchyDifferential, JitteredGridAgreesWithAPlainDijkstra) {
    const int side = 160;
    TempDir dir;
    const std::string path = write_fixture(dir, jittered_grid(side, 7));
    ASSERT_EQ(prepare(path, 4), Status::Ok);
    auto net = open(path);
    ASSERT_TRUE(net->has_hierarchy()) << why_not(*net);
    Status status;
    auto query = astrada::Query::create(*net, &status);
    std::mt19937 rng(3);
    Profile p;
    p.speed[0] = 30;  // the class-0 speed is not the highest
    auto one = Metric::create(*net, p, 1, &status);
    auto four = Metric::create(*net, p, 4, &status);
    ASSERT_TRUE(one && four);
    auto point = [&] {
        return Point{static_cast<int32_t>(rng() % (side * 120)), static_cast<int32_t>(rng() % (side * 120))};
    };
    int found = 0;
    for (int k = 0; k < 30; ++k) {
        SCOPED_TRACE(k);
        const Point from = point();
        const Point to = k % 2 ? point() : Point{from.x + static_cast<int32_t>(rng() % 1000), from.y};
        // One-way and missing streets leave some corners unreachable.
        if (expect_least_route(*net, *query, *one, from, to) != Status::Ok) continue;
        ++found;
        astrada::Route a, b;
        ASSERT_EQ(query->route(*one, from, to, &a), Status::Ok);
        const std::vector<int32_t> first(a.segments, a.segments + a.segment_count);
        ASSERT_EQ(query->route(*four, from, to, &b), Status::Ok);
        EXPECT_EQ(std::vector<int32_t>(b.segments, b.segments + b.segment_count), first);
        EXPECT_EQ(a.cost, b.cost);
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(found, 20);
    std::vector<Point> sources, targets;
    for (int k = 0; k < 12; ++k) sources.push_back(point());
    for (int k = 0; k < 9; ++k) targets.push_back(point());
    expect_least_table(*net, *query, *four, sources, targets, true);
}

// ---- The hierarchy file ---------------------------------------------------

//   1 --- 2 --- 3
//   |     |
//   4 --- 5     6 (apart, the last)
astrada::netfile::Network small_network() {
    astrada::netfile::Network net;
    net.add_vertex(0, 0);
    net.add_vertex(100, 0);
    net.add_vertex(200, 0);
    net.add_vertex(0, 100);
    net.add_vertex(100, 100);
    net.add_vertex(5000, 5000);
    net.add_segment(1, 2, 1, 100);
    net.add_segment(2, 3, 2, 100);
    net.add_segment(1, 4, 3, 100);
    net.add_segment(2, 5, 4, 100);
    net.add_segment(4, 5, 5, 100);
    return net;
}

TEST(HierarchyFile, PreparedOpensWithItAndSaysWhyNotOtherwise) {
    TempDir dir;
    const std::string path = write_fixture(dir, small_network());
    const std::string cch = path + ".cch";
    auto missing = open(path);
    EXPECT_FALSE(missing->has_hierarchy());
    const std::string missing_why = why_not(*missing);
    EXPECT_NE(missing_why.find("no hierarchy file"), std::string::npos) << missing_why;

    ASSERT_EQ(prepare(path), Status::Ok);
    EXPECT_TRUE(open(path)->has_hierarchy());
    const std::string good = read_bytes(cch);
    ASSERT_GT(good.size(), 40u);

    // Made for other files: an edge's length changed; changed back, fresh again.
    const std::string edges_path = dir.file("net.bd");
    const std::string edges = read_bytes(edges_path);
    std::string changed = edges;
    changed[changed.size() - 12] ^= 1;  // a length byte of the last edge record
    write_bytes(edges_path, changed);
    auto stale = open(path);
    EXPECT_FALSE(stale->has_hierarchy());
    const std::string stale_why = why_not(*stale);
    EXPECT_NE(stale_why.find("made for other network files"), std::string::npos) << stale_why;
    write_bytes(edges_path, edges);
    EXPECT_TRUE(open(path)->has_hierarchy());

    // Damaged, whatever the damage: never a crash, always the same reason.
    struct Damage {
        const char* what;
        std::string bytes;
    };
    std::vector<Damage> damages = {{"empty", ""},
                                   {"cut short", good.substr(0, good.size() - 1)},
                                   {"one byte more", good + '\0'},
                                   {"the header only", good.substr(0, 40)}};
    for (size_t at : {size_t{0}, size_t{9}, size_t{14}, size_t{33}, size_t{40}, good.size() / 2, good.size() - 1}) {
        std::string flipped = good;
        flipped[at] ^= 0x10;
        damages.push_back({"a bit flipped", flipped});
    }
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        write_bytes(cch, d.bytes);
        auto net = open(path);
        ASSERT_TRUE(net);
        EXPECT_FALSE(net->has_hierarchy());
        const std::string why = why_not(*net);
        // A flipped fingerprint reads as made for other files; all else is damage.
        if (why.find("made for other") == std::string::npos) {
            EXPECT_NE(why.find("damaged"), std::string::npos) << why;
        }
        Status status;
        auto query = astrada::Query::create(*net, &status);
        astrada::Route route;
        EXPECT_EQ(query->route(Profile(), Point{0, 0}, Point{200, 0}, &route), Status::Ok);
    }
    fs::remove(cch);
    fs::create_directory(cch);
    auto directory = open(path);
    EXPECT_FALSE(directory->has_hierarchy());
    EXPECT_NE(why_not(*directory).find("damaged"), std::string::npos);
    EXPECT_NE(missing_why, stale_why);
}

TEST(HierarchyFile, PreparingReportsProgressAndCancelsWithoutAFile) {
    TempDir dir;
    const std::string path = write_fixture(dir, jittered_grid(40, 2));
    struct Seen {
        std::vector<double> done;
        size_t cancel_at = SIZE_MAX;
    };
    auto progress = [](double done, void* user) {
        auto* seen = static_cast<Seen*>(user);
        seen->done.push_back(done);
        return seen->done.size() > seen->cancel_at ? 1 : 0;
    };
    Seen all;
    char message[256];
    ASSERT_EQ(astrada::prepare(path.c_str(), 2, progress, &all, message, sizeof message), Status::Ok) << message;
    ASSERT_FALSE(all.done.empty());
    EXPECT_EQ(all.done.back(), 1.0);
    for (size_t i = 1; i < all.done.size(); ++i) EXPECT_LE(all.done[i - 1], all.done[i]);
    fs::remove(path + ".cch");

    for (size_t at : {size_t{0}, size_t{1}}) {
        Seen seen;
        seen.cancel_at = at;
        EXPECT_EQ(astrada::prepare(path.c_str(), 2, progress, &seen, message, sizeof message), Status::Cancelled);
        EXPECT_NE(std::string(message).find("cancelled"), std::string::npos) << message;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            EXPECT_EQ(entry.path().string().find(".cch"), std::string::npos) << entry.path();
        }
    }
}

TEST(HierarchyFile, PreparingIsTheSameOnAnyThreadCount) {
    TempDir dir;
    const std::string path = write_fixture(dir, jittered_grid(90, 4));
    ASSERT_EQ(prepare(path, 1), Status::Ok);
    const std::string one = read_bytes(path + ".cch");
    ASSERT_EQ(prepare(path, 6), Status::Ok);
    EXPECT_TRUE(one == read_bytes(path + ".cch"));
}

// ---- What the calls refuse ------------------------------------------------

TEST(HierarchyCalls, RefuseWhatTheyCannotAnswer) {
    TempDir dir;
    const std::string path = write_fixture(dir, small_network());
    std::string message;
    EXPECT_EQ(prepare(dir.file("none.vd"), 1, &message), Status::FileError);
    EXPECT_NE(message.find("none.vd"), std::string::npos) << message;

    auto bare = open(path);
    Status status;
    EXPECT_FALSE(Metric::create(*bare, Profile(), 1, &status));
    EXPECT_EQ(status, Status::NoHierarchy);

    ASSERT_EQ(prepare(path), Status::Ok);
    auto net = open(path);
    auto other = open(path);
    Profile bad;
    bad.speed[2] = 0;
    EXPECT_FALSE(Metric::create(*net, bad, 1, &status));
    EXPECT_EQ(status, Status::InvalidArgument);
    auto metric = Metric::create(*net, Profile(), 1, &status);
    ASSERT_TRUE(metric);
    auto query = astrada::Query::create(*other, &status);
    astrada::Route route;
    double cost;
    EXPECT_EQ(query->route(*metric, Point{0, 0}, Point{200, 0}, &route), Status::InvalidArgument);
    Point p{0, 0};
    EXPECT_EQ(query->table(*metric, &p, 1, &p, 1, &cost, nullptr, nullptr), Status::InvalidArgument);

    // Two points on one vertex, and a route that needs an edge without its way back.
    auto mine = astrada::Query::create(*net, &status);
    EXPECT_EQ(mine->route(*metric, Point{1, 1}, Point{2, 2}, &route), Status::NoRoute);
    EXPECT_EQ(route.start_vertex, 1u);
}

TEST(HierarchyCalls, DamagedNetworksAreRefused) {
    astrada::netfile::Network net = small_network();
    net.vertices[2].id = 9;  // ids must be their slot + 1
    TempDir dir;
    const std::string path = write_fixture(dir, net);
    std::string message;
    EXPECT_EQ(prepare(path, 1, &message), Status::DamagedNetwork);
    EXPECT_NE(message.find("net.vd"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(path + ".cch"));
}

// A route may use an edge whose way back is missing, which the A* search refuses.
//
//   1 --> 2 --- 3     1 -> 2 has no edge back
TEST(HierarchyCalls, RoutesNeedNoWayBack) {
    astrada::netfile::Network net;
    net.add_vertex(0, 0);
    net.add_vertex(100, 0);
    net.add_vertex(200, 0);
    net.add_vertex(9000, 9000);
    net.add_segment(1, 2, 1, 100);
    net.edges[1].clear();
    net.add_segment(2, 3, 2, 100);
    TempDir dir;
    const std::string path = write_fixture(dir, net);
    ASSERT_EQ(prepare(path), Status::Ok);
    auto n = open(path);
    Status status;
    auto metric = Metric::create(*n, Profile(), 1, &status);
    auto query = astrada::Query::create(*n, &status);
    astrada::Route route;
    EXPECT_EQ(query->route(Profile(), Point{0, 0}, Point{200, 0}, &route), Status::NoOppositeEdge);
    ASSERT_EQ(query->route(*metric, Point{0, 0}, Point{200, 0}, &route), Status::Ok);
    EXPECT_EQ(std::vector<int32_t>(route.segments, route.segments + route.segment_count), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(query->route(*metric, Point{200, 0}, Point{0, 0}, &route), Status::NoRoute);
}

// The C interface over the same objects.
TEST(HierarchyCalls, TheCInterface) {
    TempDir dir;
    const std::string path = write_fixture(dir, small_network());
    astrada_network* net = nullptr;
    char message[256];
    ASSERT_EQ(astrada_network_open(path.c_str(), &net, message, sizeof message), ASTRADA_OK);
    EXPECT_EQ(astrada_network_hierarchy(net, message, sizeof message), ASTRADA_NO_HIERARCHY);
    EXPECT_NE(std::string(message).find("no hierarchy file"), std::string::npos);
    astrada_network_close(net);
    ASSERT_EQ(astrada_prepare(path.c_str(), 0, nullptr, nullptr, message, sizeof message), ASTRADA_OK) << message;
    ASSERT_EQ(astrada_network_open(path.c_str(), &net, message, sizeof message), ASTRADA_OK);
    EXPECT_EQ(astrada_network_hierarchy(net, message, sizeof message), ASTRADA_OK);
    astrada_profile profile;
    astrada_profile_default(&profile);
    profile.mode = ASTRADA_MODE_DISTANCE;
    astrada_metric* metric = nullptr;
    ASSERT_EQ(astrada_metric_new(net, &profile, 2, &metric), ASTRADA_OK);
    astrada_query* query = nullptr;
    ASSERT_EQ(astrada_query_new(net, &query), ASTRADA_OK);
    const astrada_point from = {0, 100}, to = {200, 0};
    astrada_route route;
    ASSERT_EQ(astrada_metric_route(query, metric, &from, &to, &route), ASTRADA_OK);
    EXPECT_EQ(route.cost, 300.0);
    EXPECT_EQ(route.segment_count, 3);
    const astrada_point near = {1, 101};
    EXPECT_EQ(astrada_metric_route(query, metric, &from, &near, &route), ASTRADA_NO_ROUTE);
    EXPECT_EQ(route.segments, nullptr);
    const astrada_point points[2] = {from, to};
    double costs[4];
    ASSERT_EQ(astrada_metric_table(query, metric, points, 2, points, 2, costs, nullptr, nullptr), ASTRADA_OK);
    EXPECT_EQ(costs[0], 0.0);
    EXPECT_EQ(costs[1], 300.0);
    EXPECT_EQ(costs[2], 300.0);
    profile.mode = 7;
    astrada_metric* none = nullptr;
    EXPECT_EQ(astrada_metric_new(net, &profile, 1, &none), ASTRADA_INVALID_ARGUMENT);
    EXPECT_EQ(none, nullptr);
    astrada_query_free(query);
    astrada_metric_free(metric);
    astrada_network_close(net);
}

}  // namespace
