// Loading network files: the header-line rule, the file name rule, the
// records as loaded, and every failure with the state it leaves.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture.h"
#include "messages.h"

using namespace astrada::test;
using astrada::netfile::Network;
using astrada::netfile::write_bytes;

namespace {

// Two vertices joined by one segment; vertex 2 has an empty list after it.
//   1 (10,20) --seg 7, len 300, class 2-- 3 (50,60)      2 (30,40) alone
Network small_network() {
    Network net;
    net.add_vertex(10, 20);
    net.add_vertex(30, 40);
    net.add_vertex(50, 60);
    net.add_segment(1, 3, 7, 300, 2, true, false);
    return net;
}

std::string le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// A vertex file body for one isolated vertex at (x, 5) with id 1.
std::string one_vertex_body(int32_t x) {
    return le32(1) + le32(static_cast<uint32_t>(x)) + le32(5) + le32(1) + std::string(2, '\0');
}

#if defined(__linux__)
size_t open_descriptors() {
    size_t n = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}
#endif

class Loader : public ::testing::Test {
protected:
    // Writes the two files as given (an empty optional edge file is not written).
    std::string put(const std::string& vertex_bytes, const std::string* edge_bytes, const std::string& name = "n.vd") {
        const std::string path = dir.file(name);
        EXPECT_TRUE(write_bytes(path, vertex_bytes));
        if (edge_bytes) {
            EXPECT_TRUE(write_bytes(astrada::netfile::edge_file_name(path), *edge_bytes));
        }
        return path;
    }

    TempDir dir;
    CRoute route;
};

TEST_F(Loader, LoadsRecordsInFileOrderWithClearedSearchFields) {
    Network net = small_network();
    net.edges[0][0].reserved = 0xAB;  // never read
    NameBuffer name(write_fixture(dir, net));
    ASSERT_TRUE(route.Init(name.data())) << route.errorText;
    EXPECT_EQ(name.str(), dir.file("net.bd"));  // the host's buffer names the edge file now
    EXPECT_EQ(route.vertexFile, nullptr);
    EXPECT_EQ(route.edgeFile, nullptr);
    ASSERT_EQ(route.vertexCount, 3u);
    for (uint32_t id = 1; id <= 3; ++id) {
        const vertex& v = at(route, id);
        EXPECT_EQ(v.id, id);
        EXPECT_EQ(v.x, static_cast<int32_t>(10 + 20 * (id - 1)));
        EXPECT_EQ(v.y, static_cast<int32_t>(20 + 20 * (id - 1)));
        EXPECT_EQ(v.cost, 0.0);
        EXPECT_EQ(v.estimate, 0.0);
        EXPECT_EQ(v.prevSegment, 0);
        EXPECT_EQ(v.closed, 0);
    }
    EXPECT_EQ(at(route, 2).edges, nullptr);
    auto one = edges_of(at(route, 1));
    auto three = edges_of(at(route, 3));
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(one[0]->segment, 7);
    EXPECT_EQ(one[0]->length, 300);
    EXPECT_EQ(one[0]->roadClass, 2);
    EXPECT_EQ(one[0]->from, 1);
    EXPECT_EQ(one[0]->to, 3);
    EXPECT_EQ(one[0]->enabled, 1);
    EXPECT_EQ(one[0]->weight, 0.0);
    EXPECT_EQ(three[0]->from, 3);
    EXPECT_EQ(three[0]->to, 1);
    EXPECT_EQ(three[0]->enabled, 0);
    EXPECT_TRUE(route.UnLoad());
    EXPECT_EQ(route.vertices, nullptr);
    EXPECT_EQ(route.vertexCount, 0u);
}

TEST_F(Loader, EdgeListsAreOneBlockInFileOrder) {
    Network net;
    for (int i = 0; i < 4; ++i) net.add_vertex(i, i);
    net.add_segment(1, 2, 11, 5);
    net.add_segment(1, 3, 12, 5);
    net.add_segment(1, 4, 13, 5);
    load(route, dir, net);
    auto list = edges_of(at(route, 1));
    ASSERT_EQ(list.size(), 3u);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->segment, static_cast<int32_t>(11 + i));
        EXPECT_EQ(list[i], at(route, 1).edges + i);  // contiguous, linked in order
    }
    EXPECT_EQ(list.back()->next, nullptr);
}

// The header line: at most 7 bytes, up to a line feed; the magic must stand
// in it before its first zero byte; the data begin right after it.
TEST_F(Loader, HeaderLineRule) {
    struct Case {
        const char* what;
        std::string header;
        bool valid;
    };
    const Case cases[] = {
        {"magic and line feed: data at offset 6", "CRVD1\n", true},
        {"carriage return is part of the line: data at offset 7", "CRVD1\r\n", true},
        {"one byte before the magic", "xCRVD1\n", true},
        {"cut after 7 bytes, the rest is data", "CRVD1ab", true},
        {"no line feed: two data bytes join the line", "CRVD1", true},
        {"zero byte before the magic", std::string("\0CRVD1\n", 7), false},
        {"magic from the fourth byte is cut", "abcCRVD1\n", false},
        {"lower case", "crvd1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string body = one_vertex_body(-77);
        std::string header = c.header;
        if (header == "CRVD1") body = "zz" + body;        // the two bytes the line takes
        if (header == "abcCRVD1\n") body = "1\n" + body;  // irrelevant: invalid anyway
        const std::string edges = "CRBD1\n";
        NameBuffer name(put(header + body, &edges));
        CRoute r;
        const bool ok = r.Init(name.data());
        EXPECT_EQ(ok, c.valid) << r.errorText;
        if (c.valid) {
            ASSERT_EQ(r.vertexCount, 1u);
            EXPECT_EQ(r.vertices[0].x, -77);  // the data began where the line ended
        } else {
            EXPECT_EQ(text(r.errorText), not_a_network_file(dir.file("n.vd")));
        }
        r.UnLoad();
    }
}

TEST_F(Loader, EdgeFileHeaderFollowsTheSameRule) {
    const std::string vertices = "CRVD1\n" + le32(2) + le32(0) + le32(0) + le32(1) + std::string("\x01\x00", 2) +
                                 le32(9) + le32(9) + le32(2) + std::string("\x00\x00", 2);
    const std::string record = le32(5) + std::string("\x10\x00", 2) + "\x03" + le32(1) + le32(2) + "\x01" + "r";
    for (const std::string& header : {std::string("CRBD1\r\n"), std::string("#CRBD1\n"), std::string("CRBD1ab")}) {
        SCOPED_TRACE(header);
        const std::string edges = header + record;
        NameBuffer name(put(vertices, &edges));
        CRoute r;
        ASSERT_TRUE(r.Init(name.data())) << r.errorText;
        ASSERT_NE(r.vertices[0].edges, nullptr);
        EXPECT_EQ(r.vertices[0].edges->segment, 5);
        EXPECT_EQ(r.vertices[0].edges->length, 16);
        r.UnLoad();
    }
}

// Every failure: the message, what stays in the host's buffer, and the network left.
TEST_F(Loader, ValidationFailures) {
    const std::string good_vertices = astrada::netfile::vertex_file_bytes(small_network());
    const std::string good_edges = astrada::netfile::edge_file_bytes(small_network());
    const std::string empty;
    const std::string bad_edges = "CRVD1\n";
    struct Case {
        const char* what;
        const std::string* vertex_bytes;  // null: no vertex file
        const std::string* edge_bytes;    // null: no edge file
        bool buffer_changed;
        std::string (*message)(const std::string& vertex_name, const std::string& edge_name);
    };
    const Case cases[] = {
        {"vertex file missing", nullptr, &good_edges, false,
         [](const std::string& v, const std::string&) { return vertex_file_unreadable(v); }},
        {"vertex file empty", &empty, &good_edges, false,
         [](const std::string& v, const std::string&) { return vertex_file_unreadable(v); }},
        {"vertex file without magic", &good_edges, &good_edges, false,
         [](const std::string& v, const std::string&) { return not_a_network_file(v); }},
        {"edge file missing", &good_vertices, nullptr, true,
         [](const std::string&, const std::string& e) { return edge_file_unreadable(e); }},
        {"edge file empty", &good_vertices, &empty, true,
         [](const std::string&, const std::string& e) { return edge_file_unreadable(e); }},
        {"edge file without magic", &good_vertices, &bad_edges, true,
         [](const std::string&, const std::string& e) { return not_a_network_file(e); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string vertex_name = dir.file("case" + std::to_string(++n) + ".vd");
        const std::string edge_name = astrada::netfile::edge_file_name(vertex_name);
        if (c.vertex_bytes) {
            ASSERT_TRUE(write_bytes(vertex_name, *c.vertex_bytes));
        }
        if (c.edge_bytes) {
            ASSERT_TRUE(write_bytes(edge_name, *c.edge_bytes));
        }
#if defined(__linux__)
        const size_t descriptors = open_descriptors();
#endif
        NameBuffer name(vertex_name);
        CRoute r;
        memcpy(r.errorText, "old text", 9);
        EXPECT_FALSE(r.Init(name.data()));
        EXPECT_EQ(text(r.errorText), c.message(vertex_name, edge_name));
        EXPECT_EQ(name.str(), c.buffer_changed ? edge_name : vertex_name);
        EXPECT_EQ(r.vertices, nullptr);
        EXPECT_EQ(r.vertexCount, 0u);
#if defined(__linux__)
        EXPECT_EQ(open_descriptors(), descriptors);  // no file left open
#endif
    }
}

TEST_F(Loader, NameSharingTheEdgeFilesByteNamesOneFileTwice) {
    // "n.bd": the edge file's name is the vertex file's own, which is no edge file.
    const std::string path = dir.file("n.bd");
    ASSERT_TRUE(write_bytes(path, astrada::netfile::vertex_file_bytes(small_network())));
    NameBuffer name(path);
    EXPECT_FALSE(route.Init(name.data()));
    EXPECT_EQ(text(route.errorText), not_a_network_file(path));
}

TEST_F(Loader, NameShorterThanTwoBytesIsRefusedUntouched) {
    for (const char* n : {"", "x"}) {
        NameBuffer name(n);
        EXPECT_FALSE(route.Init(name.data()));
        EXPECT_EQ(text(route.errorText), vertex_file_unreadable(n));
        EXPECT_EQ(name.str(), n);
    }
}

TEST_F(Loader, CountMissing) {
    const std::string edges = "CRBD1\n";
    NameBuffer name(put("CRVD1\n\x01\x00", &edges));
    EXPECT_FALSE(route.Init(name.data()));
    EXPECT_EQ(text(route.errorText), kDataMissing);
    EXPECT_EQ(route.vertices, nullptr);
    EXPECT_EQ(route.vertexCount, 0u);
    EXPECT_EQ(route.vertexFile, nullptr);
    EXPECT_EQ(route.edgeFile, nullptr);
}

TEST_F(Loader, ZeroVerticesLoadWithoutReadingEdges) {
    const std::string edges = "CRBD1\n" + std::string(5, '\x01');  // would be a broken record
    NameBuffer name(put("CRVD1\n" + le32(0), &edges));
    ASSERT_TRUE(route.Init(name.data())) << route.errorText;
    EXPECT_EQ(route.vertexCount, 0u);
    EXPECT_TRUE(route.UnLoad());
}

TEST_F(Loader, VertexRecordCutShortEndsLoading) {
    Network net = small_network();
    std::string vertices = astrada::netfile::vertex_file_bytes(net);
    vertices.resize(vertices.size() - 1);  // the third record loses its last byte
    const std::string edges = astrada::netfile::edge_file_bytes(net);
    NameBuffer name(put(vertices, &edges));
    EXPECT_FALSE(route.Init(name.data()));
    EXPECT_EQ(text(route.errorText), kDataUnreadable);
    ASSERT_EQ(route.vertexCount, 3u);  // the array stays until release
    ASSERT_NE(route.vertices, nullptr);
    EXPECT_EQ(route.vertices[0].id, 1u);
    ASSERT_NE(route.vertices[0].edges, nullptr);
    EXPECT_EQ(route.vertices[1].id, 2u);
    EXPECT_EQ(route.vertices[2].edges, nullptr);  // never filled
    EXPECT_EQ(route.vertexFile, nullptr);
    EXPECT_EQ(route.edgeFile, nullptr);
    EXPECT_TRUE(route.UnLoad());
    EXPECT_EQ(route.vertices, nullptr);
}

TEST_F(Loader, EdgeFileEndingInsideAGroupLoadsTheRest) {
    // Vertex 1 has three edges, vertex 2 one, vertex 3 one; the file ends
    // inside vertex 1's second record.
    Network net;
    for (int i = 0; i < 4; ++i) net.add_vertex(i * 10, 0);
    net.add_segment(1, 2, 1, 10);
    net.add_segment(1, 3, 2, 20);
    net.add_segment(1, 4, 3, 30);
    std::string edges = astrada::netfile::edge_file_bytes(net);
    edges.resize(6 + 17 + 8);
    NameBuffer name(put(astrada::netfile::vertex_file_bytes(net), &edges));
    EXPECT_FALSE(route.Init(name.data()));
    EXPECT_EQ(text(route.errorText), kDataUnreadable);
    ASSERT_EQ(route.vertexCount, 4u);
    for (uint32_t id = 1; id <= 4; ++id) EXPECT_EQ(at(route, id).id, id);  // every record read
    auto first = edges_of(at(route, 1));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->segment, 1);
    EXPECT_EQ(first[0]->next, nullptr);
    for (uint32_t id = 2; id <= 4; ++id) EXPECT_EQ(at(route, id).edges, nullptr);
    EXPECT_EQ(route.vertexFile, nullptr);
    EXPECT_EQ(route.edgeFile, nullptr);
}

TEST_F(Loader, SurplusBytesAreIgnored) {
    Network net = small_network();
    const std::string vertices = astrada::netfile::vertex_file_bytes(net) + "trailing bytes";
    const std::string edges = astrada::netfile::edge_file_bytes(net) + std::string(17 * 3, '\x7F');
    NameBuffer name(put(vertices, &edges));
    ASSERT_TRUE(route.Init(name.data())) << route.errorText;
    EXPECT_EQ(edges_of(at(route, 1)).size(), 1u);
    EXPECT_EQ(edges_of(at(route, 3)).size(), 1u);
}

TEST_F(Loader, ReleasingTwiceDoesNothing) {
    load(route, dir, small_network());
    EXPECT_TRUE(route.UnLoad());
    EXPECT_TRUE(route.UnLoad());
    EXPECT_EQ(route.vertices, nullptr);
    EXPECT_EQ(route.vertexCount, 0u);
}

}  // namespace
