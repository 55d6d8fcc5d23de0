// Reading the sidecar beside a network (docs/sidecar.md, versions 1 to 3),
// the one reader of the format. The file is checked whole before the network
// takes it: its counts against the file's size before anything is obtained
// for them, every field of every line, each road's ends and first and last
// points against the network's vertices, and every edge that carries a road's
// segment against the road's ends. Whatever is wrong, the network keeps
// opening; it opens without map data and says why, naming the line.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "network/network_files.h"
#include "platform/memory.h"
#include "shared/map_data.h"
#include "shared/network_data.h"

namespace astrada {

namespace {

// The first block LineReader obtains, 1 MiB; it doubles from there only when a single line does
// not fit.
constexpr size_t kFirstBlock = 1u << 20;

// The lines of a file, read in large blocks. A line (without its line feed,
// and without a carriage return before it) stays valid until the next call,
// and a NUL stands after it, so that its fields are read without a bound
// check at every byte.
class LineReader {
public:
    // Failed covers both memory and read errors; out_of_memory() and read_errno() tell them apart
    // afterwards.
    enum Result { Line, End, Failed };

    // The file is only borrowed: the reader frees its own buffer, and closing the file stays with
    // whoever opened it.
    explicit LineReader(FILE* file) : file_(file) {}
    ~LineReader() { mem_free(buffer_); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The buffer holds three offsets with begin_ <= scanned_ <= end_: the unreturned line starts
    // at begin_, the bytes up to scanned_ are known to hold no line feed, and the bytes read stop
    // at end_. Each turn looks for a line feed in the new bytes, and reads more only when there is
    // none.
    Result next(char** line, size_t* size) {
        for (;;) {
            if (scanned_ < end_) {
                const void* feed = memchr(buffer_ + scanned_, '\n', end_ - scanned_);
                if (feed) {
                    const size_t at = static_cast<size_t>(static_cast<const char*>(feed) - buffer_);
                    give(at, at + 1, line, size);
                    return Line;
                }
                // Remembered so that the next turn searches only the bytes read after this, and a
                // long line is not scanned from its start again after every block.
                scanned_ = end_;
            }
            if (at_end_) {
                // A file that ends in a line feed leaves nothing over, so it yields no extra empty
                // line; an empty file ends at once.
                if (begin_ == end_) return End;
                give(end_, end_, line, size);  // a last line without its line feed
                return Line;
            }
            // The unfinished line moves to the front to make room behind it. This overwrites lines
            // handed out earlier, which is why they are valid only until the next call.
            if (begin_ > 0) {
                memmove(buffer_, buffer_ + begin_, end_ - begin_);
                end_ -= begin_;
                scanned_ -= begin_;
                begin_ = 0;
            }
            // One byte past end_ must stay free for the NUL of a last line without a line feed. So
            // the buffer grows while fewer than two bytes are free, and the read below asks for at
            // least one byte; without that, a count of 0 could not mean the end of the file.
            if (end_ + 1 >= capacity_) {
                // A line longer than the block: the block grows to hold it.
                const size_t grown = capacity_ ? 2 * capacity_ : kFirstBlock;
                // Doubling has wrapped around size_t. This counts as neither a memory nor a read
                // error, so line_failed() reports the line as damaged.
                if (grown < capacity_) return fail(false);
                char* bigger = static_cast<char*>(mem_realloc(buffer_, grown));
                if (!bigger) return fail(true);
                buffer_ = bigger;
                capacity_ = grown;
            }
            // Cleared first so that a value found after a failed read belongs to that read; EIO
            // stands in when the library sets none.
            errno = 0;
            const size_t got = fread(buffer_ + end_, 1, capacity_ - end_ - 1, file_);
            end_ += got;
            if (got == 0) {
                if (ferror(file_)) {
                    read_errno_ = errno ? errno : EIO;
                    return fail(false);
                }
                at_end_ = true;
            }
        }
    }

    // The number of lines handed out so far, hence the 1-based number of the latest one; 0 before
    // the first.
    uint64_t number() const { return number_; }
    bool out_of_memory() const { return out_of_memory_; }
    int read_errno() const { return read_errno_; }

private:
    // Ends the line at `stop` and moves on to `next`, which is one past the line feed, or equal to
    // `stop` at the end of the file. For "ab\r\n" at offset 0, stop is 3 and next is 4; the
    // carriage return is dropped, so the size is 2 and the NUL lands on offset 2.
    void give(size_t stop, size_t next, char** line, size_t* size) {
        size_t n = stop - begin_;
        if (n > 0 && buffer_[begin_ + n - 1] == '\r') --n;
        *line = buffer_ + begin_;
        *size = n;
        buffer_[begin_ + n] = '\0';  // the line feed or carriage return, or the spare byte after the last
        begin_ = scanned_ = next;
        ++number_;
    }
    Result fail(bool memory) {
        out_of_memory_ = memory;
        return Failed;
    }

    FILE* file_;
    char* buffer_ = nullptr;
    size_t capacity_ = 0, begin_ = 0, end_ = 0, scanned_ = 0;
    bool at_end_ = false, out_of_memory_ = false;
    int read_errno_ = 0;
    uint64_t number_ = 0;
};

// The fields of one line, separated by spaces (or tabs), read in order; the
// line ends in a NUL (LineReader), which no field takes.
class Fields {
public:
    // The line must have a readable NUL at line + size: the digit and blank loops test no bound
    // and stop on that byte.
    Fields(const char* line, size_t size) : p_(line), end_(line + size) {}

    // Reads a signed decimal that must be followed by a blank or the end of the line, so "12x" is
    // refused rather than read as 12. A '+' is refused as well. On false, *value is unchanged.
    bool integer(int64_t* value) {
        skip();
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        const char* start = p_;
        uint64_t v = 0;
        // Nineteen digits stay below 2^64; a twentieth is beyond any int64.
        while (static_cast<unsigned>(*p_ - '0') < 10 && p_ - start < 19)
            v = v * 10 + static_cast<unsigned>(*p_++ - '0');
        if (p_ == start || static_cast<unsigned>(*p_ - '0') < 10) return false;
        if (p_ != end_ && *p_ != ' ' && *p_ != '\t') return false;
        // The negative side reaches one further: 9223372036854775808 passes only with a minus, as
        // INT64_MIN. The unsigned 0 - v below forms it without signed overflow.
        if (negative ? v > (uint64_t{1} << 63) : v > static_cast<uint64_t>(INT64_MAX)) return false;
        *value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
        return true;
    }
    // A point's coordinate, the most frequent field: at most ten digits, in 32 bits.
    bool coordinate(int32_t* value) {
        skip();
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        const char* start = p_;
        uint64_t v = 0;
        // Eleven digits are taken at most, which cannot overflow 64 bits. A twelfth is left
        // standing, and the check for a blank after the number refuses it; shorter numbers that
        // are too large fail the range check.
        while (static_cast<unsigned>(*p_ - '0') < 10 && p_ - start < 11)
            v = v * 10 + static_cast<unsigned>(*p_++ - '0');
        if (p_ == start || (p_ != end_ && *p_ != ' ' && *p_ != '\t')) return false;
        if (v > (negative ? uint64_t{1} << 31 : uint64_t{INT32_MAX})) return false;
        *value = static_cast<int32_t>(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
        return true;
    }
    // *value is written before the range is tested, so after false it may hold a number out of
    // range and must not be used.
    bool integer(int64_t low, int64_t high, int64_t* value) {
        return integer(value) && *value >= low && *value <= high;
    }
    // Up to the next space.
    bool word(const char** text, size_t* size) {
        if (!skip()) return false;
        const char* start = p_;
        while (p_ < end_ && *p_ != ' ' && *p_ != '\t') ++p_;
        *text = start;
        *size = static_cast<size_t>(p_ - start);
        return true;
    }
    // True when only blanks are left. Callers use it to refuse surplus fields.
    bool done() { return !skip(); }

private:
    // Needs no bound, since the NUL after the line is no blank. False means that no field is left;
    // a NUL inside the line still counts as something left.
    bool skip() {
        while (*p_ == ' ' || *p_ == '\t') ++p_;
        return p_ < end_;
    }
    const char* p_;
    const char* end_;
};

// The text is not NUL-terminated, so the lengths are compared first; memcmp then stays within
// both.
bool same(const char* text, size_t size, const char* word) {
    return strlen(word) == size && memcmp(text, word, size) == 0;
}

// A known value, Other for any other word of letters and underscores, -1 for junk.
int highway_of(const char* text, size_t size) {
    for (int k = 0; k < kHighwayCount; ++k) {
        const char* name = highway_name(static_cast<Highway>(k));
        // Comparing the first letter spares most of the full comparisons. text[0] may be read
        // because Fields::word() gives no empty word.
        if (name[0] == text[0] && same(text, size, name)) return k;
    }
    // Digits pass as well as small letters and underscores. Capitals, other signs and bytes beyond
    // ASCII make the word junk, which read_road() refuses.
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9'))) return -1;
    }
    return static_cast<int>(Highway::Other);
}

// "-", or letters: r roundabout, c circular, t toll, a and b a mini roundabout at from and at to.
int flags_of(const char* text, size_t size) {
    // Only a lone "-" means no flags; a '-' among letters ends in the default case and gives -1.
    // Letters may come in any order, and a repeated one changes nothing.
    if (same(text, size, "-")) return 0;
    int flags = 0;
    for (size_t i = 0; i < size; ++i) {
        switch (text[i]) {
            case 'r': flags |= kRoundabout; break;
            case 'c': flags |= kCircular; break;
            case 't': flags |= kToll; break;
            case 'a': flags |= kMiniRoundaboutFrom; break;
            case 'b': flags |= kMiniRoundaboutTo; break;
            default: return -1;
        }
    }
    return flags;
}

// Whole speeds up to 250, or one of the two marks above them. As the file's message gives the
// marks as 254 and 255, every accepted value fits the record's 8 bits.
bool valid_maxspeed(int64_t v) { return (v >= 0 && v <= 250) || v == kMaxspeedWalk || v == kMaxspeedNone; }

// Appends the bytes of text as UTF-8, each byte that is not part of a well
// formed sequence replaced by U+FFFD. out has room for 3 * size bytes.
size_t put_utf8(const unsigned char* p, size_t n, char* out) {
    size_t o = 0;
    for (size_t i = 0; i < n;) {
        // The first byte gives the length of the sequence and the lowest code it may hold. 0x80 to
        // 0xC1 and 0xF5 upwards can begin none, so length stays 0 and the byte is replaced.
        const unsigned char c = p[i];
        size_t length = 0;
        uint32_t low = 0;
        if (c < 0x80) length = 1;
        else if (c >= 0xC2 && c <= 0xDF) length = 2, low = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) length = 3, low = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) length = 4, low = 0x10000;
        // A sequence cut off by the end of the text fails here, before any byte beyond it is read.
        bool ok = length > 0 && i + length <= n;
        // The shift leaves the payload bits of the first byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four.
        uint32_t code = length == 1 ? c : c & (0x7Fu >> length);
        for (size_t k = 1; ok && k < length; ++k) {
            ok = (p[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (p[i + k] & 0x3Fu);
        }
        // No overlong forms, no surrogates, nothing beyond U+10FFFF.
        ok = ok && code >= low && !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF;
        // A good sequence is copied as it stands; a bad one costs a single byte, and decoding
        // starts again at the next. So ED A0 80, which decodes to the surrogate U+D800, becomes
        // three U+FFFD, nine bytes for three: the worst case that callers allow for with 3 * size.
        if (ok) {
            memcpy(out + o, p + i, length);
            o += length;
            i += length;
        } else {
            out[o++] = '\xEF';  // U+FFFD
            out[o++] = '\xBF';
            out[o++] = '\xBD';
            ++i;
        }
    }
    return o;
}

// Seven bits a byte, the lowest first, with the top bit set on all but the last: 300 becomes AC
// 02. A 64-bit value takes ten bytes at most. There is no bound check here, so the caller must
// have made the room.
void put_varint(uint64_t v, uint8_t* out, size_t* at) {
    while (v >= 0x80) {
        out[(*at)++] = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    out[(*at)++] = static_cast<uint8_t>(v);
}

// Folds the sign into the lowest bit so that small differences of either sign give short varints:
// 0, -1, 1, -2 become 0, 1, 2, 3. The difference comes as an unsigned number because subtracting
// two ids may wrap, which is defined only for unsigned types.
uint64_t zigzag(uint64_t difference) {
    const auto v = static_cast<int64_t>(difference);
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

// Each field is mixed in before the next one, so the same number as name or as ref leads to
// different hashes. It must cover just the fields same_label() compares, or equal labels could
// miss each other in the table.
uint32_t label_hash(const Label& l) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint32_t v : {l.name, l.ref, l.destination, l.destination_ref, l.exit}) {
        h ^= v;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return static_cast<uint32_t>(h);
}

bool same_label(const Label& a, const Label& b) {
    return a.name == b.name && a.ref == b.ref && a.destination == b.destination &&
           a.destination_ref == b.destination_ref && a.exit == b.exit;
}

// Grows a block to hold at least `needed` items of `size` bytes, doubling.
template <class T>
bool make_room(T** block, uint64_t* capacity, uint64_t needed) {
    // Starts at 4096 items and doubles: a first need of 5000 gives 8192. On failure the block and
    // its capacity stay as they were, so the owner can still free it. After success the block may
    // have moved, and pointers into it are stale.
    if (needed <= *capacity) return true;
    uint64_t grown = *capacity ? *capacity : 4096;
    while (grown < needed) grown *= 2;
    // Tested before the multiplication below, which could otherwise wrap and obtain far too small
    // a block.
    if (grown > SIZE_MAX / sizeof(T)) return false;
    void* bigger = mem_realloc(*block, static_cast<size_t>(grown) * sizeof(T));
    if (!bigger) return false;
    *block = static_cast<T*>(bigger);
    *capacity = grown;
    return true;
}

// Gives a block back its unused end; keeps it as it is when that fails.
template <class T>
void shrink(T** block, uint64_t count) {
    // An empty block is left alone, because reallocating to zero bytes may free it. The capacity
    // kept elsewhere is not lowered, so a block may be shrunk only after its last item is in.
    if (!*block || count == 0) return;
    void* smaller = mem_realloc(*block, static_cast<size_t>(count) * sizeof(T));
    if (smaller) *block = static_cast<T*>(smaller);
}

// The counts as the header states them. -1 marks a line not yet seen; strings starts at 0 since it
// may be absent. As 'points' is read only from version 3 on, points >= 0 also tells the later
// steps that the total is known in advance.
struct Header {
    int version = 0;
    int64_t vertices = -1, segments = -1, strings = 0, points = -1, shapes = -1;
};

// Builds one MapData::Data from the file in a single forward pass: header, strings, shape lines,
// 'end', and last a check against the network's edges. Each step returns false once the report is
// filled in, and the first failure ends the reading. Until read() hands it over, the half-built
// data belongs to the Reader, whose destructor frees it. One object serves for one read.
class Reader {
public:
    // The path, file, network and report are borrowed and must outlive the Reader.
    Reader(const char* path, FILE* file, const Network::Data& net, MapDataReport* report)
        : path_(path), file_(file), net_(net), report_(report), lines_(file) {}
    ~Reader() {
        mem_free(label_table_);
        mem_free(seen_);
        free_map_data(d_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The map data, or null with the report filled in.
    MapData::Data* read() {
        void* block = mem_alloc(sizeof(MapData::Data));
        if (!block) {
            no_memory();
            return nullptr;
        }
        // Constructed in place in the block from mem_alloc, which is why free_map_data() calls the
        // destructor by hand before freeing it.
        d_ = new (block) MapData::Data();
        // Taken before the LineReader has read anything: it reads ahead in blocks, so the file's
        // position would later say little about the lines still to come.
        file_bytes_ = bytes_left(file_);
        // The order matters: the strings bound the string numbers in the shape lines, the header's
        // points decide how room is obtained for them, and check_edges() looks up roads that
        // read_roads() has indexed.
        if (!read_header() || !read_strings() || !read_roads() || !read_end() || !check_edges()) return nullptr;
        shrink(&d_->labels, d_->label_count);
        shrink(&d_->points, d_->point_count);
        shrink(&d_->nodes, d_->node_bytes);
        // Ownership passes to the caller here; with d_ null the destructor frees only its working
        // tables.
        MapData::Data* done = d_;
        d_ = nullptr;
        report_->status = Status::Ok;
        report_->message[0] = '\0';
        return done;
    }

private:
    // The failures: each fills in the report and answers false.
    bool note(Status status, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        // vsnprintf cuts a text that is too long for the report, and still ends it with a NUL.
        report_->status = status;
        va_list args;
        va_start(args, format);
        // The analyzer of clang-tidy 14 loses va_start when one run checks several files.
        char* message = report_->message;
        vsnprintf(message, sizeof report_->message, format, args);  // NOLINT(clang-analyzer-valist.Uninitialized)
        va_end(args);
        return false;
    }
    // Memory failures have a status of their own, so that a caller can tell them from a sidecar
    // that is absent or wrong.
    bool no_memory() {
        return note(Status::OutOfMemory, "not enough memory for the map data of the sidecar %s", path_);
    }
    bool damaged(uint64_t line, const char* what) {
        return note(Status::NoMapData, "the sidecar %s is damaged at line %llu: %s", path_,
                    static_cast<unsigned long long>(line), what);
    }
    // Sorts out why no line came: memory, then a read error, and otherwise the end of the file,
    // blamed on the line that should have followed, hence the + 1.
    bool line_failed(const char* what) {
        if (lines_.out_of_memory()) return no_memory();
        if (lines_.read_errno()) {
            return note(Status::NoMapData, "cannot read the sidecar %s: %s", path_, strerror(lines_.read_errno()));
        }
        return damaged(lines_.number() + 1, what);
    }

    // Moves line_ and size_ to the next line, for steps that cannot do without one: the end of the
    // file is a failure here, told with cut_short.
    bool next(const char* cut_short) {
        switch (lines_.next(&line_, &size_)) {
            case LineReader::Line: return true;
            case LineReader::End:
            case LineReader::Failed: line_failed(cut_short); return false;
        }
        return false;
    }
    uint64_t line() const { return lines_.number(); }
    // The line of road `index`, for messages.
    unsigned long long line_of(uint32_t index) const {
        const uint64_t line = first_road_line_ + index;
        return line;
    }

    bool read_header() {
        if (!next("the file is empty")) return false;
        static const char kMagic[] = "astrada-sidecar ";
        const size_t magic = sizeof kMagic - 1;
        // Exactly one digit must follow the words, so "astrada-sidecar 12" is no sidecar at all,
        // while 4 to 9 are recognised and refused below as later versions.
        if (size_ != magic + 1 || memcmp(line_, kMagic, magic) != 0 || line_[magic] < '1' || line_[magic] > '9') {
            return damaged(1, "not an astrada sidecar (the first line must be 'astrada-sidecar 1', 2 or 3)");
        }
        h_.version = line_[magic] - '0';
        if (h_.version > 3) return damaged(1, "a sidecar of a later version than this reader's 1 to 3");
        d_->version = h_.version;

        // 'shapes' is the last header line: the loop stops at it, and the strings or shape lines
        // begin right after. The lines before it may come in any order, and a repeated one
        // replaces the earlier value.
        while (h_.shapes < 0) {
            if (!next("the file ends before its 'shapes' line")) return false;
            // The key runs to the first space and the rest of the line is the value, spaces
            // included. A line without a space has an empty value, which is refused for a count.
            const char* space = static_cast<const char*>(memchr(line_, ' ', size_));
            const size_t key_size = space ? static_cast<size_t>(space - line_) : size_;
            const char* value = space ? space + 1 : line_ + size_;
            const size_t value_size = size_ - (space ? key_size + 1 : key_size);
            int64_t* count = nullptr;
            if (same(line_, key_size, "crs")) {
                if (!replace_text(&d_->crs, value, value_size)) return false;
            } else if (same(line_, key_size, "source")) {
                if (!replace_text(&d_->source, value, value_size)) return false;
            } else if (same(line_, key_size, "vertices")) {
                count = &h_.vertices;
            } else if (same(line_, key_size, "segments")) {
                count = &h_.segments;
            } else if (same(line_, key_size, "strings") && h_.version >= 2) {
                count = &h_.strings;
            } else if (same(line_, key_size, "points") && h_.version >= 3) {
                count = &h_.points;
            } else if (same(line_, key_size, "shapes")) {
                count = &h_.shapes;
            }  // any other key is a later version's, and skipped
            if (!count) continue;
            Fields f(value, value_size);
            if (!f.integer(0, INT64_MAX, count) || !f.done()) return damaged(line(), "a count that is no number");
        }
        const uint64_t shapes_line = line();
        // An empty crs counts as none, whereas a missing source merely becomes "" further down.
        if (!d_->crs || !d_->crs[0]) return damaged(shapes_line, "no 'crs' line before the 'shapes' line");
        if (h_.vertices < 0 || h_.segments < 0) {
            return damaged(shapes_line, "no 'vertices' or no 'segments' line before the 'shapes' line");
        }
        if (h_.version >= 3 && h_.points < 0) return damaged(shapes_line, "no 'points' line before the 'shapes' line");
        if (!d_->source && !replace_text(&d_->source, "", 0)) return false;

        // The casts to unsigned are sound only after the tests above have ruled out -1.
        if (static_cast<uint64_t>(h_.vertices) != net_.vertex_count) {
            return note(Status::NoMapData,
                        "the sidecar %s was made for another network: it is of %lld vertices, the network has %u",
                        path_, static_cast<long long>(h_.vertices), net_.vertex_count);
        }
        // Each segment has an edge of its own at least.
        if (static_cast<uint64_t>(h_.segments) > net_.edge_count) {
            return note(Status::NoMapData,
                        "the sidecar %s was made for another network: it is of %lld segments, the network has %u edges",
                        path_, static_cast<long long>(h_.segments), net_.edge_count);
        }
        // No count beyond what the rest of the file can hold: a string takes
        // a line feed at least, a shape line 18 bytes, a point 4.
        const uint64_t left = file_bytes_;
        // These bounds use the size of the whole file, header included, so they are generous but
        // stop a false count from obtaining vast blocks. The 18 bytes are a shortest line such as
        // "1 1 1 2 2 0 0 0 0" and its line feed. Dividing the size, rather than multiplying the
        // count, cannot overflow.
        if (static_cast<uint64_t>(h_.strings) > left)
            return damaged(shapes_line, "more strings than the file can hold");
        if (static_cast<uint64_t>(h_.shapes) > left / 18)
            return damaged(shapes_line, "more shapes than the file can hold");
        if (h_.points >= 0 && static_cast<uint64_t>(h_.points) > left / 4) {
            return damaged(shapes_line, "more points than the file can hold");
        }
        // Keeps every number within 32 bits: road indices stay below kNoRoad, which means no road;
        // the string count still fits after string 0 is added; and a road's first point fits
        // RoadRecord::first.
        if (h_.shapes > static_cast<int64_t>(kNoRoad) - 1 || h_.strings > static_cast<int64_t>(UINT32_MAX) - 1 ||
            h_.points > static_cast<int64_t>(UINT32_MAX)) {
            return damaged(shapes_line, "more shapes, strings or points than this reader holds");
        }
        return true;
    }

    // A header's text as UTF-8; a line of its own, so no control characters.
    bool replace_text(char** text, const char* value, size_t size) {
        // Checked before the old text is freed, so a refused value leaves the earlier one in
        // place. A tab is refused too.
        for (size_t i = 0; i < size; ++i) {
            if (static_cast<unsigned char>(value[i]) < 0x20) {
                return damaged(line(), "a control character in the crs or the source");
            }
        }
        // A repeated header line replaces the text. If the next allocation fails, the pointer is
        // null and the destructor has nothing to free twice.
        mem_free(*text);
        *text = static_cast<char*>(mem_alloc(3 * size + 1));
        if (!*text) return no_memory();
        const size_t n = put_utf8(reinterpret_cast<const unsigned char*>(value), size, *text);
        (*text)[n] = '\0';
        return true;
    }

    bool read_strings() {
        // String 0 is always "", the file's strings are 1 to count, and one more offset marks the
        // end. With the lines "A" and "Bc" the bytes are \0 A \0 B c \0 and the offsets 0, 1, 3,
        // 6.
        const auto count = static_cast<uint32_t>(h_.strings);
        d_->string_count = count + 1;
        d_->string_offsets =
            static_cast<uint64_t*>(mem_alloc_array(static_cast<size_t>(count) + 2, sizeof(uint64_t), false));
        if (!d_->string_offsets) return no_memory();
        uint64_t capacity = 0, used = 0;
        if (!make_room(&d_->string_bytes, &capacity, 1)) return no_memory();
        d_->string_bytes[used++] = '\0';  // string 0, ""
        d_->string_offsets[0] = 0;
        for (uint32_t k = 1; k <= count; ++k) {
            d_->string_offsets[k] = used;
            if (!next("the file ends within its strings")) return false;
            // Room for the worst case of put_utf8(), three bytes for each byte of the line, and
            // the NUL. Undoing escapes only shortens the text, so the line's own size is enough.
            if (!make_room(&d_->string_bytes, &capacity, used + 3 * static_cast<uint64_t>(size_) + 1)) {
                return no_memory();
            }
            // Undo the escapes in place of the line, then check the UTF-8 into the block.
            char* text = line_;
            size_t n = 0;
            for (size_t i = 0; i < size_; ++i) {
                char c = line_[i];
                if (c == '\\') {
                    // Steps onto the character after the backslash, so that a pair of backslashes
                    // is used up as one and the second cannot begin another escape.
                    if (++i == size_) return damaged(line(), "a backslash at the end of a string line");
                    c = line_[i] == '\\' ? '\\' : line_[i] == 'n' ? '\n' : line_[i] == 'r' ? '\r' : '\0';
                    if (c == '\0') return damaged(line(), "an escape other than \\\\, \\n or \\r in a string line");
                }
                // n never passes i, so writing into the line cannot overtake the reading of it.
                text[n++] = c;
            }
            used += put_utf8(reinterpret_cast<const unsigned char*>(text), n, d_->string_bytes + used);
            d_->string_bytes[used++] = '\0';
        }
        d_->string_offsets[count + 1] = used;
        shrink(&d_->string_bytes, used);
        return true;
    }

    bool read_roads() {
        const auto count = static_cast<uint32_t>(h_.shapes);
        // Shape lines follow one another without gaps, so road i stands at this line plus i;
        // line_of() needs no stored line numbers.
        first_road_line_ = line() + 1;
        d_->roads = static_cast<RoadRecord*>(mem_alloc_array(count ? count : 1, sizeof(RoadRecord), false));
        label_capacity_ = 1024;
        // Must start all zero: 0 marks a free slot, and a label's number is stored plus one. The
        // size has to stay a power of two, as slots are taken with a mask.
        label_table_ = static_cast<uint32_t*>(mem_alloc_array(label_capacity_, sizeof(uint32_t), true));
        if (!d_->roads || !label_table_) return no_memory();
        if (h_.points >= 0) {
            // Version 3 says how many: room for exactly that many.
            d_->points = static_cast<Point*>(mem_alloc_array(h_.points ? h_.points : 1, sizeof(Point), false));
            if (!d_->points) return no_memory();
            point_capacity_ = static_cast<uint64_t>(h_.points);
            // Three bytes a node id are only a first estimate, to spare reallocations; read_road()
            // makes sure of the worst case before each road.
            if (!make_room(&d_->nodes, &node_capacity_, 3 * point_capacity_ + 16)) return no_memory();
        }
        int32_t last_segment = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (!next("the file ends within its shape lines")) return false;
            if (!read_road(i, &last_segment)) return false;
            // Counted only once the record is complete, so road_count never covers a record that
            // was not filled in.
            d_->road_count = i + 1;
        }
        return index_roads(last_segment);
    }

    // A road by its segment in one step where the ids are dense enough for
    // an array (built networks number them 1 to M); by bisection otherwise.
    bool index_roads(int32_t last_segment) {
        // With 1000 roads the array is used up to segment 5024; beyond that, road_of and
        // segment_limit are left untouched, and lookups rely on the roads being in ascending
        // segment order, which read_road() enforces.
        if (static_cast<uint64_t>(last_segment) > 4 * static_cast<uint64_t>(d_->road_count) + 1024) return true;
        d_->segment_limit = last_segment;
        d_->road_of =
            static_cast<uint32_t*>(mem_alloc_array(static_cast<size_t>(last_segment) + 1, sizeof(uint32_t), false));
        if (!d_->road_of) return no_memory();
        // Ids between the roads' segments must answer kNoRoad, since an edge's segment may have no
        // shape line.
        for (int32_t s = 0; s <= last_segment; ++s) d_->road_of[s] = kNoRoad;
        for (uint32_t i = 0; i < d_->road_count; ++i) d_->road_of[d_->roads[i].segment] = i;
        return true;
    }

    bool read_road(uint32_t index, int32_t* last_segment) {
        Fields f(line_, size_);
        const uint32_t strings = d_->string_count - 1;
        int64_t segment, way, from, to, name = 0, ref = 0, count;
        int64_t maxspeed_forward = 0, maxspeed_backward = 0, destination = 0, destination_ref = 0, exit = 0;
        int highway = 0, flags = 0;
        // The || chain reads the fields in the order of the line, so the order of these calls is
        // the format. Vertices are numbered from 1 here, and from 0 in the network.
        if (!f.integer(1, INT32_MAX, &segment) || !f.integer(&way) || !f.integer(1, UINT32_MAX, &from) ||
            !f.integer(1, UINT32_MAX, &to)) {
            return damaged(line(), "a shape line must begin with its segment, way, from and to (numbers)");
        }
        // Each version adds fields between `to` and the point count. Fields that an older version
        // lacks keep their zeros, and 0 as a string number is the empty string.
        if (h_.version >= 2 && (!f.integer(0, strings, &name) || !f.integer(0, strings, &ref))) {
            return damaged(line(), "a name or ref that is no string number");
        }
        if (h_.version >= 3) {
            const char* word;
            size_t word_size;
            if (!f.word(&word, &word_size) || (highway = highway_of(word, word_size)) < 0) {
                return damaged(line(), "a highway value that is none");
            }
            if (!f.integer(&maxspeed_forward) || !valid_maxspeed(maxspeed_forward) || !f.integer(&maxspeed_backward) ||
                !valid_maxspeed(maxspeed_backward)) {
                return damaged(line(), "a maxspeed other than 0 to 250, 254 (walk) or 255 (none)");
            }
            if (!f.word(&word, &word_size) || (flags = flags_of(word, word_size)) < 0) {
                return damaged(line(), "flags other than '-' or the letters r, c, t, a, b");
            }
            if (!f.integer(0, strings, &destination) || !f.integer(0, strings, &destination_ref) ||
                !f.integer(0, strings, &exit)) {
                return damaged(line(), "a destination, destination ref or exit that is no string number");
            }
        }
        if (!f.integer(2, INT64_MAX, &count)) return damaged(line(), "a point count below 2, or none");
        // Strictly ascending, which also rules out a segment given twice. The caller starts at 0
        // and segments start at 1, so the first line passes.
        if (segment <= *last_segment) {
            return damaged(line(), "a segment not above the one before (shape lines go in segment order)");
        }
        if (from > net_.vertex_count || to > net_.vertex_count) return damaged(line(), "a vertex beyond the network's");

        // The points, straight into place.
        const uint64_t first = d_->point_count;
        // point_count never exceeds the capacity here, so the subtraction cannot wrap. With the
        // total known, the block is never moved.
        if (h_.points >= 0) {
            if (static_cast<uint64_t>(count) > point_capacity_ - first) {
                return damaged(line(), "more points than the header's 'points'");
            }
        } else {
            // The count is bounded by the file's size first, so that the sum after it cannot wrap;
            // the sum must fit 32 bits because the record stores its first point so.
            if (static_cast<uint64_t>(count) > file_bytes_ / 4 || first + count > UINT32_MAX) {
                return damaged(line(), "more points than the file can hold");
            }
            if (!make_room(&d_->points, &point_capacity_, first + count)) return no_memory();
        }
        for (int64_t k = 0; k < count; ++k) {
            int32_t x, y;
            if (!f.coordinate(&x) || !f.coordinate(&y)) {
                return damaged(line(), "fewer points than the count, or one beyond 32 bits");
            }
            new (&d_->points[first + k]) Point{x, y};
        }
        // The first and last points must equal the two vertices exactly; a sidecar of another
        // network with the same number of vertices is mostly caught here.
        const XY a = net_.points[from - 1], b = net_.points[to - 1];
        const Point p = d_->points[first], q = d_->points[first + count - 1];
        if (p.x != a.x || p.y != a.y || q.x != b.x || q.y != b.y) {
            return note(Status::NoMapData,
                        "the sidecar %s was made for another network: at line %llu segment %lld runs from (%d, %d) to "
                        "(%d, %d), but its vertices %lld and %lld stand at (%d, %d) and (%d, %d)",
                        path_, static_cast<unsigned long long>(line()), static_cast<long long>(segment), p.x, p.y, q.x,
                        q.y, static_cast<long long>(from), static_cast<long long>(to), a.x, a.y, b.x, b.y);
        }

        // The node ids (none before version 2: all 0), as deltas.
        const size_t node_offset = d_->node_bytes;
        // Ten bytes is the longest varint of 64 bits, so put_varint() can write this road's ids
        // without looking at the capacity.
        if (!make_room(&d_->nodes, &node_capacity_, node_offset + 10 * static_cast<uint64_t>(count))) {
            return no_memory();
        }
        if (node_offset > UINT32_MAX) return damaged(line(), "more node ids than this reader holds");
        size_t at = node_offset;
        // Starting again at 0 for each road lets its ids be decoded from its own node_offset
        // alone. Ids 100, 103, 101 give the differences 100, 3, -2, in zigzag 200, 6, 3, stored as
        // C8 01 06 03.
        uint64_t before = 0;
        for (int64_t k = 0; k < count; ++k) {
            int64_t node = 0;
            if (h_.version >= 2 && !f.integer(&node)) return damaged(line(), "fewer node ids than points");
            put_varint(zigzag(static_cast<uint64_t>(node) - before), d_->nodes, &at);
            before = static_cast<uint64_t>(node);
        }
        // Only after the whole line has proved good are the two counts moved on; points and ids of
        // a refused line stay beyond them.
        if (!f.done()) return damaged(line(), "more fields than the point count says");
        d_->node_bytes = at;
        d_->point_count = first + count;

        RoadRecord& r = d_->roads[index];
        r.segment = static_cast<int32_t>(segment);
        // The way's 64 bits are split in two halves. Going through unsigned keeps the bits of a
        // negative id, so joining the halves gives it back.
        r.way_low = static_cast<uint32_t>(static_cast<uint64_t>(way));
        r.way_high = static_cast<uint32_t>(static_cast<uint64_t>(way) >> 32);
        r.from = static_cast<uint32_t>(from);
        r.to = static_cast<uint32_t>(to);
        r.first = static_cast<uint32_t>(first);
        r.node_offset = static_cast<uint32_t>(node_offset);
        r.highway = static_cast<uint8_t>(highway);
        r.flags = static_cast<uint8_t>(flags);
        r.maxspeed_forward = static_cast<uint8_t>(maxspeed_forward);
        r.maxspeed_backward = static_cast<uint8_t>(maxspeed_backward);
        const Label label{static_cast<uint32_t>(name), static_cast<uint32_t>(ref), static_cast<uint32_t>(destination),
                          static_cast<uint32_t>(destination_ref), static_cast<uint32_t>(exit)};
        if (!label_of(label, &r.label)) return no_memory();
        *last_segment = static_cast<int32_t>(segment);
        return true;
    }

    // The label's number, each distinct label stored once. The table of
    // them stays at most half full, so that a search ends soon.
    bool label_of(const Label& label, uint32_t* number) {
        // Roads in segment order lie near each other, often on one street.
        if (d_->label_count > 0 && same_label(d_->labels[last_label_], label)) {
            *number = last_label_;
            return true;
        }
        // Open addressing: from the hashed slot on, step by step and around the end, until the
        // label or a free slot is found. The table is never full, so the search ends.
        const uint64_t mask = label_capacity_ - 1;
        uint64_t slot = label_hash(label) & mask;
        for (; label_table_[slot] != 0; slot = (slot + 1) & mask) {
            const uint32_t held = label_table_[slot];
            if (same_label(d_->labels[held - 1], label)) {
                *number = last_label_ = held - 1;
                return true;
            }
        }
        // Only the labels can move here, not the table, so the free slot found above is still the
        // right one. Making room first also means that a failure leaves the table without an entry
        // for a missing label.
        if (!make_room(&d_->labels, &label_room_, uint64_t{d_->label_count} + 1)) return false;
        d_->labels[d_->label_count] = label;
        label_table_[slot] = ++d_->label_count;
        *number = last_label_ = d_->label_count - 1;
        // The 512th label in 1024 slots makes the table grow to 2048, so more than half are again
        // free. False means only that memory ran out.
        return 2ull * d_->label_count < label_capacity_ || grow_label_table();
    }

    bool grow_label_table() {
        const uint64_t capacity = 2 * label_capacity_, mask = capacity - 1;
        auto* table = static_cast<uint32_t*>(mem_alloc_array(capacity, sizeof(uint32_t), true));
        if (!table) return false;
        // The stored labels are all distinct, so each goes into the first free slot without
        // comparing. The mask has changed, so every slot must be worked out again.
        for (uint32_t i = 0; i < d_->label_count; ++i) {
            uint64_t slot = label_hash(d_->labels[i]) & mask;
            while (table[slot] != 0) slot = (slot + 1) & mask;
            table[slot] = i + 1;
        }
        // The old table is given up only once the new one is complete; if memory fails above, the
        // destructor still finds the old one.
        mem_free(label_table_);
        label_table_ = table;
        label_capacity_ = capacity;
        return true;
    }

    bool read_end() {
        if (!next("the file ends before its 'end' line (it was cut short)")) return false;
        if (!same(line_, size_, "end")) {
            return damaged(line(), h_.shapes == static_cast<int64_t>(d_->road_count)
                                       ? "no 'end' line after the shape lines"
                                       : "no 'end' line");
        }
        // read_road() has refused too many points already, so a difference here can only mean too
        // few.
        if (h_.points >= 0 && d_->point_count != static_cast<uint64_t>(h_.points)) {
            return damaged(line(), "fewer points than the header's 'points'");
        }
        char* extra;
        size_t extra_size;
        // Nothing at all may follow 'end', not even an empty line. The result goes into separate
        // variables because the end of the file is the good outcome here, unlike in next().
        switch (lines_.next(&extra, &extra_size)) {
            case LineReader::End: return true;
            case LineReader::Line: return damaged(line(), "more lines after the 'end' line");
            case LineReader::Failed: return line_failed("");
        }
        return false;
    }

    // Every edge that carries a road's segment joins the road's two vertices,
    // and every road's segment is carried by an edge. From version 3 on, each
    // edge's code, as the road profile prices it.
    bool check_edges() {
        // One byte a road, set when an edge carries it. It must start at zero for the last loop to
        // find the roads that none does.
        seen_ = static_cast<uint8_t*>(mem_alloc_array(d_->road_count ? d_->road_count : 1, 1, true));
        if (!seen_) return no_memory();
        if (h_.version >= 3) {
            d_->edge_codes =
                static_cast<uint16_t*>(mem_alloc_array(net_.edge_count ? net_.edge_count : 1, sizeof(uint16_t), true));
            if (!d_->edge_codes) return no_memory();
            d_->edge_code_count = net_.edge_count;
        }
        for (uint32_t slot = 0; slot < net_.vertex_count; ++slot) {
            // The edges of a vertex lie together, from first[slot] up to but not including
            // first[slot + 1], and k numbers them over the whole network, which is also how
            // edge_codes is indexed.
            for (uint32_t k = net_.first[slot]; k < net_.first[slot + 1]; ++k) {
                const EdgeItem& e = net_.edges[k];
                // Worked out before the road is looked up, so that edges without a road get their
                // code too.
                if (d_->edge_codes) d_->edge_codes[k] = d_->edge_code(e.segment, e.road_class, e.target);
                const uint32_t index = d_->road_index(e.segment);
                if (index == kNoRoad) continue;
                const RoadRecord& r = d_->roads[index];
                // The network counts vertices from 0 and the sidecar from 1. An edge from slot 4
                // to target 8 fits a road from 5 to 9, or from 9 to 5, since an edge may run
                // against the road's direction.
                const uint32_t a = slot + 1, b = e.target + 1;
                if (!((a == r.from && b == r.to) || (a == r.to && b == r.from))) {
                    return note(
                        Status::NoMapData,
                        "the sidecar %s was made for another network: at line %llu segment %d joins vertices %u "
                        "and %u, but the network's edge %u of that segment runs from vertex %u to %u",
                        path_, line_of(index), r.segment, r.from, r.to, k, a, b);
                }
                seen_[index] = 1;
            }
        }
        for (uint32_t i = 0; i < d_->road_count; ++i) {
            if (!seen_[i]) {
                return note(Status::NoMapData,
                            "the sidecar %s was made for another network: at line %llu segment %d is on no edge of the "
                            "network",
                            path_, line_of(i), d_->roads[i].segment);
            }
        }
        return true;
    }

    const char* path_;
    FILE* file_;
    const Network::Data& net_;
    MapDataReport* report_;
    LineReader lines_;
    MapData::Data* d_ = nullptr;
    Header h_;
    uint64_t file_bytes_ = UINT64_MAX;
    char* line_ = nullptr;
    size_t size_ = 0;
    uint64_t first_road_line_ = 0;
    uint64_t point_capacity_ = 0, node_capacity_ = 0;
    uint64_t label_capacity_ = 0;
    uint32_t* label_table_ = nullptr;
    uint32_t last_label_ = 0;
    uint64_t label_room_ = 0;
    uint8_t* seen_ = nullptr;
};

}  // namespace

// Accepts null and half-built data, so the Reader can use it after any failure. Every block that
// Data owns must be freed here; a new one has to be added to this list.
void free_map_data(MapData::Data* d) {
    if (!d) return;
    mem_free(d->crs);
    mem_free(d->source);
    mem_free(d->roads);
    mem_free(d->road_of);
    mem_free(d->points);
    mem_free(d->nodes);
    mem_free(d->labels);
    mem_free(d->string_offsets);
    mem_free(d->string_bytes);
    mem_free(d->edge_codes);
    d->~Data();
    mem_free(d);
}

// Looks for the file named like the vertex file with ".sidecar" appended. The caller owns the
// result and gives it back with free_map_data(); on null the report says why.
MapData::Data* read_map_data(const char* vertex_file, const Network::Data& net, MapDataReport* report) {
    // Set before anything can fail, so each early return leaves a valid report; only a complete
    // read changes the status to Ok.
    report->status = Status::NoMapData;
    report->message[0] = '\0';
    const size_t length = strlen(vertex_file);
    static const char kSuffix[] = ".sidecar";
    // sizeof kSuffix counts the closing NUL, so the length and the suffix fit exactly and the
    // second memcpy ends the path.
    char* path = static_cast<char*>(mem_alloc(length + sizeof kSuffix));
    if (!path) {
        report->status = Status::OutOfMemory;
        snprintf(report->message, sizeof report->message, "not enough memory for the map data of %s", vertex_file);
        return nullptr;
    }
    memcpy(path, vertex_file, length);
    memcpy(path + length, kSuffix, sizeof kSuffix);
    errno = 0;
    FILE* file = fopen(path, "rb");
    MapData::Data* data = nullptr;
    if (!file) {
        // A sidecar that is simply not there gets a message of its own, apart from one that exists
        // but cannot be opened.
        if (errno == ENOENT) {
            snprintf(report->message, sizeof report->message, "the network has no sidecar: %s is not there", path);
        } else {
            snprintf(report->message, sizeof report->message, "cannot open the sidecar %s: %s", path,
                     strerror(errno ? errno : EIO));
        }
    } else {
        Reader reader(path, file, net, report);
        data = reader.read();
        fclose(file);
    }
    // Freed only now, because the Reader keeps the pointer for its messages; by this point it has
    // been destroyed.
    mem_free(path);
    return data;
}

}  // namespace astrada
