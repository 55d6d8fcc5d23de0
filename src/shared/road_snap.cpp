// The road index and snapping onto it (road_index.h).
#include <math.h>

#include <algorithm>
#include <new>

#include "platform/memory.h"
#include "search/cost_model.h"
#include "shared/map_data.h"
#include "shared/network_data.h"
#include "shared/road_snap.h"

namespace astrada {

namespace {

// About this many pieces under a cell where the roads are.
constexpr double kPiecesPerCell = 1.0;

// Network vertices and map shape points are both converted to this before any arithmetic, so the
// geometry below runs in double whichever source a point came from.
struct XYd {
    double x, y;
};

// A segment with first == kNoEdgeIndex is a straight line between its two vertices: its count is 2
// and i is 0 or 1. Otherwise i counts from the first of the road's points in the map data, which
// must then be present.
XYd shape_point(const Network::Data& net, const RoadSegment& s, uint32_t i) {
    if (s.first == kNoEdgeIndex) {
        const XY p = net.points[i == 0 ? s.from : s.to];
        return {static_cast<double>(p.x), static_cast<double>(p.y)};
    }
    const Point p = net.map->points[s.first + i];
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

// The edge of `from`'s list that enters `to` over `segment`, other than `not_this`.
uint32_t edge_between(const Network::Data& net, uint32_t from, uint32_t to, int32_t segment, uint32_t not_this) {
    // Scans the whole outgoing list of `from` and takes the first match. Leaving out not_this
    // matters for a road from a vertex to itself, where an edge would otherwise be found as its
    // own way back.
    for (uint32_t e = net.first[from]; e < net.first[from + 1]; ++e) {
        if (e != not_this && net.edges[e].target == to && net.edges[e].segment == segment) return e;
    }
    return kNoEdgeIndex;
}

// The cells a piece crosses, in order along it, each once: a walk over the
// grid lines it meets.
template <class Visit>
void cells_of_piece(const RoadIndex& g, XYd a, XYd b, Visit visit) {
    // Clamped to the grid, so an end that lies on the outer border or is rounded just past it
    // still gets a valid cell.
    auto cell_of = [&](double v, double origin, int64_t count) {
        int64_t c = static_cast<int64_t>(floor((v - origin) / g.cell));
        return c < 0 ? 0 : c >= count ? count - 1 : c;
    };
    int64_t cx = cell_of(a.x, g.min_x, g.columns), cy = cell_of(a.y, g.min_y, g.rows);
    const int64_t ex = cell_of(b.x, g.min_x, g.columns), ey = cell_of(b.y, g.min_y, g.rows);
    const double dx = b.x - a.x, dy = b.y - a.y;
    const int64_t sx = dx > 0 ? 1 : dx < 0 ? -1 : 0, sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    // Parameter along the piece at which it meets the next vertical and horizontal grid lines.
    const double next_x = g.min_x + static_cast<double>(cx + (sx > 0 ? 1 : 0)) * g.cell;
    const double next_y = g.min_y + static_cast<double>(cy + (sy > 0 ? 1 : 0)) * g.cell;
    // An axis the piece does not move along gets INFINITY and is not stepped. With cells of 10, a
    // piece from (5, 5) to (25, 5) has tx = 5 / 20 = 0.25 and a step of 0.5, and visits columns 0,
    // 1 and 2.
    double tx = sx ? (next_x - a.x) / dx : INFINITY, ty = sy ? (next_y - a.y) / dy : INFINITY;
    const double step_x = sx ? g.cell / fabs(dx) : INFINITY, step_y = sy ? g.cell / fabs(dy) : INFINITY;
    // The starting cell is visited before any step, so a piece of no length is still entered once.
    visit(cx, cy);
    // Never more steps than the cells between the ends: rounding cannot loop.
    for (int64_t left = (ex > cx ? ex - cx : cx - ex) + (ey > cy ? ey - cy : cy - ey); left > 0; --left) {
        // The nearer grid line is crossed first. On a tie the walk steps in y, so a piece through
        // a grid corner reaches the diagonal cell in two steps.
        if (tx < ty) {
            cx += sx;
            tx += step_x;
        } else {
            cy += sy;
            ty += step_y;
        }
        if (cx < 0 || cy < 0 || cx >= g.columns || cy >= g.rows) break;
        visit(cx, cy);
    }
}

// The nearest point of piece a-b to p: its parameter along the piece and
// the squared distance.
double nearest_on_piece(XYd a, XYd b, XYd p, double* t) {
    // Projects p onto the line and clamps the parameter to the piece. For a = (0, 0), b = (10, 0),
    // p = (13, 4) the raw value 1.3 becomes 1 and the result is 9 + 16 = 25. A piece of no length
    // takes t = 0, which avoids dividing by zero.
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double u = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
    u = u < 0 ? 0 : u > 1 ? 1 : u;
    *t = u;
    const double qx = a.x + u * dx - p.x, qy = a.y + u * dy - p.y;
    return qx * qx + qy * qy;
}

// An infinite weight marks an edge these costs do not let a route drive. The index is tested
// first, so no weight is looked up for a missing direction.
bool usable(const EdgeCosts& costs, uint32_t edge) { return edge != kNoEdgeIndex && costs.weight(edge) < INFINITY; }

}  // namespace

// The network's parts by union-find over the segments' ends.
static bool find_parts(uint32_t n, RoadIndex* g) {
    Array<uint32_t> up;
    if (!up.allocate(n) || !g->part.allocate(g->segments.size()) || !g->minor.assign(g->segments.size(), 0)) {
        return false;
    }
    // Each vertex starts as its own root. Segments join their ends whichever way they may be
    // driven, so a part is connected by roads, not necessarily reachable in both directions.
    for (uint32_t v = 0; v < n; ++v) up[v] = v;
    auto root = [&](uint32_t v) {
        while (up[v] != v) v = up[v] = up[up[v]];
        return v;
    };
    for (const RoadSegment& s : g->segments) {
        const uint32_t a = root(s.from), b = root(s.to);
        // The higher root is hung under the lower, so a part's root is its lowest vertex and the
        // part numbers do not depend on the order of the segments.
        if (a != b) up[std::max(a, b)] = std::min(a, b);
    }
    // Vertices of each part, counted at its root: those of no segment count for none.
    Array<uint32_t> size;
    if (!size.assign(n, 0)) return false;
    for (uint32_t k = 0; k < g->segments.size(); ++k) g->part[k] = root(g->segments[k].from);
    Array<uint8_t> seen;
    if (!seen.assign(n, 0)) return false;
    for (const RoadSegment& s : g->segments) {
        for (uint32_t v : {s.from, s.to}) {
            // A vertex shared by several segments counts once towards its part's size.
            if (seen[v]) continue;
            seen[v] = 1;
            ++size[root(v)];
        }
    }
    uint32_t largest = 0;
    for (uint32_t v = 0; v < n; ++v) largest = std::max(largest, size[v]);
    for (uint32_t k = 0; k < g->segments.size(); ++k) {
        const uint32_t vertices = size[g->part[k]];
        // Both tests are needed: in a network smaller than kMinorPart the largest part, and others
        // of equal size, still count as not minor.
        g->minor[k] = vertices < RoadIndex::kMinorPart && vertices < largest;
    }
    return true;
}

// Builds the segments, then their parts, then the grid of pieces and the block flags. False means
// that storage ran out or the entries overflowed; the index is then incomplete and must be thrown
// away.
bool build_road_index(const Network::Data& net, RoadIndex* g) {
    const uint32_t n = net.vertex_count;
    // Segments: each pair of edges that drive one road both ways once, an
    // edge without a way back on its own.
    size_t count = 0;
    // The first pass counts and the second fills, so both must skip exactly the same edges or the
    // allocated size would not fit.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && !g->segments.allocate(count)) return false;
        size_t k = 0;
        for (uint32_t u = 0; u < n; ++u) {
            for (uint32_t e = net.first[u]; e < net.first[u + 1]; ++e) {
                const EdgeItem& item = net.edges[e];
                const uint32_t t = item.target;
                if (t >= n) continue;  // a damaged network is searched nowhere
                const uint32_t back = edge_between(net, t, u, item.segment, e);
                // The pair is kept from its lower end (its lower edge, for a road from a vertex to itself).
                if (back != kNoEdgeIndex && (t < u || (t == u && back < e))) continue;
                if (pass == 0) {
                    ++count;
                    continue;
                }
                // Starts as a straight line of two points in the direction of e. That is what
                // stays when there is no map data, the road is unknown or its record does not
                // match.
                RoadSegment s{item.segment, u, t, e, back, kNoEdgeIndex, 2};
                const uint32_t road = net.map ? net.map->road_index(item.segment) : kNoRoad;
                if (road != kNoRoad) {
                    const RoadRecord& r = net.map->roads[road];
                    // The map data's direction, when its ends are this pair's.
                    if (r.from == t + 1 && r.to == u + 1 && t != u) {
                        // Turned round so that the shape runs from s.from to s.to. For a one-way
                        // edge, back is kNoEdgeIndex, so the segment then has only a backward
                        // edge.
                        s.from = t;
                        s.to = u;
                        s.forward = back;
                        s.backward = e;
                    }
                    // The shape is taken only when the record's ends, numbered one above the
                    // vertex slots, are those of the segment. A shape of fewer than two points has
                    // no piece, so the straight line is restored.
                    if ((r.from == s.from + 1 && r.to == s.to + 1)) {
                        s.first = r.first;
                        s.count = net.map->point_end(road) - r.first;
                        if (s.count < 2) {
                            s.first = kNoEdgeIndex;
                            s.count = 2;
                        }
                    }
                }
                g->segments[k++] = s;
            }
        }
    }

    if (!find_parts(n, g)) return false;

    // The grid over every shape point.
    double lo_x = HUGE_VAL, lo_y = HUGE_VAL, hi_x = -HUGE_VAL, hi_y = -HUGE_VAL;
    uint64_t pieces = 0;
    for (const RoadSegment& s : g->segments) {
        for (uint32_t i = 0; i < s.count; ++i) {
            const XYd p = shape_point(net, s, i);
            lo_x = std::min(lo_x, p.x);
            lo_y = std::min(lo_y, p.y);
            hi_x = std::max(hi_x, p.x);
            hi_y = std::max(hi_y, p.y);
        }
        pieces += s.count - 1;
    }
    // Each segment has at least one piece, so this means no segments at all. The piece list stays
    // empty, and snap_to_road returns on that before it reads the block flags, which are not made
    // here.
    if (pieces == 0) {
        g->columns = g->rows = 1;
        g->min_x = g->min_y = 0;
        return g->cell_first.assign(2, 0);
    }
    // The added 1 keeps the area above zero when all the points lie on one horizontal or vertical
    // line.
    const double width = hi_x - lo_x + 1, height = hi_y - lo_y + 1;
    // The side of a square holding its share of the area: 1000 by 1000 with 10000 pieces gives 10.
    // It is never below 1.
    g->cell = std::max(1.0, sqrt(width * height * kPiecesPerCell / static_cast<double>(pieces)));
    g->columns = static_cast<int64_t>(width / g->cell) + 1;
    g->rows = static_cast<int64_t>(height / g->cell) + 1;
    // Never far more cells than pieces, however the roads lie.
    while (g->columns * g->rows > static_cast<int64_t>(4 * pieces + 16)) {
        // Reached by long, thin networks. One piece in an extent of 1000000 by 1 starts with cells
        // of 1000 and 1001 columns; six doublings bring that to 16, under the limit of 20.
        g->cell *= 2;
        g->columns = static_cast<int64_t>(width / g->cell) + 1;
        g->rows = static_cast<int64_t>(height / g->cell) + 1;
    }
    g->min_x = lo_x;
    g->min_y = lo_y;
    const size_t cells = static_cast<size_t>(g->columns * g->rows);
    if (!g->cell_first.assign(cells + 1, 0)) return false;
    // A counting sort by cell: the first pass counts each cell's entries one place up, the sums
    // turn the counts into starts, and the second pass writes through those starts as cursors. A
    // piece is entered under every cell its walk visits.
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t k = 0; k < g->segments.size(); ++k) {
            const RoadSegment& s = g->segments[k];
            for (uint32_t i = 0; i + 1 < s.count; ++i) {
                cells_of_piece(*g, shape_point(net, s, i), shape_point(net, s, i + 1), [&](int64_t cx, int64_t cy) {
                    const size_t c = static_cast<size_t>(cy * g->columns + cx);
                    if (pass == 0) ++g->cell_first[c + 1];
                    else
                        g->pieces[g->cell_first[c]++] =
                            RoadIndex::Piece{k, s.first == kNoEdgeIndex ? kNoEdgeIndex : s.first + i};
                });
            }
        }
        if (pass == 0) {
            for (size_t c = 0; c < cells; ++c) {
                if (g->cell_first[c + 1] > UINT32_MAX - g->cell_first[c]) return false;  // more entries than 32 bits
                g->cell_first[c + 1] += g->cell_first[c];
            }
            if (!g->pieces.allocate(g->cell_first[cells])) return false;
        }
    }
    // Filled from each cell's start, which moved each start to its end: shifted back.
    for (size_t c = cells; c > 0; --c) g->cell_first[c] = g->cell_first[c - 1];
    // For cells with 2, 0 and 3 entries the starts are 0, 2, 2, 5. Filling leaves 2, 2, 5, 5, and
    // the shift with this zero restores them.
    g->cell_first[0] = 0;
    g->block_columns = (g->columns + RoadIndex::kBlock - 1) / RoadIndex::kBlock;
    const int64_t block_rows = (g->rows + RoadIndex::kBlock - 1) / RoadIndex::kBlock;
    // One flag for each block of kBlock by kBlock cells, set when any cell in it has an entry. The
    // search can pass over empty blocks without reading their cells.
    if (!g->occupied.assign(static_cast<size_t>(g->block_columns * block_rows), 0)) return false;
    for (int64_t cy = 0; cy < g->rows; ++cy) {
        for (int64_t cx = 0; cx < g->columns; ++cx) {
            const size_t c = static_cast<size_t>(cy * g->columns + cx);
            if (g->cell_first[c + 1] > g->cell_first[c]) {
                g->occupied[static_cast<size_t>(cy / RoadIndex::kBlock * g->block_columns + cx / RoadIndex::kBlock)] =
                    1;
            }
        }
    }
    return true;
}

// The length of the first `pieces` pieces plus last_share of the next one, if there is a next one.
static double shape_length(const Network::Data& net, const RoadSegment& s, uint32_t pieces, double last_share) {
    double length = 0;
    for (uint32_t i = 0; i < pieces && i + 1 < s.count; ++i) {
        const XYd a = shape_point(net, s, i), b = shape_point(net, s, i + 1);
        length += hypot(b.x - a.x, b.y - a.y);
    }
    if (last_share > 0 && pieces + 1 < s.count) {
        const XYd a = shape_point(net, s, pieces), b = shape_point(net, s, pieces + 1);
        length += last_share * hypot(b.x - a.x, b.y - a.y);
    }
    return length;
}

// Built on first use and kept. Threads that find roads_made set take no lock; the others queue on
// the mutex and look again, so only one builds it.
const RoadIndex* Network::Data::road_index() const {
    if (roads_made.load(std::memory_order_acquire)) return roads;
    std::lock_guard<std::mutex> lock(roads_mutex);
    if (roads_made.load(std::memory_order_relaxed)) return roads;
    void* block = mem_alloc(sizeof(RoadIndex));
    if (!block) return nullptr;
    RoadIndex* index = new (block) RoadIndex();
    if (!build_road_index(*this, index)) {
        index->~RoadIndex();
        mem_free(block);
        return nullptr;  // asked again next time
    }
    // The least ratio of length to straight line, over edges whose ends lie apart.
    double ratio = INFINITY;
    for (uint32_t u = 0; u < vertex_count; ++u) {
        for (uint32_t e = first[u]; e < first[u + 1]; ++e) {
            const uint32_t t = edges[e].target;
            if (t >= vertex_count) continue;
            const double d = straight_distance(points[u].x, points[u].y, points[t].x, points[t].y);
            if (d > 0) ratio = std::min(ratio, edges[e].length / d);
        }
    }
    // Zero when no edge has its ends apart, so the ratio stays finite.
    least_ratio = ratio < INFINITY ? ratio : 0.0;
    roads = index;
    // Must come last: a thread that sees true through the acquire load then also sees the finished
    // index and least_ratio.
    roads_made.store(true, std::memory_order_release);
    return roads;
}

double Network::Data::length_ratio() const {
    // Called for its side effect, since building the index also fills least_ratio.
    road_index();
    return least_ratio;
}

// Searches square rings of cells outwards from the point until no unseen cell can hold a nearer
// piece. A radius of zero or less means no limit. *fix is written only on success.
bool snap_to_road(const Network::Data& net, const RoadIndex& g, double x, double y, const EdgeCosts& costs,
                  double radius_m, RoadFix* fix, bool off_minor) {
    if (g.pieces.empty()) return false;
    const XYd p{x, y};
    // Not clamped, because the point may lie outside the grid.
    const int64_t cx = static_cast<int64_t>(floor((x - g.min_x) / g.cell));
    const int64_t cy = static_cast<int64_t>(floor((y - g.min_y) / g.cell));
    // Rings of cells around the point's, from the first that meets the grid.
    auto apart = [](int64_t c, int64_t count) { return c < 0 ? -c : c >= count ? c - count + 1 : 0; };
    // With 10 columns and cx = 12 the first useful ring is 3, which touches column 9. The last
    // ring is the one that reaches the farthest side of the grid.
    int64_t k = std::max(apart(cx, g.columns), apart(cy, g.rows));
    const int64_t last = std::max({cx, g.columns - 1 - cx, cy, g.rows - 1 - cy});
    double best = INFINITY;  // squared
    uint32_t best_segment = kNoEdgeIndex, best_point = 0;
    double best_t = 0;
    const double limit = radius_m > 0 ? radius_m * radius_m : INFINITY;  // squared
    auto scan = [&](int64_t ix, int64_t iy) {
        if (ix < 0 || iy < 0 || ix >= g.columns || iy >= g.rows) return;
        // A cell farther than the best piece so far (or the radius) holds no better one.
        const double left = g.min_x + static_cast<double>(ix) * g.cell,
                     bottom = g.min_y + static_cast<double>(iy) * g.cell;
        const double gx = x < left ? left - x : x > left + g.cell ? x - left - g.cell : 0;
        const double gy = y < bottom ? bottom - y : y > bottom + g.cell ? y - bottom - g.cell : 0;
        const double gap = gx * gx + gy * gy;
        // Strictly greater, so a cell exactly as far as the best piece is still read and the tie
        // rule below can apply.
        if (gap > best || gap > limit) return;
        if (!g.occupied[static_cast<size_t>(iy / RoadIndex::kBlock * g.block_columns + ix / RoadIndex::kBlock)]) return;
        const size_t c = static_cast<size_t>(iy * g.columns + ix);
        for (uint32_t e = g.cell_first[c]; e < g.cell_first[c + 1]; ++e) {
            const RoadIndex::Piece piece = g.pieces[e];
            XYd a, b;
            if (piece.point != kNoEdgeIndex) {
                const Point* points = net.map->points + piece.point;
                a = {static_cast<double>(points[0].x), static_cast<double>(points[0].y)};
                b = {static_cast<double>(points[1].x), static_cast<double>(points[1].y)};
            } else {
                a = shape_point(net, g.segments[piece.segment], 0);
                b = shape_point(net, g.segments[piece.segment], 1);
            }
            double t;
            const double d = nearest_on_piece(a, b, p, &t);
            // The lowest segment and piece among equally near ones, wherever the search met them first;
            // whether it may be driven asked only of a piece that would win.
            if (d < best || (d == best && (piece.segment < best_segment ||
                                           (piece.segment == best_segment && piece.point < best_point)))) {
                const RoadSegment& s = g.segments[piece.segment];
                // One drivable direction is enough for the road to be snapped to.
                if (!usable(costs, s.forward) && !usable(costs, s.backward)) continue;
                if (off_minor && g.minor[piece.segment]) continue;
                best = d;
                best_segment = piece.segment;
                best_point = piece.point;
                best_t = t;
            }
        }
    };
    for (; k <= last; ++k) {
        if (k == 0) {
            scan(cx, cy);
        } else {
            // The two rows take the corners and the two columns leave them out, so no cell is
            // scanned twice: ring 1 is 6 + 2 = 8 cells.
            for (int64_t ix = cx - k; ix <= cx + k; ++ix) {
                scan(ix, cy - k);
                scan(ix, cy + k);
            }
            for (int64_t iy = cy - k + 1; iy <= cy + k - 1; ++iy) {
                scan(cx - k, iy);
                scan(cx + k, iy);
            }
        }
        // Nothing unseen lies nearer than the outside of the square of rings scanned.
        const double kd = static_cast<double>(k);
        // The distance from the point to the nearest side of the scanned square. With cells of 10
        // and a point 3 from its cell's nearest side, it is 3 after ring 0 and 13 after ring 1, so
        // a piece 5 away is settled only after ring 1.
        const double reach = std::max(0.0, std::min({x - (g.min_x + (static_cast<double>(cx) - kd) * g.cell),
                                                     g.min_x + (static_cast<double>(cx) + kd + 1) * g.cell - x,
                                                     y - (g.min_y + (static_cast<double>(cy) - kd) * g.cell),
                                                     g.min_y + (static_cast<double>(cy) + kd + 1) * g.cell - y}));
        if (best < INFINITY && sqrt(best) <= reach) break;
        if (radius_m > 0 && reach > radius_m) break;
    }
    if (best_segment == kNoEdgeIndex) return false;
    const double distance = sqrt(best);
    // Checked again on the piece itself: a cell can be within the radius while the piece in it is
    // not.
    if (radius_m > 0 && distance > radius_m) return false;
    const RoadSegment& s = g.segments[best_segment];
    // Turns the index into the map's points back into a piece number within the segment.
    const uint32_t best_piece = best_point == kNoEdgeIndex ? 0 : best_point - s.first;
    const XYd a = shape_point(net, s, best_piece), b = shape_point(net, s, best_piece + 1);
    fix->segment = best_segment;
    fix->piece = best_piece;
    fix->x = a.x + best_t * (b.x - a.x);
    fix->y = a.y + best_t * (b.y - a.y);
    fix->distance = distance;
    const double total = shape_length(net, s, s.count - 1, 0);
    // Measured along the shape from s.from, not in a straight line. Halfway along the second of
    // two pieces of 40 and 60 gives (40 + 30) / 100 = 0.7. A road of no length gives 0.
    fix->fraction = total > 0 ? shape_length(net, s, best_piece, best_t) / total : 0.0;
    if (fix->fraction > 1) fix->fraction = 1;
    return true;
}

}  // namespace astrada
