// The map tiles of `astrada serve` (not run in CI): for each network given,
// the tile index's build, then for every zoom the time to draw a tile and
// make its PNG, over tiles under random vertices (so dense places weigh as
// they do on the map), and the time of a tile from the cache, in process
// and over HTTP on the loopback. Every tile is checked before any time is
// kept: the pixel under its vertex is drawn wherever the vertex's roads are
// shown.
//
//   astrada_bench_tiles NET.vd [NET.vd ...] [--tiles N] [--most-zoom Z] [benchmark flags]
//
// Counters: p50_ms, p99_ms, max_ms per tile (drawn), tiles (how many
// different ones), kB (their mean PNG size).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "map.h"
#include "server.h"
#include "tile_index.h"
#include "tile_render.h"
#include "tiles.h"

namespace {

using namespace astrada;
using Clock = std::chrono::steady_clock;

// One tile to draw, chosen by a random vertex, with what make_samples needs to check that the
// vertex's roads appear in it.
struct Sample {
    serve::TileAddress tile;
    int px = 0, py = 0;  // the vertex's pixel in the tile
    // The lowest road class among the vertex's edges. It starts at 3 and higher classes count as
    // 3, so edges of classes 5 and 4 leave it at 3.
    int least_class = 3;
};

// by_zoom is indexed by the zoom itself, so it holds most_zoom + 1 lists once make_samples has
// run.
struct Net {
    std::string name;
    std::unique_ptr<serve::Map> map;
    std::vector<std::vector<Sample>> by_zoom;
};

// Registered benchmarks keep raw Net pointers into this list. Each Net has its own allocation, so
// its address holds when the vector grows.
std::vector<std::unique_ptr<Net>> g_nets;

double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// Looks at the pixel and its eight neighbours, skipping those outside the tile: at px 0 only
// columns 0 and 1 are read. A nonzero top byte counts as drawn.
bool drawn_near(const std::vector<uint32_t>& pixels, int px, int py) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int x = px + dx, y = py + dy;
            if (x < 0 || y < 0 || x >= serve::kTileSize || y >= serve::kTileSize) continue;
            if (pixels[static_cast<size_t>(y) * serve::kTileSize + x] >> 24) return true;
        }
    return false;
}

// Tiles under random vertices at each zoom, checked once.
bool make_samples(Net& net, int tiles, int most_zoom) {
    const serve::Map& map = *net.map;
    const Network& network = *map.network;
    // The fixed seed repeats the same choice of vertices from run to run, so timings can be
    // compared. One generator serves all zooms, so each zoom goes on to new picks.
    std::mt19937_64 random(7);
    // Vertices are numbered from 1. Leaving out the last one keeps v + 1 a vertex number in the
    // edge ranges below; the max keeps the bounds in order for a tiny network.
    std::uniform_int_distribution<uint32_t> pick(1, std::max<uint32_t>(1, network.vertex_count() - 1));
    net.by_zoom.assign(static_cast<size_t>(most_zoom) + 1, {});
    for (int z = 0; z <= most_zoom; ++z) {
        std::vector<Sample>& samples = net.by_zoom[static_cast<size_t>(z)];
        for (int i = 0; i < tiles; ++i) {
            const uint32_t v = pick(random);
            Sample s;
            for (uint32_t e = network.first_edge(v); e < network.first_edge(v + 1); ++e)
                s.least_class = std::min<int>(s.least_class, std::min<int>(network.edge(e).road_class, 3));
            const serve::WorldPoint w = serve::to_world(map.vertex_lonlat[v - 1]);
            const int shift = serve::pixel_shift(z);
            // The top z bits of a world coordinate are the tile number: at zoom 12 the shift is
            // 20, and 0x80000000 gives tile 2048. Widening to 64 bits keeps the shift by 32 at
            // zoom 0 defined.
            s.tile = {z, static_cast<uint32_t>(uint64_t{w.x} >> (32 - z)),
                      static_cast<uint32_t>(uint64_t{w.y} >> (32 - z))};
            // After the shift the low eight bits are the position within a tile of 256 pixels; the
            // bits above them belong to the tile number.
            s.px = static_cast<int>((w.x >> shift) & 255);
            s.py = static_cast<int>((w.y >> shift) & 255);
            // A vertex without edges, or whose lowest class is hidden at this zoom, promises no
            // pixel. Its tile skips the check but is still sampled.
            if (network.first_edge(v) != network.first_edge(v + 1) && map.tiles->zooms().shown(s.least_class, z)) {
                const std::vector<uint32_t> pixels = serve::draw_tile(*map.tiles, z, s.tile.x, s.tile.y);
                if (!drawn_near(pixels, s.px, s.py)) {
                    std::fprintf(stderr, "%s: tile %d/%u/%u lacks vertex %u's roads at pixel %d,%d\n", net.name.c_str(),
                                 z, s.tile.x, s.tile.y, v, s.px, s.py);
                    return false;
                }
            }
            // Repeats are kept on purpose: a tile holding many of the picked vertices is timed
            // more often. At zoom 0 every sample is the same tile.
            samples.push_back(s);
        }
    }
    return true;
}

// Goes round the samples as often as the library asks. Only drawing and encoding lie between the
// clock readings; the bookkeeping stays outside the reported time.
void draw(benchmark::State& state, const Net* net, int zoom) {
    const std::vector<Sample>& samples = net->by_zoom[static_cast<size_t>(zoom)];
    std::vector<double> ms;
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const Sample& s = samples[i++ % samples.size()];
        const auto start = Clock::now();
        const std::string png = serve::png_of(serve::draw_tile(*net->map->tiles, zoom, s.tile.x, s.tile.y));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(png.data());
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000);
        bytes += png.size();
    }
    std::vector<uint64_t> distinct;
    // Column and row packed into one key, so x 3, y 5 becomes 0x300000005. The zoom is the same
    // throughout, and sorting puts equal keys together as std::unique needs.
    for (const Sample& s : samples) distinct.push_back(uint64_t{s.tile.x} << 32 | s.tile.y);
    std::sort(distinct.begin(), distinct.end());
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["max_ms"] = percentile(ms, 1.0);
    state.counters["tiles"] = static_cast<double>(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
    state.counters["kB"] = static_cast<double>(bytes) / 1024.0 / static_cast<double>(std::max<size_t>(1, ms.size()));
}

// The busiest tile of zoom 12 (where every class is shown), from the cache.
const Sample& cached_sample(const Net* net) {
    // With fewer zooms the highest one stands in: --most-zoom 9 gives ten lists, so index 9 is
    // used. The list is not empty, since main asks for at least one tile.
    const auto& samples = net->by_zoom[std::min<size_t>(12, net->by_zoom.size() - 1)];
    return samples.front();
}

void cached(benchmark::State& state, const Net* net) {
    serve::Tiles tiles(*net->map, size_t{64} << 20);
    const serve::TileAddress t = cached_sample(net).tile;
    // Asked once before the loop, so that making the tile is not part of the measured time.
    tiles.png(t);
    for (auto _ : state) benchmark::DoNotOptimize(tiles.png(t)->size());
}

void cached_http(benchmark::State& state, const Net* net) {
    serve::ServerOptions options;
    // Port 0 lets the system pick a free port; the client reads the actual one from server.port()
    // after start.
    options.port = 0;
    options.threads = 1;
    options.quiet = true;
    std::ostringstream log;
    serve::Server server(*net->map, Profile{}, options, log);
    std::string error;
    if (!server.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Started only after start succeeded, so the early return above leaves no thread to join.
    std::thread serving([&] { server.run(); });
    const serve::TileAddress t = cached_sample(net).tile;
    const std::string target =
        "/tile/v1/driving/" + std::to_string(t.zoom) + "/" + std::to_string(t.x) + "/" + std::to_string(t.y) + ".png";
    {
        httplib::Client client("127.0.0.1", server.port());
        client.set_keep_alive(true);
        auto first = client.Get(target);
        // This unmeasured request puts the tile in the cache and proves the address works. A PNG
        // signature alone takes eight bytes, so a shorter body cannot be a tile.
        if (!first || first->status != 200 || first->body.size() < 8) {
            state.SkipWithError("the tile was not served");
        } else {
            for (auto _ : state) {
                auto r = client.Get(target);
                if (!r || r->status != 200) {
                    state.SkipWithError("a cached tile failed");
                    // SkipWithError does not leave the loop by itself.
                    break;
                }
                benchmark::DoNotOptimize(r->body.size());
            }
        }
    }
    // Every path past the thread's start comes here, after the block above has closed the client's
    // kept-alive connection. Destroying a thread that was not joined would end the program.
    server.stop();
    serving.join();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    // The benchmark library expects the program name first, as in argv.
    std::vector<char*> rest{argv[0]};
    int tiles = 64, most_zoom = 18;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tiles" && i + 1 < argc) {
            tiles = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--most-zoom" && i + 1 < argc) {
            most_zoom = std::clamp(std::atoi(argv[++i]), 0, serve::kMostTileZoom);
        } else if (a.rfind("--", 0) == 0) {
            // Other flags go to the library and must be written --flag=value; a value given
            // separately would be taken for a network path.
            rest.push_back(argv[i]);
        } else {
            paths.push_back(a);
        }
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: %s NET.vd [NET.vd ...] [--tiles N] [--most-zoom Z] [benchmark flags]\n", argv[0]);
        return 2;
    }
    for (const std::string& path : paths) {
        auto net = std::make_unique<Net>();
        // Without a slash find_last_of returns npos, and adding 1 wraps to 0, so the whole path is
        // the name.
        net->name = path.substr(path.find_last_of('/') + 1);
        net->map = std::make_unique<serve::Map>();
        std::string error;
        const auto start = Clock::now();
        if (!serve::Map::load(path, net->map.get(), &error)) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        const double load_s = std::chrono::duration<double>(Clock::now() - start).count();
        const auto index_start = Clock::now();
        // Built only to be timed and measured; the samples draw from the map's own tiles.
        // hardware_concurrency may return 0, hence the max.
        const auto index = serve::TileIndex::build(*net->map, std::max(1u, std::thread::hardware_concurrency()));
        const double index_s = std::chrono::duration<double>(Clock::now() - index_start).count();
        std::printf("%s: %u vertices, loaded in %.2f s; tile index %.2f s alone, %.0f MB, own copies for zooms 0-%d\n",
                    net->name.c_str(), net->map->vertex_count(), load_s, index_s,
                    static_cast<double>(index->bytes()) / 1e6, index->snapped_zooms() - 1);
        if (!make_samples(*net, tiles, most_zoom)) return 1;
        g_nets.push_back(std::move(net));
    }
    for (const auto& net : g_nets) {
        for (int z = 0; z <= most_zoom; ++z)
            benchmark::RegisterBenchmark(("tile/" + net->name + "/z" + std::to_string(z)).c_str(), draw, net.get(), z)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("cached/" + net->name).c_str(), cached, net.get())->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("cached_http/" + net->name).c_str(), cached_http, net.get())
            ->Unit(benchmark::kMicrosecond);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    // Initialize has removed the flags it knows and lowered count. Whatever remains, such as
    // --tiles without a value, ends the run here.
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
