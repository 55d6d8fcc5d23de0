#include "harness.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "messages.h"

#if defined(ASTRADA_FAULT_INJECTION)
#include "platform/fault_injection.h"
#endif

namespace astrada::fuzz {

namespace {

bool g_replaying = false;
std::string g_current_input;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Fixed-size records off a byte string; once one falls short, so does every later one.
struct Cursor {
    const std::vector<uint8_t>& bytes;
    size_t pos;
    const uint8_t* next(size_t n) {
        if (bytes.size() - pos < n) {
            pos = bytes.size();
            return nullptr;
        }
        const uint8_t* record = bytes.data() + pos;
        pos += n;
        return record;
    }
};

enum class Header { Unreadable, NotANetworkFile, Valid };

// The header line: up to 7 bytes, through the first line feed; the magic must
// stand before the first zero byte.
Header header_line(const std::vector<uint8_t>& bytes, const char* magic, size_t* data_start) {
    size_t n = 0;
    while (n < bytes.size() && n < 7) {
        if (bytes[n++] == '\n') break;
    }
    *data_start = n;
    if (n == 0) return Header::Unreadable;
    std::string line(bytes.begin(), bytes.begin() + static_cast<long>(n));
    line = line.substr(0, line.find('\0'));
    return line.find(magic) != std::string::npos ? Header::Valid : Header::NotANetworkFile;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) fail("cannot write the scratch file " + path);
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) fail("short write " + path);
    fclose(f);
}

void compare_edges(const vertex& v, const ModelVertex& m) {
    const edge* e = v.edges;
    for (const ModelEdge& want : m.edges) {
        check(e != nullptr, "edge list shorter than the file's group");
        check(e->segment == want.segment && e->length == want.length && e->roadClass == want.roadClass &&
                  e->from == want.from && e->to == want.to && e->enabled == want.enabled,
              "edge record differs from the file");
        e = e->next;
    }
    check(e == nullptr, "edge list longer than the records read");
}

}  // namespace

void set_replaying(bool replaying) { g_replaying = replaying; }
void set_current_input(const std::string& name) { g_current_input = name; }

void fail(const std::string& what) {
    fprintf(stderr, "astrada fuzz oracle: %s%s%s\n", what.c_str(), g_current_input.empty() ? "" : ", input ",
            g_current_input.c_str());
    fflush(stderr);
    abort();
}

NetworkInput split_network(const uint8_t* data, size_t size) {
    NetworkInput in;
    if (size >= 1) in.fault = data[0];
    size_t vertex_length = size >= 3 ? le16(data + 1) : 0;
    const uint8_t* rest = data + (size < 3 ? size : 3);
    const size_t left = size < 3 ? 0 : size - 3;
    if (vertex_length > left) vertex_length = left;
    in.vertex_file.assign(rest, rest + vertex_length);
    in.edge_file.assign(rest + vertex_length, rest + left);
    return in;
}

Scratch& Scratch::get() {
    static Scratch scratch = [] {
        namespace fs = std::filesystem;
        // A folder of this process's own (no mkdtemp on every platform).
        std::random_device random;
        fs::path dir;
        for (int tries = 0;; ++tries) {
            dir = fs::temp_directory_path() / ("astrada-fuzz-" + std::to_string(random()));
            std::error_code error;
            if (fs::create_directory(dir, error)) break;
            if (tries == 100) fail("cannot make a scratch folder in " + fs::temp_directory_path().string());
        }
        Scratch s;
        s.vertex_path = (dir / "n.vd").string();
        s.edge_path = (dir / "n.bd").string();
        static fs::path remove_at_exit;
        remove_at_exit = dir;
        atexit([] {
            std::error_code ignored;
            fs::remove_all(remove_at_exit, ignored);
        });
        return s;
    }();
    return scratch;
}

void Scratch::write(const NetworkInput& in) const {
    write_file(vertex_path, in.vertex_file);
    write_file(edge_path, in.edge_file);
}

ModelLoad model_load(const NetworkInput& in, const std::string& vertex_name, const std::string& edge_name) {
    using namespace astrada::test;
    ModelLoad m;
    size_t vertex_start = 0;
    size_t edge_start = 0;
    switch (header_line(in.vertex_file, "CRVD1", &vertex_start)) {
        case Header::Unreadable: m.message = vertex_file_unreadable(vertex_name); return m;
        case Header::NotANetworkFile: m.message = not_a_network_file(vertex_name); return m;
        case Header::Valid: break;
    }
    m.renamed = true;
    switch (header_line(in.edge_file, "CRBD1", &edge_start)) {
        case Header::Unreadable: m.message = edge_file_unreadable(edge_name); return m;
        case Header::NotANetworkFile: m.message = not_a_network_file(edge_name); return m;
        case Header::Valid: break;
    }

    Cursor vertices{in.vertex_file, vertex_start};
    Cursor edges{in.edge_file, edge_start};
    const uint8_t* count = vertices.next(4);
    if (!count) {
        m.message = kDataMissing;
        return m;
    }
    const uint32_t n = le32(count);
    m.array_bytes = 16 + static_cast<uint64_t>(n) * sizeof(vertex);
    if (m.array_bytes > kAllocationCapBytes) {
        m.message = kNoMemoryLoad;
        return m;
    }
    m.has_array = true;
    m.count = n;

    bool loaded = true;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = vertices.next(14);
        if (!r) {
            m.message = kDataUnreadable;
            return m;
        }
        const uint16_t edge_count = le16(r + 12);
        m.filled.push_back(
            ModelVertex{static_cast<int32_t>(le32(r)), static_cast<int32_t>(le32(r + 4)), le32(r + 8), edge_count, {}});
        for (uint16_t j = 0; j < edge_count; ++j) {
            const uint8_t* e = edges.next(17);
            if (!e) {
                m.message = kDataUnreadable;
                loaded = false;
                break;
            }
            m.filled.back().edges.push_back(ModelEdge{static_cast<int32_t>(le32(e)), le16(e + 4), e[6],
                                                      static_cast<int32_t>(le32(e + 7)),
                                                      static_cast<int32_t>(le32(e + 11)), e[15]});
        }
    }
    m.ok = loaded;
    return m;
}

void check_network(CRoute& r, const ModelLoad& m) {
    vertex* const all = r.vertices;
    const uint32_t count = r.vertexCount;
    if (!m.has_array) {
        check(all == nullptr && count == 0, "a load without a vertex array left a network");
        return;
    }
    check(all != nullptr, "no vertex array although it was obtained");
    check(count == m.count, "vertexCount differs from the file's count");
    for (uint32_t i = 0; i < count; ++i) {
        const vertex& v = all[i];
        if (i < m.filled.size()) {
            const ModelVertex& want = m.filled[i];
            check(v.x == want.x && v.y == want.y && v.id == want.id, "vertex record differs from the file");
            compare_edges(v, want);
        } else {
            check(v.edges == nullptr, "a slot loading never filled owns an edge list");
        }
    }
}

CRoute& engine() {
    // Destroyed at exit, before the leak check: LeakSanitizer does not see the
    // pointers in a CRoute (packed, so not 8-byte aligned) and would report
    // the blocks of a live object as leaked.
    static CRoute route;
    CRoute& r = route;
    r.borderMinX = r.borderMinY = INT32_MAX;
    r.borderMaxX = r.borderMaxY = INT32_MIN;
    return r;
}

namespace {

// After an allocation failure: no network, or, for some slot k whose record
// has edges, the slots before k as the model has them, slot k filled but
// without a list (its block was not obtained), and every later slot zero.
void check_cut_short(CRoute& r, const ModelLoad& m) {
    vertex* const all = r.vertices;
    const uint32_t count = r.vertexCount;
    if (!all) {
        check(count == 0, "vertexCount without a vertex array");
        return;
    }
    check(m.has_array && count == m.count, "vertexCount differs from the file's count");
    auto same = [&](uint32_t i) {
        const vertex& v = all[i];
        const ModelVertex& want = m.filled[i];
        if (v.x != want.x || v.y != want.y || v.id != want.id) return false;
        const edge* e = v.edges;
        for (const ModelEdge& w : want.edges) {
            if (!e || e->segment != w.segment || e->length != w.length || e->roadClass != w.roadClass ||
                e->from != w.from || e->to != w.to || e->enabled != w.enabled)
                return false;
            e = e->next;
        }
        return e == nullptr;
    };
    auto zero = [&](uint32_t i) {
        const vertex& v = all[i];
        return v.x == 0 && v.y == 0 && v.id == 0 && v.edges == nullptr;
    };
    const uint32_t filled = static_cast<uint32_t>(m.filled.size());
    // Every slot after the last nonzero one is zero; k lies at or before it.
    uint32_t last = count;
    while (last > 0 && zero(last - 1)) --last;
    for (uint32_t k = 0; k < filled && k < count; ++k) {
        const vertex& v = all[k];
        const ModelVertex& want = m.filled[k];
        const bool cut_here = want.edge_count > 0 && v.edges == nullptr && v.x == want.x && v.y == want.y &&
                              v.id == want.id && k + 1 >= last;
        if (cut_here) return;
        if (!same(k)) break;
    }
    fail("Nedostatek pam\xECti, but the network is not cut short at a vertex whose block failed");
}

}  // namespace

Loaded init_and_check(CRoute& r, const NetworkInput& in) {
    Loaded out;
    Scratch& scratch = Scratch::get();

    const long fault = have_fault_injection() ? static_cast<long>(in.fault) : 0;
    out.model = model_load(in, scratch.vertex_path, scratch.edge_path);
    if (g_replaying && out.model.array_bytes > kAllocationCapBytes) {
        out.skipped = true;
        return out;
    }
    scratch.write(in);

    std::vector<char> name(scratch.vertex_path.begin(), scratch.vertex_path.end());
    name.push_back('\0');
    char marker[sizeof r.errorText];
    memset(marker, 0x5A, sizeof marker);
    memcpy(r.errorText, marker, sizeof marker);

    arm_fault(fault);
    const bool ok = r.Init(name.data());
    out.injected = fault > 0 && allocation_attempts() >= fault;

    check(r.vertexFile == nullptr && r.edgeFile == nullptr, "Init left a file open");
    const std::string& expected_name = out.model.renamed ? scratch.edge_path : scratch.vertex_path;
    check(std::string(name.data()) == expected_name, "the host's name buffer is not as the rule leaves it");
    check(ok || memchr(r.errorText, '\0', sizeof r.errorText) != nullptr, "errorText is not terminated");
    // An allocation that failed may be one the loader does without; if not,
    // loading must stop with its message and keep what it had.
    if (out.injected && !ok && std::string(r.errorText) == astrada::test::kNoMemoryLoad &&
        out.model.message != astrada::test::kNoMemoryLoad) {
        check_cut_short(r, out.model);
        return out;
    }
    if (ok != out.model.ok) {
        fail(std::string("Init returned ") + (ok ? "true" : "false \"" + std::string(r.errorText) + "\"") +
             ", the model expects " + (out.model.ok ? "true" : "false \"" + out.model.message + "\""));
    }
    if (ok) {
        check(memcmp(r.errorText, marker, sizeof marker) == 0, "a successful Init changed errorText");
    } else {
        check(std::string(r.errorText) == out.model.message, "Init's message differs from the model");
    }
    check_network(r, out.model);
    return out;
}

namespace {

int32_t le32s(const uint8_t* p) { return static_cast<int32_t>(le32(p)); }

int32_t clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

tagPOINT decode_point(const uint8_t* p, bool absolute, const CRoute& r) {
    const int32_t a = le32s(p);
    const int32_t b = le32s(p + 4);
    const uint32_t count = r.vertexCount;
    if (absolute || count == 0) return tagPOINT{a, b};
    const vertex& base = r.vertices[static_cast<uint32_t>(a) % count];
    const int16_t dx = static_cast<int16_t>(static_cast<uint32_t>(b) & 0xFFFF);
    const int16_t dy = static_cast<int16_t>(static_cast<uint32_t>(b) >> 16);
    return tagPOINT{clamp32(int64_t{base.x} + dx / 8), clamp32(int64_t{base.y} + dy / 8)};
}

}  // namespace

FuzzRequest decode_request(const uint8_t* p, const CRoute& r) {
    FuzzRequest q;
    const uint8_t m = p[0];
    q.mode = m < 0xC0 ? m % 3 : (m < 0xE0 ? 3 + (m - 0xC0) : -(m - 0xDF));
    q.flags = p[1];
    for (int k = 0; k < 4; ++k) q.speed[k] = le16(p + 2 + 2 * k);
    for (int k = 0; k < 3; ++k) q.costRate[k] = le16(p + 10 + 2 * k);
    q.start = decode_point(p + 16, q.flags & 2, r);
    q.end = decode_point(p + 24, q.flags & 4, r);
    return q;
}

bool is_request_message(const char* error_text) {
    using namespace astrada::test;
    if (!memchr(error_text, '\0', 256)) return false;
    const std::string t(error_text);
    return t == kStartNotFound || t == kEndNotFound || t == kNoRoute || t == kNoMemoryRoute || t == kNoWayBack ||
           t == kDamagedNetwork;
}

#if defined(ASTRADA_FAULT_INJECTION)
bool have_fault_injection() { return true; }
void arm_fault(long n) { astrada_fail_allocation(n); }
long allocation_attempts() { return astrada_allocation_count(); }
long live_blocks() { return astrada_live_blocks(); }
#else
bool have_fault_injection() { return false; }
void arm_fault(long) {}
long allocation_attempts() { return 0; }
long live_blocks() { return 0; }
#endif

}  // namespace astrada::fuzz
