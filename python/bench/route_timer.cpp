// The C++ side of the Python benchmark: times one Query::route inside C++,
// so that bench.py can set the binding's cost against the call it wraps, in
// the same process, interleaved request by request (other load on the
// machine then moves both timings alike). bench.py compiles it into a shared
// library and calls it through ctypes.
#include <astrada/astrada.hpp>

#include <chrono>
#include <memory>

namespace {

struct Timer {
    std::unique_ptr<astrada::Network> network;
    std::unique_ptr<astrada::Query> query;
};

}  // namespace

extern "C" {

// Null when the network cannot be opened.
void* timer_open(const char* vertex_file) {
    astrada::Status status;
    auto timer = std::make_unique<Timer>();
    timer->network = astrada::Network::open(vertex_file, &status);
    if (!timer->network) return nullptr;
    timer->query = astrada::Query::create(*timer->network, &status);
    if (!timer->query) return nullptr;
    return timer.release();
}

// Nanoseconds one route took (time mode, the default profile); *cost is
// the route's cost, or -1 when none was found.
long long timer_route(void* handle, int x1, int y1, int x2, int y2, double* cost) {
    Timer& timer = *static_cast<Timer*>(handle);
    const astrada::Profile profile;
    astrada::Route route;
    const auto start = std::chrono::steady_clock::now();
    const astrada::Status status = timer.query->route(profile, {x1, y1}, {x2, y2}, &route);
    const auto stop = std::chrono::steady_clock::now();
    *cost = status == astrada::Status::Ok ? route.cost : -1;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count();
}

void timer_close(void* handle) { delete static_cast<Timer*>(handle); }
}
