// The queue's order, written once for every form of the queue: a binary
// min-heap in slots 1 to count, where the children of slot i are 2i and
// 2i + 1. Which of two equal keys comes out first depends on these rules, and
// a route's predecessors depend on which comes out first, so every form must
// follow them to the letter:
//   - rising stops at a parent whose key is not greater (equal keys never pass);
//   - sinking takes the right child only when the left one's key is greater,
//     and stops at a child whose key is greater than or equal to its own;
//   - every test is an ordinary comparison, so a NaN key makes it false:
//     rising stops, and sinking keeps the left child and goes on.
// key_of(item) gives an item's key; place(i, item) stores an item into slot i
// (and may note where it went).
#ifndef ASTRADA_SEARCH_HEAP_ORDER_H
#define ASTRADA_SEARCH_HEAP_ORDER_H

#include <stdint.h>

namespace astrada {

template <class Item, class KeyOf, class Place>
inline void heap_rise(Item* items, int64_t i, KeyOf key_of, Place place) {
    const Item moving = items[i];
    const double k = key_of(moving);
    while (i > 1) {
        const int64_t p = i / 2;
        if (!(key_of(items[p]) > k)) break;
        place(i, items[p]);
        i = p;
    }
    place(i, moving);
}

template <class Item, class KeyOf, class Place>
inline void heap_sink(Item* items, int64_t count, int64_t i, KeyOf key_of, Place place) {
    const Item moving = items[i];
    const double k = key_of(moving);
    for (;;) {
        int64_t c = 2 * i;
        if (c > count) break;
        double ck = key_of(items[c]);
        if (c + 1 <= count) {
            const double rk = key_of(items[c + 1]);
            if (ck > rk) {
                ++c;
                ck = rk;
            }
        }
        if (ck >= k) break;
        place(i, items[c]);
        i = c;
    }
    place(i, moving);
}

}  // namespace astrada

#endif
