// What the map data costs when a network opens: time and memory of the
// library's sidecar reader on an OpenStreetMap extract tiled K x K into a
// network of millions of shape points.
//
//   astrada_bench_mapdata --extract FILE [--points N] [--reps R] [--work DIR] [--keep]
//
// The extract is built (astrada build, in process) and its network copied
// side by side, K x K tiles with their vertices, segments, way and node ids
// moved apart, until the shape points reach N (default 10 million). The
// tiles are not joined: loading reads every road, joined or not. Each run
// opens the network with its sidecar and without (the sidecar moved aside),
// after checking that the map data read back is what was written; the
// report gives the medians and the map data's bytes per shape point.
#include <astrada/astrada.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "assembly.h"
#include "network_writer.h"
#include "osm_build.h"
#include "sidecar.h"

namespace {

namespace fs = std::filesystem;
using astrada::tools::Sidecar;

struct Options {
    std::string extract;
    uint64_t points = 10000000;
    int reps = 5;
    std::string work;
    bool keep = false;  // leave the tiled network in the work folder, for a profiler
};

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "astrada_bench_mapdata: " << why
              << "\nusage: astrada_bench_mapdata --extract FILE [--points N] [--reps R] [--work DIR] [--keep]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--keep") {
            o.keep = true;
            continue;
        }
        if (i + 1 >= argc) usage("'" + a + "' wants a value");
        const std::string v = argv[++i];
        if (a == "--extract") o.extract = v;
        else if (a == "--points") o.points = std::stoull(v);
        else if (a == "--reps") o.reps = std::max(1, std::stoi(v));
        else if (a == "--work") o.work = v;
        else usage("unknown option '" + a + "'");
    }
    if (o.extract.empty()) usage("--extract is required");
    return o;
}

// The built extract as arrays: its network and the sidecar the builder held.
struct Tile {
    astrada::netfile::FlatNetwork net;
    Sidecar sidecar;
};

Tile build(const std::string& extract, const std::string& dir) {
    astrada::tools::BuildOptions options;
    options.input = extract;
    options.output = dir + "/tile.vd";
    options.quiet = true;
    astrada::tools::Written written;
    written.keep_sidecar = true;
    std::ostringstream out, err;
    if (astrada::tools::run_build(options, out, err, &written) != 0)
        usage("cannot build " + extract + ": " + err.str());
    Tile t;
    t.sidecar = std::move(written.sidecar);
    // The network back from the files the build wrote.
    astrada::Status status;
    const auto net = astrada::Network::open(options.output, &status);
    if (!net) usage("cannot open the built tile");
    for (uint32_t v = 1; v <= net->vertex_count(); ++v) {
        const astrada::Point p = net->point(v);
        t.net.vertices.push_back({p.x, p.y, v});
    }
    t.net.firstEdge.push_back(0);
    for (uint32_t v = 1; v <= net->vertex_count(); ++v) {
        for (uint32_t e = net->first_edge(v); e < net->first_edge(v + 1); ++e) {
            const astrada::Edge x = net->edge(e);
            t.net.edges.push_back({x.segment, x.length, x.road_class, static_cast<int32_t>(v),
                                   static_cast<int32_t>(x.to), static_cast<uint8_t>(x.enabled), 0});
        }
        t.net.firstEdge.push_back(t.net.edges.size());
    }
    return t;
}

// K x K copies of the tile, side by side with a gap of 2 km.
void tile(const Tile& t, int k, astrada::netfile::FlatNetwork* net, Sidecar* s) {
    int32_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = INT32_MIN, max_y = INT32_MIN;
    // The tile's last vertex is its sentinel, far off: it does not count.
    for (size_t i = 0; i + 1 < t.net.vertices.size(); ++i) {
        min_x = std::min(min_x, t.net.vertices[i].x);
        max_x = std::max(max_x, t.net.vertices[i].x);
        min_y = std::min(min_y, t.net.vertices[i].y);
        max_y = std::max(max_y, t.net.vertices[i].y);
    }
    const int64_t step_x = int64_t{max_x} - min_x + 2000, step_y = int64_t{max_y} - min_y + 2000;
    const auto n = static_cast<uint32_t>(t.net.vertices.size());
    const auto segments = static_cast<int32_t>(t.sidecar.segments);
    *s = Sidecar{};
    s->crs = t.sidecar.crs;
    s->source =
        "astrada_bench_mapdata: " + std::to_string(k) + " x " + std::to_string(k) + " tiles of " + t.sidecar.source;
    s->strings = t.sidecar.strings;
    net->firstEdge.assign(1, 0);
    for (int tile_index = 0; tile_index < k * k; ++tile_index) {
        const int64_t dx = (tile_index % k) * step_x, dy = (tile_index / k) * step_y;
        const uint32_t vertex_base = static_cast<uint32_t>(tile_index) * n;
        const int32_t segment_base = tile_index * segments;
        const int64_t id_base = int64_t{tile_index} * 100000000000;  // ways and nodes apart from other tiles
        auto moved = [&](int32_t x, int32_t y) {
            return astrada::tools::Point{static_cast<int32_t>(x + dx), static_cast<int32_t>(y + dy)};
        };
        for (uint32_t i = 0; i < n; ++i) {
            const auto& v = t.net.vertices[i];
            const astrada::tools::Point p = moved(v.x, v.y);
            net->vertices.push_back({p.x, p.y, vertex_base + i + 1});
            for (uint64_t e = t.net.firstEdge[i]; e < t.net.firstEdge[i + 1]; ++e) {
                astrada::netfile::Edge x = t.net.edges[e];
                x.segment += segment_base;
                x.from += static_cast<int32_t>(vertex_base);
                x.to += static_cast<int32_t>(vertex_base);
                net->edges.push_back(x);
            }
            net->firstEdge.push_back(net->edges.size());
        }
        std::vector<astrada::tools::Point> line;
        std::vector<int64_t> nodes;
        for (const astrada::tools::Shape& shape : t.sidecar.shapes) {
            line.clear();
            nodes.clear();
            for (uint32_t i = 0; i < shape.count; ++i) {
                const astrada::tools::Point& p = t.sidecar.points[shape.first + i];
                line.push_back(moved(p.x, p.y));
                const int64_t node = t.sidecar.nodes[shape.first + i];
                nodes.push_back(node ? node + id_base : 0);
            }
            s->add_shape(shape.segment + segment_base, shape.way + id_base, shape.from + vertex_base,
                         shape.to + vertex_base, line, shape.name, shape.ref, &nodes, shape.attributes);
        }
    }
    s->vertices = net->vertices.size();
    s->segments = static_cast<uint64_t>(segments) * static_cast<uint64_t>(k * k);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Opens the network; the map data, when it reads, must be the sidecar written.
std::unique_ptr<astrada::Network> open_checked(const std::string& path, const Sidecar* written, double* seconds) {
    astrada::Status status;
    const auto start = std::chrono::steady_clock::now();
    auto net = astrada::Network::open(path, &status);
    *seconds = seconds_since(start);
    if (!net) usage("cannot open " + path);
    if (!written) {
        if (net->map_data()) usage("the map data read with its sidecar moved aside");
        return net;
    }
    const astrada::MapData* map = net->map_data();
    if (!map) usage("the map data was refused: " + net->map_data_message());
    if (map->road_count() != written->shapes.size() || map->point_count() != written->points.size())
        usage("the map data has other counts than were written");
    // Every 97th road in full.
    std::vector<int64_t> nodes;
    for (size_t i = 0; i < written->shapes.size(); i += 97) {
        const astrada::tools::Shape& w = written->shapes[i];
        astrada::Road r;
        if (!map->road(w.segment, &r) || r.count != w.count || r.way != w.way || r.from != w.from)
            usage("road " + std::to_string(w.segment) + " reads otherwise than it was written");
        nodes.assign(r.count, 0);
        map->nodes(r, nodes.data());
        for (uint32_t k = 0; k < r.count; ++k) {
            const astrada::Point p = map->points()[r.first + k];
            if (p.x != written->points[w.first + k].x || nodes[k] != written->nodes[w.first + k])
                usage("a point of road " + std::to_string(w.segment) + " reads otherwise");
        }
    }
    return net;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const fs::path work = o.work.empty() ? fs::temp_directory_path() / "astrada-bench-mapdata" : fs::path(o.work);
    fs::create_directories(work);

    const Tile t = build(o.extract, work.string());
    const uint64_t tile_points = t.sidecar.points.size();
    const int k = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(o.points) / tile_points))));
    astrada::netfile::FlatNetwork net;
    Sidecar sidecar;
    tile(t, k, &net, &sidecar);
    const std::string path = (work / "tiled.vd").string();
    std::string error;
    const std::string bytes = astrada::tools::sidecar_bytes(sidecar);
    if (!astrada::netfile::write_network(path, net, {{astrada::tools::sidecar_name(path), bytes}}, &error))
        usage("cannot write the tiled network: " + error);
    std::printf("network: %s tiled %d x %d: %zu vertices, %zu edges, %zu roads, %zu shape points, sidecar %.1f MB\n",
                fs::path(o.extract).filename().c_str(), k, k, net.vertices.size(), net.edges.size(),
                sidecar.shapes.size(), sidecar.points.size(), static_cast<double>(bytes.size()) / 1e6);

    std::vector<double> with, without;
    size_t map_bytes = 0, network_bytes = 0, bare_bytes = 0;
    const std::string aside = path + ".sidecar.aside";
    for (int rep = 0; rep < o.reps; ++rep) {
        double s = 0;
        {
            const auto n = open_checked(path, &sidecar, &s);
            map_bytes = n->map_data()->memory_bytes();
            network_bytes = n->memory_bytes();
        }
        with.push_back(s);
        fs::rename(astrada::tools::sidecar_name(path), aside);
        {
            const auto n = open_checked(path, nullptr, &s);
            bare_bytes = n->memory_bytes();
        }
        without.push_back(s);
        fs::rename(aside, astrada::tools::sidecar_name(path));
    }
    const double points = static_cast<double>(sidecar.points.size());
    const double roads = static_cast<double>(sidecar.shapes.size());
    const double map_s = median(with) - median(without);
    std::printf("open without map data: median %.3f s (of %d)\n", median(without), o.reps);
    std::printf("open with map data:    median %.3f s; the map data %.3f s, %.3f s per 10 million points\n",
                median(with), map_s, map_s / points * 1e7);
    // Per road: its 36-byte record and its slot in the segment lookup; per
    // point the rest: 8 bytes of coordinates, the node id's delta, and the
    // labels and strings, which grow with the roads' names, not the points.
    const double road_part = 40 * roads;
    std::printf(
        "map data in memory: %.1f MB, %.2f bytes a shape point in all: %.2f a point beside %.0f bytes a road "
        "(%.0f roads, %.1f points a road)\n",
        static_cast<double>(map_bytes) / 1e6, static_cast<double>(map_bytes) / points,
        (static_cast<double>(map_bytes) - road_part) / points, 40.0, roads, points / roads);
    std::printf("network in memory: %.1f MB with map data, %.1f MB without\n", static_cast<double>(network_bytes) / 1e6,
                static_cast<double>(bare_bytes) / 1e6);
    if (o.keep) {
        std::printf("kept: %s\n", path.c_str());
        return 0;
    }
    fs::remove(path);
    fs::remove(astrada::netfile::edge_file_name(path));
    fs::remove(astrada::tools::sidecar_name(path));
    return 0;
}
