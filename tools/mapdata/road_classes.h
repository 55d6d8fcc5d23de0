// Which OpenStreetMap ways cars may drive on, and in which direction.
#ifndef ASTRADA_TOOLS_ROAD_CLASSES_H
#define ASTRADA_TOOLS_ROAD_CLASSES_H

#include <map>
#include <string>
#include <vector>

#include <astrada/astrada.hpp>
#include <osmium/osm/tag.hpp>

namespace astrada::tools {

// highway=* value -> road class (0 motorway and trunk, 1 primary, 2 secondary,
// 3 the rest). Values absent from the table are not roads for cars.
class RoadClasses {
public:
    RoadClasses();  // the default table (docs/tools.md)
    // "VALUE=N" sets a class (0..255), "VALUE=none" drops a value.
    bool apply_override(const std::string& setting, std::string* error);
    // The class of a way, or -1 when cars may not use it.
    int classify(const osmium::TagList& tags) const;
    const std::map<std::string, int>& table() const { return table_; }

private:
    std::map<std::string, int> table_;
};

// The directions of a car way: forward along the node order, backward against it.
struct Directions {
    bool forward = true;
    bool backward = true;
};
Directions directions_of(const osmium::TagList& tags);

// The highway=* value as the map data keeps it (Other for a value outside
// astrada::Highway's, which a class override may have kept).
Highway highway_of(const char* value);

// The RoadFlag bits a way's own tags give: junction=roundabout or circular,
// toll=yes.
uint8_t way_flags_of(const osmium::TagList& tags);

}  // namespace astrada::tools

#endif
