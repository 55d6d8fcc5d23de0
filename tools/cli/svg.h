// `astrada route --svg`: the network around a route, and the route, as a
// standalone SVG picture.
#ifndef ASTRADA_TOOLS_SVG_H
#define ASTRADA_TOOLS_SVG_H

#include <string>

#include "output.h"

namespace astrada::tools {

std::string route_svg(const Answer& answer, const Geography& geo);

}  // namespace astrada::tools

#endif
