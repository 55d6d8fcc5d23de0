#include "svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace astrada::tools {

namespace {

constexpr double kWidth = 1200;  // pixels
constexpr double kPad = 20;
constexpr size_t kMostSegments = 250000;  // beyond this, side streets are left out

struct Box {
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    void add(double x, double y) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    bool empty() const { return minX > maxX; }
    bool touches(const Box& o) const { return !(o.maxX < minX || o.minX > maxX || o.maxY < minY || o.minY > maxY); }
};

struct Style {
    const char* colour;
    double width;
};
constexpr Style kClassStyle[4] = {{"#d9480f", 4.0}, {"#f08c00", 3.0}, {"#e8b100", 2.2}, {"#868e96", 1.0}};
constexpr const char* kClassName[4] = {"class 0: motorway, trunk", "class 1: primary", "class 2: secondary",
                                       "class 3: other roads"};

class Canvas {
public:
    explicit Canvas(const Box& view) : view_(view) {
        scale_ = (kWidth - 2 * kPad) / std::max(view.maxX - view.minX, 1.0);
        height_ = (view.maxY - view.minY) * scale_ + 2 * kPad;
    }
    double height() const { return height_; }
    double scale() const { return scale_; }
    void move(std::string& d, double x, double y) const { put(d, 'M', x, y); }
    void line(std::string& d, double x, double y) const { put(d, 'L', x, y); }
    double px(double x) const { return (x - view_.minX) * scale_ + kPad; }
    double py(double y) const { return (view_.maxY - y) * scale_ + kPad; }

private:
    void put(std::string& d, char op, double x, double y) const {
        char buffer[48];
        const int n = std::snprintf(buffer, sizeof buffer, "%c%.1f %.1f", op, px(x), py(y));
        d.append(buffer, static_cast<size_t>(n));
    }
    Box view_;
    double scale_ = 1;
    double height_ = 0;
};

const edge* opposite(const CRoute& net, const edge& e) {
    const vertex& to = net.vertices[e.to - 1];
    for (const edge* r = to.edges; r; r = r->next)
        if (r->segment == e.segment && r->to == e.from) return r;
    return nullptr;
}

// The part of the map to draw: the route with a margin, or the two points.
Box view_of(const Answer& a, const std::vector<Point>& line, const CRoute& net) {
    Box box;
    for (const Point& p : line) box.add(p.x, p.y);
    if (box.empty()) {
        box.add(a.fromSnapped.x, a.fromSnapped.y);
        box.add(a.toSnapped.x, a.toSnapped.y);
    }
    if (net.vertexCount == 0) box.add(0, 0);
    const double margin = std::max({(box.maxX - box.minX) * 0.12, (box.maxY - box.minY) * 0.12, 250.0});
    box.minX -= margin;
    box.maxX += margin;
    box.minY -= margin;
    box.maxY += margin;
    // Neither too tall nor too flat a picture.
    const double w = box.maxX - box.minX, h = box.maxY - box.minY;
    if (h > 1.5 * w) {
        box.minX -= (h / 1.5 - w) / 2;
        box.maxX += (h / 1.5 - w) / 2;
    } else if (w > 3 * h) {
        box.minY -= (w / 3 - h) / 2;
        box.maxY += (w / 3 - h) / 2;
    }
    return box;
}

void shape_path(std::string& d, const Canvas& c, const Geography& geo, const edge& e, const CRoute& net) {
    astrada::Road shape;
    if (geo.road(e.segment, &shape) && shape.count >= 2) {
        const Point p = geo.point(shape.first);
        c.move(d, p.x, p.y);
        for (uint32_t i = 1; i < shape.count; ++i) {
            const Point q = geo.point(shape.first + i);
            c.line(d, q.x, q.y);
        }
        return;
    }
    const vertex& a = net.vertices[e.from - 1];
    const vertex& b = net.vertices[e.to - 1];
    c.move(d, a.x, a.y);
    c.line(d, b.x, b.y);
}

// The piece of a segment's drawing around its middle, oriented from e.from to e.to.
void middle_piece(const Geography& geo, const edge& e, const CRoute& net, double* ax, double* ay, double* bx,
                  double* by) {
    astrada::Road shape;
    if (geo.road(e.segment, &shape) && shape.count >= 2) {
        const uint32_t m = shape.count / 2;
        Point a = geo.point(shape.first + m - 1), b = geo.point(shape.first + m);
        if (shape.from != static_cast<uint32_t>(e.from)) std::swap(a, b);
        *ax = a.x, *ay = a.y, *bx = b.x, *by = b.y;
        return;
    }
    const vertex& a = net.vertices[e.from - 1];
    const vertex& b = net.vertices[e.to - 1];
    *ax = a.x, *ay = a.y, *bx = b.x, *by = b.y;
}

// A small arrowhead at the middle of a straight a -> b, pointing to b.
void arrow(std::string& d, const Canvas& c, double ax, double ay, double bx, double by) {
    const double x0 = c.px(ax), y0 = c.py(ay), x1 = c.px(bx), y1 = c.py(by);
    const double len = std::hypot(x1 - x0, y1 - y0);
    if (len < 0.5) return;
    const double ux = (x1 - x0) / len, uy = (y1 - y0) / len;
    const double mx = (x0 + x1) / 2 + ux * 3, my = (y0 + y1) / 2 + uy * 3;
    char buffer[128];
    const int n =
        std::snprintf(buffer, sizeof buffer, "M%.1f %.1fL%.1f %.1fL%.1f %.1fZ", mx, my, mx - ux * 7 - uy * 3.5,
                      my - uy * 7 + ux * 3.5, mx - ux * 7 + uy * 3.5, my - uy * 7 - ux * 3.5);
    d.append(buffer, static_cast<size_t>(n));
}

// Where an end lies, for the legend.
std::string position_text(const char* end, const Position& at) {
    char text[160];
    if (!at.snapped) std::snprintf(text, sizeof text, "%s not snapped", end);
    else if (at.segment)
        std::snprintf(text, sizeof text, "%s on segment %d at %.3f of its shape, %.1f m from the point asked", end,
                      at.segment, at.fraction, at.distanceM);
    else std::snprintf(text, sizeof text, "%s at a vertex, %.1f m from the point asked", end, at.distanceM);
    return text;
}

std::string nice_distance(double metres) {
    if (metres >= 1000) return std::to_string(static_cast<int>(metres / 1000)) + " km";
    return std::to_string(static_cast<int>(metres)) + " m";
}

}  // namespace

std::string route_svg(const Answer& a, const Geography& geo) {
    const CRoute& net = *geo.network;
    const std::vector<Point> line = route_line(a, geo);
    const Box view = view_of(a, line, net);
    const Canvas canvas(view);

    // The network's segments in view, each once, by class.
    std::string roads[4], oneway_arrows, closed;
    size_t drawn = 0, skipped = 0;
    std::vector<const edge*> in_view[4];
    for (uint32_t slot = 0; slot < net.vertexCount; ++slot) {
        const vertex& v = net.vertices[slot];
        for (const edge* e = v.edges; e; e = e->next) {
            if (e->to < 1 || static_cast<uint32_t>(e->to) > net.vertexCount || e->to < e->from) continue;
            const vertex& w = net.vertices[e->to - 1];
            Box b;
            b.add(v.x, v.y);
            b.add(w.x, w.y);
            if (!view.touches(b)) continue;
            in_view[factor_index(e->roadClass)].push_back(e);
        }
    }
    const size_t total = in_view[0].size() + in_view[1].size() + in_view[2].size() + in_view[3].size();
    const bool side_streets = total <= kMostSegments;
    for (int k = 3; k >= 0; --k) {
        if (k == 3 && !side_streets) {
            skipped = in_view[3].size();
            continue;
        }
        for (const edge* e : in_view[k]) {
            ++drawn;
            const edge* back = opposite(net, *e);
            const bool forward = e->enabled != 0;
            const bool backward = back && back->enabled != 0;
            shape_path(forward || backward ? roads[k] : closed, canvas, geo, *e, net);
            const vertex& from = net.vertices[e->from - 1];
            const vertex& to = net.vertices[e->to - 1];
            const double on_screen = std::hypot(double(from.x) - to.x, double(from.y) - to.y) * canvas.scale();
            if (forward != backward && on_screen > 14) {  // arrows only where they fit
                double ax, ay, bx, by;
                middle_piece(geo, *e, net, &ax, &ay, &bx, &by);
                if (forward) arrow(oneway_arrows, canvas, ax, ay, bx, by);
                else arrow(oneway_arrows, canvas, bx, by, ax, ay);
            }
        }
    }

    std::string route_d;
    for (size_t i = 0; i < line.size(); ++i) {
        if (i) canvas.line(route_d, line[i].x, line[i].y);
        else canvas.move(route_d, line[i].x, line[i].y);
    }

    // The legend and the scale bar go in a band below the map, where they
    // hide nothing of it.
    const double map_height = canvas.height();
    const double band = 24 + 5 * 16 + 16;  // the title, four rows of marks, the road positions
    const double total_height = map_height + band;
    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\""
        << static_cast<int>(total_height) << "\" viewBox=\"0 0 " << kWidth << " " << static_cast<int>(total_height)
        << "\">\n";
    svg << "<title>astrada route</title>\n";
    svg << "<rect width=\"100%\" height=\"100%\" fill=\"#f8f9fa\"/>\n";
    for (int k = 3; k >= 0; --k) {
        if (roads[k].empty()) continue;
        svg << "<path class=\"roads class" << k << "\" fill=\"none\" stroke=\"" << kClassStyle[k].colour
            << "\" stroke-width=\"" << kClassStyle[k].width
            << "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" d=\"" << roads[k] << "\"/>\n";
    }
    if (!closed.empty())
        svg << "<path class=\"closed\" fill=\"none\" stroke=\"#c92a2a\" stroke-width=\"1.5\" stroke-dasharray=\"4 3\" "
               "d=\""
            << closed << "\"/>\n";
    if (!oneway_arrows.empty()) svg << "<path class=\"oneway\" fill=\"#343a40\" d=\"" << oneway_arrows << "\"/>\n";
    if (!route_d.empty())
        svg << "<path class=\"route\" fill=\"none\" stroke=\"#1971c2\" stroke-opacity=\"0.8\" stroke-width=\"6\" "
               "stroke-linecap=\"round\" stroke-linejoin=\"round\" d=\""
            << route_d << "\"/>\n";
    auto marker = [&](const POINT& p, const char* colour, const char* label) {
        const double x = canvas.px(p.x), y = canvas.py(p.y);
        svg << "<circle class=\"" << label << "\" cx=\"" << x << "\" cy=\"" << y << "\" r=\"7\" fill=\"" << colour
            << "\" stroke=\"white\" stroke-width=\"2\"/>\n";
        svg << "<text x=\"" << x + 10 << "\" y=\"" << y - 8
            << "\" font-family=\"sans-serif\" font-size=\"14\" font-weight=\"bold\" fill=\"" << colour
            << "\" stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\">" << label << "</text>\n";
    };
    // From each point asked for to where it was snapped, when that is apart.
    auto tether = [&](const POINT& requested, const POINT& snapped, const Position& at) {
        if (!at.snapped || (requested.x == snapped.x && requested.y == snapped.y)) return;
        svg << "<line class=\"snap\" x1=\"" << canvas.px(requested.x) << "\" y1=\"" << canvas.py(requested.y)
            << "\" x2=\"" << canvas.px(snapped.x) << "\" y2=\"" << canvas.py(snapped.y)
            << "\" stroke=\"#495057\" stroke-width=\"1.5\" stroke-dasharray=\"3 3\"/>\n";
    };
    tether(a.request.from, a.fromSnapped, a.start);
    tether(a.request.to, a.toSnapped, a.end);
    marker(a.fromSnapped, "#2f9e44", "start");
    marker(a.toSnapped, "#e03131", "end");

    // Legend and scale bar.
    std::ostringstream title;
    if (a.found) {
        char numbers[160];
        std::snprintf(numbers, sizeof numbers, "%zu segments, %.2f km, %s, cost %.3f (%s mode)", a.segments.size(),
                      a.lengthM / 1000.0, format_duration(a.timeS).c_str(), a.cost, mode_name(a.request.mode));
        title << numbers;
    } else {
        title << "no route: " << a.message;
    }
    std::string title_text = title.str();
    for (const auto& [from, to] :
         std::vector<std::pair<std::string, std::string>>{{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}}) {
        for (size_t at = title_text.find(from); at != std::string::npos; at = title_text.find(from, at + to.size()))
            title_text.replace(at, from.size(), to);
    }
    svg << "<g class=\"legend\" font-family=\"sans-serif\" font-size=\"12\" fill=\"#212529\">\n";
    svg << "<rect x=\"0\" y=\"" << map_height << "\" width=\"" << kWidth << "\" height=\"" << band
        << "\" fill=\"white\" stroke=\"#adb5bd\"/>\n";
    svg << "<text x=\"20\" y=\"" << map_height + 20 << "\" font-size=\"13\" font-weight=\"bold\">" << title_text
        << "</text>\n";
    svg << "<text class=\"positions\" x=\"20\" y=\"" << map_height + 40 + 4 * 16 << "\">"
        << position_text("start", a.start) << "; " << position_text("end", a.end) << "</text>\n";
    // Two columns: the road classes, then the other marks.
    double y = map_height + 40;
    for (int k = 0; k < 4; ++k, y += 16) {
        svg << "<line x1=\"20\" y1=\"" << y - 4 << "\" x2=\"50\" y2=\"" << y - 4 << "\" stroke=\""
            << kClassStyle[k].colour << "\" stroke-width=\"" << kClassStyle[k].width << "\"/><text x=\"58\" y=\"" << y
            << "\">" << kClassName[k] << "</text>\n";
    }
    y = map_height + 40;
    svg << "<path d=\"M342 " << y - 4 << "L334 " << y - 8 << "L334 " << y
        << "Z\" fill=\"#343a40\"/><text x=\"358\" y=\"" << y << "\">one-way: the other direction is disabled</text>\n";
    y += 16;
    svg << "<line x1=\"320\" y1=\"" << y - 4 << "\" x2=\"350\" y2=\"" << y - 4
        << "\" stroke=\"#c92a2a\" stroke-width=\"1.5\" stroke-dasharray=\"4 3\"/><text x=\"358\" y=\"" << y
        << "\">both directions disabled</text>\n";
    y += 16;
    svg << "<line x1=\"320\" y1=\"" << y - 4 << "\" x2=\"350\" y2=\"" << y - 4
        << "\" stroke=\"#1971c2\" stroke-width=\"6\" stroke-opacity=\"0.8\"/><text x=\"358\" y=\"" << y
        << "\">route</text>\n";
    if (skipped) {
        y += 16;
        svg << "<text x=\"320\" y=\"" << y << "\">" << skipped << " class-3 segments left out</text>\n";
    }
    // A scale bar of a round length near a fifth of the width, at the right.
    const double target = (kWidth - 2 * kPad) / canvas.scale() / 5;
    double bar = 1;
    while (bar * 10 <= target) bar *= 10;
    if (bar * 5 <= target) bar *= 5;
    else if (bar * 2 <= target) bar *= 2;
    const double bar_px = bar * canvas.scale();
    const double bx = kWidth - 80 - bar_px, by = map_height + 40 + 3 * 16;
    svg << "<path d=\"M" << bx << " " << by - 5 << "V" << by << "H" << bx + bar_px << "V" << by - 5
        << "\" fill=\"none\" stroke=\"#212529\" stroke-width=\"2\"/><text x=\"" << bx + bar_px + 6 << "\" y=\"" << by
        << "\">" << nice_distance(bar) << "</text>\n";
    svg << "</g>\n";
    svg << "<!-- " << drawn << " segments drawn";
    if (geo.projection) svg << ", coordinates in " << geo.projection->crs();
    svg << " -->\n</svg>\n";
    return svg.str();
}

}  // namespace astrada::tools
