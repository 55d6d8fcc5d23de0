#include "command_input.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>

#include "sidecar.h"

namespace astrada::tools {

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by)) parts.push_back(part);
    if (!text.empty() && text.back() == by) parts.emplace_back();
    return parts;
}

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    const size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

bool parse_int(const std::string& text, int64_t low, int64_t high, int64_t* value) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (*end || errno || v < low || v > high) return false;
    *value = v;
    return true;
}

bool parse_double(const std::string& text, double* value) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtod(t.c_str(), &end);
    return !*end && !errno && std::isfinite(*value);
}

bool parse_point(const std::string& text, POINT* p) {
    const auto parts = split(text, ',');
    int64_t x, y;
    if (parts.size() != 2 || !parse_int(parts[0], INT32_MIN, INT32_MAX, &x) ||
        !parse_int(parts[1], INT32_MIN, INT32_MAX, &y))
        return false;
    p->x = static_cast<int32_t>(x);
    p->y = static_cast<int32_t>(y);
    return true;
}

namespace {

bool parse_list(const std::string& text, size_t count, int64_t low, std::vector<uint16_t>* values) {
    const auto parts = split(text, ',');
    if (parts.size() != count) return false;
    values->clear();
    for (const std::string& part : parts) {
        int64_t v;
        if (!parse_int(part, low, 65535, &v)) return false;
        values->push_back(static_cast<uint16_t>(v));
    }
    return true;
}

}  // namespace

bool parse_profile(const std::string& mode, const std::string& speeds, const std::string& rates, int* mode_out,
                   Settings* settings, std::string* error) {
    if (!parse_mode(mode, mode_out)) {
        *error = "--mode must be time, distance or cost";
        return false;
    }
    std::vector<uint16_t> values;
    if (!speeds.empty()) {
        if (!parse_list(speeds, 4, 1, &values)) {
            *error = "--speeds wants four speeds in km/h, 1 to 65535, for classes 0,1,2,3 (e.g. 130,90,70,50)";
            return false;
        }
        std::copy(values.begin(), values.end(), settings->speed);
    }
    if (!rates.empty()) {
        if (!parse_list(rates, 3, 0, &values)) {
            *error =
                "--rates wants three rates, 0 to 65535, in the engine's order: class 0, classes 3 and up, "
                "classes 1 and 2 (e.g. 100,130,115)";
            return false;
        }
        std::copy(values.begin(), values.end(), settings->rate);
    }
    return true;
}

void load_map_data(const std::string& network, const char* command, Context* c, std::ostream& err) {
    const auto start = std::chrono::steady_clock::now();
    astrada::Status status = astrada::Status::Ok;
    c->network = astrada::Network::open(network, &status, &c->openError);
    c->loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!c->network) {
        c->why = c->openError;
        return;
    }
    c->map = c->network->map_data();
    if (!c->map) {
        c->why = c->network->map_data_message();
        std::error_code ignored;
        if (std::filesystem::exists(sidecar_name(network), ignored))
            err << command << ": warning: drawing on the vertices: " << c->why << "\n";
        return;
    }
    std::string error;
    c->projection = Projection::create(c->map->crs(), &error);
    if (!c->projection) {
        c->why = "the projection of the map data: " + error;
        err << command << ": warning: " << c->why << "\n";
    }
}

LonLat project_lonlat(const std::string& text, const Projection* projection, POINT* p) {
    const auto parts = split(text, ',');
    double lon, lat;
    if (parts.size() != 2 || !parse_double(parts[0], &lon) || !parse_double(parts[1], &lat) || std::fabs(lon) > 180 ||
        std::fabs(lat) > 90)
        return LonLat::Malformed;
    if (!projection) return LonLat::NoProjection;
    double x, y;
    if (!projection->forward(lon, lat, &x, &y) || std::fabs(x) > 2e9 || std::fabs(y) > 2e9) return LonLat::Outside;
    p->x = static_cast<int32_t>(std::llround(x));
    p->y = static_cast<int32_t>(std::llround(y));
    return LonLat::Ok;
}

}  // namespace astrada::tools
