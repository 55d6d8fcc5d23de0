#include "platform/threads.h"

#include <system_error>

namespace astrada {

namespace {

struct Gate {
    void (*body)(int, int, void*);
    void* context;
    std::atomic<int> team{-1};  // published once every thread that could be started is
    std::atomic<int> next{1};   // the members' numbers, 0 being the caller's
};

void member(Gate* gate) {
    int team;
    while ((team = gate->team.load(std::memory_order_acquire)) < 0) std::this_thread::yield();
    gate->body(gate->next.fetch_add(1), team, gate->context);
}

}  // namespace

int threads_for(int requested) {
    if (requested > 0) return requested < kMostThreads ? requested : kMostThreads;
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores < static_cast<unsigned>(kMostThreads) ? static_cast<int>(cores) : kMostThreads;
}

void run_threads(int threads, void (*body)(int thread, int team, void* context), void* context) {
    if (threads <= 1) {
        body(0, 1, context);
        return;
    }
    if (threads > kMostThreads) threads = kMostThreads;
    Gate gate{body, context};
    std::thread started[kMostThreads];
    int count = 1;
    for (int t = 1; t < threads; ++t) {
        // The library raises nothing: a thread the system refuses makes the team smaller.
        try {
            started[count] = std::thread(member, &gate);
            ++count;
        } catch (const std::system_error&) {
            break;
        }
    }
    gate.team.store(count, std::memory_order_release);
    body(0, count, context);
    for (int t = 1; t < count; ++t) started[t].join();
}

}  // namespace astrada
