// What `route` and `table` read of snapping and of the road profile: the
// options as given, checked before the network loads, and how the requests
// are then snapped and priced on the network loaded.
#ifndef ASTRADA_TOOLS_ROAD_OPTIONS_H
#define ASTRADA_TOOLS_ROAD_OPTIONS_H

#include <astrada/astrada.hpp>

#include <iosfwd>
#include <string>
#include <vector>

namespace astrada::tools {

// As given on the command line; empty: not given.
struct RoadArguments {
    std::string snap;                    // road or vertex
    std::string radius;                  // metres
    std::string profile;                 // road or class
    std::vector<std::string> roadSpeed;  // HIGHWAY=KMH, repeatable
    std::string maxspeedFactor;
    std::string walkSpeed;
    std::string noLimitSpeed;
    std::string maxSpeed;
    std::vector<std::string> exclude;  // each --exclude as given: CLASS[,CLASS...]; an empty one: none
};

// The arguments checked: what was asked for, the road profile with its
// values overridden.
struct RoadRequest {
    enum class Choice { Default, Road, Vertex };
    Choice snap = Choice::Default;
    double radius = 0;          // 0: any distance
    bool classProfile = false;  // --profile class
    bool profileGiven = false;  // --profile given at all
    bool overridden = false;    // some value of the road profile given
    astrada::RoadProfile road;  // its exclude bits from --exclude (ferry sets none)
};

// False with a message naming the option.
bool parse_road_arguments(const RoadArguments& arguments, RoadRequest* request, std::string* error);

// How the requests are answered on a network.
struct RoadChoice {
    astrada::RouteOptions options;  // snap and radius
    bool roadProfile = false;       // priced by the road profile (the map data knows the roads' attributes)
    astrada::RoadProfile road;
    const astrada::RoadProfile* profile() const { return roadProfile ? &road : nullptr; }
    // Vertex snapping and the class profile: the answers of CRoute.
    bool legacy() const { return options.snap == astrada::Snap::Vertex && !roadProfile; }
};

// The snapping rule: onto the road for points in degrees, onto the nearest
// vertex for points in metres, unless --snap says. False with a message when
// the options do not fit together (a radius with vertex snapping).
bool snap_rule(const RoadRequest& request, bool lonlat, astrada::RouteOptions* options, std::string* error);

// The choice on the network opened (map may be null): the road profile
// where its map data has road attributes, unless --profile class. Warnings
// to err, starting with `command`: road profile values that change nothing
// here, and --speeds that the road profile replaces. False, with the error
// on err, when --exclude names a class that the map data cannot tell: a
// route asked to keep off motorways must not drive them unseen.
bool choose(const RoadRequest& request, const astrada::RouteOptions& options, const astrada::MapData* map,
            bool speeds_given, const char* command, std::ostream& err, RoadChoice* choice);

// "road" or "vertex"; "road" or "class".
const char* snap_name(astrada::Snap snap);
const char* profile_name(bool road_profile);

}  // namespace astrada::tools

#endif
