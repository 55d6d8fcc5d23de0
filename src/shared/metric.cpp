// Metrics: a profile customized on the network's hierarchy.
#include <new>

#include "platform/memory.h"
#include "shared/metric_data.h"

namespace astrada {

std::unique_ptr<Metric> Metric::create(const Network& network, const Profile& profile, int threads,
                                       Status* status) noexcept {
    return create(network, profile, nullptr, threads, status);
}

std::unique_ptr<Metric> Metric::create(const Network& network, const Profile& profile, const RoadProfile* road,
                                       int threads, Status* status) noexcept {
    if (status) *status = Status::InvalidArgument;
    if (Query::check(profile) != Status::Ok || (road && check(*road) != Status::Ok)) return nullptr;
    const Network::Data& net = network.data();
    if (status) *status = Status::DamagedNetwork;
    if (net.damaged) return nullptr;
    if (status) *status = Status::NoHierarchy;
    if (!net.hierarchy) return nullptr;
    if (status) *status = Status::OutOfMemory;
    void* block = mem_alloc(sizeof(Data));
    if (!block) return nullptr;
    Data* d = new (block) Data(network, profile, road);
    void* object =
        customize(*net.hierarchy, net.graph(), d->costs(), threads, &d->weights) ? mem_alloc(sizeof(Metric)) : nullptr;
    if (!object) {
        d->~Data();
        mem_free(d);
        return nullptr;
    }
    if (status) *status = Status::Ok;
    return std::unique_ptr<Metric>(new (object) Metric(d));
}

Metric::~Metric() {
    data_->~Data();
    mem_free(data_);
}

void Metric::operator delete(void* block) noexcept { mem_free(block); }

const Network& Metric::network() const noexcept { return *data_->network; }
const Profile& Metric::profile() const noexcept { return data_->profile; }
const RoadProfile* Metric::road_profile() const noexcept { return data_->has_road ? &data_->road : nullptr; }
size_t Metric::memory_bytes() const noexcept { return sizeof(Metric) + sizeof(Data) + data_->weights.memory_bytes(); }

}  // namespace astrada
