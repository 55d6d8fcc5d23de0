// Threads for the calls that take a thread count, and only for them: every
// thread started here is joined before the call that started it returns.
#ifndef ASTRADA_PLATFORM_THREADS_H
#define ASTRADA_PLATFORM_THREADS_H

#include <stddef.h>

#include <atomic>
#include <thread>

namespace astrada {

// No team is larger.
constexpr int kMostThreads = 256;

// The threads a count of 0 or less asks for: one per core (at least one).
int threads_for(int requested);

// Runs body(t, team, context) on a team of up to `threads` threads, the
// caller's as t = 0, and returns when all are done. The team is as large as
// the system lets it be (team <= threads): every member learns its size
// before it starts, so that members may wait for each other.
void run_threads(int threads, void (*body)(int thread, int team, void* context), void* context);

template <class F>
void run_threads(int threads, F& f) {
    run_threads(
        threads, [](int t, int team, void* c) { (*static_cast<F*>(c))(t, team); }, &f);
}

// Calls f(i) for every i in [0, count), spread over the threads in chunks;
// with one thread, in order on the caller's.
template <class F>
void parallel_for(int threads, size_t count, size_t chunk, F& f) {
    if (threads <= 1 || count <= chunk) {
        for (size_t i = 0; i < count; ++i) f(i);
        return;
    }
    std::atomic<size_t> next{0};
    auto body = [&](int, int) {
        while (true) {
            const size_t begin = next.fetch_add(chunk);
            if (begin >= count) return;
            const size_t end = begin + chunk < count ? begin + chunk : count;
            for (size_t i = begin; i < end; ++i) f(i);
        }
    };
    const size_t chunks = (count + chunk - 1) / chunk;
    run_threads(chunks < static_cast<size_t>(threads) ? static_cast<int>(chunks) : threads, body);
}

// The members of a team wait here for each other.
class Barrier {
public:
    explicit Barrier(int team) : team_(team) {}
    void wait() {
        if (team_ <= 1) return;
        const unsigned generation = generation_.load(std::memory_order_acquire);
        if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == team_) {
            arrived_.store(0, std::memory_order_relaxed);
            generation_.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
        for (unsigned spins = 0; generation_.load(std::memory_order_acquire) == generation; ++spins) {
            if (spins > 64) std::this_thread::yield();
        }
    }

private:
    const int team_;
    std::atomic<int> arrived_{0};
    std::atomic<unsigned> generation_{0};
};

}  // namespace astrada

#endif
