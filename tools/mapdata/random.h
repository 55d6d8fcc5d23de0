// A small seeded generator whose sequence is the same on every platform,
// unlike the standard distributions: for generated networks and query sets.
#ifndef ASTRADA_TOOLS_RANDOM_H
#define ASTRADA_TOOLS_RANDOM_H

#include <cstdint>

namespace astrada::tools {

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    // splitmix64
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n), n > 0; the tiny modulo bias does not matter here.
    uint64_t below(uint64_t n) { return next() % n; }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    bool chance(double p) { return unit() < p; }
    // Uniform in [lo, hi], both inclusive.
    int32_t between(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(below(static_cast<uint64_t>(static_cast<int64_t>(hi) - lo + 1)));
    }

private:
    uint64_t state_;
};

}  // namespace astrada::tools

#endif
