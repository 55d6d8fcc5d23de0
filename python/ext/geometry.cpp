#include "geometry.h"

#include <mutex>
#include <stdexcept>
#include <string>

namespace astrada::python {

std::vector<XY> route_coordinates(const NetworkState& state, const std::vector<tools::Leg>& legs,
                                  const RoadPosition* start, const RoadPosition* end) {
    const std::vector<Point> line = tools::route_line(state.network(), legs, start, end);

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
