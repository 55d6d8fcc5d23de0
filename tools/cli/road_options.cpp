#include "road_options.h"

#include <ostream>

#include "command_input.h"
#include "road_positions.h"

namespace astrada::tools {

namespace {

// A speed or factor as the road profile takes it: finite and above 0.
bool positive(const std::string& text, double* value) { return parse_double(text, value) && *value > 0; }

std::string highway_list() {
    std::string names;
    for (int k = 1; k < kHighwayCount; ++k) names += std::string(k > 1 ? ", " : "") + highway_name(Highway(k));
    return names + ", or class0 to class3 (segments without attributes)";
}

bool road_speed(const std::string& text, astrada::RoadProfile* road, std::string* error) {
    const size_t eq = text.find('=');
    const std::string name = trim(text.substr(0, eq));
    double kmh = 0;
    if (eq == std::string::npos || !positive(text.substr(eq + 1), &kmh)) {
        *error = "--road-speed wants HIGHWAY=KMH with a speed above 0, e.g. residential=30, not '" + text + "'";
        return false;
    }
    for (int k = 1; k < kHighwayCount; ++k) {
        if (name == highway_name(Highway(k))) {
            road->speed_kmh[k] = kmh;
            return true;
        }
    }
    for (int k = 0; k < 4; ++k) {
        if (name == "class" + std::to_string(k)) {
            road->class_speed_kmh[k] = kmh;
            return true;
        }
    }
    *error = "--road-speed: '" + name + "' is no highway value the road profile knows; give one of " + highway_list();
    return false;
}

// The classes of the service's `exclude`, by the same names. The networks
// hold no ferries, so leaving them out changes nothing.
bool exclude_class(const std::string& text, uint32_t* bits, std::string* error) {
    const std::string name = trim(text);
    if (name == "motorway") *bits |= kExcludeMotorway;
    else if (name == "toll") *bits |= kExcludeToll;
    else if (name != "ferry") {
        *error = "--exclude: '" + name + "' is no class of road that can be left out; give motorway, toll or ferry";
        return false;
    }
    return true;
}

}  // namespace

bool parse_road_arguments(const RoadArguments& a, RoadRequest* r, std::string* error) {
    *r = RoadRequest();
    if (a.snap == "road") r->snap = RoadRequest::Choice::Road;
    else if (a.snap == "vertex") r->snap = RoadRequest::Choice::Vertex;
    else if (!a.snap.empty()) {
        *error = "--snap must be road or vertex, not '" + a.snap + "'";
        return false;
    }
    if (!a.radius.empty() && !positive(a.radius, &r->radius)) {
        *error = "--radius wants metres above 0, not '" + a.radius + "'";
        return false;
    }
    if (a.profile == "class") r->classProfile = true;
    else if (a.profile != "road" && !a.profile.empty()) {
        *error = "--profile must be road or class, not '" + a.profile + "'";
        return false;
    }
    r->profileGiven = !a.profile.empty();
    for (const std::string& s : a.roadSpeed) {
        if (!road_speed(s, &r->road, error)) return false;
    }
    const struct {
        const std::string& text;
        const char* option;
        double* value;
        const char* what;
    } values[] = {
        {a.maxspeedFactor, "--maxspeed-factor", &r->road.maxspeed_factor, "a factor above 0, e.g. 0.8"},
        {a.walkSpeed, "--walk-speed", &r->road.walk_kmh, "km/h above 0"},
        {a.noLimitSpeed, "--no-limit-speed", &r->road.limit_none_kmh, "km/h above 0"},
        {a.maxSpeed, "--max-speed", &r->road.max_speed_kmh, "km/h above 0"},
    };
    for (const auto& v : values) {
        if (v.text.empty()) continue;
        if (!positive(v.text, v.value)) {
            *error = std::string(v.option) + " wants " + v.what + ", not '" + v.text + "'";
            return false;
        }
    }
    for (const std::string& list : a.exclude) {
        if (list.empty()) continue;
        for (const std::string& e : split(list, ',')) {
            if (!exclude_class(e, &r->road.exclude, error)) return false;
        }
    }
    r->overridden = !a.roadSpeed.empty() || !a.maxspeedFactor.empty() || !a.walkSpeed.empty() ||
                    !a.noLimitSpeed.empty() || !a.maxSpeed.empty();
    if (r->overridden && r->classProfile) {
        *error =
            "--road-speed, --maxspeed-factor, --walk-speed, --no-limit-speed and --max-speed change the road "
            "profile; --profile class prices by the class profile alone (--speeds)";
        return false;
    }
    if (r->road.exclude && r->classProfile) {
        *error =
            "--exclude motorway and toll need the road profile, which knows the roads' classes; --profile class "
            "prices by the road classes 0 to 3 alone";
        return false;
    }
    return true;
}

bool snap_rule(const RoadRequest& r, bool lonlat, astrada::RouteOptions* options, std::string* error) {
    *options = astrada::RouteOptions();
    const bool road = r.snap == RoadRequest::Choice::Road || (r.snap == RoadRequest::Choice::Default && lonlat);
    options->snap = road ? astrada::Snap::Road : astrada::Snap::Vertex;
    options->radius_m = r.radius;
    if (!road && r.radius > 0) {
        *error = r.snap == RoadRequest::Choice::Vertex
                     ? "--radius bounds road snapping; --snap vertex takes the nearest vertex at any distance"
                     : "--radius bounds road snapping, which points in metres take only with --snap road";
        return false;
    }
    return true;
}

bool choose(const RoadRequest& r, const astrada::RouteOptions& options, const astrada::MapData* map, bool speeds_given,
            const char* command, std::ostream& err, RoadChoice* choice) {
    RoadChoice& c = *choice;
    c = RoadChoice();
    c.options = options;
    c.road = r.road;
    const bool attributes = has_road_attributes(map);
    if (r.road.exclude && !attributes) {
        err << command << ": --exclude " << (r.road.exclude & kExcludeMotorway ? "motorway" : "toll")
            << " needs the roads' classes"
            << (map ? ", which this network's map data does not hold (build the network again with astrada build)"
                    : " from the network's map data, and the network has none")
            << "\n";
        return false;
    }
    c.roadProfile = !r.classProfile && attributes;
    if (r.overridden && !attributes)
        err << command
            << ": warning: the network's map data has no road attributes, so the class profile prices every road "
               "and the road profile's values change nothing\n";
    if (speeds_given && c.roadProfile)
        err << command
            << ": warning: the road profile gives the speeds on this network, not --speeds (--profile class "
               "prices by them)\n";
    return true;
}

const char* snap_name(astrada::Snap snap) { return snap == astrada::Snap::Road ? "road" : "vertex"; }

const char* profile_name(bool road_profile) { return road_profile ? "road" : "class"; }

}  // namespace astrada::tools
