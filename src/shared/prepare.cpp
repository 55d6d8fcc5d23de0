// Preparing a network: the order, the hierarchy it makes, and the file.
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <new>
#include <thread>

#include "hierarchy/hierarchy_file.h"
#include "hierarchy/order.h"
#include "platform/memory.h"
#include "platform/threads.h"
#include "shared/network_data.h"

namespace astrada {

namespace {

// The caller's progress callback, called on the caller's thread only and at
// most every tenth of a second while the threads work.
struct Reporter {
    Progress progress;
    void* user;
    std::thread::id caller = std::this_thread::get_id();
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    std::atomic<bool> cancelled{false};
    OrderControl* control = nullptr;
    uint32_t vertex_count = 1;

    // False once the callback has asked to stop.
    bool report(double done) {
        if (progress && progress(done, user) != 0) cancelled = true;
        return !cancelled;
    }
    bool tick() {
        if (cancelled.load(std::memory_order_relaxed)) return false;
        if (!progress || std::this_thread::get_id() != caller) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now - last < std::chrono::milliseconds(100)) return true;
        last = now;
        // Ordering is most of the work: it runs to 90 %.
        const double ordered = static_cast<double>(control->ordered.load(std::memory_order_relaxed));
        return report(0.9 * ordered / vertex_count);
    }
};

Status say(Status status, char* message, size_t size, const char* format, const char* name) {
    if (message && size) snprintf(message, size, format, name);
    return status;
}

}  // namespace

Status prepare(const char* vertex_file, int threads, Progress progress, void* user, char* message,
               size_t message_size) noexcept {
    if (message && message_size) message[0] = '\0';
    Status status = Status::OutOfMemory;
    std::unique_ptr<Network> network = Network::open(vertex_file, &status, message, message_size);
    if (!network) return status;
    const Network::Data& net = network->data();
    if (net.damaged) {
        return say(Status::DamagedNetwork, message, message_size,
                   "the network '%s' is damaged (its ids or from fields break the rules a search relies on)",
                   vertex_file);
    }
    // The fingerprint of the files as they were opened: computed now, so that
    // a change while the order is computed leaves a stale file, not a wrong one.
    uint64_t fingerprint = 0;
    {
        const size_t length = strlen(vertex_file);
        char* edge_file = static_cast<char*>(mem_alloc(length + 1));
        if (!edge_file)
            return say(Status::OutOfMemory, message, message_size, "not enough memory to prepare '%s'", vertex_file);
        memcpy(edge_file, vertex_file, length + 1);
        edge_file[length - 2] = 'b';
        const Fingerprinted read = fingerprint_files(vertex_file, edge_file, &fingerprint);
        mem_free(edge_file);
        if (read == Fingerprinted::NoMemory) {
            return say(Status::OutOfMemory, message, message_size, "not enough memory to prepare '%s'", vertex_file);
        }
        if (read != Fingerprinted::Ok) {
            return say(Status::FileError, message, message_size, "cannot read the network files of '%s' again",
                       vertex_file);
        }
    }
    Reporter reporter{progress, user};
    OrderControl control;
    reporter.control = &control;
    reporter.vertex_count = net.vertex_count ? net.vertex_count : 1;
    control.tick = [](void* r) { return static_cast<Reporter*>(r)->tick(); };
    control.context = &reporter;
    if (!reporter.report(0.0))
        return say(Status::Cancelled, message, message_size, "preparing '%s' was cancelled", vertex_file);

    Array<uint32_t> order;
    switch (nested_dissection_order(net.graph(), threads_for(threads), &control, &order)) {
        case Ordered::Ok: break;
        case Ordered::Cancelled:
            return say(Status::Cancelled, message, message_size, "preparing '%s' was cancelled", vertex_file);
        case Ordered::NoMemory:
            return say(Status::OutOfMemory, message, message_size, "not enough memory to prepare '%s'", vertex_file);
    }
    if (!reporter.report(0.9))
        return say(Status::Cancelled, message, message_size, "preparing '%s' was cancelled", vertex_file);

    void* block = mem_alloc(sizeof(Hierarchy));
    if (!block)
        return say(Status::OutOfMemory, message, message_size, "not enough memory to prepare '%s'", vertex_file);
    Hierarchy* h = new (block) Hierarchy();
    struct Holder {
        Hierarchy* h;
        ~Holder() {
            h->~Hierarchy();
            mem_free(h);
        }
    } holder{h};
    if (build_hierarchy(net.graph(), static_cast<Array<uint32_t>&&>(order), h) != Built::Ok) {
        return say(Status::OutOfMemory, message, message_size, "not enough memory to prepare '%s'", vertex_file);
    }
    if (!reporter.report(0.95))
        return say(Status::Cancelled, message, message_size, "preparing '%s' was cancelled", vertex_file);

    char* path = hierarchy_file_name(vertex_file);
    if (!path) return say(Status::OutOfMemory, message, message_size, "not enough memory to prepare '%s'", vertex_file);
    const Written written = write_hierarchy(path, *h, fingerprint, message, message_size);
    mem_free(path);
    if (written != Written::Ok) return written == Written::NoMemory ? Status::OutOfMemory : Status::FileError;
    reporter.report(1.0);
    return Status::Ok;
}

}  // namespace astrada
