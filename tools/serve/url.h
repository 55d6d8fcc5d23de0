// The grammar of a service URL, and nothing else:
//
//   /{service}/{version}/{profile}/{coordinates}[.{format}][?option=value[&option=value ...]]
//
// The whole target is percent-decoded first, as the HTTP API's own server
// does, so clients may encode any character. What the parts mean is
// parameters.h's business.
#ifndef ASTRADA_SERVE_URL_H
#define ASTRADA_SERVE_URL_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

namespace astrada::serve {

struct Url {
    std::string service;
    std::string version;
    std::string profile;
    std::string coordinates;                                   // "lon,lat;lon,lat", "polyline(...)" or "polyline6(...)"
    std::string format;                                        // after the last '.', when letters only; empty when none
    std::vector<std::pair<std::string, std::string>> options;  // in the order given
};

// False with a bad %-escape (not two hex digits).
bool percent_decode(std::string_view text, std::string* out);

// InvalidUrl when the target does not have the four parts or does not
// decode; InvalidQuery for an option without '='.
bool parse_url(std::string_view target, Url* url, Error* error);

}  // namespace astrada::serve

#endif
