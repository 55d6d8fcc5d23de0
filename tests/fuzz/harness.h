// Shared by the fuzz targets and by the corpus replay test: how an input is
// cut into a pair of network files, the scratch files they are written to, a
// plain model of what loading must make of them, and the oracle's exit.
#ifndef ASTRADA_FUZZ_HARNESS_H
#define ASTRADA_FUZZ_HARNESS_H

#include <astrada/route.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace astrada::fuzz {

// Allocations above this size fail. The fuzz binaries make AddressSanitizer
// return null above it (max_allocation_size_mb), so that a huge vertex count
// reaches the loader's "Nedostatek paměti" instead of exhausting the machine.
constexpr uint64_t kAllocationCapBytes = 32ull << 20;

// Where the allocator cannot be told to fail (the corpus replay in a plain or
// gcc build), inputs whose vertex array exceeds the cap are not loaded.
void set_replaying(bool replaying);
// Named in the oracle's report (the replay runs many inputs in one process).
void set_current_input(const std::string& name);

// A network input: [u8 fault][u16 LE vertex file length][vertex file][edge file].
// fault k > 0 makes the k-th allocation from the start of Init fail (builds
// with the fault-injection hook only); requests count on from there.
struct NetworkInput {
    unsigned fault = 0;
    std::vector<uint8_t> vertex_file;
    std::vector<uint8_t> edge_file;
};
NetworkInput split_network(const uint8_t* data, size_t size);

// The oracle found a fault: report it and abort, so that libFuzzer keeps the input.
[[noreturn]] void fail(const std::string& what);
inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// The process's own pair of files, rewritten for every input.
struct Scratch {
    static Scratch& get();
    void write(const NetworkInput& in) const;
    std::string vertex_path;  // ".../n.vd"
    std::string edge_path;    // ".../n.bd": the name Init derives from it
};

struct ModelEdge {
    int32_t segment;
    uint16_t length;
    uint8_t roadClass;
    int32_t from;
    int32_t to;
    uint8_t enabled;
};

struct ModelVertex {
    int32_t x;
    int32_t y;
    uint32_t id;
    uint16_t edge_count;           // as the record says
    std::vector<ModelEdge> edges;  // as the edge file gives them
};

// What Init must leave, read straight off the bytes.
struct ModelLoad {
    bool ok = false;
    std::string message;              // errorText after a failure
    bool renamed = false;             // the vertex file passed: the host's buffer names the edge file
    bool has_array = false;           // the vertex array was obtained
    uint32_t count = 0;               // vertexCount when has_array
    uint64_t array_bytes = 0;         // what the vertex array asks for, its block header included
    std::vector<ModelVertex> filled;  // the slots loading filled, in slot order
};

// Without allocation failures, except above kAllocationCapBytes.
ModelLoad model_load(const NetworkInput& in, const std::string& vertex_name, const std::string& edge_name);

// Result of init_and_check.
struct Loaded {
    bool skipped = false;   // too large to load here (replay only)
    bool injected = false;  // the armed allocation failure fell into Init (Init may still succeed)
    ModelLoad model;
};

// The engine object of this process. Like a long-running host, the targets
// use one object for every input: UnLoad, Init, requests, Reset. It holds no
// network between inputs, and its bounding box is emptied for each.
CRoute& engine();

// Writes the input's files, arms the input's fault, calls Init on r and
// compares everything Init left with the model. After an injected failure
// Init either does without the block (the model's outcome) or fails with
// "Nedostatek paměti" keeping the slots it had filled.
Loaded init_and_check(CRoute& r, const NetworkInput& in);

// The fields that loading set are what the model says (requests may rewrite
// only the per-request fields).
void check_network(CRoute& r, const ModelLoad& m);

// The requests of targets 2 and 5: [u8 count][u8 flags][4 requests of 32 bytes]
// before the network input. A request:
//   0  u8 mode      below 0xC0: mode % 3; C0..DF: 3..34; E0..FF: -1..-32
//   1  u8 flags     bit 0: useDisabledEdges; bit 1/2: start/end point absolute;
//                   bit 3: empty box before the request
//   2  u16 speed[4], u16 costRate[3]
//   16 start point, 24 end point: two i32 a, b each. Absolute: (a, b).
//      Otherwise the vertex in slot a % vertexCount moved by the low and high
//      16 bits of b, each / 8 (within about 4 km of the network).
constexpr size_t kRequestBytes = 32;
constexpr size_t kMaxRequests = 4;
constexpr size_t kRequestHeaderBytes = 2 + kMaxRequests * kRequestBytes;

struct FuzzRequest {
    int32_t mode;
    uint8_t flags;
    uint16_t speed[4];
    uint16_t costRate[3];
    tagPOINT start;
    tagPOINT end;
};
FuzzRequest decode_request(const uint8_t* p, const CRoute& r);

// A failed request leaves one of the request texts (with its line feed).
bool is_request_message(const char* error_text);

// The test build's allocation hook; harmless no-ops without it.
bool have_fault_injection();
void arm_fault(long n);
long allocation_attempts();
long live_blocks();

}  // namespace astrada::fuzz

#endif
