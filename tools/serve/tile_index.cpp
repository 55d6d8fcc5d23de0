#include "tile_index.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "map.h"

namespace astrada::serve {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kWorld = 4294967296.0;  // 2^32
constexpr double kMostLatitude = 85.0511287798066;
constexpr int kMostSnappedZoom = 16;  // pixel coordinates of 24 bits, packed below
// A zoom gets its own copy while snapping leaves at most this share of the
// points its classes have: above it the full geometry costs little more.
constexpr double kSnapGain = 0.6;

// Runs job(0 .. count - 1) on up to `threads` threads, joined before it returns.
template <typename Job>
void parallel(unsigned threads, size_t count, Job job) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    const size_t used = std::min<size_t>(std::max(1u, threads), count);
    for (size_t t = 0; t < used; ++t) {
        pool.emplace_back([&] {
            for (size_t i = next++; i < count; i = next++) job(i);
        });
    }
    for (std::thread& t : pool) t.join();
}

// Vertex ranges for the jobs of a pass over the vertices.
constexpr uint32_t kVertexChunk = 65536;

uint32_t to_unit(double v) { return static_cast<uint32_t>(std::clamp(v * kWorld, 0.0, kWorld - 1.0)); }

// A pixel of zoom z packed with its style: style << 48 | y << 24 | x.
uint64_t pack(uint8_t style, uint32_t px, uint32_t py) {
    return static_cast<uint64_t>(style) << 48 | static_cast<uint64_t>(py) << 24 | px;
}

// Points of piece p snapped to the pixels of a zoom, repeats dropped.
template <typename Visit>
void snapped_points(const Pieces& pieces, size_t p, int shift, Visit visit) {
    uint64_t last = UINT64_MAX;
    for (uint32_t i = pieces.first[p]; i < pieces.first[p + 1]; ++i) {
        const uint64_t q = pack(pieces.style[p], pieces.points[i].x >> shift, pieces.points[i].y >> shift);
        if (q != last) visit(q);
        last = q;
    }
}

// Douglas-Peucker on pixels: the points of line[from..to] to keep (the
// ends always) so that no point left out lies more than half a pixel from
// the line kept.
void simplify_pixels(const std::vector<uint64_t>& line, size_t from, size_t to, std::vector<bool>* keep) {
    auto x = [&](size_t i) { return static_cast<double>(line[i] & 0xffffff); };
    auto y = [&](size_t i) { return static_cast<double>((line[i] >> 24) & 0xffffff); };
    std::vector<std::pair<size_t, size_t>> stack{{from, to}};
    (*keep)[from] = (*keep)[to] = true;
    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        const double dx = x(b) - x(a), dy = y(b) - y(a);
        const double length2 = dx * dx + dy * dy;
        double worst = 0.25;  // half a pixel, squared
        size_t at = 0;
        for (size_t i = a + 1; i < b; ++i) {
            double d2;
            if (length2 == 0) {
                d2 = (x(i) - x(a)) * (x(i) - x(a)) + (y(i) - y(a)) * (y(i) - y(a));
            } else {
                const double cross = dx * (y(i) - y(a)) - dy * (x(i) - x(a));
                d2 = cross * cross / length2;
                // Beyond the ends, the distance to the nearer end.
                const double t = (dx * (x(i) - x(a)) + dy * (y(i) - y(a))) / length2;
                if (t < 0) d2 = (x(i) - x(a)) * (x(i) - x(a)) + (y(i) - y(a)) * (y(i) - y(a));
                if (t > 1) d2 = (x(i) - x(b)) * (x(i) - x(b)) + (y(i) - y(b)) * (y(i) - y(b));
            }
            if (d2 > worst) {
                worst = d2;
                at = i;
            }
        }
        if (at == 0) continue;
        (*keep)[at] = true;
        stack.emplace_back(a, at);
        stack.emplace_back(at, b);
    }
}

// Line p snapped to the pixels of a zoom and simplified, appended to out.
void snapped_line(const Pieces& full, size_t p, int shift, std::vector<uint64_t>* out) {
    thread_local std::vector<uint64_t> line;
    thread_local std::vector<bool> kept;
    line.clear();
    snapped_points(full, p, shift, [&](uint64_t v) { line.push_back(v); });
    kept.assign(line.size(), false);
    simplify_pixels(line, 0, line.size() - 1, &kept);
    for (size_t i = 0; i < line.size(); ++i)
        if (kept[i]) out->push_back(line[i]);
}

// The points zoom z's own copy would have before its repeats are dropped,
// against the points its classes have in full.
std::pair<size_t, size_t> snap_counts(const Pieces& full, const ClassZooms& zooms, int zoom) {
    size_t snapped = 0, raw = 0;
    std::vector<uint64_t> out;
    for (size_t p = 0; p < full.size(); ++p) {
        if (!zooms.shown(style_class(full.style[p]), zoom)) continue;
        raw += full.first[p + 1] - full.first[p];
        out.clear();
        snapped_line(full, p, pixel_shift(zoom), &out);
        snapped += out.size();
    }
    return {snapped, raw};
}

// Zoom z's own copy: the lines of the classes it shows, snapped to its
// pixel centres and simplified, each stretch between two pixels (and each
// lone pixel) kept once for each style.
Pieces snapped_level(const Pieces& full, const ClassZooms& zooms, int zoom) {
    std::vector<uint64_t> q;
    std::vector<uint32_t> q_first{0};
    for (size_t p = 0; p < full.size(); ++p) {
        if (!zooms.shown(style_class(full.style[p]), zoom)) continue;
        snapped_line(full, p, pixel_shift(zoom), &q);
        q_first.push_back(static_cast<uint32_t>(q.size()));
    }
    const size_t pieces = q_first.size() - 1;
    const int shift = pixel_shift(zoom);

    // Each stretch by its ends in either direction, the first one kept; a
    // lone pixel is the stretch (p, p).
    struct Key {
        uint64_t lo, hi;
        uint32_t at;  // into q: where the stretch starts
        bool operator<(const Key& o) const { return lo != o.lo ? lo < o.lo : hi != o.hi ? hi < o.hi : at < o.at; }
    };
    std::vector<Key> keys;
    keys.reserve(q.size());
    for (size_t p = 0; p < pieces; ++p) {
        const uint32_t a = q_first[p], b = q_first[p + 1];
        if (b - a == 1) keys.push_back({q[a], q[a], a});
        for (uint32_t i = a; i + 1 < b; ++i) keys.push_back({std::min(q[i], q[i + 1]), std::max(q[i], q[i + 1]), i});
    }
    std::sort(keys.begin(), keys.end());
    std::vector<bool> keep(q.size(), false);
    std::vector<uint64_t> ends;  // pixels, with their style, that kept stretches reach
    for (size_t k = 0; k < keys.size(); ++k) {
        if (k > 0 && keys[k].lo == keys[k - 1].lo && keys[k].hi == keys[k - 1].hi) continue;
        keep[keys[k].at] = true;
        if (keys[k].lo != keys[k].hi) {
            ends.push_back(keys[k].lo);
            ends.push_back(keys[k].hi);
        }
    }
    keys.clear();
    keys.shrink_to_fit();
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());

    Pieces out;
    const uint32_t half = 1u << (shift - 1);
    auto put = [&](uint64_t v) {
        const auto px = static_cast<uint32_t>(v & 0xffffff), py = static_cast<uint32_t>((v >> 24) & 0xffffff);
        out.points.push_back({(px << shift) | half, (py << shift) | half});
    };
    auto close = [&](uint8_t style) {
        out.first.push_back(static_cast<uint32_t>(out.points.size()));
        out.style.push_back(style);
    };
    for (size_t p = 0; p < pieces; ++p) {
        const uint32_t a = q_first[p], b = q_first[p + 1];
        const auto style = static_cast<uint8_t>(q[a] >> 48);
        if (b - a == 1) {
            // A piece that fell into one pixel is a dot, unless a line of
            // its style already reaches there.
            if (keep[a] && !std::binary_search(ends.begin(), ends.end(), q[a])) {
                put(q[a]);
                close(style);
            }
            continue;
        }
        uint32_t i = a;
        while (i + 1 < b) {
            if (!keep[i]) {
                ++i;
                continue;
            }
            const uint32_t from = i;
            while (i + 1 < b && keep[i]) ++i;
            for (uint32_t k = from; k <= i; ++k) put(q[k]);
            close(style);
        }
    }
    return out;
}

// The segments joined into lines: at each vertex, the segments of one style
// are paired by their straightest continuation (within 60 degrees of
// straight on), and each line follows its pairs from end to end. Segment
// end 2s is segment s's first point, 2s + 1 its last.
Pieces join_lines(const Pieces& segments, const std::vector<uint32_t>& ends, uint32_t vertices, unsigned threads) {
    const auto count = static_cast<uint32_t>(segments.size());
    std::vector<uint32_t> first(size_t{vertices} + 2, 0), at;
    for (uint32_t v : ends) ++first[v + 1];
    for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
    at.resize(ends.size());
    {
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (uint32_t end = 0; end < ends.size(); ++end) at[fill[ends[end]]++] = end;
    }
    // The direction a segment leaves its end by, towards its next point.
    auto leaving = [&](uint32_t end) {
        const uint32_t s = end / 2;
        const uint32_t a = end % 2 ? segments.first[s + 1] - 1 : segments.first[s];
        const uint32_t b = end % 2 ? a - 1 : a + 1;
        const double dx = static_cast<double>(segments.points[b].x) - segments.points[a].x;
        const double dy = static_cast<double>(segments.points[b].y) - segments.points[a].y;
        const double length = std::hypot(dx, dy);
        return length > 0 ? std::pair<double, double>(dx / length, dy / length) : std::pair<double, double>(0, 0);
    };
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> partner(ends.size(), kNone);
    // Each vertex pairs its own ends only: the chunks share nothing.
    parallel(threads, size_t{vertices} / kVertexChunk + 1, [&](size_t c) {
        struct Pair {
            double straight;  // -1 straight on
            uint32_t a, b;
        };
        std::vector<Pair> pairs;
        std::vector<std::pair<double, double>> direction;
        const uint32_t lo = static_cast<uint32_t>(c) * kVertexChunk + 1;
        const uint32_t hi = std::min<uint32_t>(vertices, lo + kVertexChunk - 1);
        for (uint32_t v = lo; v <= hi; ++v) {
            const uint32_t from = first[v], to = first[v + 1];
            if (to - from < 2) continue;
            pairs.clear();
            direction.clear();
            for (uint32_t i = from; i < to; ++i) direction.push_back(leaving(at[i]));
            for (uint32_t i = from; i < to; ++i) {
                for (uint32_t j = i + 1; j < to; ++j) {
                    if (segments.style[at[i] / 2] != segments.style[at[j] / 2]) continue;
                    const auto [ux, uy] = direction[i - from];
                    const auto [wx, wy] = direction[j - from];
                    // Within 60 degrees of straight on: cos(120 degrees) and below.
                    const double cosine = ux * wx + uy * wy;
                    if (cosine <= -0.5) pairs.push_back({cosine, at[i], at[j]});
                }
            }
            std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
                return x.straight != y.straight ? x.straight < y.straight : x.a < y.a;
            });
            for (const Pair& p : pairs) {
                if (partner[p.a] != kNone || partner[p.b] != kNone) continue;
                partner[p.a] = p.b;
                partner[p.b] = p.a;
            }
        }
    });

    Pieces lines;
    lines.points.reserve(segments.points.size());
    std::vector<bool> done(count, false);
    for (uint32_t s = 0; s < count; ++s) {
        if (done[s]) continue;
        // Back to the line's start (or once round a ring).
        uint32_t start = 2 * s;
        for (uint32_t steps = 0; steps < count; ++steps) {
            const uint32_t p = partner[start];
            if (p == kNone || p / 2 == s) break;
            start = p ^ 1;
        }
        uint32_t end = start;
        bool first_piece = true;
        while (true) {
            const uint32_t t = end / 2;
            done[t] = true;
            const uint32_t a = segments.first[t], b = segments.first[t + 1];
            for (uint32_t k = 0; k < b - a; ++k) {
                if (!first_piece && k == 0) continue;  // the joint, already there
                lines.points.push_back(segments.points[end % 2 ? b - 1 - k : a + k]);
            }
            first_piece = false;
            const uint32_t next = partner[end ^ 1];
            if (next == kNone || done[next / 2]) break;
            end = next;
        }
        lines.first.push_back(static_cast<uint32_t>(lines.points.size()));
        lines.style.push_back(segments.style[s]);
    }
    return lines;
}

}  // namespace

WorldPoint to_world(LonLat p) {
    const double lat = std::clamp(p.lat, -kMostLatitude, kMostLatitude) * kPi / 180.0;
    const double x = (p.lon + 180.0) / 360.0;
    const double y = 0.5 - std::log(std::tan(kPi / 4 + lat / 2)) / (2 * kPi);
    return {to_unit(x), to_unit(y)};
}

void CellGrid::build(const Pieces& pieces, int zoom, uint32_t margin, int only_class) {
    auto taken = [&](size_t p) { return only_class < 0 || style_class(pieces.style[p]) == only_class; };
    int64_t min_x = INT64_MAX, min_y = INT64_MAX, max_x = -1, max_y = -1;
    for (size_t p = 0; p < pieces.size(); ++p) {
        if (!taken(p)) continue;
        for (uint32_t i = pieces.first[p]; i < pieces.first[p + 1]; ++i) {
            min_x = std::min<int64_t>(min_x, pieces.points[i].x);
            min_y = std::min<int64_t>(min_y, pieces.points[i].y);
            max_x = std::max<int64_t>(max_x, pieces.points[i].x);
            max_y = std::max<int64_t>(max_y, pieces.points[i].y);
        }
    }
    first.assign(1, 0);
    runs.clear();
    columns = rows = 0;
    cell_zoom = zoom;
    if (max_x < 0) return;
    const int64_t top = (int64_t{1} << 32) - 1;
    min_x = std::max<int64_t>(0, min_x - margin);
    min_y = std::max<int64_t>(0, min_y - margin);
    max_x = std::min(top, max_x + margin);
    max_y = std::min(top, max_y + margin);
    int shift = 32 - cell_zoom;  // log2 of a cell's side in units
    auto fit = [&] {
        x0 = static_cast<uint32_t>(min_x >> shift);
        y0 = static_cast<uint32_t>(min_y >> shift);
        columns = static_cast<uint32_t>((max_x >> shift) - x0 + 1);
        rows = static_cast<uint32_t>((max_y >> shift) - y0 + 1);
    };
    fit();
    while (cell_zoom > 0 && uint64_t{columns} * rows > kMostCells) {
        --cell_zoom;
        ++shift;
        fit();
    }
    const size_t cells = static_cast<size_t>(columns) * rows;

    // Two passes that take the same decisions: count the runs of each cell,
    // then place them. A cell's last run goes on while the piece's next
    // stretch still touches the cell.
    std::vector<uint32_t> last_piece(cells, UINT32_MAX), last_end(cells, 0), last_start(cells, 0);
    std::vector<uint32_t> fill;
    first.assign(cells + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            for (size_t c = 0; c < cells; ++c) first[c + 1] += first[c];
            runs.resize(first[cells]);
            fill.assign(first.begin(), first.end() - 1);
            std::fill(last_piece.begin(), last_piece.end(), UINT32_MAX);
        }
        auto touch = [&](size_t p, uint32_t from, WorldPoint a, WorldPoint b) {
            const int64_t lx = std::max<int64_t>(0, int64_t{std::min(a.x, b.x)} - margin) >> shift;
            const int64_t hx = std::min(top, int64_t{std::max(a.x, b.x)} + margin) >> shift;
            const int64_t ly = std::max<int64_t>(0, int64_t{std::min(a.y, b.y)} - margin) >> shift;
            const int64_t hy = std::min(top, int64_t{std::max(a.y, b.y)} + margin) >> shift;
            const bool dot = from + 1 == pieces.first[p + 1];
            for (int64_t cy = ly; cy <= hy; ++cy) {
                for (int64_t cx = lx; cx <= hx; ++cx) {
                    const size_t c = static_cast<size_t>(cy - y0) * columns + static_cast<size_t>(cx - x0);
                    const bool goes_on =
                        !dot && last_piece[c] == p && last_end[c] == from && from - last_start[c] + 2 <= UINT16_MAX;
                    if (goes_on) {
                        last_end[c] = from + 1;
                        if (pass == 1) ++runs[fill[c] - 1].count;
                        continue;
                    }
                    last_piece[c] = static_cast<uint32_t>(p);
                    last_start[c] = from;
                    last_end[c] = from + 1;
                    if (pass == 0) {
                        ++first[c + 1];
                    } else {
                        runs[fill[c]++] = {from, static_cast<uint16_t>(dot ? 1 : 2), pieces.style[p]};
                    }
                }
            }
        };
        for (size_t p = 0; p < pieces.size(); ++p) {
            if (!taken(p)) continue;
            const uint32_t a = pieces.first[p], b = pieces.first[p + 1];
            if (b - a == 1) touch(p, a, pieces.points[a], pieces.points[a]);
            for (uint32_t i = a; i + 1 < b; ++i) touch(p, i, pieces.points[i], pieces.points[i + 1]);
        }
    }
}

std::unique_ptr<TileIndex> TileIndex::build(const Map& map, unsigned threads) {
    auto index = std::make_unique<TileIndex>();
    Pieces& full = index->full_;
    const Network& net = *map.network;
    const uint32_t n = net.vertex_count();
    std::vector<WorldPoint> vertex(n);
    const size_t chunks = n / kVertexChunk + 1;
    parallel(threads, chunks, [&](size_t c) {
        const uint32_t lo = static_cast<uint32_t>(c) * kVertexChunk, hi = std::min<uint32_t>(n, lo + kVertexChunk);
        for (uint32_t v = lo; v < hi; ++v) vertex[v] = to_world(map.vertex_lonlat[v]);
    });

    // Every segment once, from its lower vertex, its points from there; the
    // vertices at its first and last point in ends.
    struct Part {
        Pieces segments;
        std::vector<uint32_t> ends;
    };
    std::vector<Part> parts(chunks);
    parallel(threads, chunks, [&](size_t c) {
        Pieces& segments = parts[c].segments;
        std::vector<uint32_t>& ends = parts[c].ends;
        const uint32_t lo = static_cast<uint32_t>(c) * kVertexChunk + 1;
        const uint32_t hi = std::min<uint32_t>(n, lo + kVertexChunk - 1);
        for (uint32_t v = lo; v <= hi; ++v) {
            for (uint32_t e = net.first_edge(v); e < net.first_edge(v + 1); ++e) {
                const Edge edge = net.edge(e);
                if (edge.to <= v || edge.to > n) continue;
                bool back_enabled = false;
                for (uint32_t r = net.first_edge(edge.to); r < net.first_edge(edge.to + 1); ++r) {
                    const Edge back = net.edge(r);
                    if (back.segment == edge.segment && back.to == v) back_enabled = back.enabled;
                }
                const std::optional<Road> s = map.shape(edge.segment);
                if (s && s->count >= 2 && size_t{s->first} + s->count <= map.point_lonlat.size()) {
                    const auto at = static_cast<std::ptrdiff_t>(segments.points.size());
                    for (uint32_t i = 0; i < s->count; ++i)
                        segments.points.push_back(to_world(map.point_lonlat[s->first + i]));
                    if (s->from != v) std::reverse(segments.points.begin() + at, segments.points.end());
                } else {
                    segments.points.push_back(vertex[v - 1]);
                    segments.points.push_back(vertex[edge.to - 1]);
                }
                segments.first.push_back(static_cast<uint32_t>(segments.points.size()));
                const bool closed = !edge.enabled && !back_enabled;
                segments.style.push_back(
                    static_cast<uint8_t>(std::min<int>(edge.road_class, 3) | (closed ? kClosed : 0)));
                ends.push_back(v);
                ends.push_back(edge.to);
            }
        }
    });
    Pieces segments;
    std::vector<uint32_t> ends;
    {
        size_t points = 0, pieces = 0;
        for (const Part& part : parts) {
            points += part.segments.points.size();
            pieces += part.segments.size();
        }
        segments.points.reserve(points);
        segments.first.reserve(pieces + 1);
        segments.style.reserve(pieces);
        ends.reserve(2 * pieces);
        for (Part& part : parts) {
            const auto base = static_cast<uint32_t>(segments.points.size());
            segments.points.insert(segments.points.end(), part.segments.points.begin(), part.segments.points.end());
            for (size_t i = 1; i < part.segments.first.size(); ++i)
                segments.first.push_back(base + part.segments.first[i]);
            segments.style.insert(segments.style.end(), part.segments.style.begin(), part.segments.style.end());
            ends.insert(ends.end(), part.ends.begin(), part.ends.end());
            part = Part{};
        }
    }
    vertex = {};
    full = join_lines(segments, ends, n, threads);
    bool present[4] = {false, false, false, false};
    for (uint8_t style : full.style) present[style_class(style)] = true;
    index->zooms_ = class_zooms(present);
    if (full.points.empty()) {
        index->min_ = {1, 1};
        index->max_ = {0, 0};
    } else {
        index->min_ = index->max_ = full.points[0];
        for (const WorldPoint& p : full.points) {
            index->min_ = {std::min(index->min_.x, p.x), std::min(index->min_.y, p.y)};
            index->max_ = {std::max(index->max_.x, p.x), std::max(index->max_.y, p.y)};
        }
    }

    // The zooms that get their own copy: from 0 while snapping pays.
    std::vector<std::pair<size_t, size_t>> counts(kMostSnappedZoom + 1);
    parallel(threads, kMostSnappedZoom + 1,
             [&](size_t z) { counts[z] = snap_counts(full, index->zooms_, static_cast<int>(z)); });
    int snapped = 0;
    while (snapped <= kMostSnappedZoom &&
           static_cast<double>(counts[snapped].first) <= kSnapGain * static_cast<double>(counts[snapped].second))
        ++snapped;
    index->levels_.resize(static_cast<size_t>(snapped));
    // The full geometry's grids count as one more job, done beside the levels.
    parallel(threads, static_cast<size_t>(snapped) + 4, [&](size_t j) {
        const int job = static_cast<int>(j);
        if (job >= snapped) {
            const int k = job - snapped;
            index->full_grids_[k].build(full, std::max(snapped, kFullCellZoom), kMarginPixels << pixel_shift(snapped),
                                        k);
            return;
        }
        Level& level = index->levels_[static_cast<size_t>(job)];
        level.pieces = snapped_level(full, index->zooms_, job);
        level.grid.build(level.pieces, job, kMarginPixels << pixel_shift(job));
    });
    return index;
}

ClassZooms class_zooms(const bool present[4]) {
    ClassZooms z;
    int main = 0;
    while (main < 3 && !present[main]) ++main;
    z.first[main] = 0;
    return z;
}

TileSource TileIndex::source(int zoom) const {
    TileSource s;
    if (zoom < snapped_zooms()) {
        const Level& level = levels_[static_cast<size_t>(zoom)];
        s.points = &level.pieces.points;
        s.grids.push_back(&level.grid);
        s.snapped = true;
        return s;
    }
    s.points = &full_.points;
    for (int k = 0; k < 4; ++k)
        if (zooms_.shown(k, zoom)) s.grids.push_back(&full_grids_[k]);
    return s;
}

bool TileIndex::outside(int zoom, uint32_t x, uint32_t y) const {
    const int shift = 32 - zoom;
    const int64_t margin = int64_t{kMarginPixels} << pixel_shift(zoom);
    const int64_t x_lo = int64_t{x} << shift, y_lo = int64_t{y} << shift;
    const int64_t x_hi = x_lo + (int64_t{1} << shift), y_hi = y_lo + (int64_t{1} << shift);
    return x_hi + margin <= min_.x || y_hi + margin <= min_.y || x_lo - margin > max_.x || y_lo - margin > max_.y;
}

size_t TileIndex::bytes() const {
    auto of = [](const Pieces& p) {
        return p.points.size() * sizeof(WorldPoint) + p.first.size() * sizeof(uint32_t) + p.style.size();
    };
    auto grid = [](const CellGrid& g) { return g.first.size() * sizeof(uint32_t) + g.runs.size() * sizeof(Run); };
    size_t total = of(full_);
    for (const CellGrid& g : full_grids_) total += grid(g);
    for (const Level& l : levels_) total += of(l.pieces) + grid(l.grid);
    return total;
}

}  // namespace astrada::serve
