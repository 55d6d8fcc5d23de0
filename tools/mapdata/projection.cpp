#include "projection.h"

#include <proj.h>

#include <cmath>

namespace astrada::tools {

struct Projection::Impl {
    PJ_CONTEXT* context = nullptr;
    PJ* transform = nullptr;
    ~Impl() {
        if (transform) proj_destroy(transform);
        if (context) proj_context_destroy(context);
    }
};

namespace {

// Network coordinates are integer metres, so only projected CRSs in metres
// will do; degrees or feet would make the lengths meaningless.
bool is_metric_projected(PJ_CONTEXT* context, const std::string& crs, std::string* why) {
    PJ* object = proj_create(context, crs.c_str());
    if (!object) {
        *why = "is unknown to PROJ";
        return false;
    }
    PJ* horizontal = nullptr;
    if (proj_get_type(object) == PJ_TYPE_COMPOUND_CRS) horizontal = proj_crs_get_sub_crs(context, object, 0);
    PJ* projected = horizontal ? horizontal : object;
    bool ok = proj_get_type(projected) == PJ_TYPE_PROJECTED_CRS;
    if (!ok) {
        *why = "is not a projected CRS (network coordinates are metres)";
    } else {
        PJ* cs = proj_crs_get_coordinate_system(context, projected);
        double factor = 0;
        ok = cs &&
             proj_cs_get_axis_info(context, cs, 0, nullptr, nullptr, nullptr, &factor, nullptr, nullptr, nullptr) &&
             factor == 1.0;
        if (!ok) *why = "does not measure in metres";
        if (cs) proj_destroy(cs);
    }
    if (horizontal) proj_destroy(horizontal);
    proj_destroy(object);
    return ok;
}

}  // namespace

std::unique_ptr<Projection> Projection::create(const std::string& crs, std::string* error) {
    std::unique_ptr<Projection> projection(new Projection());
    projection->crs_ = crs;
    projection->impl_ = std::make_unique<Impl>();
    Impl& impl = *projection->impl_;
    impl.context = proj_context_create();
    if (!impl.context) {
        if (error) *error = "cannot start PROJ";
        return nullptr;
    }
    proj_log_level(impl.context, PJ_LOG_NONE);
    std::string why;
    if (!is_metric_projected(impl.context, crs, &why)) {
        if (error) *error = "coordinate reference system '" + crs + "' " + why;
        return nullptr;
    }
    PJ* raw = proj_create_crs_to_crs(impl.context, "EPSG:4326", crs.c_str(), nullptr);
    if (!raw) {
        if (error)
            *error = "unknown or unusable coordinate reference system '" + crs +
                     "': " + proj_context_errno_string(impl.context, proj_context_errno(impl.context));
        return nullptr;
    }
    // EPSG:4326 is latitude first and some CRSs are northing first; normalised,
    // input is always longitude, latitude and output easting, northing.
    impl.transform = proj_normalize_for_visualization(impl.context, raw);
    proj_destroy(raw);
    if (!impl.transform) {
        if (error) *error = "cannot normalise the axis order of '" + crs + "'";
        return nullptr;
    }
    return projection;
}

Projection::~Projection() = default;

bool Projection::forward(double lon, double lat, double* x, double* y) const {
    PJ_COORD in = proj_coord(lon, lat, 0, 0);
    PJ_COORD out = proj_trans(impl_->transform, PJ_FWD, in);
    if (!std::isfinite(out.xy.x) || !std::isfinite(out.xy.y) || out.xy.x == HUGE_VAL) return false;
    *x = out.xy.x;
    *y = out.xy.y;
    return true;
}

bool Projection::inverse(double x, double y, double* lon, double* lat) const {
    PJ_COORD in = proj_coord(x, y, 0, 0);
    PJ_COORD out = proj_trans(impl_->transform, PJ_INV, in);
    if (!std::isfinite(out.lp.lam) || !std::isfinite(out.lp.phi) || out.lp.lam == HUGE_VAL) return false;
    *lon = out.lp.lam;
    *lat = out.lp.phi;
    return true;
}

std::string utm_crs_for(double lon, double lat) {
    int zone = static_cast<int>(std::floor((lon + 180.0) / 6.0)) + 1;
    if (zone < 1) zone = 1;
    if (zone > 60) zone = 60;
    return (lat >= 0 ? "EPSG:326" : "EPSG:327") + std::string(zone < 10 ? "0" : "") + std::to_string(zone);
}

}  // namespace astrada::tools
