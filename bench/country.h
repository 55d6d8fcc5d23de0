// Tiles a road network K x K into a "country" for benchmarks: networks of
// real structure at millions of vertices, made from a small OpenStreetMap
// extract. Each tile is a copy of the network shifted by its extent plus a
// gap; every other column is mirrored left to right and every other row top
// to bottom, so that facing borders are mirror images of each other and the
// roads the extract cut at its border meet their own continuation. Facing
// borders are joined by two-way roads every few kilometres: a vertex of the
// largest component near the border to its mirror image in the neighbour.
// The sidecar's shapes, names and refs go with every copy.
#ifndef ASTRADA_BENCH_COUNTRY_H
#define ASTRADA_BENCH_COUNTRY_H

#include <cstdint>
#include <string>

#include "network_writer.h"
#include "sidecar.h"

namespace astrada::bench {

struct TileOptions {
    uint32_t tiles = 2;        // K: K x K copies
    int32_t gap_m = 500;       // between the boxes of neighbouring copies
    int32_t spacing_m = 3000;  // at most one join per this much of a border
    // A join's vertex lies at most this far inside its copy's box; a border
    // with no vertex that near still gets one join, at its nearest vertex.
    int32_t reach_m = 3000;
};

struct Tiled {
    netfile::FlatNetwork network;  // vertices along a Hilbert curve, the isolated sentinel last
    tools::Sidecar sidecar;        // empty crs when the input had no sidecar
    uint64_t segments = 0;         // the joins included
    uint64_t joins = 0;            // segments across tile borders
};

// Reads the network (checked whole first, as `astrada check` does) and its
// sidecar when there is one, and tiles it. False with a message when the
// input is refused or the result would not fit the file format (32-bit
// coordinates and segment ids, 16-bit lengths).
bool tile_network(const std::string& vertex_path, const TileOptions& options, Tiled* out, std::string* error);

// Writes the network files and, when there is one, the sidecar, in one commit.
bool write_tiled(const std::string& vertex_path, Tiled& tiled, std::string* error);

}  // namespace astrada::bench

#endif
