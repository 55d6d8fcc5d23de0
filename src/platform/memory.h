// Every allocation of the library goes through these functions, so that a test
// build can make any one of them fail (fault injection) and so that all blocks
// shared between copies of an engine object carry the same small header.
#ifndef ASTRADA_PLATFORM_MEMORY_H
#define ASTRADA_PLATFORM_MEMORY_H

#include <stddef.h>
#include <stdint.h>

namespace astrada {

// Plain blocks: null on exhaustion, never an exception.
void* mem_alloc(size_t bytes);
// Zeroed storage: large blocks come as fresh zero pages, with no pass over them.
void* mem_calloc(size_t bytes);
// count * size bytes, or null when that cannot be represented or had.
void* mem_alloc_array(size_t count, size_t size, bool zeroed);
void* mem_realloc(void* block, size_t bytes);
void mem_free(void* block);

// Shared blocks: a 16-byte header in front of the payload counts the objects
// that hold the block (copies of an engine object share their storage). The
// header keeps the payload as aligned as the allocator's own blocks; the
// block's owner may use the two spare fields (zero in a new block).
union BlockHeader {
    struct {
        int32_t holders;
        int32_t spare_int;
        void* spare_ptr;
    } h;
    unsigned char raw[16];
};
static_assert(sizeof(BlockHeader) == 16, "the header keeps the payload 16-byte aligned");

inline BlockHeader* header_of(void* payload) { return static_cast<BlockHeader*>(payload) - 1; }

// Returns the payload, or null when count * size cannot be had or represented.
void* shared_alloc(size_t count, size_t size, bool zeroed);
void shared_hold(void* payload);
// Drops one holder; true when none is left and the caller must shared_free.
bool shared_unhold(void* payload);
void shared_free(void* payload);
// Drops one holder and frees the block when it was the last.
void shared_release(void* payload);
// Resizes the payload to new_bytes, keeping the first min(old, new) bytes.
// A block held by others is left to them and copied; on failure the block
// stays as it was and null is returned.
void* shared_resize(void* payload, size_t old_bytes, size_t new_bytes);

}  // namespace astrada

#endif
