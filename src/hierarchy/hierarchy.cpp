/*
 * Makes the elimination hierarchy of a network from a given vertex order, or takes over one whose
 * order, up_first and up_head came from a file. Both ways end in derive, which works out the
 * remaining arrays from those three. Building runs the elimination itself and skips the clique
 * check; adopting tests ranges and order first and then asks derive for that check. Results go
 * straight into the caller's Hierarchy, so after NoMemory or Damaged it may be half filled and
 * must not be searched.
 */
#include "hierarchy/hierarchy.h"

#include <algorithm>

namespace astrada {

namespace {

// Parent, arcs from below, customization levels and the edges' arcs, from
// the upward arcs; checks the rules a file may break on the way.
Built derive(const GraphView& graph, Hierarchy* h, bool check) {
    // The offsets and heads must already be in range and rising, since they serve as indexes here
    // without a test. The hierarchy should be a fresh one: subtrees is appended to, not cleared
    // first.
    const uint32_t n = h->vertex_count;
    const uint32_t* first = h->up_first.data();
    const uint32_t* head = h->up_head.data();
    if (!h->parent.allocate(n) || !h->down_first.allocate(static_cast<size_t>(n) + 1, true) ||
        !h->down.allocate(h->arc_count)) {
        return Built::NoMemory;
    }
    // Heads rise within a rank, so the first one is the lowest and thus the parent. Each head is
    // counted one slot up, so that the running sum turns down_first[y] into the start of y's
    // group.
    for (uint32_t x = 0; x < n; ++x) {
        h->parent[x] = first[x] < first[x + 1] ? head[first[x]] : kNoRank;
        for (uint32_t a = first[x]; a < first[x + 1]; ++a) ++h->down_first[head[a] + 1];
    }
    for (uint32_t x = 0; x < n; ++x) h->down_first[x + 1] += h->down_first[x];
    {
        Array<uint32_t> fill;
        if (!fill.allocate(n)) return Built::NoMemory;
        for (uint32_t x = 0; x < n; ++x) fill[x] = h->down_first[x];
        // Tails are taken in rising order, which leaves each group of down sorted by tail.
        for (uint32_t x = 0; x < n; ++x) {
            for (uint32_t a = first[x]; a < first[x + 1]; ++a) h->down[fill[head[a]]++] = DownArc{x, a};
        }
    }

    if (check) {
        // The upper neighbours of each rank but its parent are the parent's
        // upper neighbours too: marked once per parent, checked for each child.
        Array<uint32_t> mark;
        if (!mark.assign(n, kNoRank)) return Built::NoMemory;
        // The marks need no clearing between parents: an entry counts only while it equals the
        // current p.
        for (uint32_t p = 0; p < n; ++p) {
            for (uint32_t a = first[p]; a < first[p + 1]; ++a) mark[head[a]] = p;
            for (uint32_t k = h->down_first[p]; k < h->down_first[p + 1]; ++k) {
                const uint32_t x = h->down[k].tail;
                if (h->parent[x] != p) continue;
                // Starts one past the first head, which is p itself and not one of its own upper
                // neighbours.
                for (uint32_t a = first[x] + 1; a < first[x + 1]; ++a) {
                    if (mark[head[a]] != p) return Built::Damaged;
                }
            }
        }
    }

    // Subtrees: sizes and lowest ranks gathered upwards (children come
    // before their parent); a subtree is handed out whole when it is small
    // enough and its ranks are contiguous, which nested dissection makes the
    // rule.
    {
        Array<uint32_t> size, lowest, child_first, children;
        if (!size.allocate(n, true) || !lowest.allocate(n) || !child_first.allocate(static_cast<size_t>(n) + 2, true)) {
            return Built::NoMemory;
        }
        for (uint32_t x = 0; x < n; ++x) lowest[x] = x;
        uint32_t roots = 0;
        for (uint32_t x = 0; x < n; ++x) {
            size[x] += 1;
            const uint32_t p = h->parent[x];
            if (p == kNoRank) {
                ++roots;
                continue;
            }
            size[p] += size[x];
            if (lowest[x] < lowest[p]) lowest[p] = lowest[x];
            // Counted two slots up: after the running sum the children of p lie from child_first[p
            // + 1] to child_first[p + 2], and the roots begin at child_first[n + 1]. With ranks 0
            // and 1 under root 2, n is 3 and child_first[4] becomes 2: the children fill slots 0
            // and 1, the root slot 2.
            ++child_first[p + 2];
        }
        // Children by parent, roots in the last group (index n).
        for (uint32_t x = 0; x < n; ++x) child_first[x + 2] += child_first[x + 1];
        if (!children.allocate(static_cast<size_t>(n))) return Built::NoMemory;
        {
            Array<uint32_t> fill;
            if (!fill.allocate(static_cast<size_t>(n) + 1)) return Built::NoMemory;
            for (uint32_t x = 0; x <= n; ++x) fill[x] = child_first[x + 1];
            // Roots after everything else: their slot range begins at child_first[n + 1].
            for (uint32_t x = 0; x < n; ++x) {
                const uint32_t p = h->parent[x];
                if (p != kNoRank) children[fill[p]++] = x;
            }
            uint32_t at = child_first[n + 1];
            for (uint32_t x = 0; x < n; ++x) {
                if (h->parent[x] == kNoRank) children[at++] = x;
            }
        }
        const uint32_t limit = subtree_limit(n);
        Array<uint32_t> stack, level;
        Array<uint8_t> in_top;
        if (!in_top.allocate(n, true) || !level.allocate(n, true)) return Built::NoMemory;
        for (uint32_t k = child_first[n + 1]; k < child_first[n + 1] + roots; ++k) {
            if (!stack.push_back(children[k])) return Built::NoMemory;
        }
        // Walks down from the roots and goes no deeper once a subtree is handed out, so the ranges
        // never overlap and every rank ends up either in one of them or in in_top.
        while (!stack.empty()) {
            const uint32_t x = stack.back();
            stack.pop_back();
            // x is the highest rank of its subtree, so the ranks are contiguous exactly when their
            // number fills the span: x 7 with lowest 3 needs a size of 5. With a size of 4, a rank
            // in between belongs elsewhere and x goes to the top.
            if (size[x] <= limit && size[x] == x - lowest[x] + 1) {
                if (!h->subtrees.push_back(RankRange{lowest[x], x})) return Built::NoMemory;
                continue;
            }
            in_top[x] = 1;
            for (uint32_t k = child_first[x + 1]; k < child_first[x + 2]; ++k) {
                if (!stack.push_back(children[k])) return Built::NoMemory;
            }
        }
        std::sort(h->subtrees.begin(), h->subtrees.end(), [](const RankRange& a, const RankRange& b) {
            return a.hi - a.lo > b.hi - b.lo || (a.hi - a.lo == b.hi - b.lo && a.lo < b.lo);
        });
        // The levels of the ranks above the subtrees.
        uint32_t levels = 0, count = 0;
        // In rising order the level of each lower neighbour is final before x reads it. Neighbours
        // inside subtrees are passed over, so a rank with no top rank below it gets level 0.
        for (uint32_t x = 0; x < n; ++x) {
            if (!in_top[x]) continue;
            ++count;
            for (uint32_t k = h->down_first[x]; k < h->down_first[x + 1]; ++k) {
                const uint32_t z = h->down[k].tail;
                if (in_top[z] && level[z] + 1 > level[x]) level[x] = level[z] + 1;
            }
            if (level[x] + 1 > levels) levels = level[x] + 1;
        }
        h->top_levels = levels;
        if (!h->top_level_first.allocate(static_cast<size_t>(levels) + 1, true) || !h->top.allocate(count)) {
            return Built::NoMemory;
        }
        for (uint32_t x = 0; x < n; ++x) {
            if (in_top[x]) ++h->top_level_first[level[x] + 1];
        }
        for (uint32_t l = 0; l < levels; ++l) h->top_level_first[l + 1] += h->top_level_first[l];
        Array<uint32_t> fill;
        if (!fill.allocate(levels)) return Built::NoMemory;
        for (uint32_t l = 0; l < levels; ++l) fill[l] = h->top_level_first[l];
        for (uint32_t x = 0; x < n; ++x) {
            if (in_top[x]) h->top[fill[level[x]]++] = x;
        }
    }

    const uint32_t blocks = (h->arc_count + kTailBlock - 1) / kTailBlock;
    if (!h->block_tail.allocate(blocks)) return Built::NoMemory;
    for (uint32_t x = 0; x < n; ++x) {
        // Visits the multiples of kTailBlock among the arcs of x. With arcs 300 to 599 the start
        // rounds up to block 2, and arc 512 is below 600, so block_tail[2] is x. A rank without
        // arcs writes nothing.
        for (uint32_t b = (first[x] + kTailBlock - 1) / kTailBlock; b * kTailBlock < first[x + 1]; ++b) {
            h->block_tail[b] = x;
        }
    }

    // Each edge's arc, then the edges grouped by arc (a counting sort keeps
    // them in rising order within an arc).
    h->edge_count = graph.edge_count;
    if (graph.edge_count >= UINT32_MAX / 2) return Built::NoMemory;  // an edge and a direction bit in 32
    Array<uint32_t> code;
    if (!code.allocate(graph.edge_count) || !h->arc_edge_first.allocate(static_cast<size_t>(h->arc_count) + 1, true)) {
        return Built::NoMemory;
    }
    uint32_t listed = 0;
    for (uint32_t v = 0; v < n; ++v) {
        for (uint32_t e = graph.first[v]; e < graph.first[v + 1]; ++e) {
            const uint32_t t = graph.edges[e].target;
            if (t >= n) return Built::Damaged;
            if (t == v) {
                // Marks a loop for the grouping pass to leave out. No real code can equal kNoArc,
                // because arc_count stays below UINT32_MAX / 2.
                code[e] = kNoArc;
                continue;
            }
            const uint32_t rv = h->rank[v], rt = h->rank[t];
            const bool downwards = rv > rt;
            const uint32_t arc = downwards ? h->find_arc(rt, rv) : h->find_arc(rv, rt);
            if (arc == kNoArc) return Built::Damaged;
            // Arc 5 gives 11 for an edge running from head to tail and 10 for one running upwards.
            code[e] = arc << 1 | (downwards ? 1u : 0u);
            ++h->arc_edge_first[arc + 1];
            ++listed;
        }
    }
    for (uint32_t a = 0; a < h->arc_count; ++a) h->arc_edge_first[a + 1] += h->arc_edge_first[a];
    if (!h->arc_edges.allocate(listed)) return Built::NoMemory;
    // Each arc's first entry serves as its cursor, which leaves it at the
    // next arc's first: shifted back by one arc afterwards.
    uint32_t* edge_first = h->arc_edge_first.data();
    for (uint32_t e = 0; e < graph.edge_count; ++e) {
        if (code[e] != kNoArc) h->arc_edges[edge_first[code[e] >> 1]++] = e << 1 | (code[e] & 1);
    }
    // With arcs of 2 and 3 edges the starts 0, 2, 5 have become 2, 5, 5, and the shift restores 0,
    // 2, 5. It runs from the top down so that no entry is overwritten before it is copied.
    for (uint32_t a = h->arc_count; a > 0; --a) edge_first[a] = edge_first[a - 1];
    edge_first[0] = 0;
    return Built::Ok;
}

}  // namespace

// A binary search, which relies on the heads of a rank rising strictly. The result is a position
// in the whole of up_head, not one counted from the first arc of lo.
uint32_t Hierarchy::find_arc(uint32_t lo, uint32_t hi) const {
    const uint32_t* begin = up_head.data() + up_first[lo];
    const uint32_t* end = up_head.data() + up_first[lo + 1];
    const uint32_t* at = std::lower_bound(begin, end, hi);
    return at != end && *at == hi ? static_cast<uint32_t>(at - up_head.data()) : kNoArc;
}

// An array added to Hierarchy has to be added to this sum too.
size_t Hierarchy::memory_bytes() const {
    return sizeof(Hierarchy) + order.bytes() + rank.bytes() + up_first.bytes() + up_head.bytes() + parent.bytes() +
           down_first.bytes() + down.bytes() + subtrees.bytes() + top.bytes() + top_level_first.bytes() +
           arc_edge_first.bytes() + arc_edges.bytes() + block_tail.bytes();
}

// The order must name each slot exactly once: its entries are used as indexes without a test.
Built build_hierarchy(const GraphView& graph, Array<uint32_t>&& order, Hierarchy* h) {
    const uint32_t n = graph.vertex_count;
    h->vertex_count = n;
    h->order = static_cast<Array<uint32_t>&&>(order);
    if (!h->rank.allocate(n)) return Built::NoMemory;
    for (uint32_t r = 0; r < n; ++r) h->rank[h->order[r]] = r;

    // Each road once, at its lower end.
    Array<uint32_t> cand_first, cand;
    if (!cand_first.allocate(static_cast<size_t>(n) + 1, true)) return Built::NoMemory;
    // A road with an edge each way is counted twice here; the marks drop the second one during
    // elimination. Loops join nothing and are left out.
    for (uint32_t v = 0; v < n; ++v) {
        for (uint32_t e = graph.first[v]; e < graph.first[v + 1]; ++e) {
            const uint32_t t = graph.edges[e].target;
            if (t >= n) return Built::Damaged;
            if (t == v) continue;
            const uint32_t lo = std::min(h->rank[v], h->rank[t]);
            ++cand_first[lo + 1];
        }
    }
    for (uint32_t x = 0; x < n; ++x) cand_first[x + 1] += cand_first[x];
    if (!cand.allocate(cand_first[n])) return Built::NoMemory;
    {
        Array<uint32_t> fill;
        if (!fill.allocate(n)) return Built::NoMemory;
        for (uint32_t x = 0; x < n; ++x) fill[x] = cand_first[x];
        for (uint32_t v = 0; v < n; ++v) {
            for (uint32_t e = graph.first[v]; e < graph.first[v + 1]; ++e) {
                const uint32_t t = graph.edges[e].target;
                if (t == v) continue;
                const uint32_t rv = h->rank[v], rt = h->rank[t];
                if (rv < rt) cand[fill[rv]++] = rt;
                else cand[fill[rt]++] = rv;
            }
        }
    }

    // Eliminating x joins all its upper neighbours: they are its roads' and
    // those its children (the ranks whose parent it is) leave to it.
    Array<uint32_t> child, sibling, mark, upper;
    if (!child.assign(n, kNoRank) || !sibling.allocate(n) || !mark.assign(n, kNoRank) ||
        !h->up_first.allocate(static_cast<size_t>(n) + 1) || !h->up_head.reserve(cand.size() + n)) {
        return Built::NoMemory;
    }
    h->up_first[0] = 0;
    // Rank 0 with roads to 2 and 5 gets arcs to both and becomes a child of 2. When 2 is reached,
    // that child passes on 5, which makes the shortcut from 2 to 5 even without a road between
    // them.
    for (uint32_t x = 0; x < n; ++x) {
        upper.clear();
        for (uint32_t k = cand_first[x]; k < cand_first[x + 1]; ++k) {
            const uint32_t y = cand[k];
            if (mark[y] == x) continue;
            mark[y] = x;
            if (!upper.push_back(y)) return Built::NoMemory;
        }
        // Asking the children is enough: a lower neighbour with another parent has left its upper
        // neighbours to that parent, and so on up the tree to a child of x. Each child's first arc
        // leads to x and is skipped.
        for (uint32_t c = child[x]; c != kNoRank; c = sibling[c]) {
            for (uint32_t a = h->up_first[c] + 1; a < h->up_first[c + 1]; ++a) {
                const uint32_t y = h->up_head[a];
                if (mark[y] == x) continue;
                mark[y] = x;
                if (!upper.push_back(y)) return Built::NoMemory;
            }
        }
        // Puts the parent at upper[0] and gives find_arc the rising heads it needs.
        std::sort(upper.begin(), upper.end());
        if (h->up_head.size() + upper.size() >= UINT32_MAX / 2)
            return Built::NoMemory;  // arcs and a direction bit in 32
        for (uint32_t y : upper) {
            if (!h->up_head.push_back(y)) return Built::NoMemory;
        }
        h->up_first[x + 1] = static_cast<uint32_t>(h->up_head.size());
        // x is listed only under a higher rank, so a rank's list of children is complete when the
        // loop gets there. Without upper neighbours x is a root and is listed nowhere.
        if (!upper.empty()) {
            sibling[x] = child[upper[0]];
            child[upper[0]] = x;
        }
    }
    h->arc_count = static_cast<uint32_t>(h->up_head.size());
    return derive(graph, h, false);
}

Built adopt_hierarchy(const GraphView& graph, Hierarchy* h) {
    const uint32_t n = h->vertex_count;
    if (n != graph.vertex_count || h->order.size() != n || h->up_first.size() != static_cast<size_t>(n) + 1 ||
        h->up_head.size() != h->arc_count || h->arc_count >= UINT32_MAX / 2) {
        return Built::Damaged;
    }
    if (!h->rank.assign(n, kNoRank)) return Built::NoMemory;
    // kNoRank doubles as "slot not seen yet", so a repeated slot is caught; n different slots
    // below n make a permutation.
    for (uint32_t r = 0; r < n; ++r) {
        const uint32_t slot = h->order[r];
        if (slot >= n || h->rank[slot] != kNoRank) return Built::Damaged;
        h->rank[slot] = r;
    }
    if (h->up_first[0] != 0 || h->up_first[n] != h->arc_count) return Built::Damaged;
    for (uint32_t x = 0; x < n; ++x) {
        const uint32_t begin = h->up_first[x], end = h->up_first[x + 1];
        if (end < begin || end > h->arc_count) return Built::Damaged;
        // Starting from x lets one comparison check both that the first head lies above its tail
        // and that the later ones rise strictly.
        uint32_t below = x;
        for (uint32_t a = begin; a < end; ++a) {
            const uint32_t y = h->up_head[a];
            if (y <= below || y >= n) return Built::Damaged;
            below = y;
        }
    }
    return derive(graph, h, true);
}

}  // namespace astrada
