// Work spread over threads, each with a Query of its own on one shared
// network. The library starts no threads: the tools start them here.
#ifndef ASTRADA_TOOLS_PARALLEL_H
#define ASTRADA_TOOLS_PARALLEL_H

#include <astrada/astrada.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace astrada::tools {

// --threads takes 1 to this; more would only cost memory (a query each).
constexpr unsigned kMostThreads = 1024;

// The machine's cores, at least 1: the default of --threads.
unsigned default_threads();

// One piece of work: false with a message stops the run.
using Job = std::function<bool(astrada::Query& query, size_t index, std::string* error)>;

// Calls job for every index below count, handing the indices out in
// increasing order to up to `threads` threads (never more than count). While
// they work, progress(done) is called on the calling thread every fifth of a
// second, and once more at the end. False with a message when a query cannot
// be had or a job fails; the jobs still running finish theirs first.
bool run_parallel(const astrada::Network& network, size_t count, unsigned threads, const Job& job, std::string* error,
                  const std::function<void(size_t done)>& progress = {});

}  // namespace astrada::tools

#endif
