// The engine object: construction, lifecycle, copies, the message buffer and
// the heap diagnostic.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "access.h"
#include "fixture.h"
#include "messages.h"

using namespace astrada::test;
using astrada::netfile::Network;

namespace {

//   1 (0,0) --11-- 2 (100,0) --12-- 3 (200,0)      4 (900,900): last, isolated
Network line_network() {
    // Each segment can be travelled both ways, which the tests that ask for a route from vertex 3
    // back to 1 rely on.
    Network net;
    net.add_vertex(0, 0);
    net.add_vertex(100, 0);
    net.add_vertex(200, 0);
    net.add_vertex(900, 900);
    net.add_segment(1, 2, 11, 100);
    net.add_segment(2, 3, 12, 100);
    return net;
}

TEST(Engine, ConstructionStartsEmpty) {
    auto r = std::make_unique<CRoute>();
    // An empty box is inverted, with the minimum at the largest int and the maximum at the
    // smallest, so the first vertex walked sets all four sides without a special case.
    EXPECT_EQ(r->borderMinX, 2147483647);
    EXPECT_EQ(r->borderMinY, 2147483647);
    EXPECT_EQ(r->borderMaxX, -2147483647 - 1);
    EXPECT_EQ(r->borderMaxY, -2147483647 - 1);
    EXPECT_EQ(r->routeCount, 0);
    EXPECT_EQ(r->routeSegments, nullptr);
    EXPECT_EQ(r->vertices, nullptr);
    EXPECT_EQ(r->vertexCount, 0u);
    EXPECT_EQ(r->queue.count, 0);
    // The queue obtains its slots on construction, before any network is loaded.
    EXPECT_EQ(r->queue.capacity, 100000);
    EXPECT_NE(r->queue.items, nullptr);
    EXPECT_EQ(r->tailFlag, 0);
    EXPECT_EQ(r->errorText[0], '\0');
}

// Reset drops the route list and empties the queue, while UnLoad drops the network. Either may be
// repeated, or called with nothing to release.
TEST(Engine, ReleasesAreIdempotentInAnyState) {
    TempDir dir;
    CRoute r;
    EXPECT_TRUE(r.UnLoad());  // nothing loaded
    r.Reset();
    r.Reset();
    load(r, dir, line_network());
    request(r, 0, 0, 200, 0);
    ASSERT_TRUE(r.GetRoute()) << r.errorText;
    r.Reset();
    EXPECT_EQ(r.routeSegments, nullptr);
    EXPECT_EQ(r.routeCount, 0);
    EXPECT_EQ(r.queue.count, 0);
    r.Reset();
    EXPECT_TRUE(r.UnLoad());
    EXPECT_TRUE(r.UnLoad());
    r.Reset();
    // Releasing the route and the network does not shrink the queue; its slots serve the next
    // request.
    EXPECT_EQ(r.queue.capacity, 100000);
}

TEST(Engine, UnLoadReleasesARouteButLeavesTheQueue) {
    TempDir dir;
    CRoute r;
    //   1 --11-- 2 --12-- 3, and 2 --13-- 5 leaves 5 open in the queue
    Network net = line_network();
    net.add_vertex(100, 500);
    net.add_vertex(5000, 5000);
    net.add_segment(2, 5, 13, 500);
    load(r, dir, net);
    request(r, 0, 0, 200, 0);
    ASSERT_TRUE(r.GetRoute()) << r.errorText;
    // The search reaches vertex 3 at distance 200, while vertex 5 would need 600 and so still
    // waits in the queue when the route is found.
    ASSERT_EQ(r.queue.count, 1);
    EXPECT_TRUE(r.UnLoad());
    EXPECT_EQ(r.routeSegments, nullptr);
    EXPECT_EQ(r.routeCount, 0);
    EXPECT_EQ(r.queue.count, 1);  // Reset is still due
}

TEST(Engine, AnotherNetworkAfterUnLoad) {
    TempDir dir;
    CRoute r;
    load(r, dir, line_network(), "a.vd");
    request(r, 0, 0, 200, 0);
    ASSERT_TRUE(r.GetRoute());
    // Reset goes before UnLoad because UnLoad leaves the queue's entries in place, and they belong
    // to a search on the old network.
    r.Reset();
    EXPECT_TRUE(r.UnLoad());
    Network other;
    other.add_vertex(0, 0);
    other.add_vertex(0, 50);
    other.add_vertex(7000, 7000);
    other.add_segment(1, 2, 99, 50);
    load(r, dir, other, "b.vd");
    request(r, 0, 0, 0, 50);
    ASSERT_TRUE(r.GetRoute()) << r.errorText;
    ASSERT_EQ(r.routeCount, 1);
    // Segment 99 exists only in the second network, so finding it proves that nothing of the first
    // one answers the request.
    EXPECT_EQ(r.routeSegments[0], 99);
    r.Reset();
    r.UnLoad();
}

// A successful call does not clear errorText. A host must therefore look at the return value
// first, since the text may come from a failure several calls earlier.
TEST(Engine, FailureTextsReplaceEachOtherAndSuccessKeepsThem) {
    TempDir dir;
    CRoute r;
    NameBuffer missing(dir.file("missing.vd"));
    EXPECT_FALSE(r.Init(missing.data()));
    EXPECT_EQ(text(r.errorText), vertex_file_unreadable(dir.file("missing.vd")));
    load(r, dir, line_network());
    EXPECT_EQ(text(r.errorText), vertex_file_unreadable(dir.file("missing.vd")));
    request(r, 0, 0, 200, 0);
    r.routeMode = ModeDistance;
    ASSERT_TRUE(r.GetRoute());
    EXPECT_EQ(text(r.errorText), vertex_file_unreadable(dir.file("missing.vd")));
    r.Reset();
    // Start and end fall on the same vertex, which counts as a failure with the no-route text and
    // not as an empty route.
    request(r, 200, 0, 200, 0);  // same vertex at both ends
    EXPECT_FALSE(r.GetRoute());
    EXPECT_EQ(text(r.errorText), kNoRoute);
    r.Reset();
    r.UnLoad();
}

// A message quoting a long name is cut to 255 bytes and a NUL; what follows
// errorText stays untouched. Both a name that cannot be opened and one that
// can (several components, each short enough to exist) are tried.
TEST(Engine, LongNamesNeverOverflowTheMessageBuffer) {
    TempDir dir;
    // Components of 40 characters stay within file system name limits while the whole path grows
    // to at least 260, so the path alone is longer than the message buffer.
    std::string deep = dir.path();
    while (deep.size() < 260) deep += "/" + std::string(40, 'd');
    std::filesystem::create_directories(deep);
    const std::string present = deep + "/bad.vd";
    // This file can be opened but has no valid header, so Init fails with a different message from
    // the one for the absent file.
    ASSERT_TRUE(astrada::netfile::write_bytes(present, "XXXXX\n"));
    const std::string absent = deep + "/absent.vd";
    ASSERT_GE(present.size(), 300u - 40u);

    for (const std::string& path : {present, absent}) {
        SCOPED_TRACE(path.size());
        CRoute r;
        const double marker[4] = {1.5, -2.5, 3.25, 4.125};
        // A recognisable pattern that an overlong message would overwrite if it ran past the
        // buffer.
        memcpy(r.weightFactor, marker, sizeof marker);
        NameBuffer name(path);
        EXPECT_FALSE(r.Init(name.data()));
        // Which text is expected depends on whether the file could be opened; both quote the full
        // path and so exceed 255 characters before the cut.
        const std::string expected = path == present ? not_a_network_file(path) : vertex_file_unreadable(path);
        ASSERT_GT(expected.size(), 255u);
        EXPECT_EQ(text(r.errorText), expected.substr(0, 255));
        EXPECT_EQ(memcmp(r.weightFactor, marker, sizeof marker), 0);
        EXPECT_EQ(r.queue.capacity, 100000);
    }
}

TEST(Engine, CheckHeapReportsASoundHeap) {
    CRoute r;
    ::testing::internal::CaptureStdout();
    AstradaAccess::CheckHeap(r);
    // Push out the C stream's buffered text before the capture is read.
    fflush(stdout);
    std::string out = ::testing::internal::GetCapturedStdout();
#if defined(_WIN32)
    // A Windows program's text output ends its lines with CR LF.
    if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.erase(out.size() - 2, 1);
#endif
    EXPECT_EQ(out, " OK - heap is fine\n");
}

TEST(Engine, BoxAccumulatesUntilTheHostEmptiesIt) {
    TempDir dir;
    CRoute r;
    //   1 (0,0) --11-- 2 (100,0) --12-- 3 (200,0)
    //                  |13
    //                  5 (100,-300) --14-- 6 (400,-300)
    Network net = line_network();
    net.add_vertex(100, -300);
    net.add_vertex(400, -300);
    net.add_vertex(9000, 9000);
    net.add_segment(2, 5, 13, 300);
    net.add_segment(5, 6, 14, 300);
    load(r, dir, net);

    request(r, 0, 0, 200, 0);
    ASSERT_TRUE(r.GetRoute());
    EXPECT_EQ(r.borderMinX, 0);
    // The walk back from the end adds the vertices it arrives at, here 2 and 1, and never the end
    // itself. So the maximum is 100 and not 200.
    EXPECT_EQ(r.borderMaxX, 100);
    EXPECT_EQ(r.borderMinY, 0);
    EXPECT_EQ(r.borderMaxY, 0);
    r.Reset();

    request(r, 400, -300, 100, 0);  // walks from end 2 to 5, then to the start 6
    ASSERT_TRUE(r.GetRoute());
    // The second walk adds (100,-300) and (400,-300) to the box left by the first route. Reset did
    // not empty it, so x spans 0 to 400 and y spans -300 to 0.
    EXPECT_EQ(r.borderMinX, 0);
    EXPECT_EQ(r.borderMaxX, 400);
    EXPECT_EQ(r.borderMinY, -300);
    EXPECT_EQ(r.borderMaxY, 0);
    r.Reset();

    // Only the host empties the box, by writing the inverted limits. The same request then yields
    // the box of that route alone: x from 100 to 400, y at -300.
    r.borderMinX = r.borderMinY = 2147483647;
    r.borderMaxX = r.borderMaxY = -2147483647 - 1;
    request(r, 400, -300, 100, 0);
    ASSERT_TRUE(r.GetRoute());
    EXPECT_EQ(r.borderMinX, 100);
    EXPECT_EQ(r.borderMaxX, 400);
    EXPECT_EQ(r.borderMinY, -300);
    EXPECT_EQ(r.borderMaxY, -300);
    r.Reset();
    r.UnLoad();
}

// Copies designate the same storage; whichever copy lets go last releases it,
// in any order (AddressSanitizer sees any double release or late use).
TEST(Engine, CopiesShareStorageAndReleaseItOnce) {
    TempDir dir;
    // Source and copy live on the heap so that each can be destroyed in the middle of the test,
    // while the others are still in use.
    auto source = std::make_unique<CRoute>();
    load(*source, dir, line_network());
    request(*source, 0, 0, 200, 0);
    ASSERT_TRUE(source->GetRoute());

    auto copy = std::make_unique<CRoute>(*source);
    EXPECT_EQ(copy->vertices, source->vertices);
    EXPECT_EQ(copy->routeSegments, source->routeSegments);
    EXPECT_EQ(copy->queue.items, source->queue.items);
    EXPECT_EQ(copy->queue.count, source->queue.count);
    EXPECT_EQ(copy->queue.capacity, source->queue.capacity);
    EXPECT_EQ(copy->routeCount, 2);
    // The list runs from the end back to the start, so segment 12 comes before 11.
    EXPECT_EQ(copy->routeSegments[0], 12);
    EXPECT_EQ(copy->routeSegments[1], 11);
    EXPECT_EQ(memcmp(&copy->borderMinX, &source->borderMinX, 16), 0);
    EXPECT_EQ(copy->startPoint.x, source->startPoint.x);
    EXPECT_EQ(copy->endPoint.x, source->endPoint.x);
    EXPECT_EQ(memcmp(copy->errorText, source->errorText, 256), 0);
    EXPECT_EQ(copy->tailFlag, source->tailFlag);

    CRoute assigned;
    assigned = *copy;
    // Self-assignment must not let go of the storage before taking it again, since this object
    // could be its last holder.
    assigned = assigned;  // changes nothing
    EXPECT_EQ(assigned.vertices, source->vertices);

    // These calls give up only the source's own share; the pointers held by the two copies have to
    // stay valid.
    source->Reset();
    source->UnLoad();
    source.reset();
    // The copies still hold the network and the route list.
    EXPECT_EQ(copy->vertices[2].x, 200);
    EXPECT_EQ(copy->routeSegments[1], 11);
    copy->Reset();
    copy->UnLoad();
    copy.reset();
    // With source and copy both gone, the last object still holds the first route, unaffected by
    // their Reset calls.
    EXPECT_EQ(assigned.routeSegments[0], 12);
    request(assigned, 200, 0, 0, 0);
    // Its own old list and queue entries are dropped before the new search. The network remains
    // usable, and the reversed request ends at vertex 1, so the list now begins with 11.
    assigned.Reset();
    ASSERT_TRUE(assigned.GetRoute());
    EXPECT_EQ(assigned.routeSegments[0], 11);
    assigned.Reset();
    assigned.UnLoad();
}

TEST(Engine, AssignmentLetsGoOfWhatTheTargetHeld) {
    TempDir dir;
    CRoute a;
    CRoute b;
    load(a, dir, line_network(), "a.vd");
    // The two files have the same content but are loaded separately, so equal pointers after the
    // assignment can only come from sharing.
    load(b, dir, line_network(), "b.vd");
    request(b, 0, 0, 200, 0);
    ASSERT_TRUE(b.GetRoute());
    b = a;  // b's network and route list are released here (LeakSanitizer sees a leak otherwise)
    EXPECT_EQ(b.vertices, a.vertices);
    // The source had no route, so the target ends without one instead of keeping its old list.
    EXPECT_EQ(b.routeSegments, nullptr);
    // Both objects now hold one network: the first UnLoad gives up a share and the second releases
    // the storage.
    a.UnLoad();
    b.UnLoad();
}

TEST(Engine, DestructionReleasesARouteLeftInPlace) {
    TempDir dir;
    CRoute r;
    load(r, dir, line_network());
    request(r, 0, 0, 200, 0);
    ASSERT_TRUE(r.GetRoute());
    // No Reset, no UnLoad: the destructor releases both.
}

}  // namespace
