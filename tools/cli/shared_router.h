// Route requests on the shared network (astrada/astrada.hpp): one Network
// for every thread, a Query for each. With vertex snapping and the class
// profile an answer holds the same fields with the same values as Router's,
// since a query answers as CRoute does; only the cache-line counts, which
// read CRoute's records, are not there.
#ifndef ASTRADA_TOOLS_SHARED_ROUTER_H
#define ASTRADA_TOOLS_SHARED_ROUTER_H

#include <astrada/astrada.hpp>

#include <iosfwd>
#include <memory>
#include <string>

#include "road_options.h"
#include "router.h"

namespace astrada::tools {

// Null with the library's message (naming the file) when it refuses the files.
std::unique_ptr<astrada::Network> open_shared(const std::string& vertex_path, std::string* error, double* seconds);

astrada::Profile profile_of(int mode, bool use_disabled, const Settings& settings);
// Why a query refuses the profile, naming the option; empty when it does not.
std::string profile_problem(const astrada::Profile& profile);

// On the hierarchy when metric is given (the metric of the request's
// profile and road profile), snapped and priced as `choice` says: with
// vertex snapping and the class profile by the calls CRoute's answers come
// from, otherwise between road positions (or vertices) by the road calls.
Answer answer_on(astrada::Query& query, const Request& request, const Settings& settings, const astrada::Metric* metric,
                 const RoadChoice& choice);

// The network's hierarchy, when `wanted` and the network has one made for it;
// a warning to err (starting with `command`) when a hierarchy file is there
// but cannot be used.
bool use_hierarchy(const astrada::Network& network, bool wanted, const char* command, std::ostream& err);

// A failed request's text in UTF-8, as CRoute words it in errorText.
std::string status_message(astrada::Status status);

}  // namespace astrada::tools

#endif
