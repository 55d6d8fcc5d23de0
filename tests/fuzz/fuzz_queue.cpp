// Target 3: CPQueue driven by a fuzzed sequence of Add, re-positioning,
// GetMin and Reset, checked after every step against a plain model: the
// multiset of queued vertices, the least key out of GetMin, heap order over
// the slots, and the capacity that doubling gives.
//
// Input: [u8 capacity][ops]. The queue starts with capacity b % 10 when that
// is below 9 (its storage has room for far more), else the constructor's
// 100000, so that growth happens within a few dozen insertions. Each op is
// three bytes: op, a, b.
//   op % 6 == 0  Add(v, false), v = pool[a % 16]; a vertex not queued first
//                gets cost b % 16 and estimate b / 16 (b == 255: +infinity)
//   op % 6 == 1  lower v's cost by b % 8 and Add(v or its twin, true): the twin
//                (a & 16) is another record with v's id; a vertex queued
//                twice is left alone, its key may not drop
//   op % 6 == 2, 5  GetMin()
//   op % 6 == 3  Reset()
//   op % 6 == 4  the next op's allocation fails (fault-injection builds)
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz_targets.h"
#include "harness.h"

namespace astrada::fuzz {

namespace {

constexpr int kPool = 16;

double key(const vertex* v) { return v->estimate + v->cost; }

vertex make_vertex(uint32_t id) {
    vertex v;
    memset(&v, 0, sizeof v);
    v.id = id;
    return v;
}

struct Model {
    std::vector<vertex*> queued;  // a multiset
    int32_t capacity;

    long copies(const vertex* v) const { return std::count(queued.begin(), queued.end(), v); }

    // Add's first step: a full queue doubles (an empty one of capacity 0 gets the first 100000).
    void grow_if_full(bool allocation_fails) {
        if (static_cast<int32_t>(queued.size()) < capacity || allocation_fails) return;
        capacity = capacity == 0 ? 100000 : capacity * 2;
    }
};

void check_against(const CPQueue& q, const Model& m) {
    check(q.count == static_cast<int32_t>(m.queued.size()), "count differs from the model");
    check(q.capacity == m.capacity, "capacity differs from the model");
    check(q.count <= q.capacity, "more vertices queued than slots");
    vertex** const items = q.items;
    const int32_t n = q.count;
    for (int32_t i = 2; i <= n; ++i) {
        check(!(key(items[i / 2]) > key(items[i])), "heap order broken");
    }
    std::vector<vertex*> slots(items + 1, items + 1 + n);
    std::vector<vertex*> want = m.queued;
    std::sort(slots.begin(), slots.end());
    std::sort(want.begin(), want.end());
    check(slots == want, "queued vertices differ from the model");
}

}  // namespace

int fuzz_queue_one(const uint8_t* data, size_t size) {
    std::vector<vertex> pool;
    std::vector<vertex> twins;
    for (int i = 0; i < kPool; ++i) pool.push_back(make_vertex(static_cast<uint32_t>(i + 1)));
    for (int i = 0; i < kPool; ++i) twins.push_back(make_vertex(static_cast<uint32_t>(i + 1)));

    const long live_before = live_blocks();
    arm_fault(0);
    {
        CPQueue q;
        check(q.capacity == 100000 && q.count == 0 && q.items != nullptr, "a new queue is not empty with 100000 slots");
        Model m{{}, q.capacity};
        if (size >= 1 && data[0] % 10 < 9) {
            q.capacity = data[0] % 10;
            m.capacity = q.capacity;
        }
        bool fail_next = false;
        for (size_t pos = 1; pos + 3 <= size; pos += 3) {
            const uint8_t op = data[pos] % 6;
            const uint8_t a = data[pos + 1];
            const uint8_t b = data[pos + 2];
            const bool fails = fail_next && have_fault_injection();
            fail_next = false;
            if (fails) arm_fault(1);
            vertex* v = &pool[a % kPool];
            switch (op) {
                case 0:
                    if (m.copies(v) == 0) {
                        v->cost = b % 16;
                        v->estimate = b == 255 ? std::numeric_limits<double>::infinity() : b / 16;
                    }
                    m.grow_if_full(fails);
                    q.Add(v, false);
                    if (static_cast<int32_t>(m.queued.size()) < m.capacity) m.queued.push_back(v);
                    break;
                case 1: {
                    const long copies = m.copies(v);
                    if (copies > 1) break;
                    v->cost -= b % 8;
                    m.grow_if_full(fails);
                    q.Add((a & 16) ? &twins[a % kPool] : v, true);
                    break;
                }
                case 2:
                case 5: {
                    vertex* got = q.GetMin();
                    if (m.queued.empty()) {
                        check(got == nullptr, "GetMin on an empty queue returned a vertex");
                        break;
                    }
                    check(got != nullptr, "GetMin returned null from a queue with vertices");
                    double least = key(m.queued.front());
                    for (vertex* x : m.queued) least = std::min(least, key(x));
                    check(key(got) == least, "GetMin returned a vertex without the least key");
                    auto it = std::find(m.queued.begin(), m.queued.end(), got);
                    check(it != m.queued.end(), "GetMin returned a vertex that was not queued");
                    m.queued.erase(it);
                    break;
                }
                case 3:
                    q.Reset();
                    m.queued.clear();
                    break;
                case 4: fail_next = true; break;
            }
            if (fails) arm_fault(0);
            check_against(q, m);
        }
    }
    check(live_blocks() == live_before, "the queue's slots outlived it");
    return 0;
}

}  // namespace astrada::fuzz

#if defined(ASTRADA_FUZZ_ENTRY)
ASTRADA_FUZZ_SANITIZER_DEFAULTS
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return astrada::fuzz::fuzz_queue_one(data, size);
}
#endif
