#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace astrada::tools {

unsigned default_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

bool run_parallel(const astrada::Network& network, size_t count, unsigned threads, const Job& job, std::string* error,
                  const std::function<void(size_t done)>& progress) {
    if (count == 0) return true;
    const size_t workers = std::min<size_t>(std::max(1u, threads), count);
    // Every query is had before any work starts, so a shortage stops the run cleanly.
    std::vector<std::unique_ptr<astrada::Query>> queries;
    for (size_t i = 0; i < workers; ++i) {
        astrada::Status status = astrada::Status::Ok;
        queries.push_back(astrada::Query::create(network, &status));
        if (!queries.back()) {
            *error = "cannot make query " + std::to_string(i + 1) + " of " + std::to_string(workers) + ": " +
                     astrada::status_text(status) + " (fewer --threads need less memory)";
            return false;
        }
    }

    std::atomic<size_t> next{0}, done{0};
    std::mutex mutex;
    std::condition_variable finished;
    size_t running = 0;  // threads at work
    std::string failure;
    auto fail = [&](std::string text) {
        std::lock_guard<std::mutex> lock(mutex);
        if (failure.empty()) failure = std::move(text);
        next = count;  // hand out nothing more
    };
    auto work = [&](astrada::Query& query) {
        try {
            for (size_t i; (i = next++) < count;) {
                std::string why;
                if (!job(query, i, &why)) {
                    fail(why.empty() ? "failed" : why);
                    break;
                }
                ++done;
            }
        } catch (const std::bad_alloc&) {
            fail("not enough memory");
        } catch (const std::exception& e) {
            fail(e.what());
        }
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        finished.notify_all();
    };

    // With progress to report, the calling thread only watches; otherwise it
    // takes a query of its own.
    const size_t first = progress ? 0 : 1;
    std::vector<std::thread> pool;
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = 0;
        try {
            for (size_t i = first; i < workers; ++i) {
                pool.emplace_back(work, std::ref(*queries[i]));
                ++running;
            }
        } catch (const std::system_error&) {
            // Fewer threads than asked for: those started do the work.
        }
    }
    if (pool.empty() || !progress) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++running;
        }
        work(*queries[0]);
    } else {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(200));
            lock.unlock();
            progress(done);
            lock.lock();
        }
    }
    for (std::thread& t : pool) t.join();
    if (progress) progress(done);
    if (!failure.empty()) {
        *error = failure;
        return false;
    }
    return true;
}

}  // namespace astrada::tools
