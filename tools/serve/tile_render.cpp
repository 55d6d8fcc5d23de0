/*
 * Turns one tile of the index into pixels and then into PNG bytes. Drawing sorts the runs of the
 * cells under the tile by style, then strokes each style as one Cairo path straight into the pixel
 * vector, minor classes first so that major roads end on top. Encoding takes such a vector, undoes
 * Cairo's alpha premultiplication row by row and collects libpng's output in a string. The two
 * steps share only the pixel layout: kTileSize rows of kTileSize native-endian ARGB words.
 */
#include "tile_render.h"

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <memory>

namespace astrada::serve {

namespace {

// Channels run from 0 to 1, as cairo_set_source_rgb takes them.
struct Colour {
    double r, g, b;
};
// As the page's legend shows them.
constexpr Colour kClassColour[4] = {
    {0xd9 / 255.0, 0x48 / 255.0, 0x0f / 255.0},
    {0xf0 / 255.0, 0x8c / 255.0, 0x00 / 255.0},
    {0xe8 / 255.0, 0xb1 / 255.0, 0x00 / 255.0},
    {0x86 / 255.0, 0x8e / 255.0, 0x96 / 255.0},
};
constexpr Colour kClosedColour = {0xc9 / 255.0, 0x2a / 255.0, 0x2a / 255.0};

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

// Stroke width in pixels. Class 0 picks its column by absolute zoom, the others by distance from
// their first zoom: a class first shown at 10 gets column (13 - 10) / 2 = 1 at zoom 13. Half the
// widest entry must stay within kMarginPixels, or strokes would be cut at tile edges.
double line_width(const ClassZooms& zooms, int road_class, int zoom) {
    // By zoom from the class's first: thin where the roads stand close.
    static constexpr double kWidths[4][6] = {
        {1.5, 2.0, 2.5, 3.5, 4.5, 6.0},  // zooms 0-4, 5-7, 8-10, 11-12, 13-14, 15+
        {1.2, 1.5, 2.0, 3.0, 4.0, 5.0},
        {1.0, 1.2, 1.8, 2.5, 3.5, 4.5},
        {0.8, 1.0, 1.5, 2.0, 3.0, 4.0},
    };
    const int step = zoom <= 4 ? 0 : zoom <= 7 ? 1 : zoom <= 10 ? 2 : zoom <= 12 ? 3 : zoom <= 14 ? 4 : 5;
    if (road_class == 0) return kWidths[0][step];
    // The minor classes step up from their first zoom, one step each two zooms.
    const int from = zooms.first[road_class];
    return kWidths[road_class][std::min(5, std::max(0, (zoom - from) / 2))];
}

// A tile with nothing to show comes back fully transparent, all zeros.
std::vector<uint32_t> draw_tile(const TileIndex& index, int zoom, uint32_t x, uint32_t y) {
    std::vector<uint32_t> pixels(size_t{kTileSize} * kTileSize, 0);
    if (index.outside(zoom, x, y)) return pixels;
    const TileSource source = index.source(zoom);

    // The runs of the tile's cell by style, drawn class 3 first.
    thread_local std::vector<const Run*> by_style[8];
    // The lists keep their capacity between calls on a thread, but their pointers belong to the
    // previous tile and must go.
    for (auto& v : by_style) v.clear();
    for (const CellGrid* grid : source.grids) {
        grid->cells_of(zoom, x, y, [&](const Run* begin, const Run* end) {
            for (const Run* r = begin; r != end; ++r) by_style[r->style].push_back(r);
        });
    }

    // Cairo draws into the vector's own memory, so it must not be resized while the surface lives.
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, kTileSize, kTileSize, kTileSize * 4));
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    cairo_t* c = cr.get();
    cairo_set_line_cap(c, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
    // Cairo's fast antialiasing and a coarser flattening of the round ends
    // draw these thin lines as well at a third of the cost.
    cairo_set_antialias(c, CAIRO_ANTIALIAS_FAST);
    cairo_set_tolerance(c, 0.5);

    // Units to the tile's pixels; stretches wholly outside the tile and its
    // lines' margin are left out (a cell may be larger than the tile).
    const int shift = pixel_shift(zoom);
    // 64 bits are needed: at zoom 0 the tile is 2^32 units wide, and for tile 0 the lower bounds
    // are negative. At zoom 14, tile x = 3 starts at 3 * 2^18 = 786432, and a pixel is 1024 units.
    const int64_t ox = int64_t{x} << (32 - zoom), oy = int64_t{y} << (32 - zoom);
    const int64_t margin = int64_t{kMarginPixels} << shift;
    const int64_t lo_x = ox - margin, lo_y = oy - margin;
    const int64_t hi_x = ox + (int64_t{1} << (32 - zoom)) + margin, hi_y = oy + (int64_t{1} << (32 - zoom)) + margin;
    const double scale = 1.0 / static_cast<double>(int64_t{1} << shift);
    auto px = [&](const WorldPoint& p) {
        return std::pair<double, double>((static_cast<double>(p.x) - static_cast<double>(ox)) * scale,
                                         (static_cast<double>(p.y) - static_cast<double>(oy)) * scale);
    };
    const std::vector<WorldPoint>& points = *source.points;
    auto add = [&](const Run& run) {
        const WorldPoint* p = points.data() + run.first;
        // A line of no length still gets its round caps, which show as a disc of the line's width.
        if (run.count == 1) {
            const auto [a, b] = px(p[0]);
            cairo_move_to(c, a, b);
            cairo_line_to(c, a, b);
            return;
        }
        bool open = false;
        for (uint32_t i = 0; i + 1 < run.count; ++i) {
            const WorldPoint& a = p[i];
            const WorldPoint& b = p[i + 1];
            // Compares bounding boxes only, so a segment passing near a corner may be kept
            // needlessly, but none that reaches the widened tile is dropped.
            const bool away = std::max(a.x, b.x) < lo_x || std::min(a.x, b.x) > hi_x || std::max(a.y, b.y) < lo_y ||
                              std::min(a.y, b.y) > hi_y;
            if (away) {
                open = false;
                continue;
            }
            // After a left-out stretch a new subpath starts; otherwise a straight line would join
            // the two visible parts.
            if (!open) {
                const auto [ax, ay] = px(a);
                cairo_move_to(c, ax, ay);
                open = true;
            }
            const auto [bx, by] = px(b);
            cairo_line_to(c, bx, by);
        }
    };
    for (int k = 3; k >= 0; --k) {
        // Closed roads go over open ones of their class, yet under every more major class.
        for (const uint8_t style : {static_cast<uint8_t>(k), static_cast<uint8_t>(k | kClosed)}) {
            const std::vector<const Run*>& runs = by_style[style];
            if (runs.empty()) continue;
            const bool closed = style & kClosed;
            const Colour& colour = closed ? kClosedColour : kClassColour[k];
            cairo_set_source_rgb(c, colour.r, colour.g, colour.b);
            const double width = line_width(index.zooms(), k, zoom);
            cairo_set_line_width(c, closed ? std::max(1.5, width) : width);
            if (closed) {
                const double dashes[2] = {4, 3};
                cairo_set_dash(c, dashes, 2, 0);
            } else {
                // The dash pattern stays set in the context, so solid lines must clear it.
                cairo_set_dash(c, nullptr, 0, 0);
            }
            cairo_new_path(c);
            for (const Run* r : runs) add(*r);
            // One stroke for the whole style paints overlapping runs once, so their soft edges do
            // not darken.
            cairo_stroke(c);
        }
    }
    cairo_surface_flush(surface.get());
    return pixels;
}

// Returns an empty string on failure. The input must hold kTileSize * kTileSize pixels.
std::string png_of(const std::vector<uint32_t>& pixels) {
    std::string png;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = writer ? png_create_info_struct(writer) : nullptr;
    if (!info) {
        png_destroy_write_struct(&writer, nullptr);
        return png;
    }
    // libpng reports its failures (here only a failed allocation) by a long
    // jump back to this point.
    if (setjmp(png_jmpbuf(writer))) {  // NOLINT(cert-err52-cpp): libpng's error interface
        png_destroy_write_struct(&writer, &info);
        png.clear();
        return png;
    }
    png_set_write_fn(
        writer, &png,
        [](png_structp w, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(w))->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_IHDR(writer, info, kTileSize, kTileSize, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Tiles are mostly empty and drawn once each: fast compression loses
    // little on them.
    png_set_compression_level(writer, 1);
    png_set_filter(writer, 0, PNG_FILTER_NONE);
    png_write_info(writer, info);
    std::vector<png_byte> row(size_t{kTileSize} * 4);
    for (int y = 0; y < kTileSize; ++y) {
        const uint32_t* from = pixels.data() + static_cast<size_t>(y) * kTileSize;
        for (int x = 0; x < kTileSize; ++x) {
            // Cairo's premultiplied ARGB to PNG's straight RGBA.
            const uint32_t p = from[x];
            const uint32_t a = p >> 24;
            png_byte* to = &row[static_cast<size_t>(x) * 4];
            // Also keeps the divisions below from dividing by zero.
            if (a == 0) {
                to[0] = to[1] = to[2] = to[3] = 0;
                continue;
            }
            // Adding a / 2 rounds to nearest: alpha 128 with a stored 64 gives (64 * 255 + 64) /
            // 128 = 128. A premultiplied channel never exceeds its alpha, so the result fits a
            // byte.
            to[0] = static_cast<png_byte>((((p >> 16) & 0xff) * 255 + a / 2) / a);
            to[1] = static_cast<png_byte>((((p >> 8) & 0xff) * 255 + a / 2) / a);
            to[2] = static_cast<png_byte>(((p & 0xff) * 255 + a / 2) / a);
            to[3] = static_cast<png_byte>(a);
        }
        png_write_row(writer, row.data());
    }
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return png;
}

}  // namespace astrada::serve
