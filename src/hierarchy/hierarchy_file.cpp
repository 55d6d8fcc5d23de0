/*
 * Stores a hierarchy in a file beside the network's vertex file and loads it back. Only order,
 * up_first and up_head are kept, behind a fixed header; adopt_hierarchy checks them on loading and
 * derives the rest. A fingerprint of the two network files, passed in by the caller, ties the
 * hierarchy to the data it was made from, and a checksum covers header and arrays. Reading goes
 * from cheap tests to costly ones and gives each failure a result and a text; writing fills a
 * temporary file and then renames it.
 */
#include "hierarchy/hierarchy_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <atomic>

#include "platform/hash.h"
#include "platform/memory.h"

namespace astrada {

// The arrays are written and read as raw memory, with no byte swapping.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the file's words are little-endian, as in memory");

namespace {

constexpr char kMagic[8] = {'A', 'S', 'T', 'R', 'C', 'C', 'H', '\n'};
constexpr uint32_t kVersion = 1;
// The 8 bytes of kMagic, four 32-bit words and two 64-bit ones make 40; the checksum is the last
// of them, at 8 + 16 + 8 = 32. The offsets in encode and read_hierarchy must agree with this.
constexpr size_t kHeaderBytes = 40;
constexpr size_t kChecksumAt = 32;
constexpr size_t kChunk = size_t{1} << 20;

struct Header {
    uint32_t version;
    uint32_t vertex_count;
    uint32_t edge_count;
    uint32_t arc_count;
    uint64_t fingerprint;
    uint64_t checksum;
};

// These copy bytes because the header buffer is a plain byte array with no alignment promised for
// wider words.
void put32(unsigned char* p, uint32_t v) { memcpy(p, &v, 4); }
void put64(unsigned char* p, uint64_t v) { memcpy(p, &v, 8); }
uint32_t get32(const unsigned char* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
uint64_t get64(const unsigned char* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

void encode(const Header& h, unsigned char* out) {
    memcpy(out, kMagic, 8);
    put32(out + 8, h.version);
    put32(out + 12, h.vertex_count);
    put32(out + 16, h.edge_count);
    put32(out + 20, h.arc_count);
    put64(out + 24, h.fingerprint);
    put64(out + kChecksumAt, h.checksum);
}

// Formats with a single %s are fine here: printf ignores surplus arguments. A null or zero-sized
// buffer means the caller wants no text, and a long text is cut to fit.
void say(char* why, size_t size, const char* format, const char* path, const char* detail = "") {
    if (why && size) snprintf(why, size, format, path, detail);
}

// When the status call fails, *regular stays as the caller set it, so it has to start out false;
// the 0 returned says nothing by itself.
uint64_t file_bytes(FILE* file, bool* regular) {
#if defined(_WIN32)
    struct _stati64 st;
    if (_fstati64(_fileno(file), &st) != 0) return 0;
    *regular = (st.st_mode & _S_IFREG) != 0;
#else
    struct stat st;
    if (fstat(fileno(file), &st) != 0) return 0;
    *regular = S_ISREG(st.st_mode);
#endif
    return static_cast<uint64_t>(st.st_size);
}

// A short read counts as failure, whether the file ended or an error occurred.
bool read_all(FILE* file, void* data, size_t bytes) {
    unsigned char* p = static_cast<unsigned char*>(data);
    while (bytes > 0) {
        const size_t step = bytes < kChunk ? bytes : kChunk;
        if (fread(p, 1, step, file) != step) return false;
        p += step;
        bytes -= step;
    }
    return true;
}

bool hash_file(const char* path, StreamHash* hash, unsigned char* buffer) {
    FILE* file = fopen(path, "rb");
    if (!file) return false;
    // fread returns 0 both at the end and on an error, so only ferror afterwards tells whether the
    // whole file was hashed.
    size_t got;
    while ((got = fread(buffer, 1, kChunk, file)) > 0) hash->update(buffer, got);
    const bool ok = !ferror(file);
    fclose(file);
    return ok;
}

}  // namespace

// The 5 extra bytes are for ".cch" and the NUL. The name comes from mem_alloc and belongs to the
// caller; null means no memory.
char* hierarchy_file_name(const char* vertex_file) {
    const size_t length = strlen(vertex_file);
    char* name = static_cast<char*>(mem_alloc(length + 5));
    if (!name) return nullptr;
    snprintf(name, length + 5, "%s.cch", vertex_file);
    return name;
}

// Reads both files to the end, sharing one buffer. *fingerprint is written only when the result is
// Ok.
Fingerprinted fingerprint_files(const char* vertex_file, const char* edge_file, uint64_t* fingerprint) {
    unsigned char* buffer = static_cast<unsigned char*>(mem_alloc(kChunk));
    if (!buffer) return Fingerprinted::NoMemory;
    StreamHash vertices, edges;
    const bool ok = hash_file(vertex_file, &vertices, buffer) && hash_file(edge_file, &edges, buffer);
    mem_free(buffer);
    if (!ok) return Fingerprinted::Unreadable;
    // The two digests in order: the same bytes moved from one file to the other differ.
    StreamHash both;
    const uint64_t digests[2] = {vertices.digest(), edges.digest()};
    both.update(digests, sizeof digests);
    *fingerprint = both.digest();
    return Fingerprinted::Ok;
}

HierarchyRead read_hierarchy(const char* path, const GraphView& graph, uint64_t fingerprint, Hierarchy* h, char* why,
                             size_t why_size) {
    errno = 0;
    FILE* file = fopen(path, "rb");
    if (!file) {
        if (errno == ENOENT) {
            say(why, why_size, "no hierarchy file '%s': prepare the network to route on a hierarchy", path);
            return HierarchyRead::Missing;
        }
        say(why, why_size, "the hierarchy file '%s' is damaged: it cannot be opened (%s)", path, strerror(errno));
        return HierarchyRead::Damaged;
    }
    // Closes the file on every return below.
    struct Closer {
        FILE* f;
        ~Closer() { fclose(f); }
    } closer{file};

    bool regular = false;
    const uint64_t size = file_bytes(file, &regular);
    if (!regular) {
        say(why, why_size, "the hierarchy file '%s' is damaged: %s", path, "it is not a regular file");
        return HierarchyRead::Damaged;
    }
    unsigned char head[kHeaderBytes];
    if (size < kHeaderBytes || fread(head, 1, kHeaderBytes, file) != kHeaderBytes || memcmp(head, kMagic, 8) != 0) {
        say(why, why_size, "the hierarchy file '%s' is damaged: %s", path, "it has no hierarchy header");
        return HierarchyRead::Damaged;
    }
    Header hd{get32(head + 8),  get32(head + 12), get32(head + 16),
              get32(head + 20), get64(head + 24), get64(head + kChecksumAt)};
    if (hd.version != kVersion) {
        say(why, why_size, "the hierarchy file '%s' is damaged: %s", path,
            "its format version is not one this library reads");
        return HierarchyRead::Damaged;
    }
    // order has vertex_count words, up_first one more and up_head arc_count: 3 vertices and 2 arcs
    // give 40 + 4 * 9 = 76 bytes. The sum is done in 64 bits so that large counts cannot wrap, and
    // it comes before the allocations, so a header cannot ask for more memory than its file
    // accounts for.
    const uint64_t expected = kHeaderBytes + 4ull * (2ull * hd.vertex_count + 1 + hd.arc_count);
    if (size != expected) {
        say(why, why_size, "the hierarchy file '%s' is damaged: %s", path, "its size does not match its counts");
        return HierarchyRead::Damaged;
    }
    // Made for other files: the counts may tell before the fingerprint does.
    if (hd.fingerprint != fingerprint || hd.vertex_count != graph.vertex_count || hd.edge_count != graph.edge_count) {
        say(why, why_size, "the hierarchy file '%s' was made for other network files: prepare the network again", path);
        return HierarchyRead::Stale;
    }

    // From here on a failure leaves h partly filled; only Ok makes it usable.
    h->vertex_count = hd.vertex_count;
    h->arc_count = hd.arc_count;
    if (!h->order.allocate(hd.vertex_count) || !h->up_first.allocate(static_cast<size_t>(hd.vertex_count) + 1) ||
        !h->up_head.allocate(hd.arc_count)) {
        say(why, why_size, "not enough memory to load the hierarchy file '%s'", path);
        return HierarchyRead::NoMemory;
    }
    if (!read_all(file, h->order.data(), h->order.size() * 4) ||
        !read_all(file, h->up_first.data(), h->up_first.size() * 4) ||
        !read_all(file, h->up_head.data(), h->up_head.size() * 4)) {
        say(why, why_size, "the hierarchy file '%s' cannot be read (%s)", path, strerror(errno));
        return HierarchyRead::Damaged;
    }
    StreamHash sum;
    // The checksum was taken with its own field at zero, so the field is cleared before hashing;
    // hd still holds the stored value. The pieces must follow in the order write_hierarchy hashes
    // them.
    put64(head + kChecksumAt, 0);
    sum.update(head, kHeaderBytes);
    sum.update(h->order.data(), h->order.size() * 4);
    sum.update(h->up_first.data(), h->up_first.size() * 4);
    sum.update(h->up_head.data(), h->up_head.size() * 4);
    if (sum.digest() != hd.checksum) {
        say(why, why_size, "the hierarchy file '%s' is damaged: %s", path, "its checksum does not match its bytes");
        return HierarchyRead::Damaged;
    }
    switch (adopt_hierarchy(graph, h)) {
        case Built::Ok: return HierarchyRead::Ok;
        case Built::NoMemory:
            say(why, why_size, "not enough memory to load the hierarchy file '%s'", path);
            return HierarchyRead::NoMemory;
        case Built::Damaged: break;
    }
    say(why, why_size, "the hierarchy file '%s' is damaged: %s", path, "its arcs break the rules of a hierarchy");
    return HierarchyRead::Damaged;
}

// Expects a hierarchy that was built or adopted, since edge_count is set only when the rest is
// derived. Until the final rename a failure leaves any earlier file at path as it was.
Written write_hierarchy(const char* path, const Hierarchy& h, uint64_t fingerprint, char* why, size_t why_size) {
    static std::atomic<unsigned> serial{0};
    const size_t length = strlen(path);
    char* temp = static_cast<char*>(mem_alloc(length + 48));
    if (!temp) {
        say(why, why_size, "not enough memory to write '%s'", path);
        return Written::NoMemory;
    }
#if defined(_WIN32)
    const long pid = static_cast<long>(_getpid());
#else
    const long pid = static_cast<long>(getpid());
#endif
    // The process id keeps processes apart and the serial keeps calls within one process apart.
    // The 48 spare bytes suffice: a 64-bit id takes up to 20 characters, the serial 10, the
    // punctuation and NUL 7. Staying in the target's directory lets the rename work without
    // copying.
    snprintf(temp, length + 48, "%s.%ld-%u.tmp", path, pid, serial.fetch_add(1));

    unsigned char head[kHeaderBytes];
    Header hd{kVersion, h.vertex_count, h.edge_count, h.arc_count, fingerprint, 0};
    encode(hd, head);
    StreamHash sum;
    sum.update(head, kHeaderBytes);
    sum.update(h.order.data(), h.order.size() * 4);
    sum.update(h.up_first.data(), h.up_first.size() * 4);
    sum.update(h.up_head.data(), h.up_head.size() * 4);
    put64(head + kChecksumAt, sum.digest());

    errno = 0;
    FILE* file = fopen(temp, "wb");
    bool ok = file != nullptr;
    if (ok) {
        // The data is forced to disk before the rename; otherwise a crash could leave the final
        // name on a file whose contents never arrived.
        ok = fwrite(head, 1, kHeaderBytes, file) == kHeaderBytes &&
             fwrite(h.order.data(), 4, h.order.size(), file) == h.order.size() &&
             fwrite(h.up_first.data(), 4, h.up_first.size(), file) == h.up_first.size() &&
             fwrite(h.up_head.data(), 4, h.up_head.size(), file) == h.up_head.size() && fflush(file) == 0;
#if defined(_WIN32)
        ok = ok && _commit(_fileno(file)) == 0;
#else
        ok = ok && fsync(fileno(file)) == 0;
#endif
        // fclose stands first so that it runs even after a failed write.
        ok = fclose(file) == 0 && ok;
    }
    if (ok) {
#if defined(_WIN32)
        ok = MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        // MoveFileExA does not report through errno, so a value is set for the message below.
        if (!ok) errno = EACCES;
#else
        ok = rename(temp, path) == 0;
#endif
    }
    if (!ok) {
        say(why, why_size, "cannot write the hierarchy file '%s': %s", path, errno ? strerror(errno) : "write failed");
        remove(temp);
    }
    mem_free(temp);
    return ok ? Written::Ok : Written::Failed;
}

}  // namespace astrada
