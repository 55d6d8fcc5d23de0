#include "network_state.h"

#include <filesystem>
#include <new>

#include "road_positions.h"
#include "sidecar.h"

namespace astrada::python {

std::shared_ptr<NetworkState> NetworkState::open(const std::string& path, std::string* warning) {
    std::shared_ptr<NetworkState> state(new NetworkState);
    state->path_ = path;
    Status status = Status::Ok;
    std::string message;
    state->network_ = Network::open(path, &status, &message);
    if (!state->network_) throw NetworkFailure{status, message.empty() ? std::string(status_text(status)) : message};
    // Every core customizes a profile the first time it is asked for.
    if (state->network_->has_hierarchy()) state->metrics_ = std::make_unique<MetricCache>(*state->network_, 8, 0);

    // The map data is optional: without it, or with a sidecar the library
    // refused, the network routes all the same (as `astrada route` does).
    const MapData* map = state->network_->map_data();
    if (!map) {
        std::error_code ignored;
        if (std::filesystem::exists(tools::sidecar_name(path), ignored))
            *warning = "the network opened without its map data: " + state->network_->map_data_message();
        return state;
    }
    state->crs_ = map->crs();
    state->road_attributes_ = tools::has_road_attributes(map);
    state->projection_ = tools::Projection::create(state->crs_, &state->projection_error_);
    return state;
}

const tools::Projection* NetworkState::projection(std::string* why) const {
    if (!map_data()) {
        *why = "the projection of " + path_ + " is unknown: " + network_->map_data_message();
        return nullptr;
    }
    if (!projection_) {
        *why = "the projection " + crs_ + " of the network's map data cannot be used: " + projection_error_;
        return nullptr;
    }
    return projection_.get();
}

NetworkState::Lease::Lease(NetworkState& state) : state_(state) {
    {
        std::lock_guard<std::mutex> lock(state.pool_mutex_);
        if (!state.idle_.empty()) {
            query_ = std::move(state.idle_.back());
            state.idle_.pop_back();
            return;
        }
    }
    Status status = Status::Ok;
    query_ = Query::create(*state.network_, &status);
    if (!query_) throw std::bad_alloc();
}

NetworkState::Lease::~Lease() {
    std::lock_guard<std::mutex> lock(state_.pool_mutex_);
    try {
        state_.idle_.push_back(std::move(query_));
    } catch (const std::bad_alloc&) {
        // The query is freed instead of kept; the next lease makes another.
    }
}

}  // namespace astrada::python
