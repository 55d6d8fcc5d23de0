#include "geometry.h"

#include <mutex>
#include <stdexcept>
#include <string>

namespace astrada::python {

std::vector<XY> route_coordinates(const NetworkState& state, const std::vector<int32_t>& segments,
                                  const std::vector<uint32_t>& vertices) {
    std::vector<Point> line;
    auto add = [&](const Point& p) {
        if (line.empty() || line.back().x != p.x || line.back().y != p.y) line.push_back(p);
    };
    const Network& net = state.network();
    const MapData* map = state.map_data();
    for (size_t i = 0; i < segments.size() && i + 1 < vertices.size(); ++i) {
        const uint32_t from = vertices[i], to = vertices[i + 1];
        // The library checked every shape's ends against the network's edges.
        Road shape;
        if (map && map->road(segments[i], &shape)) {
            const Point* p = map->points() + shape.first;
            if (shape.from == from) {
                for (uint32_t k = 0; k < shape.count; ++k) add({p[k].x, p[k].y});
            } else {
                for (uint32_t k = shape.count; k-- > 0;) add({p[k].x, p[k].y});
            }
            continue;
        }
        const Point a = net.point(from), b = net.point(to);
        add({a.x, a.y});
        add({b.x, b.y});
    }

    std::vector<XY> out(line.size());
    std::string why;
    const tools::Projection* projection = state.projection(&why);
    if (!projection) {
        for (size_t i = 0; i < line.size(); ++i) out[i] = {double(line[i].x), double(line[i].y)};
        return out;
    }
    std::lock_guard<std::mutex> lock(state.projection_mutex());
    for (size_t i = 0; i < line.size(); ++i) {
        if (!projection->inverse(line[i].x, line[i].y, &out[i].x, &out[i].y))
            throw std::domain_error("the point (" + std::to_string(line[i].x) + ", " + std::to_string(line[i].y) +
                                    ") of the route cannot be turned into longitude and latitude by " +
                                    projection->crs());
    }
    return out;
}

}  // namespace astrada::python
