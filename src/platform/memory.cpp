#include "platform/memory.h"

#include <stdlib.h>
#include <string.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(ASTRADA_FAULT_INJECTION)
#include <atomic>

#include "platform/fault_injection.h"

namespace {
std::atomic<long> g_fail_at{0};
std::atomic<long> g_fail_also{0};
std::atomic<long> g_attempts{0};
std::atomic<long> g_live{0};

bool injected_failure() {
    long n = ++g_attempts;
    return n == g_fail_at.load() || n == g_fail_also.load();
}
}  // namespace

extern "C" {
void astrada_fail_allocation(long n) { astrada_fail_allocations(n, 0); }
void astrada_fail_allocations(long n, long m) {
    g_attempts = 0;
    g_fail_at = n;
    g_fail_also = m;
}
long astrada_allocation_count(void) { return g_attempts.load(); }
long astrada_live_blocks(void) { return g_live.load(); }
}
#define ASTRADA_INJECT_FAILURE() injected_failure()
#define ASTRADA_COUNT_LIVE(delta) (g_live += (delta))
#else
#define ASTRADA_INJECT_FAILURE() false
#define ASTRADA_COUNT_LIVE(delta) ((void)0)
#endif

namespace astrada {

void* mem_alloc(size_t bytes) {
    if (ASTRADA_INJECT_FAILURE()) return nullptr;
    void* p = malloc(bytes == 0 ? 1 : bytes);
    if (p) ASTRADA_COUNT_LIVE(1);
    return p;
}

void* mem_calloc(size_t bytes) {
    if (ASTRADA_INJECT_FAILURE()) return nullptr;
    void* p = calloc(1, bytes == 0 ? 1 : bytes);
    if (p) ASTRADA_COUNT_LIVE(1);
    return p;
}

void* mem_alloc_array(size_t count, size_t size, bool zeroed) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    const size_t bytes = count * size;
#if defined(__linux__)
    // Arrays that searches reach at random: in huge pages where the system
    // lends them, so that each access costs fewer page-table walks.
    constexpr size_t kHuge = size_t{2} << 20;
    if (bytes >= 2 * kHuge) {
        if (ASTRADA_INJECT_FAILURE()) return nullptr;
        void* p = nullptr;
        if (posix_memalign(&p, kHuge, bytes) != 0) return nullptr;
        ASTRADA_COUNT_LIVE(1);
        madvise(p, bytes, MADV_HUGEPAGE);
        if (zeroed) memset(p, 0, bytes);
        return p;
    }
#endif
    return zeroed ? mem_calloc(bytes) : mem_alloc(bytes);
}

void* mem_realloc(void* block, size_t bytes) {
    if (!block) return mem_alloc(bytes);
    if (ASTRADA_INJECT_FAILURE()) return nullptr;
    return realloc(block, bytes == 0 ? 1 : bytes);
}

void mem_free(void* block) {
    if (!block) return;
    ASTRADA_COUNT_LIVE(-1);
    free(block);
}

void* shared_alloc(size_t count, size_t size, bool zeroed) {
    if (size != 0 && count > (SIZE_MAX - sizeof(BlockHeader)) / size) return nullptr;
    size_t bytes = sizeof(BlockHeader) + count * size;
    auto* h = static_cast<BlockHeader*>(zeroed ? mem_calloc(bytes) : mem_alloc(bytes));
    if (!h) return nullptr;
    if (!zeroed) memset(h, 0, sizeof(BlockHeader));
    h->h.holders = 1;
    return h + 1;
}

void shared_hold(void* payload) {
    if (payload) ++header_of(payload)->h.holders;
}

bool shared_unhold(void* payload) { return payload && --header_of(payload)->h.holders == 0; }

void shared_free(void* payload) {
    if (payload) mem_free(header_of(payload));
}

void shared_release(void* payload) {
    if (shared_unhold(payload)) shared_free(payload);
}

void* shared_resize(void* payload, size_t old_bytes, size_t new_bytes) {
    if (new_bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    if (!payload) return shared_alloc(new_bytes, 1, false);
    BlockHeader* h = header_of(payload);
    if (h->h.holders == 1) {
        auto* grown = static_cast<BlockHeader*>(mem_realloc(h, sizeof(BlockHeader) + new_bytes));
        return grown ? grown + 1 : nullptr;
    }
    // Another copy still works on the old block: give it up to that copy.
    void* fresh = shared_alloc(new_bytes, 1, false);
    if (!fresh) return nullptr;
    memcpy(fresh, payload, old_bytes < new_bytes ? old_bytes : new_bytes);
    --h->h.holders;
    return fresh;
}

}  // namespace astrada
