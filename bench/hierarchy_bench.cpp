// The hierarchy on the pairs of astrada_bench_pairs (bench/pair_sets.h):
// preparing, opening, customizing, routes, tables, threads and memory, each
// answer checked before it is timed.
//
//   1. astrada_prepare on the cores this process may run on, in a child
//      process (so that its peak memory is its own); the arcs and the
//      elimination tree's height read back from the file it wrote.
//   2. Opening the network files alone with and without the hierarchy
//      (symbolic links in a temporary folder, one with the .cch file and one
//      without), alternately; their Network::memory_bytes().
//   3. Checks, through the C++ interface: every long and local pair by the
//      exact search and on the hierarchy (a path of edges joined end to end
//      whose weights add up, in path order, to the cost; length, duration
//      and box those of the path; the cost the exact search's within 1e-9),
//      every cell of the 100 x 100 table and the diagonal and a sample of the
//      big table against the hierarchy's routes.
//   4. On one thread, through the C interface: astrada_metric_new on 1 and
//      `threads` threads, alternately; astrada_metric_route and
//      astrada_route_find on every pair, a pass over the pairs each in turn,
//      warm (each pair `reps` times in a row, as RoutingKit's driver times
//      its queries) and in a stream (each pair once in turn, as a service
//      meets them), each pair's median counting; astrada_metric_table;
//      every answer equal to the checked one. The process's peak memory
//      then: one network with its hierarchy, one metric, one query.
//   5. `threads` threads on one metric, a query each, against one thread:
//      long routes per second, alternately.
//   6. With the sidecar beside the network (as a user opens it), opening
//      with and without the hierarchy again.
//
//   astrada_bench_hierarchy --net NET.vd --pairs PREFIX [--name LABEL] [--seed S]
//       [--reps R] [--exact-reps R] [--table-reps R] [--big-table N] [--big-table-reps R]
//       [--customize-reps R] [--open-reps R] [--threads T] [--thread-seconds S]
//       [--thread-reps R] [--prepare-threads N | --no-prepare] [--no-sidecar-opens]
//       [--modes time,distance] [--json FILE]
//
// PREFIX.long.pairs, PREFIX.local.pairs and PREFIX.table.pairs come from
// astrada_bench_pairs --write-pairs; the big table's points are read from
// PREFIX.tableN.pairs, or drawn by seed and written there when it is missing.
#include <astrada/astrada.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <astrada/astrada.hpp>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_runner.h"
#include "bench_support.h"
#include "pair_sets.h"

using namespace astrada::bench;

namespace {

struct Options {
    std::string net, name, pairs, json;
    uint64_t seed = 7;
    int reps = 5, exact_reps = 3, table_reps = 5, big_table_reps = 3, customize_reps = 5, open_reps = 5;
    size_t big_table = 0;
    int threads = 8, thread_reps = 3, prepare_threads = 0;
    double thread_seconds = 2;
    bool prepare = true, sidecar_opens = true;
    std::vector<int> modes{ASTRADA_MODE_TIME, ASTRADA_MODE_DISTANCE};
};

const char* const kSet[] = {"long", "local"};

int cores_available() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, CPU_COUNT(&set));
}

long peak_rss_kb() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string edge_file_of(std::string vertex_file) {
    vertex_file[vertex_file.size() - 2] = 'b';
    return vertex_file;
}

struct Prepared {
    bool ok = false;
    std::string message;
    double seconds = 0;
    long peak_rss_kb = 0;
};

// In a child process: its peak memory is the preparation's alone, and the
// parent's stays that of the queries.
Prepared prepare_apart(const std::string& net, int threads) {
    Prepared out;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        out.message = "no pipe";
        return out;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        char message[512] = "";
        const auto t0 = Clock::now();
        const astrada_status s = astrada_prepare(net.c_str(), threads, nullptr, nullptr, message, sizeof message);
        const double seconds = seconds_since(t0);
        char report[600];
        const int n = std::snprintf(report, sizeof report, "%d %.6f %s", s == ASTRADA_OK ? 1 : 0, seconds, message);
        if (write(pipe_ends[1], report, static_cast<size_t>(std::max(0, n))) < 0) _exit(2);
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string report;
    char buffer[256];
    ssize_t got;
    while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        out.message = "the preparing process failed";
        return out;
    }
    int ok = 0, used = 0;
    if (std::sscanf(report.c_str(), "%d %lf %n", &ok, &out.seconds, &used) < 2) {
        out.message = "the preparing process said nothing";
        return out;
    }
    out.ok = ok == 1;
    out.message = report.substr(static_cast<size_t>(used));
    out.peak_rss_kb = usage.ru_maxrss;
    return out;
}

// What the hierarchy file says of itself (docs/hierarchy.md gives its layout).
struct FileFacts {
    uint32_t vertices = 0, edges = 0, arcs = 0, height = 0;
    uint64_t bytes = 0;
};

bool read_facts(const std::string& path, FileFacts* f, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[40];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || std::memcmp(head, "ASTRCCH\n", 8) != 0) {
        *error = path + ": no hierarchy header";
        return false;
    }
    auto word = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, head + at, 4);
        return v;
    };
    f->vertices = word(12);
    f->edges = word(16);
    f->arcs = word(20);
    const uint32_t n = f->vertices;
    std::vector<uint32_t> order(n), first(static_cast<size_t>(n) + 1), heads(f->arcs);
    if (!in.read(reinterpret_cast<char*>(order.data()), 4 * static_cast<std::streamsize>(order.size())) ||
        !in.read(reinterpret_cast<char*>(first.data()), 4 * static_cast<std::streamsize>(first.size())) ||
        !in.read(reinterpret_cast<char*>(heads.data()), 4 * static_cast<std::streamsize>(heads.size()))) {
        *error = path + ": cut short";
        return false;
    }
    f->bytes = 44 + 8ull * n + 4ull * f->arcs;
    // A rank's parent is its lowest upper neighbour, above it; the height
    // counts the vertices of the longest chain from a root down.
    std::vector<uint32_t> depth(n, 0);
    for (uint32_t r = n; r-- > 0;) {
        const bool root = first[r] == first[r + 1];
        const uint32_t parent = root ? 0 : heads[first[r]];
        if (!root && (parent <= r || parent >= n)) {
            *error = path + ": a parent below its child";
            return false;
        }
        depth[r] = root ? 1 : depth[parent] + 1;
        f->height = std::max(f->height, depth[r]);
    }
    return true;
}

// Folders of symbolic links to the network's files, so that the same bytes
// open with or without their hierarchy and sidecar.
class Links {
public:
    explicit Links(const std::string& net) {
        char absolute[PATH_MAX];
        if (!realpath(net.c_str(), absolute)) return;
        const std::string abs = absolute;
        char folder[] = "/tmp/astrada-hierarchy-bench-XXXXXX";
        if (!mkdtemp(folder)) return;
        root_ = folder;
        const std::string base = abs.substr(abs.rfind('/') + 1);
        ok_ = make("bare", abs, base, false, false) && make("hierarchy", abs, base, true, false) &&
              make("sidecar", abs, base, false, true);
    }
    ~Links() {
        for (const std::string& p : made_) std::remove(p.c_str());
        for (const char* d : {"bare", "hierarchy", "sidecar"}) rmdir((root_ + "/" + d).c_str());
        if (!root_.empty()) rmdir(root_.c_str());
    }
    bool ok() const { return ok_; }
    // NAME.vd in each folder: the network files alone, with the hierarchy
    // file, with the sidecar.
    std::string bare() const { return root_ + "/bare/" + base_; }
    std::string hierarchy() const { return root_ + "/hierarchy/" + base_; }
    std::string sidecar() const { return root_ + "/sidecar/" + base_; }

private:
    bool make(const char* dir, const std::string& abs, const std::string& base, bool cch, bool sidecar) {
        base_ = base;
        const std::string d = root_ + "/" + dir;
        if (mkdir(d.c_str(), 0700) != 0) return false;
        std::vector<std::pair<std::string, std::string>> links{{abs, d + "/" + base},
                                                               {edge_file_of(abs), edge_file_of(d + "/" + base)}};
        if (cch) links.emplace_back(abs + ".cch", d + "/" + base + ".cch");
        if (sidecar && exists(abs + ".sidecar")) links.emplace_back(abs + ".sidecar", d + "/" + base + ".sidecar");
        for (const auto& l : links) {
            if (symlink(l.first.c_str(), l.second.c_str()) != 0) return false;
            made_.push_back(l.second);
        }
        return true;
    }
    std::string root_, base_;
    std::vector<std::string> made_;
    bool ok_ = false;
};

struct Opened {
    Summary without_s, with_s;
    size_t without_bytes = 0, with_bytes = 0;
    std::string error;
};

// Alternately without and with the hierarchy, `reps` times each.
Opened time_opens(const std::string& without, const std::string& with, int reps) {
    Opened out;
    std::vector<double> a, b;
    for (int r = 0; r < reps && out.error.empty(); ++r) {
        for (int k = 0; k < 2; ++k) {
            astrada::Status status;
            std::string error;
            const auto t0 = Clock::now();
            const auto net = astrada::Network::open(k ? with : without, &status, &error);
            const double s = seconds_since(t0);
            if (!net) {
                out.error = error;
                break;
            }
            if (net->has_hierarchy() != (k == 1)) {
                char why[512] = "";
                net->hierarchy(why, sizeof why);
                out.error = std::string(k ? "the hierarchy did not load: " : "a hierarchy loaded: ") + why;
                break;
            }
            (k ? b : a).push_back(s);
            (k ? out.with_bytes : out.without_bytes) = net->memory_bytes();
        }
    }
    out.without_s = summarize(a);
    out.with_s = summarize(b);
    return out;
}

// What the checks found, for the timed calls to be held against.
struct Expected {
    std::vector<double> exact[2], hierarchy[2];  // by set (long, local): the exact search's and the hierarchy's costs
    std::vector<double> table, big_table;        // the hierarchy's cells
    size_t metric_bytes = 0, query_bytes = 0;
    size_t exact_equal = 0;  // pairs whose two costs are equal to the bit
    double worst_relative = 0;
};

// Length, duration and box of a route against its own path.
std::string check_sums(const astrada::Network& net, const astrada::Profile& profile, const astrada::Route& r) {
    double length = 0, duration = 0;
    int32_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = INT32_MIN, max_y = INT32_MIN;
    for (size_t i = 0; i <= r.segment_count; ++i) {
        const astrada::Point p = net.point(r.vertices[i]);
        min_x = std::min(min_x, p.x), min_y = std::min(min_y, p.y);
        max_x = std::max(max_x, p.x), max_y = std::max(max_y, p.y);
        if (i == r.segment_count) break;
        length = net.edge(r.edges[i]).length + length;
        duration = net.edge_duration_s(profile, r.edges[i]) + duration;
    }
    if (r.vertices[0] != r.start_vertex || r.vertices[r.segment_count] != r.end_vertex)
        return "its vertices do not run from end to end";
    if (length != r.length_m) return "its length is not its edges'";
    if (!same_cost(duration, r.duration_s)) return "its duration is not its edges'";
    if (min_x != r.min_x || min_y != r.min_y || max_x != r.max_x || max_y != r.max_y)
        return "its box is not its path's";
    return "";
}

std::vector<astrada::Point> ends_of(const astrada::Network& net, const std::vector<Pair>& t, bool targets) {
    std::vector<astrada::Point> out;
    for (const Pair& p : t) out.push_back(net.point(targets ? p.second : p.first));
    return out;
}

// A cell against the hierarchy's route between its two points; empty when right.
std::string check_cell(const astrada::Network& net, astrada::Query& query, const astrada::Metric& metric, uint32_t from,
                       uint32_t to, double cell) {
    if (from == to) return cell == 0 ? "" : "a cell from a vertex to itself is not 0";
    astrada::Route r;
    const astrada::Status s = query.route(metric, net.point(from), net.point(to), &r);
    if (s == astrada::Status::NoRoute) return std::isinf(cell) ? "" : "a cell has a cost where there is no route";
    if (s != astrada::Status::Ok) return "a route of the table failed";
    return same_cost(r.cost, cell) ? "" : "a cell differs from the route between its points";
}

std::string check_table(const astrada::Network& net, astrada::Query& query, const astrada::Metric& metric,
                        const std::vector<Pair>& t, bool every_cell, uint64_t seed, std::vector<double>* cells) {
    const size_t n = t.size();
    const std::vector<astrada::Point> s = ends_of(net, t, false), d = ends_of(net, t, true);
    cells->assign(n * n, 0);
    if (query.table(metric, s.data(), n, d.data(), n, cells->data(), nullptr, nullptr) != astrada::Status::Ok)
        return "no table";
    std::vector<std::pair<size_t, size_t>> chosen;
    for (size_t i = 0; i < n; ++i) {
        if (every_cell) {
            for (size_t j = 0; j < n; ++j) chosen.emplace_back(i, j);
        } else {
            chosen.emplace_back(i, i);
        }
    }
    Random rng(seed * 1000003u + 5);
    for (size_t k = 0; !every_cell && k < 2 * n; ++k) chosen.emplace_back(rng.below(n), rng.below(n));
    for (const auto& c : chosen) {
        const std::string why =
            check_cell(net, query, metric, t[c.first].first, t[c.second].second, (*cells)[c.first * n + c.second]);
        if (!why.empty()) return "cell " + std::to_string(c.first) + ", " + std::to_string(c.second) + ": " + why;
    }
    return "";
}

// Step 3; an empty answer when every check holds.
std::string check_all(const std::string& path, const Options& opt, const std::vector<Pair> (&sets)[2],
                      const std::vector<Pair>& table, const std::vector<Pair>& big, Expected (&out)[2]) {
    astrada::Status status;
    std::string error;
    const auto net = astrada::Network::open(path, &status, &error);
    if (!net) return error;
    {
        // The exact search first, on a query of its own, given back before
        // the hierarchy's storage is obtained.
        const auto exact = astrada::Query::create(*net, &status);
        if (!exact) return "no memory for a query";
        for (size_t m = 0; m < opt.modes.size(); ++m) {
            for (int s = 0; s < 2; ++s) {
                for (const Pair& p : sets[s]) {
                    double cost = 0;
                    const std::string why = check_route(*net, *exact, opt.modes[m], p, &cost);
                    if (!why.empty())
                        return std::string(kSet[s]) + " pair " + std::to_string(p.first) + " " +
                               std::to_string(p.second) + ", exact search: " + why;
                    out[m].exact[s].push_back(cost);
                }
            }
        }
    }
    const auto query = astrada::Query::create(*net, &status);
    if (!query) return "no memory for a query";
    for (size_t m = 0; m < opt.modes.size(); ++m) {
        const int mode = opt.modes[m];
        const astrada::Profile profile = cxx_profile(mode);
        const auto metric = astrada::Metric::create(*net, profile, opt.threads, &status);
        if (!metric) return std::string("no metric: ") + astrada_status_text(static_cast<astrada_status>(status));
        Expected& e = out[m];
        for (int s = 0; s < 2; ++s) {
            for (size_t i = 0; i < sets[s].size(); ++i) {
                const Pair p = sets[s][i];
                astrada::Route r;
                double cost = 0;
                std::string why =
                    query->route(*metric, net->point(p.first), net->point(p.second), &r) == astrada::Status::Ok
                        ? check_path(*net, mode, p, r, true, &cost)
                        : "no route";
                if (why.empty()) why = check_sums(*net, profile, r);
                const double exact = e.exact[s][i];
                if (why.empty() && !same_cost(cost, exact)) why = "its cost is not the exact search's";
                if (!why.empty())
                    return std::string(c_mode_name(mode)) + " " + kSet[s] + " pair " + std::to_string(p.first) + " " +
                           std::to_string(p.second) + ", hierarchy: " + why;
                e.hierarchy[s].push_back(cost);
                e.exact_equal += cost == exact;
                e.worst_relative = std::max(e.worst_relative, std::fabs(cost - exact) / exact);
            }
        }
        std::string why = check_table(*net, *query, *metric, table, true, opt.seed, &e.table);
        if (why.empty() && !big.empty()) why = check_table(*net, *query, *metric, big, false, opt.seed, &e.big_table);
        if (!why.empty()) return std::string(c_mode_name(mode)) + " table: " + why;
        e.metric_bytes = metric->memory_bytes();
        e.query_bytes = query->memory_bytes();
    }
    return "";
}

// Steps 4 and 5 share the C handles.
struct Handles {
    astrada_network* net = nullptr;
    astrada_query* query = nullptr;
    ~Handles() {
        astrada_query_free(query);
        astrada_network_close(net);
    }
};
using MetricOwner = std::unique_ptr<astrada_metric, void (*)(astrada_metric*)>;

MetricOwner new_metric(const astrada_network* net, const astrada_profile& profile, int threads, double* seconds) {
    astrada_metric* m = nullptr;
    const auto t0 = Clock::now();
    const astrada_status s = astrada_metric_new(net, &profile, threads, &m);
    if (seconds) *seconds = seconds_since(t0);
    return MetricOwner(s == ASTRADA_OK ? m : nullptr, astrada_metric_free);
}

// Each pair's median, in microseconds, of the hierarchy's routes [0] and the
// exact search's [1], timed two ways. Warm: each pair once untimed and then
// `reps` times in a row, as RoutingKit's driver times its queries (its check
// of the pair runs just before), so that the pair's path is in the caches.
// In a stream: every pair once in turn, as a service meets requests, `reps`
// times over. The two searches take turns a whole pass at a time, so that
// neither runs in caches the other emptied (an exact search touches most of
// the network).
struct RouteTimes {
    std::vector<double> warm_us[2], stream_us[2];
    std::string error;
};

RouteTimes time_routes(astrada_query* query, const astrada_metric* metric, const astrada_profile& profile,
                       const std::vector<astrada_point>& from, const std::vector<astrada_point>& to,
                       const std::vector<double>& hierarchy_cost, const std::vector<double>& exact_cost, int reps,
                       int exact_reps) {
    RouteTimes out;
    const size_t n = from.size();
    const int count[2] = {reps, exact_reps};
    std::vector<std::vector<double>> warm[2], stream[2];
    for (int k = 0; k < 2; ++k) warm[k].assign(n, {}), stream[k].assign(n, {});
    auto timed = [&](int k, size_t i) {
        astrada_route route;
        const auto t0 = Clock::now();
        const astrada_status s = k == 0 ? astrada_metric_route(query, metric, &from[i], &to[i], &route)
                                        : astrada_route_find(query, &profile, &from[i], &to[i], &route);
        const double us = seconds_since(t0) * 1e6;
        if (s != ASTRADA_OK || route.cost != (k == 0 ? hierarchy_cost[i] : exact_cost[i]))
            out.error = std::string(k == 0 ? "astrada_metric_route" : "astrada_route_find") +
                        " differs from its checked answer on pair " + std::to_string(i);
        return us;
    };
    for (int k = 0; k < 2 && out.error.empty(); ++k) {
        for (size_t i = 0; i < n && count[k] > 0; ++i) {
            timed(k, i);
            for (int r = 0; r < count[k]; ++r) warm[k][i].push_back(timed(k, i));
        }
    }
    for (int pass = 0; pass < std::max(reps, exact_reps) && out.error.empty(); ++pass) {
        for (int k = 0; k < 2; ++k) {
            if (pass >= count[k]) continue;
            for (size_t i = 0; i < n; ++i) stream[k][i].push_back(timed(k, i));
        }
    }
    for (int k = 0; k < 2; ++k) {
        for (size_t i = 0; i < n && count[k] > 0; ++i) {
            out.warm_us[k].push_back(percentile(warm[k][i], 0.5));
            out.stream_us[k].push_back(percentile(stream[k][i], 0.5));
        }
    }
    return out;
}

// Milliseconds of each run; empty with *error when a cell differs from its checked value.
std::vector<double> time_table(astrada_query* query, const astrada_metric* metric, const std::vector<astrada_point>& s,
                               const std::vector<astrada_point>& d, const std::vector<double>& expected, int reps,
                               std::string* error) {
    std::vector<double> runs, cells(s.size() * d.size());
    for (int r = 0; r < reps; ++r) {
        const auto t0 = Clock::now();
        const astrada_status st =
            astrada_metric_table(query, metric, s.data(), s.size(), d.data(), d.size(), cells.data(), nullptr, nullptr);
        runs.push_back(seconds_since(t0) * 1e3);
        if (st != ASTRADA_OK || !std::equal(cells.begin(), cells.end(), expected.begin(), [](double a, double b) {
                return a == b || (std::isinf(a) && std::isinf(b));
            })) {
            *error = "astrada_metric_table differs from its checked cells";
            return {};
        }
    }
    return runs;
}

// Long routes a second on `threads` threads sharing one metric, a query
// each; every answer held against its checked cost. 0 on a wrong answer.
double routes_per_second(const astrada_network* net, const astrada_metric* metric,
                         const std::vector<astrada_point>& from, const std::vector<astrada_point>& to,
                         const std::vector<double>& expected, int threads, double seconds) {
    std::vector<astrada_query*> queries(static_cast<size_t>(threads), nullptr);
    std::atomic<bool> go{false}, stop{false}, wrong{false};
    std::atomic<int> ready{0};
    std::atomic<uint64_t> done{0};
    std::vector<std::thread> team;
    for (int t = 0; t < threads; ++t) {
        team.emplace_back([&, t] {
            astrada_query*& q = queries[static_cast<size_t>(t)];
            if (astrada_query_new(net, &q) != ASTRADA_OK) wrong = true;
            size_t i = static_cast<size_t>(t) * 7 % from.size();
            astrada_route route;
            // One route before the clock starts: the query's storage is obtained then.
            if (q) astrada_metric_route(q, metric, &from[i], &to[i], &route);
            ++ready;
            while (!go) std::this_thread::yield();
            uint64_t mine = 0;
            while (q && !stop.load(std::memory_order_relaxed)) {
                if (astrada_metric_route(q, metric, &from[i], &to[i], &route) != ASTRADA_OK ||
                    route.cost != expected[i])
                    wrong = true;
                ++mine;
                i = i + 1 == from.size() ? 0 : i + 1;
            }
            done += mine;
        });
    }
    while (ready < threads) std::this_thread::yield();
    const auto t0 = Clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& t : team) t.join();
    const double elapsed = seconds_since(t0);
    for (astrada_query* q : queries) astrada_query_free(q);
    return wrong ? 0 : static_cast<double>(done.load()) / elapsed;
}

int usage() {
    std::fprintf(stderr,
                 "usage: astrada_bench_hierarchy --net NET.vd --pairs PREFIX [--name LABEL] [--seed S] [--reps R]\n"
                 "    [--exact-reps R] [--table-reps R] [--big-table N] [--big-table-reps R] [--customize-reps R]\n"
                 "    [--open-reps R] [--threads T] [--thread-seconds S] [--thread-reps R]\n"
                 "    [--prepare-threads N | --no-prepare] [--no-sidecar-opens] [--modes time,distance]"
                 " [--json FILE]\n");
    return 2;
}

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // A line at a time, also into a log: the big networks take minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--no-prepare") {
            opt.prepare = false;
            continue;
        }
        if (flag == "--no-sidecar-opens") {
            opt.sidecar_opens = false;
            continue;
        }
        if (i + 1 >= argc) return usage();
        const std::string v = argv[++i];
        const int count = std::max(1, std::atoi(v.c_str()));
        if (flag == "--net") opt.net = v;
        else if (flag == "--name") opt.name = v;
        else if (flag == "--pairs") opt.pairs = v;
        else if (flag == "--json") opt.json = v;
        else if (flag == "--seed") opt.seed = std::strtoull(v.c_str(), nullptr, 10);
        else if (flag == "--reps") opt.reps = count;
        else if (flag == "--exact-reps") opt.exact_reps = std::max(0, std::atoi(v.c_str()));
        else if (flag == "--table-reps") opt.table_reps = count;
        else if (flag == "--big-table") opt.big_table = std::strtoul(v.c_str(), nullptr, 10);
        else if (flag == "--big-table-reps") opt.big_table_reps = count;
        else if (flag == "--customize-reps") opt.customize_reps = count;
        else if (flag == "--open-reps") opt.open_reps = count;
        else if (flag == "--threads") opt.threads = count;
        else if (flag == "--thread-seconds") opt.thread_seconds = std::atof(v.c_str());
        else if (flag == "--thread-reps") opt.thread_reps = count;
        else if (flag == "--prepare-threads") opt.prepare_threads = count;
        else if (flag == "--modes") {
            opt.modes.clear();
            if (v.find("time") != std::string::npos) opt.modes.push_back(ASTRADA_MODE_TIME);
            if (v.find("distance") != std::string::npos) opt.modes.push_back(ASTRADA_MODE_DISTANCE);
        } else return usage();
    }
    if (opt.net.empty() || opt.pairs.empty() || opt.modes.empty()) return usage();
    if (opt.name.empty()) opt.name = opt.net;
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "astrada_bench_hierarchy: %s: %s\n", opt.name.c_str(), why.c_str());
        return 1;
    };
    std::vector<std::string> json;

    // 1. Preparing, before this process holds anything.
    const int prepare_threads = opt.prepare_threads ? opt.prepare_threads : cores_available();
    if (opt.prepare) {
        const Prepared p = prepare_apart(opt.net, prepare_threads);
        if (!p.ok) return fail("astrada_prepare: " + p.message);
        std::printf("%s: astrada_prepare on %d threads: %.2f s, peak memory %.0f MB\n", opt.name.c_str(),
                    prepare_threads, p.seconds, p.peak_rss_kb / 1024.0);
        json.push_back("\"prepare\": {\"threads\": " + std::to_string(prepare_threads) + ", \"seconds\": " +
                       number(p.seconds) + ", \"peak_rss_kb\": " + std::to_string(p.peak_rss_kb) + "}");
    }
    FileFacts facts;
    std::string error;
    if (!read_facts(opt.net + ".cch", &facts, &error)) return fail(error);
    std::printf("%s: %u vertices, %u edges; hierarchy: %u arcs (upward), elimination tree height %u, %.1f MB file\n",
                opt.name.c_str(), facts.vertices, facts.edges, facts.arcs, facts.height, facts.bytes / 1e6);

    // 2. Opening.
    const Links links(opt.net);
    if (!links.ok()) return fail("cannot make the folder of links in /tmp");
    const Opened opened = time_opens(links.bare(), links.hierarchy(), opt.open_reps);
    if (!opened.error.empty()) return fail(opened.error);
    std::printf(
        "%s: opening the network files alone: without the hierarchy %.1f ms, with it %.1f ms (%.2fx; medians of "
        "%d); memory %.1f MB, with the hierarchy %.1f MB\n",
        opt.name.c_str(), opened.without_s.median * 1e3, opened.with_s.median * 1e3,
        opened.with_s.median / opened.without_s.median, opt.open_reps, opened.without_bytes / 1e6,
        opened.with_bytes / 1e6);

    // 3. The pairs and the checks.
    std::vector<Pair> sets[2], table, big;
    {
        astrada::Status status;
        const auto net = astrada::Network::open(links.bare(), &status, &error);
        if (!net) return fail(error);
        Pairs pairs(*net);
        for (int s = 0; s < 2; ++s)
            if (!read_pairs(opt.pairs + "." + kSet[s] + ".pairs", pairs, &sets[s], &error)) return fail(error);
        if (!read_pairs(opt.pairs + ".table.pairs", pairs, &table, &error)) return fail(error);
        if (opt.big_table) {
            const std::string path = opt.pairs + ".table" + std::to_string(opt.big_table) + ".pairs";
            if (exists(path)) {
                if (!read_pairs(path, pairs, &big, &error)) return fail(error);
            } else {
                big = pairs.draw_table(opt.seed, opt.big_table);
                if (!write_pairs(path, big)) return fail("cannot write " + path);
            }
        }
    }
    Expected expected[2];
    const auto checked_at = Clock::now();
    error = check_all(links.hierarchy(), opt, sets, table, big, expected);
    if (!error.empty()) return fail(error);
    std::printf(
        "%s: checked %zu long and %zu local pairs, a %zu x %zu table%s, in %.0f s\n", opt.name.c_str(), sets[0].size(),
        sets[1].size(), table.size(), table.size(),
        big.empty() ? "" : (" and a " + std::to_string(big.size()) + " x " + std::to_string(big.size())).c_str(),
        seconds_since(checked_at));

    // 4. One thread, the C interface.
    Handles c;
    char message[512] = "";
    if (astrada_network_open(links.hierarchy().c_str(), &c.net, message, sizeof message) != ASTRADA_OK)
        return fail(message);
    if (astrada_query_new(c.net, &c.query) != ASTRADA_OK) return fail("no memory for a query");
    std::vector<astrada_point> from[2], to[2], ts, td, bs, bd;
    {
        astrada::Status status;
        const auto net = astrada::Network::open(links.bare(), &status, &error);
        if (!net) return fail(error);
        for (int s = 0; s < 2; ++s)
            for (const Pair& p : sets[s]) {
                from[s].push_back(point_of(*net, p.first));
                to[s].push_back(point_of(*net, p.second));
            }
        for (const Pair& p : table) ts.push_back(point_of(*net, p.first)), td.push_back(point_of(*net, p.second));
        for (const Pair& p : big) bs.push_back(point_of(*net, p.first)), bd.push_back(point_of(*net, p.second));
    }
    std::vector<std::string> mode_parts(opt.modes.size());
    for (size_t m = 0; m < opt.modes.size(); ++m) {
        const int mode = opt.modes[m];
        const char* name = c_mode_name(mode);
        const astrada_profile profile = profile_of(mode);
        const Expected& e = expected[m];
        std::vector<std::string> parts;

        std::vector<double> one, many;
        for (int r = 0; r < opt.customize_reps; ++r) {
            // One metric at a time: each is given back before the next is made.
            for (int k = 0; k < 2; ++k) {
                double seconds = 0;
                if (!new_metric(c.net, profile, k ? opt.threads : 1, &seconds))
                    return fail("astrada_metric_new failed");
                (k ? many : one).push_back(seconds * 1e3);
            }
        }
        const Summary c1 = summarize(one), cn = summarize(many);
        std::printf("%s/%s: astrada_metric_new on 1 thread %.2f ms, on %d %.2f ms (medians of %d); metric %.1f MB\n",
                    opt.name.c_str(), name, c1.median, opt.threads, cn.median, opt.customize_reps,
                    e.metric_bytes / 1e6);
        parts.push_back("\"customize_ms\": {\"1\": " + json_summary(c1) + ", \"" + std::to_string(opt.threads) +
                        "\": " + json_summary(cn) + "}, \"metric_bytes\": " + std::to_string(e.metric_bytes) +
                        ", \"exact_equal\": " + std::to_string(e.exact_equal) +
                        ", \"worst_relative\": " + number(e.worst_relative));

        const MetricOwner metric = new_metric(c.net, profile, opt.threads, nullptr);
        if (!metric) return fail("astrada_metric_new failed");
        for (int s = 0; s < 2; ++s) {
            const RouteTimes t = time_routes(c.query, metric.get(), profile, from[s], to[s], e.hierarchy[s], e.exact[s],
                                             opt.reps, opt.exact_reps);
            if (!t.error.empty()) return fail(t.error);
            const Summary h = summarize(t.warm_us[0]), x = summarize(t.warm_us[1]);
            const Summary hs = summarize(t.stream_us[0]), xs = summarize(t.stream_us[1]);
            // With --exact-reps 0 the exact search is not timed, and its figures are left out.
            char exact[160] = "astrada_route_find not timed";
            std::string exact_json;
            if (!t.warm_us[1].empty()) {
                std::snprintf(exact, sizeof exact, "astrada_route_find median %.1f us (p90 %.1f), in a stream %.1f us",
                              x.median, x.p90, xs.median);
                exact_json =
                    ", \"route_find_us\": " + json_summary(x) + ", \"route_find_stream_us\": " + json_summary(xs);
            }
            std::printf(
                "%s/%s/%s: astrada_metric_route median %.2f us (p90 %.2f), in a stream %.2f us (p90 %.2f); %s; "
                "over %zu pairs\n",
                opt.name.c_str(), name, kSet[s], h.median, h.p90, hs.median, hs.p90, exact, t.warm_us[0].size());
            parts.push_back(std::string("\"") + kSet[s] + "\": {\"metric_route_us\": " + json_summary(h) +
                            ", \"metric_route_stream_us\": " + json_summary(hs) + exact_json +
                            ", \"costs\": " + json_list(e.hierarchy[s]) + "}");
        }
        std::vector<double> runs = time_table(c.query, metric.get(), ts, td, e.table, opt.table_reps, &error);
        if (runs.empty()) return fail(error);
        const Summary t = summarize(runs);
        std::printf("%s/%s/table: astrada_metric_table %zu x %zu median %.2f ms (of %d)\n", opt.name.c_str(), name,
                    ts.size(), ts.size(), t.median, opt.table_reps);
        parts.push_back("\"table\": {\"size\": " + std::to_string(ts.size()) +
                        ", \"metric_table_ms\": " + json_summary(t) + "}");
        if (!big.empty()) {
            runs = time_table(c.query, metric.get(), bs, bd, e.big_table, opt.big_table_reps, &error);
            if (runs.empty()) return fail(error);
            const Summary b = summarize(runs);
            std::printf("%s/%s/table: astrada_metric_table %zu x %zu median %.1f ms (of %d), %.2fx the %zu x %zu\n",
                        opt.name.c_str(), name, bs.size(), bs.size(), b.median, opt.big_table_reps, b.median / t.median,
                        ts.size(), ts.size());
            parts.push_back("\"big_table\": {\"size\": " + std::to_string(bs.size()) +
                            ", \"metric_table_ms\": " + json_summary(b) + "}");
        }
        mode_parts[m] = std::string("\"") + name + "\": {" + join(parts);
    }
    const long peak_one_metric_kb = peak_rss_kb();
    std::printf("%s: peak memory with one metric and one query: %.0f MB\n", opt.name.c_str(),
                peak_one_metric_kb / 1024.0);

    // 5. Threads on one metric, alternately one and many.
    for (size_t m = 0; m < opt.modes.size(); ++m) {
        const int mode = opt.modes[m];
        const MetricOwner metric = new_metric(c.net, profile_of(mode), opt.threads, nullptr);
        if (!metric) return fail("astrada_metric_new failed");
        std::vector<double> one, many;
        for (int r = 0; r < opt.thread_reps; ++r) {
            one.push_back(routes_per_second(c.net, metric.get(), from[0], to[0], expected[m].hierarchy[0], 1,
                                            opt.thread_seconds));
            many.push_back(routes_per_second(c.net, metric.get(), from[0], to[0], expected[m].hierarchy[0], opt.threads,
                                             opt.thread_seconds));
            if (one.back() == 0 || many.back() == 0) return fail("a route on a thread differs from its checked answer");
        }
        const Summary s1 = summarize(one), sn = summarize(many);
        std::printf("%s/%s/threads: long routes a second on 1 thread %.0f, on %d %.0f: %.2fx (medians of %d)\n",
                    opt.name.c_str(), c_mode_name(mode), s1.median, opt.threads, sn.median, sn.median / s1.median,
                    opt.thread_reps);
        mode_parts[m] += ", \"threads\": {\"count\": " + std::to_string(opt.threads) +
                         ", \"routes_per_s_1\": " + json_summary(s1) + ", \"routes_per_s_n\": " + json_summary(sn) +
                         "}}";
    }

    // 6. As a user opens it: with the sidecar, when there is one.
    std::string sidecar_json;
    if (opt.sidecar_opens && exists(opt.net + ".sidecar")) {
        const Opened side = time_opens(links.sidecar(), opt.net, opt.open_reps);
        if (!side.error.empty()) return fail(side.error);
        std::printf("%s: opening with the sidecar: without the hierarchy %.1f ms, with it %.1f ms (%.2fx)\n",
                    opt.name.c_str(), side.without_s.median * 1e3, side.with_s.median * 1e3,
                    side.with_s.median / side.without_s.median);
        sidecar_json = ", \"with_sidecar\": {\"without_s\": " + json_summary(side.without_s) +
                       ", \"with_s\": " + json_summary(side.with_s) + "}";
    }

    json.push_back("\"hierarchy\": {\"arcs\": " + std::to_string(facts.arcs) + ", \"tree_height\": " +
                   std::to_string(facts.height) + ", \"file_bytes\": " + std::to_string(facts.bytes) + "}");
    json.push_back("\"open\": {\"reps\": " + std::to_string(opt.open_reps) +
                   ", \"without_s\": " + json_summary(opened.without_s) +
                   ", \"with_s\": " + json_summary(opened.with_s) + sidecar_json + "}");
    json.push_back("\"memory\": {\"network_bytes\": " + std::to_string(opened.without_bytes) +
                   ", \"network_with_hierarchy_bytes\": " + std::to_string(opened.with_bytes) +
                   ", \"query_bytes\": " + std::to_string(expected[0].query_bytes) + ", \"peak_rss_kb_one_metric\": " +
                   std::to_string(peak_one_metric_kb) + ", \"peak_rss_kb\": " + std::to_string(peak_rss_kb()) + "}");
    json.push_back("\"modes\": {" + join(mode_parts) + "}");
    const std::string text = "{\"network\": \"" + opt.name + "\", \"vertices\": " + std::to_string(facts.vertices) +
                             ", \"edges\": " + std::to_string(facts.edges) + ", \"seed\": " + std::to_string(opt.seed) +
                             ", \"reps\": " + std::to_string(opt.reps) +
                             ", \"exact_reps\": " + std::to_string(opt.exact_reps) + ", " + join(json) + "}\n";
    if (!opt.json.empty() && !(std::ofstream(opt.json) << text)) return fail("cannot write " + opt.json);
    return 0;
}
