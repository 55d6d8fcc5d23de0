// A metric of the shared network: a profile, the edge costs it makes (the
// cost model's, exactly as the A* search adds them) and the weights they
// customize on the network's hierarchy.
#ifndef ASTRADA_SHARED_METRIC_DATA_H
#define ASTRADA_SHARED_METRIC_DATA_H

#include <math.h>

#include "astrada/astrada.hpp"
#include "hierarchy/metric.h"
#include "search/cost_model.h"
#include "shared/network_data.h"

namespace astrada {

// A profile of road classes: mode, four speeds, three rates.
class ClassCosts : public EdgeCosts {
public:
    ClassCosts(const Network::Data& net, const Profile& profile) : net_(net), profile_(profile) {
        weight_factors(static_cast<int>(profile.mode), profile.speed, profile.cost_rate, factor_);
        for (int k = 0; k < 4; ++k) time_factor_[k] = profile.speed[k] * kKmhToMs;
    }
    double weight(uint32_t e) const override {
        const EdgeItem& item = net_.edges[e];
        if (!item.enabled && !profile_.use_disabled_edges) return INFINITY;
        switch (profile_.mode) {
            case Mode::Time: return ModeRules<kModeTime>::weight(factor_, item.length, item.road_class);
            case Mode::Distance: return ModeRules<kModeDistance>::weight(factor_, item.length, item.road_class);
            case Mode::Cost: break;
        }
        return ModeRules<kModeCost>::weight(factor_, item.length, item.road_class);
    }
    double length_m(uint32_t e) const override { return net_.edges[e].length; }
    double hundredths(uint32_t e) const override {
        const EdgeItem& item = net_.edges[e];
        return ModeRules<kModeTime>::weight(time_factor_, item.length, item.road_class);
    }
    void fill(uint32_t first, uint32_t count, double* weight, double* length_m, double* hundredths) const override {
        for (uint32_t i = 0; i < count; ++i) {
            weight[i] = ClassCosts::weight(first + i);
            length_m[i] = ClassCosts::length_m(first + i);
            hundredths[i] = ClassCosts::hundredths(first + i);
        }
    }
    bool weight_is_length() const override { return profile_.mode == Mode::Distance; }
    bool weight_is_hundredths() const override { return profile_.mode == Mode::Time; }

private:
    const Network::Data& net_;
    const Profile profile_;
    double factor_[4];
    double time_factor_[4];
};

struct Metric::Data {
    const Network* network;
    Profile profile;
    ClassCosts costs;
    MetricData weights;

    Data(const Network& net, const Profile& p) : network(&net), profile(p), costs(net.data(), p) {}
};

}  // namespace astrada

#endif
