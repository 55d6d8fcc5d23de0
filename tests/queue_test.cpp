// CPQueue: heap order, ties, re-positioning by id, growth and copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access.h"

namespace {

// Vertices whose key (estimate + cost) is given; ids count from 1.
std::vector<vertex> vertices_with_keys(const std::vector<double>& keys) {
    std::vector<vertex> out(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        out[i] = vertex{};
        out[i].id = static_cast<uint32_t>(i + 1);
        out[i].cost = keys[i];
        out[i].estimate = 0.0;
    }
    return out;
}

std::vector<uint32_t> drain(CPQueue& q) {
    std::vector<uint32_t> ids;
    while (vertex* v = q.GetMin()) ids.push_back(v->id);
    return ids;
}

TEST(Queue, EmptyQueueGivesNull) {
    CPQueue q;
    EXPECT_EQ(q.GetMin(), nullptr);
    EXPECT_EQ(q.count, 0);
    auto v = vertices_with_keys({3});
    q.Add(&v[0], false);
    q.Reset();
    EXPECT_EQ(q.GetMin(), nullptr);
    EXPECT_EQ(q.count, 0);
    q.Add(&v[0], false);
    EXPECT_EQ(q.GetMin(), &v[0]);
    EXPECT_EQ(q.count, 0);
}

// Ties are broken by the heap's shape, not by insertion order.
TEST(Queue, OrderOfEqualKeys) {
    struct Case {
        std::vector<double> keys;
        std::vector<uint32_t> order;
    };
    const Case cases[] = {
        {{1, 4, 4}, {1, 3, 2}},        // P, Y, Z -> P, Z, Y
        {{1, 4, 4, 9}, {1, 2, 3, 4}},  // equal children: the left one moves up
        {{5, 5, 5, 5, 5}, {1, 5, 4, 3, 2}},
        {{9, 8, 7, 6, 5, 4, 3, 2, 1}, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        auto v = vertices_with_keys(c.keys);
        CPQueue q;
        for (auto& x : v) q.Add(&x, false);
        EXPECT_EQ(drain(q), c.order);
    }
}

TEST(Queue, KeyIsEstimatePlusCost) {
    auto v = vertices_with_keys({0, 0});
    v[0].cost = 1;
    v[0].estimate = 10;  // key 11
    v[1].cost = 10;
    v[1].estimate = 0;  // key 10
    CPQueue q;
    q.Add(&v[0], false);
    q.Add(&v[1], false);
    EXPECT_EQ(drain(q), (std::vector<uint32_t>{2, 1}));
}

TEST(Queue, NotANumberStopsTheWalkUpAndSwapsDown) {
    auto v = vertices_with_keys({1, 2, 3});
    v[0].cost = std::numeric_limits<double>::quiet_NaN();
    CPQueue q;
    for (auto& x : v) q.Add(&x, false);  // NaN in slot 1 compares false: nothing moves
    EXPECT_EQ(q.items[1], &v[0]);
    EXPECT_EQ(q.GetMin(), &v[0]);
    EXPECT_EQ(drain(q), (std::vector<uint32_t>{2, 3}));
}

TEST(Queue, RepositioningAfterALowerCost) {
    auto v = vertices_with_keys({5, 7, 9});  // A, B, C
    CPQueue q;
    for (auto& x : v) q.Add(&x, false);
    v[2].cost = 4;
    q.Add(&v[2], true);
    EXPECT_EQ(q.count, 3);
    EXPECT_EQ(q.items[1], &v[2]);
    EXPECT_EQ(q.items[2], &v[1]);
    EXPECT_EQ(q.items[3], &v[0]);
}

TEST(Queue, RepositioningFindsTheVertexByItsId) {
    auto v = vertices_with_keys({5, 7, 9});
    CPQueue q;
    for (auto& x : v) q.Add(&x, false);
    vertex stand_in = v[2];  // same id 3, another record
    v[2].cost = 1;
    q.Add(&stand_in, true);
    EXPECT_EQ(q.items[1], &v[2]);  // the queued record moved; the stand-in is not stored
    EXPECT_EQ(q.count, 3);
    EXPECT_EQ(AstradaAccess::GetItemIndex(q, &stand_in), 1);
    vertex stranger{};
    stranger.id = 42;
    q.Add(&stranger, true);  // not queued: nothing happens
    EXPECT_EQ(q.count, 3);
    EXPECT_EQ(AstradaAccess::GetItemIndex(q, &stranger), 0);
}

TEST(Queue, FirstMatchingSlotWinsWhenAnIdIsQueuedTwice) {
    auto v = vertices_with_keys({1, 2, 3});
    CPQueue q;
    q.Add(&v[0], false);
    q.Add(&v[1], false);
    q.Add(&v[2], false);
    q.Add(&v[1], false);  // the same vertex twice
    EXPECT_EQ(q.count, 4);
    EXPECT_EQ(AstradaAccess::GetItemIndex(q, &v[1]), 2);
    EXPECT_EQ(drain(q), (std::vector<uint32_t>{1, 2, 2, 3}));
}

TEST(Queue, CapacityDoublesAtThe100001stInsertion) {
    std::vector<double> keys(100001);
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<double>((i * 7919) % 100003);
    auto v = vertices_with_keys(keys);
    CPQueue q;
    for (int i = 0; i < 100000; ++i) q.Add(&v[i], false);
    EXPECT_EQ(q.capacity, 100000);
    q.Add(&v[100000], false);
    EXPECT_EQ(q.capacity, 200000);
    EXPECT_EQ(q.count, 100001);
    for (int i = 2; i <= q.count; ++i) {
        ASSERT_LE(q.items[i / 2]->cost, q.items[i]->cost) << "slot " << i;
    }
    q.Reset();
    EXPECT_EQ(q.capacity, 200000);  // a grown capacity stays
}

TEST(Queue, MoveOperationsOnEdgeSlots) {
    auto v = vertices_with_keys({2, 1});
    CPQueue q;
    q.Add(&v[0], false);
    AstradaAccess::MoveUp(q, 0);
    AstradaAccess::MoveUp(q, 1);
    AstradaAccess::MoveDown(q, 0);
    EXPECT_EQ(q.items[1], &v[0]);
    q.Add(&v[1], false);
    EXPECT_EQ(q.items[1], &v[1]);
}

// Copies share one slot array; a copy that grows takes a new one and leaves
// the old slots to the others.
TEST(Queue, CopiesShareSlotsUntilOneGrows) {
    std::vector<double> keys(100001, 1.0);
    auto v = vertices_with_keys(keys);
    CPQueue a;
    for (int i = 0; i < 100000; ++i) a.Add(&v[i], false);
    CPQueue b(a);
    EXPECT_EQ(b.items, a.items);
    EXPECT_EQ(b.count, 100000);
    vertex** old_slots = a.items;
    b.Add(&v[100000], false);
    EXPECT_EQ(b.capacity, 200000);
    EXPECT_NE(b.items, old_slots);
    EXPECT_EQ(a.items, old_slots);
    EXPECT_EQ(a.items[100000], &v[99999]);  // still readable
    CPQueue c;
    c = b;
    c = a;
    EXPECT_EQ(c.items, a.items);
    EXPECT_EQ(c.count, 100000);
}

}  // namespace
