// Storage exhaustion at every allocation of the shared network's whole
// lifecycle: open with its map data, a query, routes long enough to grow the
// heap and the route lists, tables with lengths, freeing and closing. Each
// step either answers as without failures or reports Status::OutOfMemory
// (the map data's own status among them: the network opens without it), the
// query stays usable, and every block is back when both are gone.
#include <gtest/gtest.h>
#include <astrada/astrada.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "fixture.h"
#include "platform/fault_injection.h"
#include "scenario.h"

using namespace astrada::reliability;
using astrada::Status;
using astrada::test::TempDir;

namespace {

struct Outcome {
    Status status = Status::Ok;
    std::vector<double> values;
    bool operator==(const Outcome& o) const {
        // Bit for bit; data() of an empty vector may be null, which memcmp may not be given.
        return status == o.status && values.size() == o.values.size() &&
               (values.empty() || std::memcmp(values.data(), o.values.data(), values.size() * sizeof(double)) == 0);
    }
};

// A version 3 sidecar for every segment of net: a bend in the middle, node
// ids far apart, a name on every third road and its number as ref.
void write_sidecar(const std::string& path, const astrada::netfile::Network& net) {
    std::string roads, strings;
    uint64_t count = 0, string_count = 0;
    std::vector<const astrada::netfile::Edge*> ordered;
    for (const auto& list : net.edges)
        for (const auto& e : list)
            if (e.from < e.to) ordered.push_back(&e);
    std::sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) { return a->segment < b->segment; });
    for (const astrada::netfile::Edge* e : ordered) {
        const auto& a = net.vertices[e->from - 1];
        const auto& b = net.vertices[e->to - 1];
        uint64_t name = 0;
        if (e->segment % 3 == 0) {
            strings += "Road " + std::to_string(e->segment) + "\n";
            name = ++string_count;
        }
        roads += std::to_string(e->segment) + " " + std::to_string(e->segment * 10) + " " + std::to_string(e->from) +
                 " " + std::to_string(e->to) + " " + std::to_string(name) + " 0 residential 30 0 - 0 0 0 3 " +
                 std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string((a.x + b.x) / 2) + " " +
                 std::to_string((a.y + b.y) / 2 + 7) + " " + std::to_string(b.x) + " " + std::to_string(b.y) + " " +
                 std::to_string(e->segment) + " 0 " + std::to_string(9000000000000 + e->segment) + "\n";
        ++count;
    }
    std::ofstream(path + ".sidecar", std::ios::binary)
        << "astrada-sidecar 3\ncrs EPSG:32633\nvertices " << net.vertices.size() << "\nsegments " << count
        << "\nstrings " << string_count << "\npoints " << 3 * count << "\nshapes " << count << "\n"
        << strings << roads << "end\n";
}

// What the map data holds, in a few numbers.
Outcome map_outcome(const astrada::Network& net) {
    Outcome o;
    o.status = net.map_data_status();
    const astrada::MapData* map = net.map_data();
    if (!map) return o;
    double nodes = 0;
    std::vector<int64_t> ids;
    for (uint32_t i = 0; i < map->road_count(); ++i) {
        const astrada::Road r = map->road_at(i);
        ids.assign(r.count, 0);
        map->nodes(r, ids.data());
        for (int64_t id : ids) nodes += static_cast<double>(id);
        nodes += static_cast<double>(std::strlen(map->string(r.name)));
    }
    o.values = {static_cast<double>(map->road_count()), static_cast<double>(map->point_count()), nodes};
    return o;
}

struct Lifecycle {
    std::string path;
    std::vector<Request> requests;
    long out_of_memory = 0;  // operations of the last run that reported it

    static astrada::Profile profile_of(const Request& q) {
        astrada::Profile p;
        p.mode = static_cast<astrada::Mode>(q.mode);
        std::memcpy(p.speed, q.speed, sizeof p.speed);
        std::memcpy(p.cost_rate, q.costRate, sizeof p.cost_rate);
        return p;
    }

    // Each operation is tried again after it reported OutOfMemory; the
    // answers are those of the tries that did not.
    std::vector<Outcome> run() {
        out_of_memory = 0;
        std::vector<Outcome> out;
        Status status = Status::Ok;
        std::unique_ptr<astrada::Network> net = astrada::Network::open(path.c_str(), &status);
        if ((!net && status == Status::OutOfMemory) || (net && net->map_data_status() == Status::OutOfMemory)) {
            ++out_of_memory;
            net.reset();
            net = astrada::Network::open(path.c_str(), &status);
        }
        out.push_back({status, {}});
        if (!net) return out;
        out.push_back(map_outcome(*net));
        std::unique_ptr<astrada::Query> query = astrada::Query::create(*net, &status);
        if (!query && status == Status::OutOfMemory) {
            ++out_of_memory;
            query = astrada::Query::create(*net, &status);
        }
        out.push_back({status, {}});
        if (!query) return out;
        auto again = [&](auto op) {
            Outcome o = op();
            if (o.status == Status::OutOfMemory) {
                ++out_of_memory;
                o = op();
            }
            out.push_back(o);
        };
        for (const Request& q : requests) {
            again([&] {
                astrada::Route route;
                Outcome o;
                o.status = query->route(profile_of(q), {q.startX, q.startY}, {q.endX, q.endY}, &route);
                o.values = {route.cost, route.length_m, static_cast<double>(route.segment_count)};
                return o;
            });
        }
        const astrada::Point points[3] = {{requests[0].startX, requests[0].startY},
                                          {requests[0].endX, requests[0].endY},
                                          {requests[1].endX, requests[1].endY}};
        again([&] {
            Outcome t;
            t.values.resize(18);
            t.status = query->table(profile_of(requests[0]), points, 3, points, 3, t.values.data(), t.values.data() + 9,
                                    nullptr);
            return t;
        });
        return out;
    }
};

TEST(SharedFaultWalk, EveryAllocationOfALifecycle) {
    TempDir dir;
    Lifecycle life;
    // A chain with leaves keeps thousands queued at once (the heap grows)
    // and makes a route of 3000 segments (the route's lists grow).
    const astrada::netfile::Network net = comb(3001, 5);
    life.path = write(dir.path(), net, "comb");
    write_sidecar(life.path, net);
    life.requests = {comb_request(3001), comb_request(40), comb_request(3001)};
    for (Request& q : life.requests) {
        const uint16_t speeds[4] = {130, 90, 70, 50};  // durations need them in every mode
        std::memcpy(q.speed, speeds, sizeof speeds);
    }
    astrada_fail_allocations(0, 0);
    const long live_before = astrada_live_blocks();
    const std::vector<Outcome> reference = life.run();
    const long allocations = astrada_allocation_count();
    ASSERT_EQ(astrada_live_blocks(), live_before);
    ASSERT_EQ(reference.size(), 7u);
    for (const Outcome& o : reference) ASSERT_EQ(o.status, Status::Ok);
    ASSERT_GT(reference[1].values[0], 3000.0);  // the map data's roads
    ASSERT_EQ(reference[3].values[2], 3000.0);
    ASSERT_GT(allocations, 8);

    long reported = 0;
    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        astrada_fail_allocations(n, 0);
        const std::vector<Outcome> got = life.run();
        astrada_fail_allocations(0, 0);
        ASSERT_EQ(astrada_live_blocks(), live_before) << "blocks outlived the objects";
        ASSERT_EQ(got.size(), reference.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(got[i] == reference[i]) << "operation " << i;
        reported += life.out_of_memory;
    }
    printf("[ walk     ] shared network: %ld allocations without failures, %ld operations reported no memory\n",
           allocations, reported);
    EXPECT_GT(reported, allocations / 2);
}

// The hierarchy's life under the same walk: preparing, opening with the
// hierarchy (which, short of memory, opens without one and says so),
// customizing, routes and tables on the metric.
struct HierarchyLifecycle {
    std::string path;
    std::vector<Request> requests;
    std::string file;  // the hierarchy file as written without failures
    long out_of_memory = 0;

    std::vector<Outcome> run() {
        out_of_memory = 0;
        std::vector<Outcome> out;
        auto again = [&](auto op) {
            Outcome o = op();
            if (o.status == Status::OutOfMemory) {
                ++out_of_memory;
                o = op();
            }
            out.push_back(o);
        };
        again([&] {
            Outcome o;
            char message[256];
            o.status = astrada::prepare(path.c_str(), 1, nullptr, nullptr, message, sizeof message);
            return o;
        });
        Status status = Status::Ok;
        std::unique_ptr<astrada::Network> net;
        for (int tries = 0; tries < 2 && !(net && net->has_hierarchy()); ++tries) {
            net = astrada::Network::open(path.c_str(), &status);
            char why[512] = "";
            if (net && !net->has_hierarchy()) {
                net->hierarchy(why, sizeof why);
                EXPECT_NE(std::strstr(why, "not enough memory"), nullptr) << why;
            }
            if (!(net && net->has_hierarchy())) ++out_of_memory;
        }
        out.push_back({net ? net->hierarchy() : status, {}});
        if (!net || !net->has_hierarchy()) return out;
        std::unique_ptr<astrada::Metric> metric;
        again([&] {
            Outcome o;
            metric = astrada::Metric::create(*net, Lifecycle::profile_of(requests[0]), 1, &o.status);
            return o;
        });
        std::unique_ptr<astrada::Query> query;
        again([&] {
            Outcome o;
            query = astrada::Query::create(*net, &o.status);
            return o;
        });
        if (!metric || !query) return out;
        for (const Request& q : requests) {
            again([&] {
                astrada::Route route;
                Outcome o;
                o.status = query->route(*metric, {q.startX, q.startY}, {q.endX, q.endY}, &route);
                o.values = {route.cost, route.length_m, static_cast<double>(route.segment_count)};
                return o;
            });
        }
        const astrada::Point points[3] = {{requests[0].startX, requests[0].startY},
                                          {requests[0].endX, requests[0].endY},
                                          {requests[1].endX, requests[1].endY}};
        again([&] {
            Outcome t;
            t.values.resize(27);
            t.status =
                query->table(*metric, points, 3, points, 3, t.values.data(), t.values.data() + 9, t.values.data() + 18);
            return t;
        });
        return out;
    }
};

TEST(SharedFaultWalk, EveryAllocationOfTheHierarchysLife) {
    TempDir dir;
    HierarchyLifecycle life;
    life.path = write(dir.path(), comb(300, 1), "comb");
    life.requests = {comb_request(300), comb_request(40)};
    for (Request& q : life.requests) {
        const uint16_t speeds[4] = {130, 90, 70, 50};
        std::memcpy(q.speed, speeds, sizeof speeds);
    }
    astrada_fail_allocations(0, 0);
    const long live_before = astrada_live_blocks();
    const std::vector<Outcome> reference = life.run();
    const long allocations = astrada_allocation_count();
    ASSERT_EQ(astrada_live_blocks(), live_before);
    ASSERT_EQ(reference.size(), 7u);
    for (const Outcome& o : reference) ASSERT_EQ(o.status, Status::Ok);
    ASSERT_EQ(reference[4].values[2], 299.0);

    long reported = 0;
    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        astrada_fail_allocations(n, 0);
        const std::vector<Outcome> got = life.run();
        astrada_fail_allocations(0, 0);
        ASSERT_EQ(astrada_live_blocks(), live_before) << "blocks outlived the objects";
        ASSERT_EQ(got.size(), reference.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_TRUE(got[i] == reference[i]) << "operation " << i << ": " << astrada::status_text(got[i].status);
        reported += life.out_of_memory;
    }
    printf("[ walk     ] hierarchy: %ld allocations without failures, %ld operations reported no memory\n", allocations,
           reported);
    EXPECT_GT(reported, allocations / 2);
}

// Alternative routes under the same walk, on a grid with ways to spare:
// every allocation of a fresh query's requests fails in turn, and each
// request either answers as without failures or reports OutOfMemory and,
// asked again, answers so.
TEST(SharedFaultWalk, EveryAllocationOfAlternativeRoutes) {
    TempDir dir;
    const std::string path = write(dir.path(), random_grid(14, 14, 5), "grid");
    char message[256];
    ASSERT_EQ(astrada::prepare(path.c_str(), 1, nullptr, nullptr, message, sizeof message), Status::Ok);
    Status status;
    const auto net = astrada::Network::open(path.c_str(), &status);
    ASSERT_TRUE(net && net->has_hierarchy());
    const auto metric = astrada::Metric::create(*net, astrada::Profile(), 1, &status);
    ASSERT_TRUE(metric);
    astrada::RoadPosition position;
    ASSERT_EQ(net->snap(astrada::Profile(), {0, 0}, 0, &position), Status::Ok);  // the road index, made once
    long out_of_memory = 0;
    auto run = [&] {
        out_of_memory = 0;
        std::vector<Outcome> out;
        std::unique_ptr<astrada::Query> query;
        for (int tries = 0; tries < 2 && !query; ++tries) {
            query = astrada::Query::create(*net, &status);
            out_of_memory += !query;
        }
        if (!query) return out;
        for (astrada::Snap snap : {astrada::Snap::Vertex, astrada::Snap::Road}) {
            for (const astrada::Point to : {astrada::Point{1300, 1300}, astrada::Point{1250, 40}}) {
                auto ask = [&] {
                    Outcome o;
                    astrada::Route routes[3];
                    size_t count = 0;
                    astrada::RouteOptions options;
                    options.snap = snap;
                    o.status = query->alternatives(*metric, {20, 30}, to, options, 3, routes, &count, nullptr, nullptr);
                    o.values.push_back(static_cast<double>(count));
                    for (size_t k = 0; k < count; ++k) {
                        o.values.push_back(routes[k].cost);
                        for (size_t i = 0; i < routes[k].segment_count; ++i) o.values.push_back(routes[k].edges[i]);
                    }
                    return o;
                };
                Outcome o = ask();
                if (o.status == Status::OutOfMemory) {
                    ++out_of_memory;
                    o = ask();
                }
                out.push_back(o);
            }
        }
        return out;
    };
    astrada_fail_allocations(0, 0);
    const long live_before = astrada_live_blocks();
    const std::vector<Outcome> reference = run();
    const long allocations = astrada_allocation_count();
    ASSERT_EQ(astrada_live_blocks(), live_before);
    ASSERT_EQ(reference.size(), 4u);
    double alternatives = 0;
    for (const Outcome& o : reference) {
        ASSERT_EQ(o.status, Status::Ok);
        alternatives += o.values[0] - 1;
    }
    ASSERT_GT(alternatives, 2);

    long reported = 0;
    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        astrada_fail_allocations(n, 0);
        const std::vector<Outcome> got = run();
        astrada_fail_allocations(0, 0);
        ASSERT_EQ(astrada_live_blocks(), live_before) << "blocks outlived the objects";
        ASSERT_EQ(got.size(), reference.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(got[i] == reference[i]) << "request " << i;
        reported += out_of_memory;
    }
    printf("[ walk     ] alternatives: %ld allocations without failures, %ld operations reported no memory\n",
           allocations, reported);
    EXPECT_GT(reported, allocations / 2);
}

}  // namespace
