// One shared network, sixteen threads, each with its own query, answering a
// shuffled mix of routes and tables at once: every answer equals the one
// thread's. Run under ThreadSanitizer (scripts/tsan), which reports any
// state the threads share without synchronisation.
#include <gtest/gtest.h>
#include <astrada/astrada.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "fixture.h"
#include "scenario.h"

using namespace astrada::reliability;
using astrada::test::TempDir;

namespace {

// What one request answers, comparable bit for bit.
struct Reply {
    astrada::Status status = astrada::Status::Ok;
    std::vector<int32_t> segments;
    std::vector<uint64_t> bits;  // cost, length, duration; a table's cells

    bool operator==(const Reply& o) const { return status == o.status && segments == o.segments && bits == o.bits; }
};

uint64_t bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

astrada::Profile profile_of(const Request& q) {
    astrada::Profile p;
    p.mode = static_cast<astrada::Mode>(q.mode);
    std::memcpy(p.speed, q.speed, sizeof p.speed);
    std::memcpy(p.cost_rate, q.costRate, sizeof p.cost_rate);
    p.use_disabled_edges = q.useDisabledEdges != 0;
    return p;
}

// Even requests are routes; every fifth is a small table of its points and
// the next request's.
Reply answer(astrada::Query& query, const std::vector<Request>& requests, size_t i) {
    const Request& q = requests[i];
    Reply r;
    if (i % 5 == 4) {
        const Request& n = requests[(i + 1) % requests.size()];
        const astrada::Point points[4] = {
            {q.startX, q.startY}, {q.endX, q.endY}, {n.startX, n.startY}, {n.endX, n.endY}};
        double costs[8], lengths[8], durations[8];
        r.status = query.table(profile_of(q), points, 2, points + 2, 2, costs, lengths, durations);
        for (int c = 0; c < 4; ++c) r.bits.insert(r.bits.end(), {bits(costs[c]), bits(lengths[c]), bits(durations[c])});
        return r;
    }
    astrada::Route route;
    r.status = query.route(profile_of(q), {q.startX, q.startY}, {q.endX, q.endY}, &route);
    r.segments.assign(route.segments, route.segments + route.segment_count);
    r.bits = {bits(route.cost), bits(route.length_m), bits(route.duration_s), static_cast<uint64_t>(route.start.x),
              static_cast<uint64_t>(route.end.y)};
    return r;
}

TEST(SharedThreads, SixteenThreadsOnOneNetworkAnswerAsOneThreadDoes) {
    constexpr int kThreads = 16;
    TempDir dir;
    const auto grid = random_grid(40, 40, 7);
    const std::vector<Request> requests = random_requests(grid, 400, 13);
    astrada::Status status;
    std::string message;
    const std::unique_ptr<astrada::Network> net =
        astrada::Network::open(write(dir.path(), grid, "shared"), &status, &message);
    ASSERT_TRUE(net) << message;

    std::vector<Reply> reference;
    {
        auto query = astrada::Query::create(*net, &status);
        ASSERT_TRUE(query);
        for (size_t i = 0; i < requests.size(); ++i) reference.push_back(answer(*query, requests, i));
    }
    size_t routes = 0;
    for (const Reply& r : reference) routes += r.status == astrada::Status::Ok && !r.segments.empty();
    ASSERT_GT(routes, requests.size() / 3);

    std::vector<std::vector<std::pair<size_t, Reply>>> got(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            astrada::Status made;  // each thread its own: a status is no shared state either
            auto query = astrada::Query::create(*net, &made);
            if (!query) return;
            std::vector<size_t> order(requests.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t)));
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();  // all start at once
            for (size_t i : order) got[t].emplace_back(i, answer(*query, requests, i));
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(got[t].size(), requests.size()) << "thread " << t;
        for (const auto& [i, reply] : got[t]) ASSERT_TRUE(reply == reference[i]) << "thread " << t << ", request " << i;
    }
}

}  // namespace

namespace {

// Preparing and customizing on teams of threads, then sixteen threads on one
// metric, and a metric cache asked for two profiles by all of them at once.
TEST(SharedThreads, SixteenThreadsOnOneMetricAnswerAsOneThreadDoes) {
    constexpr int kThreads = 16;
    TempDir dir;
    const auto grid = random_grid(60, 60, 9);
    const std::vector<Request> requests = random_requests(grid, 300, 17);
    const std::string path = write(dir.path(), grid, "metric");
    char message[256];
    ASSERT_EQ(astrada::prepare(path.c_str(), 4, nullptr, nullptr, message, sizeof message), astrada::Status::Ok)
        << message;
    astrada::Status status;
    const std::unique_ptr<astrada::Network> net = astrada::Network::open(path, &status);
    ASSERT_TRUE(net && net->has_hierarchy());
    astrada::Profile time, distance;
    distance.mode = astrada::Mode::Distance;
    const std::unique_ptr<astrada::Metric> metric = astrada::Metric::create(*net, time, 4, &status);
    ASSERT_TRUE(metric);

    auto ask = [&](astrada::Query& query, const astrada::Metric& m, size_t i) {
        const Request& q = requests[i];
        Reply r;
        if (i % 5 == 4) {
            const Request& n = requests[(i + 1) % requests.size()];
            const astrada::Point points[4] = {
                {q.startX, q.startY}, {q.endX, q.endY}, {n.startX, n.startY}, {n.endX, n.endY}};
            double costs[8], lengths[8], durations[8];
            r.status = query.table(m, points, 2, points + 2, 2, costs, lengths, durations);
            for (int c = 0; c < 4; ++c)
                r.bits.insert(r.bits.end(), {bits(costs[c]), bits(lengths[c]), bits(durations[c])});
            return r;
        }
        astrada::Route route;
        r.status = query.route(m, {q.startX, q.startY}, {q.endX, q.endY}, &route);
        r.segments.assign(route.segments, route.segments + route.segment_count);
        r.bits = {bits(route.cost), bits(route.length_m), bits(route.duration_s)};
        return r;
    };
    std::vector<Reply> reference;
    {
        auto query = astrada::Query::create(*net, &status);
        for (size_t i = 0; i < requests.size(); ++i) reference.push_back(ask(*query, *metric, i));
    }
    astrada::MetricCache cache(*net, 1, 2);  // room for one: the two profiles evict each other
    std::vector<std::vector<std::pair<size_t, Reply>>> got(kThreads);
    std::vector<int> cached(kThreads, 0);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            astrada::Status made;
            auto query = astrada::Query::create(*net, &made);
            if (!query) return;
            std::vector<size_t> order(requests.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t)));
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            for (size_t i : order) got[t].emplace_back(i, ask(*query, *metric, i));
            // A metric from the cache answers as the one made directly.
            const std::shared_ptr<const astrada::Metric> m = cache.get(t % 2 ? distance : time, &made);
            if (m && t % 2 == 0) cached[t] = ask(*query, *m, 0) == reference[0];
            if (m && t % 2 == 1) cached[t] = m->profile().mode == astrada::Mode::Distance;
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(got[t].size(), requests.size()) << "thread " << t;
        for (const auto& [i, reply] : got[t]) ASSERT_TRUE(reply == reference[i]) << "thread " << t << ", request " << i;
        EXPECT_TRUE(cached[t]) << "thread " << t;
    }
    EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
