// Geographic coordinates to the network's projected metres and back, by PROJ.
#ifndef ASTRADA_TOOLS_PROJECTION_H
#define ASTRADA_TOOLS_PROJECTION_H

#include <memory>
#include <string>

namespace astrada::tools {

// One transformation between WGS 84 longitude/latitude (degrees) and a
// projected CRS, axes always in easting, northing order.
class Projection {
public:
    // Null with a message when PROJ does not know the CRS or cannot
    // transform to it.
    static std::unique_ptr<Projection> create(const std::string& crs, std::string* error);
    ~Projection();
    Projection(const Projection&) = delete;
    Projection& operator=(const Projection&) = delete;

    // False when the point lies outside what the projection can represent.
    bool forward(double lon, double lat, double* x, double* y) const;
    bool inverse(double x, double y, double* lon, double* lat) const;
    const std::string& crs() const { return crs_; }

private:
    Projection() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string crs_;
};

// The UTM zone (WGS 84) of a point, as "EPSG:326zz" (north) or "EPSG:327zz".
std::string utm_crs_for(double lon, double lat);

}  // namespace astrada::tools

#endif
