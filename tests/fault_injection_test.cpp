// Storage exhaustion, through the test build's allocation hook: every
// allocation of loading and of a request is made to fail in turn.
#include <gtest/gtest.h>

#include "fixture.h"
#include "messages.h"
#include "platform/fault_injection.h"

using namespace astrada::test;
using astrada::netfile::Network;

namespace {

struct Disarm {
    ~Disarm() { astrada_fail_allocation(0); }
};

//   1 --1-- 2 --2-- 3 --3-- 4      5 alone, 6 last
Network chain() {
    Network net;
    for (int i = 0; i < 6; ++i) net.add_vertex(i * 100, i == 5 ? 9000 : 0);
    net.add_segment(1, 2, 1, 100);
    net.add_segment(2, 3, 2, 100);
    net.add_segment(3, 4, 3, 100);
    return net;
}

// What a load built: every slot's fields and its edge list.
std::vector<std::string> snapshot(const CRoute& r) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < r.vertexCount; ++i) {
        const vertex& v = r.vertices[i];
        std::string s = std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.id) + ":";
        for (const edge* e = v.edges; e; e = e->next)
            s += " " + std::to_string(e->segment) + ">" + std::to_string(e->to);
        out.push_back(s);
    }
    return out;
}

// Loading obtains the vertex array, then one block for every edge of the
// network; when that block cannot be had, one block per vertex with edges.
// Every allocation is made to fail in turn, on both ways: a load either fails
// with the loader's message, leaving what the text below says, or was able to
// do without the storage and loads the same network.
TEST(FaultInjection, EveryAllocationOfLoadingCanFail) {
    TempDir dir;
    const std::string path = write_fixture(dir, chain());
    Disarm disarm;
    std::vector<std::string> reference;
    {
        CRoute r;
        NameBuffer name(path);
        ASSERT_TRUE(r.Init(name.data()));
        reference = snapshot(r);
        r.UnLoad();
    }
    const long live_before = astrada_live_blocks();
    for (bool per_vertex : {false, true}) {
        int failures = 0;
        for (long n = per_vertex ? 3 : 1;; ++n) {
            SCOPED_TRACE(std::to_string(n) + (per_vertex ? " with a block per vertex" : ""));
            CRoute r;
            NameBuffer name(path);
            const long live_with_queue = astrada_live_blocks();
            astrada_fail_allocations(n, per_vertex ? 2 : 0);
            const bool ok = r.Init(name.data());
            const long attempts = astrada_allocation_count();
            astrada_fail_allocation(0);
            EXPECT_EQ(r.vertexFile, nullptr);
            EXPECT_EQ(r.edgeFile, nullptr);
            if (ok) {
                EXPECT_EQ(snapshot(r), reference);
            } else {
                ++failures;
                EXPECT_EQ(text(r.errorText), kNoMemoryLoad);
                if (n == 1) {
                    EXPECT_EQ(r.vertices, nullptr);  // no network at all
                    EXPECT_EQ(r.vertexCount, 0u);
                } else {
                    // The vertex whose block failed is filled, with no list; loading ended there.
                    ASSERT_TRUE(per_vertex);
                    ASSERT_NE(r.vertices, nullptr);
                    EXPECT_EQ(r.vertexCount, 6u);
                    const uint32_t failed = static_cast<uint32_t>(n - 2);
                    EXPECT_EQ(at(r, failed).id, failed);
                    EXPECT_EQ(at(r, failed).edges, nullptr);
                    for (uint32_t id = 1; id < failed; ++id) EXPECT_NE(at(r, id).edges, nullptr);
                    EXPECT_EQ(at(r, failed + 1).id, 0u);  // never filled: zeros
                    EXPECT_EQ(at(r, failed + 1).x, 0);
                }
            }
            r.UnLoad();
            EXPECT_EQ(astrada_live_blocks(), live_with_queue);  // exactly what loading obtained
            if (n > attempts) break;
        }
        EXPECT_EQ(failures, per_vertex ? 4 : 1);  // the array; or each of the four blocks
    }
    EXPECT_EQ(astrada_live_blocks(), live_before);
}

// An edge file that ends inside a group loads the same with either kind of block.
TEST(FaultInjection, ShortEdgeFileWithABlockPerVertex) {
    TempDir dir;
    Disarm disarm;
    const Network net = chain();
    std::string edges = astrada::netfile::edge_file_bytes(net);
    edges.resize(6 + 17 * 3 + 5);  // vertex 3's first record is cut
    const std::string path = dir.file("short.vd");
    ASSERT_TRUE(astrada::netfile::write_bytes(path, astrada::netfile::vertex_file_bytes(net)));
    ASSERT_TRUE(astrada::netfile::write_bytes(dir.file("short.bd"), edges));
    std::vector<std::string> loaded[2];
    for (int per_vertex = 0; per_vertex < 2; ++per_vertex) {
        CRoute r;
        NameBuffer name(path);
        const long live = astrada_live_blocks();
        astrada_fail_allocations(per_vertex ? 2 : 0, 0);
        EXPECT_FALSE(r.Init(name.data()));
        astrada_fail_allocation(0);
        EXPECT_EQ(text(r.errorText), kDataUnreadable);
        loaded[per_vertex] = snapshot(r);
        r.UnLoad();
        EXPECT_EQ(astrada_live_blocks(), live);
    }
    EXPECT_EQ(loaded[0], loaded[1]);
    EXPECT_EQ(loaded[0][1], "100,0,2: 1>1 2>3");
    EXPECT_EQ(loaded[0][2], "200,0,3:");
}

TEST(FaultInjection, QueueWithoutSlotsFailsTheRequestCleanly) {
    TempDir dir;
    Disarm disarm;
    astrada_fail_allocation(1);
    CRoute r;  // the queue's slots cannot be had
    astrada_fail_allocation(0);
    EXPECT_EQ(r.queue.items, nullptr);
    EXPECT_EQ(r.queue.capacity, 0);
    load(r, dir, chain());
    r.startPoint = {0, 0};
    r.endPoint = {300, 0};
    r.routeMode = ModeDistance;
    r.useDisabledEdges = 0;
    astrada_fail_allocation(1);  // the queue's next try fails too
    EXPECT_FALSE(r.GetRoute());
    astrada_fail_allocation(0);
    EXPECT_EQ(text(r.errorText), kNoMemoryRoute);
    EXPECT_EQ(r.queue.count, 0);
    r.Reset();
    ASSERT_TRUE(r.GetRoute()) << r.errorText;  // storage is there again
    EXPECT_EQ(r.routeCount, 3);
    EXPECT_EQ(r.queue.capacity, 100000);
    r.Reset();
    r.UnLoad();
}

// Every allocation of a request in turn: the route list, its growth (a route
// of 10001 segments) and the queue's own storage. A failing allocation either
// fails the request with the route message, or was one the engine can do
// without, and then the answer is the same as with storage to spare.
TEST(FaultInjection, EveryAllocationOfARequestCanFail) {
    Network net;
    for (int i = 0; i <= 10001; ++i) net.add_vertex(i * 10, 0);
    net.add_vertex(-90000, -90000);
    for (int i = 1; i <= 10001; ++i) net.add_segment(i, i + 1, i, 10);
    TempDir dir;
    Disarm disarm;
    auto pose = [](CRoute& r) {
        r.startPoint = {0, 0};
        r.endPoint = {100010, 0};
        r.routeMode = ModeDistance;
        r.useDisabledEdges = 0;
        return r.GetRoute();
    };
    CRoute reference;
    load(reference, dir, net, "ref.vd");
    ASSERT_TRUE(pose(reference));
    const std::vector<int32_t> expected(reference.routeSegments, reference.routeSegments + reference.routeCount);

    int failures = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        CRoute r;
        load(r, dir, net);
        const long live = astrada_live_blocks();
        astrada_fail_allocation(n);
        const bool ok = pose(r);
        const long attempts = astrada_allocation_count();
        astrada_fail_allocation(0);
        if (ok) {
            EXPECT_EQ(std::vector<int32_t>(r.routeSegments, r.routeSegments + r.routeCount), expected);
            EXPECT_EQ(r.borderMaxX, reference.borderMaxX);
        } else {
            ++failures;
            EXPECT_EQ(text(r.errorText), kNoMemoryRoute);
            EXPECT_EQ(r.routeCount, 0);
            if (r.routeSegments) {
                EXPECT_EQ(r.routeSegments[9999], 2);  // the list filled so far is kept
                EXPECT_EQ(r.borderMaxX, 100000);      // widened by the 10000 vertices walked
                EXPECT_EQ(r.borderMinX, 10);
            } else {
                EXPECT_EQ(r.borderMinX, 2147483647);  // box unchanged
            }
        }
        r.Reset();
        EXPECT_EQ(r.routeSegments, nullptr);
        EXPECT_LE(astrada_live_blocks(), live + 1);  // at most the search's working storage stays
        r.UnLoad();
        if (n > attempts) break;
    }
    EXPECT_EQ(failures, 2);  // the list and its one enlargement
    reference.Reset();
    reference.UnLoad();
}

}  // namespace
