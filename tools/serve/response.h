// The JSON step: answers and errors as the HTTP API's response objects.
// It sees only answer.h's plain values and the request's options.
#ifndef ASTRADA_SERVE_RESPONSE_H
#define ASTRADA_SERVE_RESPONSE_H

#include <string>

#include "answer.h"
#include "error.h"
#include "parameters.h"

namespace astrada::serve {

std::string route_json(const RouteAnswer& answer, const Parameters& p);
std::string table_json(const TableAnswer& answer, const Parameters& p);
std::string nearest_json(const NearestAnswer& answer, const Parameters& p);
std::string error_json(const Error& error);

}  // namespace astrada::serve

#endif
