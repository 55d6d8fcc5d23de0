// The network is a street grid of about 120 m blocks, bent and jittered, with
// arterial lines (class 2 every 6th, class 1 every 12th) and motorways (class
// 0 every 48th line) that cross streets only at interchanges. Some streets
// are one-way, a few are closed both ways, some blocks get a diagonal street
// or lose one, and a few small grids off to the east are separate components.
#include "generator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <ostream>

#include "random.h"

namespace astrada::tools {

namespace {

constexpr double kBlock = 120.0;  // metres between grid lines

int line_class(uint64_t i) {
    if (i % 48 == 24) return 0;
    if (i % 12 == 6) return 1;
    if (i % 6 == 3) return 2;
    return 3;
}

class Grid {
public:
    Grid(RawNetwork& raw, Random& random) : raw_(raw), random_(random) {}

    // A rows x cols grid (the last row holding only last_row_cols vertices),
    // with its south-west corner at (x0, y0). Main grids get motorways.
    void add(uint64_t rows, uint64_t cols, uint64_t last_row_cols, double x0, double y0, bool main) {
        const auto first = static_cast<uint32_t>(raw_.vertices.size());
        auto exists = [&](uint64_t r, uint64_t c) { return r < rows && c < (r + 1 == rows ? last_row_cols : cols); };
        auto id = [&](uint64_t r, uint64_t c) { return first + static_cast<uint32_t>(r * cols + c); };
        for (uint64_t r = 0; r < rows; ++r) {
            const uint64_t width = r + 1 == rows ? last_row_cols : cols;
            for (uint64_t c = 0; c < width; ++c) {
                const bool straight = main && (line_class(r) == 0 || line_class(c) == 0);
                const double jitter = straight ? 5.0 : 28.0;
                // Gentle bends over several blocks, so that streets are not ruler-straight.
                const double bend_x = 35.0 * std::sin(static_cast<double>(r) / 9.0 + static_cast<double>(c) / 31.0);
                const double bend_y = 35.0 * std::cos(static_cast<double>(c) / 11.0 + static_cast<double>(r) / 27.0);
                const double x = x0 + static_cast<double>(c) * kBlock + bend_x + (random_.unit() * 2 - 1) * jitter;
                const double y = y0 + static_cast<double>(r) * kBlock + bend_y + (random_.unit() * 2 - 1) * jitter;
                raw_.vertices.push_back({static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))});
            }
        }
        for (uint64_t r = 0; r < rows; ++r) {
            for (uint64_t c = 0; c < cols; ++c) {
                if (!exists(r, c)) continue;
                if (exists(r, c + 1))
                    street(id(r, c), id(r, c + 1), main ? line_class(r) : 3, main && meets_motorway(r, c, c + 1));
                if (exists(r + 1, c))
                    street(id(r, c), id(r + 1, c), main ? line_class(c) : 3, main && meets_motorway(c, r, r + 1));
                if (exists(r + 1, c + 1) && random_.chance(0.03)) street(id(r, c), id(r + 1, c + 1), 3, false);
            }
        }
    }

private:
    // A piece of a street along grid line `along` between the crossing lines
    // `a` and `b` that touches a motorway: motorways meet other roads only at
    // interchanges, at every arterial and every 8th street.
    static bool meets_motorway(uint64_t along, uint64_t a, uint64_t b) {
        return line_class(along) == 3 && along % 8 != 0 && (line_class(a) == 0 || line_class(b) == 0);
    }

    void street(uint32_t a, uint32_t b, int road_class, bool blocked_by_motorway) {
        if (blocked_by_motorway) return;
        if (road_class == 3 && random_.chance(0.05)) return;  // a missing block side
        SegmentSpec s;
        s.a = a;
        s.b = b;
        s.roadClass = static_cast<uint8_t>(road_class);
        const Point& pa = raw_.vertices[a];
        const Point& pb = raw_.vertices[b];
        const double straight = std::hypot(static_cast<double>(pa.x) - pb.x, static_cast<double>(pa.y) - pb.y);
        const double winding = road_class == 3 ? 0.10 : 0.03;
        s.length = static_cast<uint32_t>(std::ceil(straight * (1.0 + random_.unit() * winding)));
        if (road_class == 3) {
            if (random_.chance(0.12)) {  // one-way, in either direction
                if (random_.chance(0.5)) s.forward = false;
                else s.backward = false;
            } else if (random_.chance(0.005)) {  // closed
                s.forward = s.backward = false;
            }
        }
        raw_.segments.push_back(s);
    }

    RawNetwork& raw_;
    Random& random_;
};

}  // namespace

bool generate(const GenOptions& options, Assembled* out, std::string* error) {
    if (options.vertices < 10 || options.vertices > 100000000) {
        *error = "--vertices must be 10 to 100000000";
        return false;
    }
    Random random(options.seed);
    RawNetwork raw;
    const uint64_t real = options.vertices - 1;  // the sentinel is the last
    raw.vertices.reserve(real);
    raw.segments.reserve(real * 21 / 10);

    // About 2 % of the vertices in separate small grids.
    uint64_t island_side = 0, islands = 0;
    if (real >= 200) {
        island_side = std::clamp<uint64_t>(static_cast<uint64_t>(std::sqrt(static_cast<double>(real))) / 8, 3, 30);
        islands = std::max<uint64_t>(1, real / 50 / (island_side * island_side));
    }
    const uint64_t main = real - islands * island_side * island_side;
    const auto cols = static_cast<uint64_t>(std::ceil(std::sqrt(static_cast<double>(main))));
    const uint64_t rows = (main + cols - 1) / cols;
    const uint64_t last_row_cols = main - (rows - 1) * cols;

    Grid grid(raw, random);
    grid.add(rows, cols, last_row_cols, kGenOriginX, kGenOriginY, true);
    // The islands stand in columns from 2 km east of the main grid, 1.5 km apart.
    const double pitch = static_cast<double>(island_side) * kBlock + 1500.0;
    const auto per_column = std::max<uint64_t>(1, static_cast<uint64_t>(static_cast<double>(rows) * kBlock / pitch));
    const double east = kGenOriginX + static_cast<double>(cols) * kBlock + 2000.0;
    for (uint64_t i = 0; i < islands; ++i) {
        // NOLINTNEXTLINE(bugprone-integer-division): the island's column, a whole number
        const double x = east + static_cast<double>(i / per_column) * pitch;
        const double y = kGenOriginY + static_cast<double>(i % per_column) * pitch;
        grid.add(island_side, island_side, island_side, x, y, false);
    }

    if (!assemble(raw, options.order, options.seed, false, out, error)) return false;
    out->sidecar.crs = kGenCrs;
    out->sidecar.source =
        "astrada gen --vertices " + std::to_string(options.vertices) + " --seed " + std::to_string(options.seed);
    return true;
}

int run_gen(const GenOptions& options, std::ostream& out, std::ostream& err, Written* written) {
    const auto start = std::chrono::steady_clock::now();
    if (netfile::edge_file_name(options.output).empty()) {
        err << "astrada gen: cannot use '" << options.output
            << "' as the vertex file: the edge file's name replaces its second-to-last byte with 'b', so the name "
               "needs at least two bytes and must not already have 'b' there; try NAME.vd\n";
        return 2;
    }
    Assembled assembled;
    std::string error;
    if (!generate(options, &assembled, &error)) {
        err << "astrada gen: " << error << "\n";
        return 2;
    }
    if (!write_assembled(options.output, assembled, &error)) {
        err << "astrada gen: " << error << "\n";
        return 1;
    }
    if (written) {
        written->vertices = assembled.summary.vertices;
        written->segments = assembled.summary.segments;
        written->crs = kGenCrs;
        if (written->keep_sidecar) written->sidecar = std::move(assembled.sidecar);
    }
    if (!options.quiet) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        out << "wrote " << options.output << ", " << netfile::edge_file_name(options.output) << " and "
            << sidecar_name(options.output) << " (" << kGenCrs << ", seed " << options.seed << ") in " << std::fixed
            << std::setprecision(2) << seconds << " s\n";
        out.unsetf(std::ios::fixed);
        print_summary(out, assembled.summary);
    }
    return 0;
}

}  // namespace astrada::tools
