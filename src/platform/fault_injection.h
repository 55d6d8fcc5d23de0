// Test builds only (ASTRADA_FAULT_INJECTION): make the n-th allocation of the
// library fail, counting from the call that armed the hook.
#ifndef ASTRADA_PLATFORM_FAULT_INJECTION_H
#define ASTRADA_PLATFORM_FAULT_INJECTION_H

#if defined(_WIN32)
#if defined(ASTRADA_BUILDING_DLL)
#define ASTRADA_TEST_API __declspec(dllexport)
#else
#define ASTRADA_TEST_API __declspec(dllimport)
#endif
#else
#define ASTRADA_TEST_API __attribute__((visibility("default")))
#endif

extern "C" {
// n >= 1: the n-th allocation from now on fails (only that one); 0 disarms.
ASTRADA_TEST_API void astrada_fail_allocation(long n);
// The same for two allocations, the n-th and the m-th (0: none).
ASTRADA_TEST_API void astrada_fail_allocations(long n, long m);
// Allocations attempted since the hook was last armed or disarmed.
ASTRADA_TEST_API long astrada_allocation_count(void);
// Blocks obtained and not yet released, over the life of the process.
ASTRADA_TEST_API long astrada_live_blocks(void);
}

#endif
