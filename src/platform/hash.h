// A 64-bit hash of byte streams, for fingerprints and checksums of files.
// Every step is a bijection of the state for a given input word, so that a
// change of any one byte always changes the digest.
#ifndef ASTRADA_PLATFORM_HASH_H
#define ASTRADA_PLATFORM_HASH_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace astrada {

class StreamHash {
public:
    void update(const void* data, size_t size) {
        if (size == 0) return;  // data may then be null
        const unsigned char* p = static_cast<const unsigned char*>(data);
        total_ += size;
        if (fill_) {
            const size_t take = size < sizeof buffer_ - fill_ ? size : sizeof buffer_ - fill_;
            memcpy(buffer_ + fill_, p, take);
            fill_ += take;
            p += take;
            size -= take;
            if (fill_ < sizeof buffer_) return;
            stripe(buffer_);
            fill_ = 0;
        }
        for (; size >= sizeof buffer_; p += sizeof buffer_, size -= sizeof buffer_) stripe(p);
        memcpy(buffer_, p, size);
        fill_ = size;
    }

    uint64_t digest() const {
        uint64_t lane[4] = {lane_[0], lane_[1], lane_[2], lane_[3]};
        unsigned char last[32] = {};
        memcpy(last, buffer_, fill_);
        mix(lane, last);
        uint64_t h = total_ * kOdd2 + 0x2545F4914F6CDD1Dull;
        for (uint64_t l : lane) {
            h = (h ^ l) * kOdd1;
            h ^= h >> 31;
        }
        return h;
    }

private:
    static constexpr uint64_t kOdd1 = 0x9E3779B97F4A7C15ull;
    static constexpr uint64_t kOdd2 = 0xD6E8FEB86659FD93ull;

    static void mix(uint64_t* lane, const unsigned char* p) {
        for (int i = 0; i < 4; ++i) {
            uint64_t w;
            memcpy(&w, p + 8 * static_cast<size_t>(i), 8);
            lane[i] = (lane[i] ^ w) * kOdd1;
            lane[i] ^= lane[i] >> 29;
        }
    }
    void stripe(const unsigned char* p) { mix(lane_, p); }

    uint64_t lane_[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
    unsigned char buffer_[32] = {};
    size_t fill_ = 0;
    uint64_t total_ = 0;
};

}  // namespace astrada

#endif
