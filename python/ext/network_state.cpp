#include "network_state.h"

#include <new>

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

    // The sidecar is optional: without it, or with one that cannot be used,
    // the network routes all the same (as `astrada route` does).
    const std::string name = tools::sidecar_name(path);
    std::string error;
    switch (tools::read_sidecar(name, &state->sidecar_, &error)) {
        case tools::SidecarRead::Missing: return state;
        case tools::SidecarRead::Damaged:
            *warning = "ignoring the sidecar: " + error;
            state->sidecar_ = tools::Sidecar{};
            return state;
        case tools::SidecarRead::Ok: break;
    }
    state->has_sidecar_ = true;
    state->crs_ = state->sidecar_.crs;
    if (state->sidecar_.vertices != state->network_->vertex_count()) {
        *warning = "the sidecar " + name + " belongs to a network of " + std::to_string(state->sidecar_.vertices) +
                   " vertices, not " + std::to_string(state->network_->vertex_count()) +
                   ": its road shapes are ignored";
        state->sidecar_.shapes.clear();
        state->sidecar_.points.clear();
        state->sidecar_.index();
    }
    state->projection_ = tools::Projection::create(state->crs_, &state->projection_error_);
    return state;
}

const tools::Projection* NetworkState::projection(std::string* why) const {
    if (!has_sidecar_) {
        *why = "the network " + path_ + " has no sidecar (" + tools::sidecar_name(path_) +
               "), so its projection is unknown";
        return nullptr;
    }
    if (!projection_) {
        *why = "the projection " + crs_ + " of the network's sidecar cannot be used: " + projection_error_;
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
