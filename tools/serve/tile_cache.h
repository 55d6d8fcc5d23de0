// The tiles' PNGs in memory, the least recently used dropped first, within a
// bound in bytes. Safe to call from every connection thread.
#ifndef ASTRADA_SERVE_TILE_CACHE_H
#define ASTRADA_SERVE_TILE_CACHE_H

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace astrada::serve {

class TileCache {
public:
    explicit TileCache(size_t most_bytes) : most_bytes_(most_bytes) {}

    // Null when absent.
    std::shared_ptr<const std::string> find(uint64_t key);
    // Keeps png unless it alone is larger than the bound; drops the least
    // recently used tiles until the rest fits.
    void put(uint64_t key, std::shared_ptr<const std::string> png);
    size_t bytes() const;
    size_t size() const;

    // What one entry costs beside its bytes: the list's and the map's nodes.
    static constexpr size_t kEntryBytes = 96;

private:
    struct Entry {
        uint64_t key;
        std::shared_ptr<const std::string> png;
    };
    mutable std::mutex mutex_;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<uint64_t, std::list<Entry>::iterator> where_;
    size_t bytes_ = 0;
    size_t most_bytes_;
};

}  // namespace astrada::serve

#endif
