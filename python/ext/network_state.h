// What one astrada.Network holds: the engine's network with its map data, a
// pool of queries for the threads that call it, and the projection the map
// data names. Routes keep it alive, since they draw their coordinates from it.
#ifndef ASTRADA_PYTHON_NETWORK_STATE_H
#define ASTRADA_PYTHON_NETWORK_STATE_H

#include <astrada/astrada.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "projection.h"

namespace astrada::python {

// Raised as astrada.NetworkError (an OSError) with an English message, or
// as MemoryError for Status::OutOfMemory.
struct NetworkFailure {
    Status status;
    std::string message;
};

class NetworkState {
public:
    // Throws NetworkFailure (or std::bad_alloc). Needs no interpreter lock. A
    // warning, if any, is left in *warning (e.g. a damaged sidecar, without
    // which the network opened).
    static std::shared_ptr<NetworkState> open(const std::string& path, std::string* warning);

    const Network& network() const { return *network_; }
    // The metrics of the profiles asked for, customized on first use; null
    // for a network without a hierarchy made for it.
    MetricCache* metrics() const { return metrics_.get(); }
    const std::string& path() const { return path_; }

    // From the map data; empty when there is none.
    const std::string& crs() const { return crs_; }
    // Null when the network has no map data.
    const MapData* map_data() const { return network_->map_data(); }
    // The map data knows the roads' attributes: the road profile prices the network.
    bool has_road_attributes() const { return road_attributes_; }
    // Null without map data, or when PROJ cannot make its CRS; *why says
    // which. PROJ objects serve one thread at a time: callers hold the lock
    // it returns beside it.
    const tools::Projection* projection(std::string* why) const;
    std::mutex& projection_mutex() const { return projection_mutex_; }

    // A query of its own for the calling thread, handed back on destruction.
    class Lease {
    public:
        explicit Lease(NetworkState& state);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Query& query() { return *query_; }

    private:
        NetworkState& state_;
        std::unique_ptr<Query> query_;
    };

private:
    NetworkState() = default;

    std::unique_ptr<Network> network_;
    std::unique_ptr<MetricCache> metrics_;  // after network_: it goes first
    std::string path_;
    std::string crs_;
    bool road_attributes_ = false;
    std::unique_ptr<tools::Projection> projection_;
    std::string projection_error_;
    mutable std::mutex projection_mutex_;

    std::mutex pool_mutex_;
    std::vector<std::unique_ptr<Query>> idle_;
};

}  // namespace astrada::python

#endif
