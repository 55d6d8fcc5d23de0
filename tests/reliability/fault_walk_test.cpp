// Storage exhaustion at every allocation of a host's whole lifecycle, through
// the test build's allocation hook. The walk knows nothing of where the
// library allocates: for n = 1, 2, 3, ... (and for pairs n < m, which reach
// the paths taken after a first failure) it makes those allocations fail and
// runs construction, Init, requests on the object and on a copy, Reset,
// UnLoad and destruction. Each operation must either give the answer of the
// run without failures (the library did without the storage) or fail with
// "Nedostatek paměti" (Init) or "Nedostatek paměti\n" (GetRoute) when an
// armed failure fell into it; after UnLoad or Reset the same operation is
// tried again and must then answer as without failures. Every block must be
// back when the object is gone. The walk ends when a run completes without
// meeting an armed failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "fixture.h"
#include "messages.h"
#include "platform/fault_injection.h"
#include "scenario.h"

using namespace astrada::reliability;
using astrada::test::kNoMemoryLoad;
using astrada::test::kNoMemoryRoute;
using astrada::test::NameBuffer;
using astrada::test::TempDir;

namespace {

struct Disarm {
    ~Disarm() { astrada_fail_allocations(0, 0); }
};

// What one run of a lifecycle met.
struct Walk {
    long n = 0, m = 0;      // the armed failures (0: none)
    long done_without = 0;  // armed failures the library did without
    long reported = 0;      // operations that failed with the memory message
    bool struck(long before, long after) const { return (n > before && n <= after) || (m > before && m <= after); }
};

// One operation of the lifecycle, tried until it gives the reference answer;
// every try that does not must have met an armed failure and report it with
// `message`, and `undo` (UnLoad, Reset) makes the next try legal.
template <typename Result>
Result attempt(Walk& w, const char* what, const Result& reference, const std::function<Result()>& op,
               const std::function<std::string()>& error, const std::string& message,
               const std::function<void()>& undo) {
    for (int tries = 0;; ++tries) {
        const long before = astrada_allocation_count();
        Result got = op();
        const long after = astrada_allocation_count();
        const bool struck = w.struck(before, after);
        if (got == reference) {
            if (struck) ++w.done_without;
            return got;
        }
        EXPECT_TRUE(struck) << what << ": another answer although no allocation failed";
        EXPECT_EQ(error(), message) << what;
        ++w.reported;
        if (!struck || tries == 2) {
            ADD_FAILURE() << what << ": no answer after " << tries + 1 << " tries";
            return got;
        }
        undo();
    }
}

// A host's lifecycle on one network: Init, the requests with Reset after
// each, then a copy that serves the first request again (its storage is
// shared with the object until it grows), UnLoad of both, destruction.
struct Lifecycle {
    std::string path;
    std::vector<Request> requests;
    std::vector<Answer> reference;  // filled by the run without failures
    bool with_copy = true;

    void run(Walk& w) {
        CRoute r;  // a failed queue allocation is not reported: the request retries it
        NameBuffer name(path);
        char* buffer = name.data();
        attempt<bool>(
            w, "Init", true, [&] { return r.Init(buffer); }, [&] { return std::string(r.errorText); }, kNoMemoryLoad,
            [&] {
                r.UnLoad();
                name = NameBuffer(path);
                buffer = name.data();
            });
        const bool record = reference.empty();
        for (size_t i = 0; i < requests.size(); ++i) {
            const Answer want = record ? Answer{} : reference[i];
            Answer got;
            if (record) {
                got = ask(r, requests[i]);
                reference.push_back(got);
            } else {
                got = attempt<Answer>(
                    w, "GetRoute", want, [&] { return ask(r, requests[i]); }, [&] { return std::string(r.errorText); },
                    kNoMemoryRoute, [&] { r.Reset(); });
            }
            r.Reset();
        }
        if (with_copy) {
            CRoute copy(r);
            if (record) {
                reference.push_back(ask(copy, requests[0]));
            } else {
                attempt<Answer>(
                    w, "GetRoute on a copy", reference.back(), [&] { return ask(copy, requests[0]); },
                    [&] { return std::string(copy.errorText); }, kNoMemoryRoute, [&] { copy.Reset(); });
            }
            copy.Reset();
            copy.UnLoad();
            // The object still holds the network and a queue of its own.
            if (!record) {
                attempt<Answer>(
                    w, "GetRoute after the copy", reference[0], [&] { return ask(r, requests[0]); },
                    [&] { return std::string(r.errorText); }, kNoMemoryRoute, [&] { r.Reset(); });
            }
            r.Reset();
        }
        r.UnLoad();
    }
};

struct Totals {
    long runs = 0;
    long allocations = 0;  // of the run without failures
    long done_without = 0;
    long reported = 0;
};

// Runs the lifecycle with the failure(s) armed; returns the allocations attempted.
long run_armed(Lifecycle& life, long n, long m, Totals& t) {
    SCOPED_TRACE("failing allocations " + std::to_string(n) + " and " + std::to_string(m));
    const long live_before = astrada_live_blocks();
    Walk w;
    w.n = n;
    w.m = m;
    astrada_fail_allocations(n, m);
    life.run(w);
    const long attempts = astrada_allocation_count();
    astrada_fail_allocations(0, 0);
    EXPECT_EQ(astrada_live_blocks(), live_before) << "blocks outlived the object";
    ++t.runs;
    t.done_without += w.done_without;
    t.reported += w.reported;
    return attempts;
}

Totals walk(Lifecycle& life, bool pairs) {
    Totals t;
    Disarm disarm;
    {
        Walk clean;
        astrada_fail_allocations(0, 0);
        const long live_before = astrada_live_blocks();
        life.run(clean);  // records the reference answers
        t.allocations = astrada_allocation_count();
        EXPECT_EQ(astrada_live_blocks(), live_before);
    }
    for (long n = 1;; ++n) {
        const long attempts = run_armed(life, n, 0, t);
        if (::testing::Test::HasFailure()) return t;
        if (pairs) {
            for (long m = n + 1;; ++m) {
                const long with_pair = run_armed(life, n, m, t);
                if (::testing::Test::HasFailure()) return t;
                if (m > with_pair) break;
            }
        }
        if (n > attempts) break;  // the failure was never met: every allocation has failed once
    }
    return t;
}

void report(const char* name, const Totals& t) {
    printf(
        "[ walk     ] %s: %ld allocations without failures; %ld runs; %ld failures done without, "
        "%ld operations failed with the memory message\n",
        name, t.allocations, t.runs, t.done_without, t.reported);
}

TEST(FaultWalk, EveryAllocationAndEveryPairOfALifecycle) {
    TempDir dir;
    Lifecycle life;
    life.path = write(dir.path(), mixed_grid(), "grid");
    life.requests = mixed_requests();
    const Totals t = walk(life, true);
    report("mixed grid, single and paired failures", t);
    EXPECT_GT(t.reported, 0);
    EXPECT_GE(t.allocations, 4);  // at least the queue's slots, the network and a route list
}

// A route of 25000 segments grows the route list twice, and 125000 queued
// leaves grow the queue, on the object and (sharing its slots) on a copy.
TEST(FaultWalk, GrowthOfTheQueueAndOfTheRouteList) {
    constexpr int kChain = 25001;
    TempDir dir;
    Lifecycle life;
    life.path = write(dir.path(), comb(kChain, 5), "comb");
    life.requests = {comb_request(kChain)};
    const Totals t = walk(life, false);
    report("comb of 150000 vertices, single failures", t);
    ASSERT_FALSE(life.reference.empty());
    const Answer& a = life.reference[0];
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.route.size(), static_cast<size_t>(kChain - 1));
    EXPECT_GT(t.reported, 0);
}

}  // namespace
