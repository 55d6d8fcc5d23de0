// Tiles a network K x K into a "country" of real structure for the
// benchmarks (bench/country.h says how), writing the network files and the
// sidecar. K comes from --tiles, or from --vertices as the K whose country
// is nearest that many vertices. Deterministic: the same input and options
// give the same bytes.
//
//   astrada_bench_country --net IN.vd (--tiles K | --vertices N) -o OUT.vd
//       [--gap M] [--spacing M] [--reach M]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "country.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: astrada_bench_country --net IN.vd (--tiles K | --vertices N) -o OUT.vd [--gap M] "
                 "[--spacing M] [--reach M]\n");
    return 2;
}

bool number(const char* text, long long lo, long long hi, long long* value) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end || v < lo || v > hi) return false;
    *value = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    astrada::bench::TileOptions options;
    std::string in, out;
    long long vertices = 0;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) return usage();
        const char* flag = argv[i];
        const char* value = argv[i + 1];
        long long v = 0;
        if (!std::strcmp(flag, "--net")) in = value;
        else if (!std::strcmp(flag, "-o")) out = value;
        else if (!std::strcmp(flag, "--tiles") && number(value, 1, 100000, &v))
            options.tiles = static_cast<uint32_t>(v);
        else if (!std::strcmp(flag, "--vertices") && number(value, 2, 2000000000, &v)) vertices = v;
        else if (!std::strcmp(flag, "--gap") && number(value, 1, 60000, &v)) options.gap_m = static_cast<int32_t>(v);
        else if (!std::strcmp(flag, "--spacing") && number(value, 1, 1000000, &v))
            options.spacing_m = static_cast<int32_t>(v);
        else if (!std::strcmp(flag, "--reach") && number(value, 0, 60000, &v))
            options.reach_m = static_cast<int32_t>(v);
        else return usage();
    }
    if (in.empty() || out.empty()) return usage();

    const auto start = std::chrono::steady_clock::now();
    std::string error;
    if (vertices > 0) {
        // One tile first, to learn how many vertices a copy adds.
        astrada::bench::TileOptions one = options;
        one.tiles = 1;
        astrada::bench::Tiled probe;
        if (!astrada::bench::tile_network(in, one, &probe, &error)) {
            std::fprintf(stderr, "astrada_bench_country: %s\n", error.c_str());
            return 1;
        }
        const double per_tile = static_cast<double>(probe.network.vertices.size() - 1);
        options.tiles = static_cast<uint32_t>(std::max(1.0, std::round(std::sqrt((vertices - 1) / per_tile))));
    }
    astrada::bench::Tiled tiled;
    if (!astrada::bench::tile_network(in, options, &tiled, &error)) {
        std::fprintf(stderr, "astrada_bench_country: %s\n", error.c_str());
        return 1;
    }
    const size_t n = tiled.network.vertices.size();
    const size_t shapes = tiled.sidecar.shapes.size(), points = tiled.sidecar.points.size();
    if (!astrada::bench::write_tiled(out, tiled, &error)) {
        std::fprintf(stderr, "astrada_bench_country: %s\n", error.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%s: %u x %u tiles of %s, %zu vertices (the last the sentinel), %llu segments of which %llu join "
        "tiles, %zu shapes with %zu points; %.1f s\n",
        out.c_str(), options.tiles, options.tiles, in.c_str(), n, static_cast<unsigned long long>(tiled.segments),
        static_cast<unsigned long long>(tiled.joins), shapes, points, seconds);
    return 0;
}
