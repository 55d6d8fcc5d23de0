// Runs the astrada program as a user does, and finds the shared test data.
#ifndef ASTRADA_TESTS_TOOLS_CLI_HARNESS_H
#define ASTRADA_TESTS_TOOLS_CLI_HARNESS_H

#include <astrada/route.h>
#include <astrada/astrada.hpp>

#include <memory>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture.h"

namespace astrada::test {

struct CliResult {
    int status = -1;  // exit status
    std::string out;
    std::string err;
};

// Runs `astrada ARGS...` with stdout and stderr captured in files of dir.
CliResult cli(const TempDir& dir, const std::vector<std::string>& args);

// The extract's path, in osm_data_dir(); empty (and the test should skip) when absent.
std::string osm_extract(const std::string& name);

std::string read_file(const std::string& path);

// The network as the library opens it, its map data required: a test that
// gets null has failed already, with the library's message.
std::unique_ptr<astrada::Network> open_with_map_data(const std::string& vertex_file);
// Names of the files in a folder, sorted.
std::vector<std::string> files_in(const std::string& dir);

// A plain Dijkstra over a loaded network's enabled edges from the vertex in
// slot `start`; weight(edge) gives each edge's cost. Unreached: infinity.
template <class Weight>
std::vector<double> dijkstra(const CRoute& net, uint32_t start, Weight weight);

// The slot the engine snaps a point lying exactly on a vertex to: the lowest
// slot with those coordinates, never the last.
uint32_t snapped_slot(const CRoute& net, int32_t x, int32_t y);

}  // namespace astrada::test

#include <limits>
#include <queue>

namespace astrada::test {

template <class Weight>
std::vector<double> dijkstra(const CRoute& net, uint32_t start, Weight weight) {
    std::vector<double> distance(net.vertexCount, std::numeric_limits<double>::infinity());
    using Item = std::pair<double, uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    distance[start] = 0;
    open.push({0, start});
    while (!open.empty()) {
        const auto [d, slot] = open.top();
        open.pop();
        if (d > distance[slot]) continue;
        for (const edge* e = net.vertices[slot].edges; e; e = e->next) {
            if (!e->enabled) continue;
            const uint32_t to = static_cast<uint32_t>(e->to) - 1;
            const double via = d + weight(*e);
            if (via < distance[to]) {
                distance[to] = via;
                open.push({via, to});
            }
        }
    }
    return distance;
}

}  // namespace astrada::test

#endif
