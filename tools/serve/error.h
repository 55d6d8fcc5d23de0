// The service's answers to bad requests: a code from the HTTP API's list and
// a message for people. Decided where the fault is found, turned into the
// JSON body {"code": ..., "message": ...} with HTTP status 400 by the server.
#ifndef ASTRADA_SERVE_ERROR_H
#define ASTRADA_SERVE_ERROR_H

#include <string>

namespace astrada::serve {

enum class Code {
    InvalidUrl,      // the path is not /{service}/{version}/{profile}/{coordinates}
    InvalidService,  // no such service
    InvalidVersion,  // a version other than v1
    InvalidOptions,  // option counts that do not fit the coordinates, too few coordinates
    InvalidQuery,    // coordinates or options that do not parse, unknown or repeated options
    InvalidValue,    // values that parse but lie outside their range
    NoSegment,       // a coordinate that cannot be snapped (or lies beyond its radius)
    NoRoute,
    NoTable,
    TooBig,          // more than the limits allow
    NotImplemented,  // services and formats of the API that we do not offer
};

const char* code_name(Code code);

struct Error {
    Code code = Code::InvalidUrl;
    std::string message;
};

}  // namespace astrada::serve

#endif
