#include "error.h"

namespace astrada::serve {

const char* code_name(Code code) {
    switch (code) {
        case Code::InvalidUrl: return "InvalidUrl";
        case Code::InvalidService: return "InvalidService";
        case Code::InvalidVersion: return "InvalidVersion";
        case Code::InvalidOptions: return "InvalidOptions";
        case Code::InvalidQuery: return "InvalidQuery";
        case Code::InvalidValue: return "InvalidValue";
        case Code::NoSegment: return "NoSegment";
        case Code::NoRoute: return "NoRoute";
        case Code::NoTable: return "NoTable";
        case Code::TooBig: return "TooBig";
        case Code::NotImplemented: return "NotImplemented";
    }
    return "InvalidUrl";
}

}  // namespace astrada::serve
