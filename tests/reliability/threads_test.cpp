// Separate objects on separate threads at once, each with a network of its
// own, answer exactly as one object on one thread. Run under
// ThreadSanitizer (scripts/tsan), which reports any state the library
// shares between objects without synchronisation.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fixture.h"
#include "scenario.h"

using namespace astrada::reliability;
using astrada::test::NameBuffer;
using astrada::test::TempDir;

namespace {

std::vector<Answer> serve(const std::string& path, const std::vector<Request>& requests) {
    std::vector<Answer> out;
    CRoute r;
    NameBuffer name(path);
    if (!r.Init(name.data())) {
        ADD_FAILURE() << r.errorText;
        return out;
    }
    for (const Request& q : requests) {
        out.push_back(ask(r, q));
        r.Reset();
    }
    r.UnLoad();
    return out;
}

TEST(Threads, SeparateObjectsAnswerAsOneThreadDoes) {
    constexpr int kThreads = 8;
    TempDir dir;
    const auto net = random_grid(40, 40, 7);
    const auto requests = random_requests(net, 300, 11);
    const std::vector<Answer> reference = serve(write(dir.path(), net, "one"), requests);
    ASSERT_EQ(reference.size(), requests.size());
    size_t routes = 0;
    for (const Answer& a : reference) routes += a.ok;
    ASSERT_GT(routes, requests.size() / 2);  // mostly routes, some failures

    std::vector<std::string> paths;
    for (int t = 0; t < kThreads; ++t) paths.push_back(write(dir.path(), net, "thread" + std::to_string(t)));
    std::vector<std::vector<Answer>> answers(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();  // all start at once
            answers[t] = serve(paths[t], requests);
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(answers[t].size(), reference.size()) << "thread " << t;
        for (size_t i = 0; i < reference.size(); ++i) {
            ASSERT_EQ(answers[t][i], reference[i]) << "thread " << t << ", request " << i;
        }
    }
}

}  // namespace
