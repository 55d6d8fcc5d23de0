// Target 1: arbitrary bytes as the vertex and edge files, through Init.
// Every outcome is compared with a plain model of loading: result, message,
// the host's name buffer, every record and list, closed files; then UnLoad
// must give back every block that loading obtained.
#include "fuzz_targets.h"
#include "harness.h"

namespace astrada::fuzz {

int fuzz_init_one(const uint8_t* data, size_t size) {
    const NetworkInput in = split_network(data, size);
    CRoute& r = engine();
    const long live_before = live_blocks();
    init_and_check(r, in);
    arm_fault(0);
    check(r.UnLoad(), "UnLoad returned false");
    check(r.vertices == nullptr && r.vertexCount == 0, "UnLoad left a network");
    check(r.UnLoad(), "a second UnLoad returned false");
    check(live_blocks() == live_before, "UnLoad left blocks of the load behind");
    return 0;
}

}  // namespace astrada::fuzz

#if defined(ASTRADA_FUZZ_ENTRY)
ASTRADA_FUZZ_SANITIZER_DEFAULTS
// The engine object exists before the first input, so that no input seems to
// leak its queue.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    astrada::fuzz::engine();
    return 0;
}
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return astrada::fuzz::fuzz_init_one(data, size);
}
#endif
