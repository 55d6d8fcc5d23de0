#include "hierarchy/order.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/threads.h"

namespace astrada {

namespace {

// Parts this small are ordered by minimum degree on bit sets instead.
constexpr uint32_t kSmallPart = 64;
// Parts from this size on compute their cuts as jobs of their own.
constexpr uint32_t kParallelCuts = 4096;
// Sources and sinks: the first and the last of these percentages of the
// vertices along each line. The upper separators decide how deep the tree
// grows, so large parts take balanced cuts (of three shares, the smallest
// cut wins); below, a less balanced but smaller cut leaves fewer shortcuts.
constexpr uint32_t kLargePart = 20000;
constexpr int kLargeShares[] = {25, 33, 40};
constexpr int kSmallShare = 10;
constexpr int kLines = 4;
constexpr int kMostCuts = kLines * static_cast<int>(sizeof kLargeShares / sizeof kLargeShares[0]);
constexpr uint32_t kNone = UINT32_MAX;

// A connected piece of the network still to be ordered, in local numbers.
struct Part {
    uint32_t n = 0;
    uint32_t rank_lo = 0;    // its vertices take ranks rank_lo .. rank_lo + n - 1
    Array<uint32_t> first;   // n + 1
    Array<uint32_t> adj;     // neighbours, local
    Array<uint32_t> global;  // local -> slot
    uint32_t degree(uint32_t v) const { return first[v + 1] - first[v]; }
};

Part* new_part() {
    void* block = mem_alloc(sizeof(Part));
    return block ? new (block) Part() : nullptr;
}

void free_part(Part* p) {
    if (!p) return;
    p->~Part();
    mem_free(p);
}

// A vertex cut and the sizes of the sides it leaves.
struct Cut {
    bool valid = false;
    Array<uint32_t> separator;  // local vertices
    uint32_t side_a = 0, side_b = 0;
    bool better_than(const Cut& other) const {
        if (!other.valid) return valid;
        if (!valid) return false;
        if (separator.size() != other.separator.size()) return separator.size() < other.separator.size();
        return std::min(side_a, side_b) > std::min(other.side_a, other.side_b);
    }
};

enum : uint8_t { kInner = 0, kSource = 1, kSink = 2 };

// A maximum flow of unit vertex capacities from the sources to the sinks
// (Dinic's phases), on the graph with every vertex split into an entry and
// an exit: state 2v is v's entry, 2v + 1 its exit. A road is an arc of
// unbounded capacity from each end's exit to the other's entry; f counts
// the flow on each such arc, through[v] the flow through v.
class Flow {
public:
    explicit Flow(const Part& part) : p_(part) {}

    bool allocate() {
        const size_t n = p_.n, m = p_.adj.size();
        return kind_.allocate(n, true) && through_.allocate(n, true) && f_.allocate(m, true) && twin_.allocate(m) &&
               level_.allocate(2 * n) && it_.allocate(2 * n) && queue_.allocate(2 * n) && path_.allocate(2 * n + 1) &&
               path_arc_.allocate(2 * n + 1);
    }

    // The arc leaving each arc's head back to its tail.
    void find_twins() {
        for (uint32_t v = 0; v < p_.n; ++v) {
            for (uint32_t a = p_.first[v]; a < p_.first[v + 1]; ++a) {
                const uint32_t u = p_.adj[a];
                const uint32_t* begin = p_.adj.data() + p_.first[u];
                const uint32_t* end = p_.adj.data() + p_.first[u + 1];
                twin_[a] = static_cast<uint32_t>(std::lower_bound(begin, end, v) - p_.adj.data());
            }
        }
    }

    uint8_t* kind() { return kind_.data(); }

    // False when the cut cannot be had this way (a source beside a sink).
    bool run(bool (*tick)(void*), void* context) {
        for (uint32_t v = 0; v < p_.n; ++v) {
            if (kind_[v] != kSource) continue;
            for (uint32_t a = p_.first[v]; a < p_.first[v + 1]; ++a) {
                if (kind_[p_.adj[a]] == kSink) return false;
            }
        }
        while (levels()) {
            if (!tick(context)) return false;
            for (uint32_t i = 0; i < 2 * p_.n; ++i) it_[i] = 0;
            for (uint32_t v = 0; v < p_.n; ++v) {
                if (kind_[v] != kSource) continue;
                while (augment(2 * v + 1)) {}
            }
        }
        return true;
    }

    // The cut nearest the sources, or the one nearest the sinks. After run().
    bool cut(bool near_sources, Cut* cut) {
        const uint32_t n = p_.n;
        if (near_sources) {
            levels();  // no sink is reached any more: the states reached are the source side
        } else {
            reach_sinks();
        }
        uint32_t sep = 0, a = 0;
        for (uint32_t v = 0; v < n; ++v) {
            const bool in = level_[entry(v)] >= 0, out = level_[entry(v) + 1] >= 0;
            if (kind_[v] == kInner && (near_sources ? in && !out : out && !in)) ++sep;
            else if (near_sources ? out || kind_[v] == kSource : !(in || kind_[v] == kSink)) ++a;
        }
        if (!cut->separator.allocate(sep)) return false;
        uint32_t k = 0;
        for (uint32_t v = 0; v < n; ++v) {
            const bool in = level_[entry(v)] >= 0, out = level_[entry(v) + 1] >= 0;
            if (kind_[v] == kInner && (near_sources ? in && !out : out && !in)) cut->separator[k++] = v;
        }
        cut->side_a = a;
        cut->side_b = n - a - sep;
        cut->valid = true;
        return true;
    }

private:
    // The state of v's entry; its exit follows. Parts have fewer than 2^31 vertices.
    static size_t entry(uint32_t v) { return 2 * static_cast<size_t>(v); }

    bool residual(uint32_t s, uint32_t i, uint32_t* t) const {
        const uint32_t v = s >> 1;
        if (s & 1) {  // exit
            if (i == 0) {
                *t = 2 * v;
                return kind_[v] == kInner && through_[v];
            }
            const uint32_t u = p_.adj[p_.first[v] + i - 1];
            *t = 2 * u;
            return kind_[u] != kSource;
        }
        if (i == 0) {  // entry
            *t = 2 * v + 1;
            return kind_[v] == kInner && !through_[v];
        }
        const uint32_t a = p_.first[v] + i - 1;
        *t = 2 * p_.adj[a] + 1;
        return f_[twin_[a]] > 0;
    }

    // Breadth-first levels from the sources' exits over the residual arcs;
    // true when a sink's entry is reached.
    bool levels() {
        const uint32_t n = p_.n;
        for (uint32_t i = 0; i < 2 * n; ++i) level_[i] = -1;
        uint32_t head = 0, tail = 0;
        for (uint32_t v = 0; v < n; ++v) {
            if (kind_[v] != kSource) continue;
            level_[2 * v + 1] = 0;
            queue_[tail++] = 2 * v + 1;
        }
        int32_t sink_level = -1;
        while (head < tail) {
            const uint32_t s = queue_[head++];
            if (sink_level >= 0 && level_[s] >= sink_level) break;
            const uint32_t arcs = p_.degree(s >> 1) + 1;
            for (uint32_t i = 0; i < arcs; ++i) {
                uint32_t t;
                if (!residual(s, i, &t) || level_[t] >= 0) continue;
                level_[t] = level_[s] + 1;
                if (!(t & 1) && kind_[t >> 1] == kSink) {
                    sink_level = level_[t];
                    continue;
                }
                queue_[tail++] = t;
            }
        }
        return sink_level >= 0;
    }

    // The states from which a sink's entry can be reached, marked level 0.
    void reach_sinks() {
        const uint32_t n = p_.n;
        for (uint32_t i = 0; i < 2 * n; ++i) level_[i] = -1;
        uint32_t head = 0, tail = 0;
        for (uint32_t v = 0; v < n; ++v) {
            if (kind_[v] != kSink) continue;
            level_[entry(v)] = 0;
            queue_[tail++] = 2 * v;
        }
        auto mark = [&](uint32_t s) {
            if (level_[s] >= 0) return;
            level_[s] = 0;
            queue_[tail++] = s;
        };
        while (head < tail) {
            const uint32_t s = queue_[head++];
            const uint32_t v = s >> 1;
            const bool inner = kind_[v] == kInner;
            if (!(s & 1)) {
                // Into v's entry: from every neighbour's exit, and from v's exit through a used vertex.
                for (uint32_t a = p_.first[v]; a < p_.first[v + 1]; ++a) {
                    const uint32_t u = p_.adj[a];
                    if (kind_[u] != kSource) mark(2 * u + 1);
                }
                if (inner && through_[v]) mark(2 * v + 1);
            } else {
                // Into v's exit: from v's entry through an unused vertex, and
                // from the entry of a neighbour v sends flow to.
                if (inner && !through_[v]) mark(2 * v);
                for (uint32_t a = p_.first[v]; a < p_.first[v + 1]; ++a) {
                    if (f_[a] > 0) mark(2 * p_.adj[a]);
                }
            }
        }
    }

    // One path from root along rising levels to a sink, and the flow on it.
    bool augment(uint32_t root) {
        uint32_t depth = 0;
        path_[0] = root;
        while (true) {
            const uint32_t s = path_[depth];
            if (!(s & 1) && kind_[s >> 1] == kSink) break;
            const uint32_t arcs = p_.degree(s >> 1) + 1;
            bool moved = false;
            for (; it_[s] < arcs; ++it_[s]) {
                uint32_t t;
                if (residual(s, it_[s], &t) && level_[t] == level_[s] + 1) {
                    path_arc_[depth] = it_[s];
                    path_[++depth] = t;
                    moved = true;
                    break;
                }
            }
            if (moved) continue;
            level_[s] = -1;  // a dead end for the rest of the phase
            if (depth == 0) return false;
            --depth;
            ++it_[path_[depth]];
        }
        for (uint32_t k = 0; k < depth; ++k) {
            const uint32_t s = path_[k], v = s >> 1, i = path_arc_[k];
            if (i == 0) {
                through_[v] = (s & 1) ? 0 : 1;
            } else if (s & 1) {
                ++f_[p_.first[v] + i - 1];
            } else {
                --f_[twin_[p_.first[v] + i - 1]];
            }
        }
        return true;
    }

    const Part& p_;
    Array<uint8_t> kind_, through_, f_;
    Array<uint32_t> twin_;
    Array<int32_t> level_;
    Array<uint32_t> it_, queue_, path_, path_arc_;
};

// The best cut of the part along one of four lines through the plane, with
// share percent of the vertices at each end as sources and sinks.
bool cut_along(const Part& part, const GraphView& graph, int direction, int share, bool (*tick)(void*), void* context,
               Cut* best) {
    const uint32_t n = part.n;
    Array<double> key;
    Array<uint32_t> by_key;
    Flow flow(part);
    if (!key.allocate(n) || !by_key.allocate(n) || !flow.allocate()) return false;
    static const double kLine[kLines][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (uint32_t v = 0; v < n; ++v) {
        const XY p = graph.points[part.global[v]];
        key[v] = kLine[direction][0] * p.x + kLine[direction][1] * p.y;
        by_key[v] = v;
    }
    auto before = [&](uint32_t a, uint32_t b) { return key[a] < key[b] || (key[a] == key[b] && a < b); };
    const uint32_t k = std::max<uint32_t>(1, static_cast<uint32_t>(static_cast<uint64_t>(n) * share / 100));
    std::nth_element(by_key.begin(), by_key.begin() + k, by_key.end(), before);
    std::nth_element(by_key.begin() + k, by_key.begin() + (n - k), by_key.end(), before);
    uint8_t* kind = flow.kind();
    for (uint32_t i = 0; i < k; ++i) kind[by_key[i]] = kSource;
    for (uint32_t i = n - k; i < n; ++i) kind[by_key[i]] = kSink;
    key.release();
    by_key.release();
    flow.find_twins();
    if (!flow.run(tick, context)) {
        best->valid = false;
        return true;
    }
    Cut other;
    if (!flow.cut(true, best) || !flow.cut(false, &other)) return false;
    if (other.better_than(*best)) *best = static_cast<Cut&&>(other);
    return true;
}

// The ordering run: a stack of jobs that every thread of the team takes
// from, and that a thread waiting for its own jobs helps with.
struct Job {
    void (*run)(void* arg);
    void* arg;
};

class Run {
public:
    Run(const GraphView& graph, Array<uint32_t>& order, OrderControl& control)
        : graph_(graph), order_(order), control_(control) {}

    const GraphView& graph() const { return graph_; }
    std::atomic<int>& stop() { return stop_; }

    void fail(Ordered why) {
        int expected = 0;
        stop_.compare_exchange_strong(expected, static_cast<int>(why));
    }
    Ordered outcome() const { return static_cast<Ordered>(stop_.load()); }
    bool tick() {
        if (control_.tick && !control_.tick(control_.context)) fail(Ordered::Cancelled);
        return stop_.load(std::memory_order_relaxed) == 0;
    }
    void place(uint32_t rank, uint32_t slot) { order_[rank] = slot; }
    void placed(uint32_t count) { control_.ordered.fetch_add(count, std::memory_order_relaxed); }

    bool post(Job job) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!jobs_.push_back(job)) return false;
        ++pending_;
        wake_.notify_one();
        return true;
    }
    // Runs one job if there is one; false when none was waiting.
    bool help() {
        Job job;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (jobs_.empty()) return false;
            job = jobs_.back();
            jobs_.pop_back();
        }
        job.run(job.arg);
        finished();
        return true;
    }
    // A team member's loop: until no job is waiting or running.
    void work() {
        while (true) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return !jobs_.empty() || pending_ == 0; });
                if (jobs_.empty()) return;
                job = jobs_.back();
                jobs_.pop_back();
            }
            job.run(job.arg);
            finished();
        }
    }

private:
    void finished() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--pending_ == 0) wake_.notify_all();
    }

    const GraphView& graph_;
    Array<uint32_t>& order_;
    OrderControl& control_;
    std::atomic<int> stop_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    Array<Job> jobs_;
    size_t pending_ = 0;  // posted and not yet finished
};

void order_part(Run& run, Part* part);

void part_job(void* arg) {
    auto* pair = static_cast<std::pair<Run*, Part*>*>(arg);
    Run& run = *pair->first;
    Part* part = pair->second;
    mem_free(pair);
    if (run.stop().load() == 0) order_part(run, part);
    free_part(part);
}

bool post_part(Run& run, Part* part) {
    auto* pair = static_cast<std::pair<Run*, Part*>*>(mem_alloc(sizeof(std::pair<Run*, Part*>)));
    if (!pair) return false;
    pair->first = &run;
    pair->second = part;
    if (run.post(Job{part_job, pair})) return true;
    mem_free(pair);
    return false;
}

// Minimum degree on the filled graph, exactly, for parts of up to 64 vertices.
void order_small(Run& run, const Part& part) {
    uint64_t nb[kSmallPart];
    const uint32_t n = part.n;
    for (uint32_t v = 0; v < n; ++v) {
        nb[v] = 0;
        for (uint32_t a = part.first[v]; a < part.first[v + 1]; ++a) nb[v] |= uint64_t{1} << part.adj[a];
    }
    uint64_t alive = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    for (uint32_t step = 0; step < n; ++step) {
        uint32_t best = kNone;
        int best_degree = 65;
        for (uint32_t v = 0; v < n; ++v) {
            if (!((alive >> v) & 1)) continue;
            const int d = __builtin_popcountll(nb[v] & alive);
            if (d < best_degree) {
                best_degree = d;
                best = v;
            }
        }
        if (best == kNone) break;  // every vertex placed already
        const uint64_t bit = uint64_t{1} << best;
        const uint64_t joined = nb[best] & alive & ~bit;
        for (uint64_t rest = joined; rest; rest &= rest - 1) {
            const int u = __builtin_ctzll(rest);
            nb[u] |= joined;
            nb[u] &= ~(uint64_t{1} << u);
        }
        alive &= ~bit;
        run.place(part.rank_lo + step, part.global[best]);
    }
    run.placed(n);
}

// The pieces of the part without the vertices marked removed, each a part
// of its own, ranked one after another from the part's first rank.
bool split(Run& run, const Part& part, const uint8_t* removed) {
    const uint32_t n = part.n;
    Array<uint32_t> comp, local, queue, sizes;
    if (!comp.assign(n, kNone) || !local.allocate(n) || !queue.allocate(n)) return false;
    uint32_t comps = 0;
    for (uint32_t s = 0; s < n; ++s) {
        if (removed[s] || comp[s] != kNone) continue;
        uint32_t head = 0, tail = 0, size = 0;
        comp[s] = comps;
        queue[tail++] = s;
        while (head < tail) {
            const uint32_t v = queue[head++];
            local[v] = size++;
            for (uint32_t a = part.first[v]; a < part.first[v + 1]; ++a) {
                const uint32_t u = part.adj[a];
                if (removed[u] || comp[u] != kNone) continue;
                comp[u] = comps;
                queue[tail++] = u;
            }
        }
        if (!sizes.push_back(size)) return false;
        ++comps;
    }
    // Each piece's vertices in the part's order, so that the pieces do not
    // depend on the search's order; local numbers follow it.
    Array<uint32_t> member_first, members;
    if (!member_first.assign(static_cast<size_t>(comps) + 1, 0)) return false;
    for (uint32_t c = 0; c < comps; ++c) member_first[c + 1] = member_first[c] + sizes[c];
    members.release();
    if (!members.allocate(member_first[comps])) return false;
    for (uint32_t c = 0; c < comps; ++c) sizes[c] = member_first[c];
    for (uint32_t v = 0; v < n; ++v) {
        if (comp[v] == kNone) continue;
        local[v] = sizes[comp[v]] - member_first[comp[v]];
        members[sizes[comp[v]]++] = v;
    }
    uint32_t rank = part.rank_lo;
    for (uint32_t c = 0; c < comps; ++c) {
        Part* child = new_part();
        if (!child) return false;
        const uint32_t cn = member_first[c + 1] - member_first[c];
        const uint32_t* mine = members.data() + member_first[c];
        child->n = cn;
        child->rank_lo = rank;
        rank += cn;
        if (!child->first.allocate(static_cast<size_t>(cn) + 1) || !child->global.allocate(cn)) {
            free_part(child);
            return false;
        }
        uint32_t arcs = 0;
        for (uint32_t i = 0; i < cn; ++i) {
            const uint32_t v = mine[i];
            for (uint32_t a = part.first[v]; a < part.first[v + 1]; ++a) arcs += comp[part.adj[a]] == c;
        }
        if (!child->adj.allocate(arcs)) {
            free_part(child);
            return false;
        }
        uint32_t k = 0;
        child->first[0] = 0;
        for (uint32_t i = 0; i < cn; ++i) {
            const uint32_t v = mine[i];
            child->global[i] = part.global[v];
            for (uint32_t a = part.first[v]; a < part.first[v + 1]; ++a) {
                const uint32_t u = part.adj[a];
                if (comp[u] == c) child->adj[k++] = local[u];
            }
            child->first[i + 1] = k;
        }
        if (!post_part(run, child)) {
            free_part(child);
            return false;
        }
    }
    return true;
}

struct CutJob {
    const Part* part;
    Run* run;
    std::atomic<int>* left;
    Cut cut;
    int direction;
    int share;
    bool ok = false;
};

void cut_job(void* arg) {
    auto* job = static_cast<CutJob*>(arg);
    auto tick = [](void* run) { return static_cast<Run*>(run)->tick(); };
    job->ok = cut_along(*job->part, job->run->graph(), job->direction, job->share, tick, job->run, &job->cut);
    job->left->fetch_sub(1, std::memory_order_acq_rel);
}

void order_part(Run& run, Part* part) {
    if (!run.tick()) return;
    const uint32_t n = part->n;
    if (n <= kSmallPart) {
        order_small(run, *part);
        return;
    }
    Array<uint8_t> removed;
    if (!removed.allocate(n, true)) return run.fail(Ordered::NoMemory);

    const bool large = n >= kLargePart;
    const int tries = large ? kMostCuts : kLines;
    CutJob jobs[kMostCuts];
    std::atomic<int> left{tries};
    for (int d = 0; d < tries; ++d) {
        jobs[d].part = part;
        jobs[d].run = &run;
        jobs[d].direction = d % kLines;
        jobs[d].share = large ? kLargeShares[d / kLines] : kSmallShare;
        jobs[d].left = &left;
    }
    if (n >= kParallelCuts) {
        for (int d = 1; d < tries; ++d) {
            if (!run.post(Job{cut_job, &jobs[d]})) cut_job(&jobs[d]);
        }
        cut_job(&jobs[0]);
        while (left.load(std::memory_order_acquire) > 0) {
            if (!run.help()) std::this_thread::yield();
        }
    } else {
        for (int d = 0; d < tries; ++d) cut_job(&jobs[d]);
    }
    int best = -1;
    for (int d = 0; d < tries; ++d) {
        if (!jobs[d].ok) return run.fail(Ordered::NoMemory);
        if (jobs[d].cut.valid && (best < 0 || jobs[d].cut.better_than(jobs[best].cut))) best = d;
    }
    if (run.stop().load() != 0) return;
    if (best < 0) {
        // No line cuts this part (every source lies beside a sink): its
        // highest-degree vertex goes to the top, and the rest is cut again.
        uint32_t top = 0;
        for (uint32_t v = 1; v < n; ++v) {
            if (part->degree(v) > part->degree(top)) top = v;
        }
        if (!jobs[0].cut.separator.allocate(1)) return run.fail(Ordered::NoMemory);
        jobs[0].cut.separator[0] = top;
        best = 0;
    }
    const Array<uint32_t>& sep = jobs[best].cut.separator;
    const uint32_t s = static_cast<uint32_t>(sep.size());
    for (uint32_t i = 0; i < s; ++i) {
        removed[sep[i]] = 1;
        run.place(part->rank_lo + n - s + i, part->global[sep[i]]);
    }
    run.placed(s);
    if (!split(run, *part, removed.data())) run.fail(Ordered::NoMemory);
}

// The network as a simple undirected graph: every road once each way, no
// vertex joined to itself.
bool whole_network(const GraphView& g, Part* part) {
    const uint32_t n = g.vertex_count;
    part->n = n;
    part->rank_lo = 0;
    Array<uint32_t> degree;
    if (!degree.allocate(static_cast<size_t>(n) + 1, true)) return false;
    for (uint32_t v = 0; v < n; ++v) {
        for (uint32_t e = g.first[v]; e < g.first[v + 1]; ++e) {
            const uint32_t t = g.edges[e].target;
            if (t == v) continue;
            ++degree[v + 1];
            ++degree[t + 1];
        }
    }
    for (uint32_t v = 0; v < n; ++v) degree[v + 1] += degree[v];
    Array<uint32_t> pairs;
    if (!pairs.allocate(degree[n])) return false;
    {
        Array<uint32_t> fill;
        if (!fill.allocate(n)) return false;
        for (uint32_t v = 0; v < n; ++v) fill[v] = degree[v];
        for (uint32_t v = 0; v < n; ++v) {
            for (uint32_t e = g.first[v]; e < g.first[v + 1]; ++e) {
                const uint32_t t = g.edges[e].target;
                if (t == v) continue;
                pairs[fill[v]++] = t;
                pairs[fill[t]++] = v;
            }
        }
    }
    if (!part->first.allocate(static_cast<size_t>(n) + 1) || !part->global.allocate(n)) return false;
    uint32_t k = 0;
    part->first[0] = 0;
    for (uint32_t v = 0; v < n; ++v) {
        uint32_t* begin = pairs.data() + degree[v];
        uint32_t* end = pairs.data() + degree[v + 1];
        std::sort(begin, end);
        uint32_t* last = std::unique(begin, end);
        for (uint32_t* p = begin; p < last; ++p) pairs[k++] = *p;
        part->first[v + 1] = k;
        part->global[v] = v;
    }
    if (!part->adj.allocate(k)) return false;
    if (k) memcpy(part->adj.data(), pairs.data(), static_cast<size_t>(k) * sizeof(uint32_t));
    return true;
}

}  // namespace

Ordered nested_dissection_order(const GraphView& graph, int threads, OrderControl* control, Array<uint32_t>* order) {
    // A flow's states (two a vertex) are numbered in 32 bits.
    if (graph.vertex_count >= 0x80000000u) return Ordered::NoMemory;
    if (!order->allocate(graph.vertex_count)) return Ordered::NoMemory;
    Run run(graph, *order, *control);
    Part* whole = new_part();
    if (!whole) return Ordered::NoMemory;
    if (!whole_network(graph, whole)) {
        free_part(whole);
        return Ordered::NoMemory;
    }
    // The whole network is split into its pieces first (it may be one).
    Array<uint8_t> none;
    if (!none.allocate(graph.vertex_count, true) || !split(run, *whole, none.data())) {
        free_part(whole);
        run.fail(Ordered::NoMemory);
    } else {
        free_part(whole);
    }
    none.release();
    auto member = [&](int, int) { run.work(); };
    run_threads(threads, member);
    return run.outcome();
}

}  // namespace astrada
