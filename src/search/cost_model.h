// The cost model: how a request's speeds or rates become weight factors, and
// how a factor turns an edge into its weight and a distance into an estimate.
// CRoute's preparation writes these into the records of the whole network;
// the shared network's queries compute them as the search reaches each edge
// and vertex. Both take them from here, so that they agree to the last bit.
#ifndef ASTRADA_SEARCH_COST_MODEL_H
#define ASTRADA_SEARCH_COST_MODEL_H

#include <math.h>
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

constexpr int kModeTime = 0;
constexpr int kModeDistance = 1;
constexpr int kModeCost = 2;

// The doubles nearest 1/3.6 (km/h to m/s) and 10^-5; multiplying by them is
// not the same as dividing by 3.6 or 100000 in the last bit.
constexpr double kKmhToMs = 0.2777777777777778;
constexpr double kRateScale = 0.00001;

// The four weight factors of a request. A mode outside the three writes
// nothing and answers false.
inline bool weight_factors(int mode, const uint16_t speed[4], const uint16_t rate[3], double factor[4]) {
    switch (mode) {
        case kModeTime:
            for (int k = 0; k < 4; ++k) factor[k] = speed[k] * kKmhToMs;
            return true;
        case kModeDistance:
            for (int k = 0; k < 4; ++k) factor[k] = 1.0;
            return true;
        case kModeCost:
            // Classes 1 and 2 share the third rate; classes 3 and up take the second.
            factor[0] = rate[0] * kRateScale;
            factor[1] = rate[2] * kRateScale;
            factor[2] = rate[2] * kRateScale;
            factor[3] = rate[1] * kRateScale;
            return true;
        default: return false;
    }
}

// Straight-line distance; the differences can need 33 bits, so they are
// formed as doubles from the 32-bit coordinates.
inline double straight_distance(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const double dx = static_cast<double>(ax) - static_cast<double>(bx);
    const double dy = static_cast<double>(ay) - static_cast<double>(by);
    return sqrt(dx * dx + dy * dy);
}

// An edge's weight and a vertex's estimate in one mode, from its factors.
template <int Mode>
struct ModeRules;

template <>
struct ModeRules<kModeTime> {
    static double weight(const double* factor, uint16_t length, uint8_t road_class) {
        // length * 100 is exact as an integer; one division follows.
        return static_cast<double>(static_cast<uint32_t>(length) * 100u) / factor[factor_index(road_class)];
    }
    static double estimate(const double* factor, double d) { return (d * 100.0) / factor[0]; }
};

template <>
struct ModeRules<kModeDistance> {
    static double weight(const double*, uint16_t length, uint8_t) { return static_cast<double>(length); }
    static double estimate(const double*, double d) { return d; }
};

template <>
struct ModeRules<kModeCost> {
    static double weight(const double* factor, uint16_t length, uint8_t road_class) {
        return length * factor[factor_index(road_class)];
    }
    static double estimate(const double* factor, double d) { return d * factor[0]; }
};

// Calls f with the mode's rules as a type, for a mode of the three.
template <class F>
inline void with_mode_rules(int mode, F&& f) {
    switch (mode) {
        case kModeTime: f(ModeRules<kModeTime>()); break;
        case kModeDistance: f(ModeRules<kModeDistance>()); break;
        case kModeCost: f(ModeRules<kModeCost>()); break;
        default: break;
    }
}

}  // namespace astrada

#endif
