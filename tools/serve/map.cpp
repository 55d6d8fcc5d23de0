#include "map.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "projection.h"
#include "tile_index.h"

namespace astrada::serve {

namespace {

constexpr double kEarthRadius = 6371008.8;  // metres, the mean radius
constexpr double kPi = 3.14159265358979323846;
double radians(double degrees) { return degrees * kPi / 180.0; }

uint64_t mix(uint64_t hash, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        hash ^= (value >> (8 * i)) & 0xff;
        hash *= 1099511628211ull;
    }
    return hash;
}

// A cell size that puts a few items in an average cell of the box.
double cell_for(int64_t width, int64_t height, size_t items, double per_cell) {
    const double area =
        std::max<double>(static_cast<double>(width), 1.0) * std::max<double>(static_cast<double>(height), 1.0);
    const double cell = std::sqrt(area * per_cell / std::max<double>(static_cast<double>(items), 1.0));
    return std::clamp(cell, 50.0, 1.0e6);
}

}  // namespace

void Grid::build(int64_t min_x, int64_t min_y, int64_t max_x, int64_t max_y, double cell_m) {
    min_x_ = static_cast<double>(min_x);
    min_y_ = static_cast<double>(min_y);
    cell_m_ = cell_m;
    columns_ = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(max_x - min_x) / cell_m) + 1);
    rows_ = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(max_y - min_y) / cell_m) + 1);
    first.assign(static_cast<size_t>(columns_ * rows_) + 1, 0);
    ids.clear();
}

void Grid::cells(double min_x, double min_y, double max_x, double max_y, int64_t* x0, int64_t* y0, int64_t* x1,
                 int64_t* y1) const {
    auto column = [&](double x) {
        const double c = std::floor((x - min_x_) / cell_m_);
        return static_cast<int64_t>(std::clamp(c, 0.0, static_cast<double>(columns_ - 1)));
    };
    auto row = [&](double y) {
        const double r = std::floor((y - min_y_) / cell_m_);
        return static_cast<int64_t>(std::clamp(r, 0.0, static_cast<double>(rows_ - 1)));
    };
    *x0 = column(min_x);
    *x1 = column(max_x);
    *y0 = row(min_y);
    *y1 = row(max_y);
}

double distance_m(LonLat a, LonLat b) {
    const double dlat = radians(b.lat - a.lat), dlon = radians(b.lon - a.lon);
    const double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
                     std::cos(radians(a.lat)) * std::cos(radians(b.lat)) * std::sin(dlon / 2) * std::sin(dlon / 2);
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

double bearing_deg(LonLat a, LonLat b) {
    const double dlon = radians(b.lon - a.lon);
    const double y = std::sin(dlon) * std::cos(radians(b.lat));
    const double x = std::cos(radians(a.lat)) * std::sin(radians(b.lat)) -
                     std::sin(radians(a.lat)) * std::cos(radians(b.lat)) * std::cos(dlon);
    if (x == 0 && y == 0) return 0;
    const double degrees = std::atan2(y, x) * 180.0 / kPi;
    return degrees < 0 ? degrees + 360.0 : degrees;
}

std::optional<Road> Map::shape(int32_t segment) const {
    Road road;
    if (!map_data->road(segment, &road)) return std::nullopt;
    return road;
}

std::string Map::name(int32_t segment) const {
    Road road;
    return map_data->road(segment, &road) ? map_data->string(road.name) : "";
}

std::string Map::ref(int32_t segment) const {
    Road road;
    return map_data->road(segment, &road) ? map_data->string(road.ref) : "";
}

std::vector<int64_t> Map::nodes(const Road& shape) const {
    std::vector<int64_t> ids(shape.count);
    map_data->nodes(shape, ids.data());
    return ids;
}

int64_t Map::node_of(uint32_t vertex, int32_t segment) const {
    const std::optional<Road> s = shape(segment);
    if (!s || (s->from != vertex && s->to != vertex)) return 0;
    const std::vector<int64_t> ids = nodes(*s);
    return s->from == vertex ? ids.front() : ids.back();
}

bool Map::load(const std::string& vertex_path, Map* map, std::string* error, unsigned threads) {
    map->path = vertex_path;
    Status status;
    std::string message;
    map->network = Network::open(vertex_path, &status, &message);
    if (!map->network) {
        *error = "cannot load the network: " + message;
        return false;
    }
    map->map_data = map->network->map_data();
    if (!map->map_data) {
        // The sidecar gives the projection; build and gen write it.
        *error = "the service needs the network's map data for its projection: " + map->network->map_data_message();
        return false;
    }
    const Network& net = *map->network;
    const uint32_t n = net.vertex_count();
    std::unique_ptr<tools::Projection> projection = tools::Projection::create(map->crs(), &message);
    if (!projection) {
        *error = "the sidecar's projection: " + message;
        return false;
    }
    auto lonlat = [&](double x, double y) {
        LonLat p;
        if (!projection->inverse(x, y, &p.lon, &p.lat)) p = LonLat{};
        return p;
    };
    map->vertex_lonlat.resize(n);
    int64_t min_x = INT64_MAX, min_y = INT64_MAX, max_x = INT64_MIN, max_y = INT64_MIN;
    uint64_t hash = mix(mix(1469598103934665603ull, n), net.edge_count());
    const uint32_t stride = std::max<uint32_t>(1, n / 256);
    for (uint32_t id = 1; id <= n; ++id) {
        const Point p = net.point(id);
        map->vertex_lonlat[id - 1] = lonlat(p.x, p.y);
        if (id % stride == 0)
            hash = mix(hash, (static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 32) ^ static_cast<uint32_t>(p.y));
        if (id == n && n > 1) continue;  // the engine never snaps to the last vertex
        min_x = std::min<int64_t>(min_x, p.x);
        min_y = std::min<int64_t>(min_y, p.y);
        max_x = std::max<int64_t>(max_x, p.x);
        max_y = std::max<int64_t>(max_y, p.y);
    }
    map->fingerprint = hash;
    if (n == 0) min_x = min_y = max_x = max_y = 0;
    map->min = lonlat(static_cast<double>(min_x), static_cast<double>(min_y));
    map->max = lonlat(static_cast<double>(max_x), static_cast<double>(max_y));
    const Point* points = map->map_data->points();
    map->point_lonlat.resize(map->map_data->point_count());
    for (size_t i = 0; i < map->point_lonlat.size(); ++i) map->point_lonlat[i] = lonlat(points[i].x, points[i].y);

    // Vertices, in id order within each cell.
    const uint32_t snappable = n > 1 ? n - 1 : n;
    Grid& vg = map->vertices;
    vg.build(min_x, min_y, max_x, max_y, cell_for(max_x - min_x, max_y - min_y, snappable, 4));
    auto vertex_cell = [&](uint32_t id) {
        const Point p = net.point(id);
        int64_t x0, y0, x1, y1;
        vg.cells(p.x, p.y, p.x, p.y, &x0, &y0, &x1, &y1);
        return vg.index(x0, y0);
    };
    for (uint32_t id = 1; id <= snappable; ++id) ++vg.first[vertex_cell(id) + 1];
    for (size_t c = 1; c < vg.first.size(); ++c) vg.first[c] += vg.first[c - 1];
    vg.ids.resize(snappable);
    {
        std::vector<uint32_t> fill(vg.first.begin(), vg.first.end() - 1);
        for (uint32_t id = 1; id <= snappable; ++id) vg.ids[fill[vertex_cell(id)]++] = id;
    }

    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    map->tiles = TileIndex::build(*map, threads);
    return true;
}

}  // namespace astrada::serve
