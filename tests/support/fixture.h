// Small network fixtures written into a temporary folder of the test's own.
#ifndef ASTRADA_TESTS_FIXTURE_H
#define ASTRADA_TESTS_FIXTURE_H

#include <astrada/route.h>

#include <cstring>
#include <string>
#include <vector>

#include "network_writer.h"

namespace astrada::test {

// A temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A writable copy of a name, as Init wants it.
struct NameBuffer {
    explicit NameBuffer(const std::string& name) : bytes(name.begin(), name.end()) { bytes.push_back('\0'); }
    char* data() { return bytes.data(); }
    std::string str() const { return std::string(bytes.data()); }
    std::vector<char> bytes;
};

// The folder of the OpenStreetMap extracts: $ASTRADA_TEST_DATA when set
// (a worktree outside the usual layout), else ../shared/data/osm beside the
// project; empty when it is not there.
std::string osm_data_dir();

// Writes net as NAME.vd / NAME.bd in dir and returns the vertex file's name.
std::string write_fixture(const TempDir& dir, const netfile::Network& net, const std::string& name = "net.vd");

// Writes the pair and loads it into route; fails the test if Init fails.
void load(CRoute& route, const TempDir& dir, const netfile::Network& net, const std::string& name = "net.vd");

// Sets the request members for a request from (x1, y1) to (x2, y2) over enabled edges.
inline void request(CRoute& r, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int mode = ModeDistance) {
    r.startPoint.x = x1;
    r.startPoint.y = y1;
    r.endPoint.x = x2;
    r.endPoint.y = y2;
    r.routeMode = mode;
    r.useDisabledEdges = 0;
}

// The bytes of a NUL-terminated text, for exact comparisons.
inline std::string text(const char* s) { return std::string(s, std::strlen(s)); }

// Vertex by id (slot id - 1).
inline vertex& at(CRoute& route, uint32_t id) { return route.vertices[id - 1]; }

// The edges of a vertex, in list order.
std::vector<const edge*> edges_of(const vertex& v);

}  // namespace astrada::test

#endif
