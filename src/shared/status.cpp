#include "astrada/astrada.hpp"

#ifndef ASTRADA_VERSION_STRING
#error "the build defines the version"
#endif

namespace astrada {

const char* status_text(Status status) noexcept {
    switch (status) {
        case Status::Ok: return "ok";
        case Status::StartNotFound: return "the start point could not be snapped to a vertex";
        case Status::EndNotFound: return "the end point could not be snapped to a vertex";
        case Status::NoRoute: return "no route: the end cannot be reached from the start";
        case Status::NoOppositeEdge: return "a segment of the route lacks its opposite direction at its far vertex";
        case Status::DamagedNetwork: return "the network's records break the rules a search relies on";
        case Status::OutOfMemory: return "not enough memory";
        case Status::FileError: return "a network file cannot be opened or read";
        case Status::BadFile: return "not a network file, or its records are cut short";
        case Status::InvalidArgument: return "invalid argument";
        case Status::NoHierarchy: return "the network was opened without a hierarchy file made for it";
        case Status::Cancelled: return "cancelled";
        case Status::NoMapData: return "the network has no map data (no sidecar, or one that was refused)";
    }
    return "unknown status";
}

const char* version() noexcept { return ASTRADA_VERSION_STRING; }

}  // namespace astrada
