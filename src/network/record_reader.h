#ifndef ASTRADA_NETWORK_RECORD_READER_H
#define ASTRADA_NETWORK_RECORD_READER_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace astrada {

// Hands out fixed-size records from a stream, reading it in large chunks
// instead of one library call per record. A record counts as read only when
// all its bytes are there; once a record falls short, every later one does.
class RecordReader {
public:
    explicit RecordReader(FILE* file) : file_(file) {}
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // The next size bytes (size <= 32), or null when the stream holds fewer.
    const uint8_t* next(size_t size) {
        if (end_ - pos_ < size && !refill(size)) return nullptr;
        const uint8_t* record = buffer_ + pos_;
        pos_ += size;
        return record;
    }

private:
    bool refill(size_t size) {
        if (exhausted_) return false;
        size_t left = end_ - pos_;
        memmove(buffer_, buffer_ + pos_, left);
        pos_ = 0;
        end_ = left;
        while (end_ < size) {
            size_t got = fread(buffer_ + end_, 1, sizeof buffer_ - end_, file_);
            if (got == 0) {
                exhausted_ = true;
                return false;
            }
            end_ += got;
        }
        return true;
    }

    FILE* file_;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool exhausted_ = false;
    uint8_t buffer_[16384];
};

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t le32s(const uint8_t* p) { return static_cast<int32_t>(le32(p)); }

// The records of the two files, little-endian with no gaps.
constexpr size_t kVertexRecordSize = 14;
constexpr size_t kEdgeRecordSize = 17;

struct VertexRecord {
    int32_t x;
    int32_t y;
    uint32_t id;
    uint16_t edge_count;
};

inline VertexRecord decode_vertex_record(const uint8_t* r) {
    return {le32s(r), le32s(r + 4), le32(r + 8), le16(r + 12)};
}

// The 32-bit fields at offsets 7 and 11 are not aligned; byte 16 is reserved.
struct EdgeRecord {
    int32_t segment;
    uint16_t length;
    uint8_t road_class;
    int32_t from;
    int32_t to;
    uint8_t enabled;
};

inline EdgeRecord decode_edge_record(const uint8_t* e) {
    return {le32s(e), le16(e + 4), e[6], le32s(e + 7), le32s(e + 11), e[15]};
}

}  // namespace astrada

#endif
