#include "tile_cache.h"

namespace astrada::serve {

std::shared_ptr<const std::string> TileCache::find(uint64_t key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = where_.find(key);
    if (it == where_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->png;
}

void TileCache::put(uint64_t key, std::shared_ptr<const std::string> png) {
    const size_t cost = png->size() + kEntryBytes;
    if (cost > most_bytes_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = where_.find(key);
    if (it != where_.end()) {
        // Another thread drew the same tile meanwhile: one copy is enough.
        order_.splice(order_.begin(), order_, it->second);
        return;
    }
    order_.push_front({key, std::move(png)});
    where_[key] = order_.begin();
    bytes_ += cost;
    while (bytes_ > most_bytes_) {
        const Entry& last = order_.back();
        bytes_ -= last.png->size() + kEntryBytes;
        where_.erase(last.key);
        order_.pop_back();
    }
}

size_t TileCache::bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

size_t TileCache::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_.size();
}

}  // namespace astrada::serve
