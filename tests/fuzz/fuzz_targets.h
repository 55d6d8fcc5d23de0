// The fuzz targets as plain functions, so that the corpus replay test
// can run every committed input through them without libFuzzer.
#ifndef ASTRADA_FUZZ_TARGETS_H
#define ASTRADA_FUZZ_TARGETS_H

#include <cstddef>
#include <cstdint>

namespace astrada::fuzz {

int fuzz_init_one(const uint8_t* data, size_t size);
int fuzz_route_one(const uint8_t* data, size_t size);
int fuzz_queue_one(const uint8_t* data, size_t size);
// The shared network: opening (target 1's input) and queries (target 2's).
int fuzz_open_one(const uint8_t* data, size_t size);
int fuzz_query_one(const uint8_t* data, size_t size);
// The hierarchy file beside a fixed network.
int fuzz_hierarchy_one(const uint8_t* data, size_t size);
// The sidecar of a small fixed network: the map data's reader.
int fuzz_sidecar_one(const uint8_t* data, size_t size);
// The service's request parser (tools/serve); no engine involved.
int fuzz_url_one(const uint8_t* data, size_t size);

}  // namespace astrada::fuzz

// In the fuzz binaries: allocations above the cap (kAllocationCapBytes) fail
// (null) instead of succeeding or aborting, so huge counts take the engine's
// own path.
#define ASTRADA_FUZZ_SANITIZER_DEFAULTS                                                \
    extern "C" const char* __asan_default_options() {                                  \
        return "allocator_may_return_null=1:max_allocation_size_mb=32:detect_leaks=1"; \
    }                                                                                  \
    extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

#endif
