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

// Allocations of a load of chain(): the vertex array, then the edge blocks
// of vertices 1 to 4 in slot order.
TEST(FaultInjection, EveryAllocationOfLoadingCanFail) {
    TempDir dir;
    const std::string path = write_fixture(dir, chain());
    Disarm disarm;
    const long live_before = astrada_live_blocks();
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        CRoute r;
        NameBuffer name(path);
        const long live_with_queue = astrada_live_blocks();
        astrada_fail_allocation(n);
        const bool ok = r.Init(name.data());
        const long attempts = astrada_allocation_count();
        astrada_fail_allocation(0);
        if (n > attempts) {
            ASSERT_TRUE(ok) << r.errorText;
            EXPECT_EQ(attempts, 5);  // the array and four edge blocks
            r.UnLoad();
            break;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(text(r.errorText), kNoMemoryLoad);
        EXPECT_EQ(r.vertexFile, nullptr);
        EXPECT_EQ(r.edgeFile, nullptr);
        if (n == 1) {
            EXPECT_EQ(r.vertices, nullptr);  // no network at all
            EXPECT_EQ(r.vertexCount, 0u);
        } else {
            // The vertex whose block failed is filled, with no list; loading ended there.
            ASSERT_NE(r.vertices, nullptr);
            EXPECT_EQ(r.vertexCount, 6u);
            const uint32_t failed = static_cast<uint32_t>(n - 1);
            EXPECT_EQ(at(r, failed).id, failed);
            EXPECT_EQ(at(r, failed).edges, nullptr);
            for (uint32_t id = 1; id < failed; ++id) EXPECT_NE(at(r, id).edges, nullptr);
            EXPECT_EQ(at(r, failed + 1).id, 0u);  // never filled: zeros
        }
        r.UnLoad();
        EXPECT_EQ(astrada_live_blocks(), live_with_queue);  // exactly what loading obtained
    }
    EXPECT_EQ(astrada_live_blocks(), live_before);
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
                EXPECT_EQ(r.borderMaxX, 100000);  // widened by the 10000 vertices walked
                EXPECT_EQ(r.borderMinX, 10);
            } else {
                EXPECT_EQ(r.borderMinX, 2147483647);  // box unchanged
            }
        }
        r.Reset();
        EXPECT_EQ(r.routeSegments, nullptr);
        EXPECT_LE(astrada_live_blocks(), live + 1);  // at most the queue's index stays
        r.UnLoad();
        if (n > attempts) break;
    }
    EXPECT_EQ(failures, 2);  // the list and its one enlargement
    reference.Reset();
    reference.UnLoad();
}

}  // namespace
