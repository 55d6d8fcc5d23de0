#ifndef ASTRADA_SEARCH_COST_MODEL_H
#define ASTRADA_SEARCH_COST_MODEL_H

#include <stdint.h>
#include <string.h>

namespace astrada {

// The cost of a vertex no search has reached yet: 2^32 - 1, recognised by its bits.
constexpr double kUnreachedCost = 4294967295.0;

inline uint64_t bits_of(double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline bool is_unreached(double cost) { return bits_of(cost) == bits_of(kUnreachedCost); }

// Road classes 0, 1 and 2 have factors of their own; every higher class shares factor 3.
inline unsigned factor_index(uint8_t road_class) { return road_class < 3 ? road_class : 3; }

}  // namespace astrada

#endif
