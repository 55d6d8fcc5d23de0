// CPQueue against its rules written out plainly, over random sequences of
// operations: ids queued twice, records sharing an id, keys that rise
// without a re-positioning, copies sharing the slots, Reset.
#include <gtest/gtest.h>

#include <random>

#include <astrada/route.h>

namespace {

// The queue's rules written out plainly, on a vector of vertex pointers.
struct PlainQueue {
    std::vector<vertex*> slot{nullptr};
    static double key(const vertex* v) { return v->estimate + v->cost; }
    void up(size_t i) {
        while (i > 1 && key(slot[i / 2]) > key(slot[i])) {
            std::swap(slot[i / 2], slot[i]);
            i /= 2;
        }
    }
    void add(vertex* v, bool reposition) {
        if (reposition) {
            for (size_t i = 1; i < slot.size(); ++i) {
                if (slot[i]->id == v->id) return up(i);
            }
            return;
        }
        slot.push_back(v);
        up(slot.size() - 1);
    }
    vertex* min() {
        if (slot.size() == 1) return nullptr;
        vertex* top = slot[1];
        slot[1] = slot.back();
        slot.pop_back();
        size_t n = slot.size() - 1, i = 1;
        while (i <= n) {
            size_t c = 2 * i;
            if (c + 1 <= n && key(slot[c]) > key(slot[c + 1])) ++c;
            if (c > n || key(slot[c]) >= key(slot[i])) break;
            std::swap(slot[i], slot[c]);
            i = c;
        }
        return top;
    }
};

TEST(QueueModel, RandomOperationsFollowThePlainRules) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        // Records with ids 1 to 60; the last twenty share ids with others.
        std::vector<vertex> records(80);
        for (size_t i = 0; i < records.size(); ++i) {
            records[i] = vertex{};
            records[i].id = static_cast<uint32_t>(i < 60 ? i + 1 : pick(1, 60));
            records[i].cost = pick(0, 50);
            records[i].estimate = pick(0, 3);
        }
        CPQueue q;
        PlainQueue plain;
        for (int step = 0; step < 300; ++step) {
            vertex* v = &records[pick(0, static_cast<int>(records.size()) - 1)];
            switch (pick(0, 9)) {
                case 0:
                case 1:
                case 2:
                    q.Add(v, false);
                    plain.add(v, false);
                    break;
                case 3:
                case 4:
                case 5:
                    v->cost -= pick(0, 20);  // a lower key, then re-positioned by id
                    q.Add(v, true);
                    plain.add(v, true);
                    break;
                case 6:
                    v->cost += pick(1, 20);  // a key that rises is not moved
                    break;
                case 7:
                case 8: ASSERT_EQ(q.GetMin(), plain.min()); break;
                case 9:
                    if (pick(0, 9) == 0) {
                        q.Reset();
                        plain.slot.resize(1);
                    } else if (pick(0, 4) == 0) {
                        CPQueue copy(q);  // shared slots for a while
                        copy.Add(v, false);
                        plain.add(v, false);
                        q.count = copy.count;
                    }
                    break;
            }
            ASSERT_EQ(static_cast<size_t>(q.count), plain.slot.size() - 1) << "step " << step;
            for (int s = 1; s <= q.count; ++s) ASSERT_EQ(q.items[s], plain.slot[s]) << "step " << step << " slot " << s;
        }
    }
}

}  // namespace
