// What the Google Benchmark programs share: the statistics they report,
// how many passes over a query set one repetition takes, and their flags.
#ifndef ASTRADA_BENCH_RUNNER_H
#define ASTRADA_BENCH_RUNNER_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

namespace astrada::bench {

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const double at = p * static_cast<double>(v.size() - 1);
    const size_t i = static_cast<size_t>(at);
    return i + 1 < v.size() ? v[i] + (at - static_cast<double>(i)) * (v[i + 1] - v[i]) : v[i];
}
inline double p10(const std::vector<double>& v) { return percentile(v, 0.10); }
inline double p90(const std::vector<double>& v) { return percentile(v, 0.90); }

// Repetitions with their median and p10-p90.
inline benchmark::internal::Benchmark* with_statistics(benchmark::internal::Benchmark* b, int reps) {
    return b->Repetitions(reps)
        ->ComputeStatistics("p10", p10)
        ->ComputeStatistics("p90", p90)
        ->DisplayAggregatesOnly(true);
}

// Enough iterations of the whole set that one repetition lasts about
// min_rep_time of wall time; op(query, mode) runs one query.
template <class Op, class Set>
int64_t iterations_for(const Op& op, const Set& set, int mode, double min_rep_time) {
    const auto t0 = Clock::now();
    size_t done = 0;
    while (done < set.size() && (done == 0 || seconds_since(t0) < 0.5)) op(set[done++], mode);
    const double per_pass = seconds_since(t0) / static_cast<double>(done) * static_cast<double>(set.size());
    return std::clamp<int64_t>(static_cast<int64_t>(std::ceil(min_rep_time / per_pass)), 1, 100000);
}

// One GetRoute and one of Boost's whole queries, each timed alone.
inline double timed_getroute(CRoute& r, const Query& q, int mode) {
    set_request(r, mode, q.start, q.end);
    const auto t0 = Clock::now();
    const bool ok = r.GetRoute();
    const double t = seconds_since(t0);
    benchmark::DoNotOptimize(ok);
    r.Reset();
    return t;
}
inline double timed_boost_query(Peer& peer, const Query& q, int mode) {
    const auto t0 = Clock::now();
    const double cost = peer.query(q.startId - 1, q.endId - 1, mode);
    const double t = seconds_since(t0);
    benchmark::DoNotOptimize(cost);
    return t;
}

// Takes "--flag value" or "--flag=value" out of argv, for Google Benchmark
// to see only its own flags.
inline bool take(int& argc, char** argv, int& i, const char* flag, std::string* value) {
    const size_t n = std::strlen(flag);
    if (std::strncmp(argv[i], flag, n) != 0) return false;
    if (argv[i][n] == '=') {
        *value = argv[i] + n + 1;
    } else if (argv[i][n] == '\0' && i + 1 < argc) {
        *value = argv[i + 1];
        std::memmove(&argv[i + 1], &argv[i + 2], sizeof(char*) * static_cast<size_t>(argc - i - 2));
        --argc;
    } else {
        return false;
    }
    std::memmove(&argv[i], &argv[i + 1], sizeof(char*) * static_cast<size_t>(argc - i - 1));
    --argc;
    --i;
    return true;
}

// The flags both programs take: the network, the query sets, the repetitions.
struct RunOptions {
    std::string net, name;
    uint64_t seed = 7;
    size_t queries = 16, long_queries = 8;
    int reps = 5;
    double min_rep_time = 0.25;
    std::vector<int> modes{ModeDistance, ModeTime};
};

// Takes one of RunOptions' flags at argv[i], if it is one.
inline bool take_run_option(int& argc, char** argv, int& i, RunOptions& opt) {
    std::string v;
    if (take(argc, argv, i, "--net", &v)) opt.net = v;
    else if (take(argc, argv, i, "--name", &v)) opt.name = v;
    else if (take(argc, argv, i, "--seed", &v)) opt.seed = std::strtoull(v.c_str(), nullptr, 10);
    else if (take(argc, argv, i, "--queries", &v)) opt.queries = std::strtoul(v.c_str(), nullptr, 10);
    else if (take(argc, argv, i, "--long-queries", &v)) opt.long_queries = std::strtoul(v.c_str(), nullptr, 10);
    else if (take(argc, argv, i, "--reps", &v)) opt.reps = std::atoi(v.c_str());
    else if (take(argc, argv, i, "--min-rep-time", &v)) opt.min_rep_time = std::atof(v.c_str());
    else if (take(argc, argv, i, "--modes", &v)) {
        opt.modes.clear();
        if (v.find("distance") != std::string::npos) opt.modes.push_back(ModeDistance);
        if (v.find("time") != std::string::npos) opt.modes.push_back(ModeTime);
    } else {
        return false;
    }
    return true;
}

}  // namespace astrada::bench

#endif
