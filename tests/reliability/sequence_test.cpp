// Random sequences of construction, copy construction, assignment, Init,
// GetRoute, Reset, UnLoad and destruction over a few objects, one at a time,
// in the calling order a host must keep: UnLoad before Init on an object that
// holds a network (or what a failed Init left), Reset after every GetRoute.
// Copies share the network, the route list and the queue's slots, so every
// step may leave storage that another object still reads. After every step
// each object's network and route list are read in full (AddressSanitizer
// sees any use after release) and compared with a model; every request must
// answer as on an object of its own. At the end every block must be back.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "fixture.h"
#include "messages.h"
#include "scenario.h"

#if defined(ASTRADA_FAULT_INJECTION)
#include "platform/fault_injection.h"
#endif

using namespace astrada::reliability;
using astrada::test::NameBuffer;
using astrada::test::TempDir;

namespace {

enum class Net { None, Grid, Comb, Failed };

// What a host may expect of one object.
struct Model {
    Net net = Net::None;
    bool search_done = false;  // GetRoute ran since the last Reset
    bool has_route = false;
    Answer last;  // of the last GetRoute
    bool asked = false;
};

struct Fixture {
    TempDir dir;
    std::string grid_path, comb_path, failed_path;
    std::vector<Request> grid_requests, comb_requests;
    std::vector<Answer> grid_answers, comb_answers;
    uint32_t grid_count = 0, comb_count = 0;

    Fixture() {
        const auto grid = mixed_grid();
        const auto teeth = comb(30, 2);
        grid_path = write(dir.path(), grid, "grid");
        comb_path = write(dir.path(), teeth, "comb");
        // The same grid with its edge file cut short: Init fails and leaves
        // every vertex read and the lists up to the cut.
        failed_path = write(dir.path(), grid, "cut");
        const std::string edges = astrada::netfile::edge_file_bytes(grid);
        EXPECT_TRUE(astrada::netfile::write_bytes(dir.file("cut.bd"), edges.substr(0, edges.size() / 2)));
        grid_count = static_cast<uint32_t>(grid.vertices.size());
        comb_count = static_cast<uint32_t>(teeth.vertices.size());
        grid_requests = mixed_requests();
        comb_requests = {comb_request(30),
                         {290, 0, 0, 0, ModeTime, 0, {50, 50, 50, 50}, {}},
                         {0, 30000, 290, 0, ModeDistance, 0, {}, {}}};
        grid_answers = answers(grid_path, grid_requests);
        comb_answers = answers(comb_path, comb_requests);
    }

    static std::vector<Answer> answers(const std::string& path, const std::vector<Request>& requests) {
        std::vector<Answer> out;
        CRoute r;
        NameBuffer name(path);
        EXPECT_TRUE(r.Init(name.data())) << r.errorText;
        for (const Request& q : requests) {
            out.push_back(ask(r, q));
            r.Reset();
        }
        r.UnLoad();
        return out;
    }
};

// Reads everything the object designates and compares it with the model.
void check_object(const CRoute& r, const Model& m, const Fixture& f) {
    const uint32_t count = r.vertexCount;
    vertex* const all = r.vertices;
    switch (m.net) {
        case Net::None:
            EXPECT_EQ(all, nullptr);
            EXPECT_EQ(count, 0u);
            break;
        case Net::Grid:
        case Net::Failed: EXPECT_EQ(count, f.grid_count); break;
        case Net::Comb: EXPECT_EQ(count, f.comb_count); break;
    }
    long edges = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = all[i].id;  // copied out: the records are packed
        EXPECT_EQ(id, i + 1);
        for (const edge* e = all[i].edges; e; e = e->next) edges += e->segment != 0;
    }
    if (m.net == Net::Grid || m.net == Net::Comb) {
        EXPECT_GT(edges, 0);
    }

    const int32_t n = r.routeCount;
    const int32_t* const list = r.routeSegments;
    if (!m.has_route) {
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(n, 0);
    } else {
        ASSERT_EQ(static_cast<size_t>(n), m.last.route.size());
        EXPECT_EQ(std::vector<int32_t>(list, list + n), m.last.route);
    }
    if (m.asked) {
        const int32_t box[4] = {r.borderMinX, r.borderMinY, r.borderMaxX, r.borderMaxY};
        EXPECT_EQ(0, memcmp(box, m.last.box, sizeof box));
        EXPECT_EQ(int32_t{r.startPoint.x}, m.last.startX);
        EXPECT_EQ(int32_t{r.endPoint.y}, m.last.endY);
    }
    EXPECT_EQ(int{r.tailFlag}, 0);
}

struct Objects {
    std::vector<std::unique_ptr<CRoute>> routes;
    std::vector<Model> models;
    explicit Objects(size_t n) : routes(n), models(n) {}
};

void run_sequence(const Fixture& f, uint32_t seed, int steps, long* requests_made) {
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    Objects o(4);
    for (int step = 0; step < steps; ++step) {
        const size_t a = pick(o.routes.size());
        const size_t b = pick(o.routes.size());
        CRoute* r = o.routes[a].get();
        Model& m = o.models[a];
        const int op = static_cast<int>(pick(9));
        SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " + std::to_string(op) +
                     " on " + std::to_string(a) + "," + std::to_string(b));
        if (!r) {
            // An empty place: a new object, or a copy of another.
            if (o.routes[b] && op % 2) {
                o.routes[a] = std::make_unique<CRoute>(*o.routes[b]);
                o.models[a] = o.models[b];
            } else {
                o.routes[a] = std::make_unique<CRoute>();
                o.models[a] = Model{};
            }
        } else {
            switch (op) {
                case 0:  // destruction, whatever the object holds
                    o.routes[a].reset();
                    break;
                case 1:  // assignment, to itself too
                    if (o.routes[b]) {
                        *r = *o.routes[b];
                        m = o.models[b];
                    }
                    break;
                case 2:
                case 3: {  // Init, only on an object without a network
                    if (m.net != Net::None) break;
                    const int which = static_cast<int>(pick(3));
                    NameBuffer name(which == 0 ? f.grid_path : which == 1 ? f.comb_path : f.failed_path);
                    const bool ok = r->Init(name.data());
                    EXPECT_EQ(ok, which != 2) << r->errorText;
                    if (which == 2) {
                        EXPECT_EQ(std::string(r->errorText), astrada::test::kDataUnreadable);
                    }
                    m.net = which == 0 ? Net::Grid : which == 1 ? Net::Comb : Net::Failed;
                    break;
                }
                case 4:
                case 5: {  // GetRoute, on a loaded network after Reset
                    if (m.search_done || (m.net != Net::Grid && m.net != Net::Comb)) break;
                    const bool grid = m.net == Net::Grid;
                    const auto& requests = grid ? f.grid_requests : f.comb_requests;
                    const size_t i = pick(requests.size());
                    const Answer got = ask(*r, requests[i]);
                    EXPECT_EQ(got, (grid ? f.grid_answers : f.comb_answers)[i]);
                    m.search_done = true;
                    m.has_route = got.ok;
                    m.last = got;
                    m.asked = true;
                    ++*requests_made;
                    break;
                }
                case 6:
                case 7:
                    r->Reset();
                    m.search_done = false;
                    m.has_route = false;
                    break;
                case 8:
                    EXPECT_TRUE(r->UnLoad());
                    m.net = Net::None;
                    m.has_route = false;
                    break;
            }
        }
        for (size_t i = 0; i < o.routes.size(); ++i) {
            if (o.routes[i]) check_object(*o.routes[i], o.models[i], f);
        }
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(Sequences, CopiesAssignmentsAndReleasesInRandomOrder) {
    Fixture f;
#if defined(ASTRADA_FAULT_INJECTION)
    const long live_before = astrada_live_blocks();
#endif
    long requests = 0;
    constexpr int kSequences = 60;
    constexpr int kSteps = 400;
    for (uint32_t seed = 1; seed <= kSequences; ++seed) {
        run_sequence(f, seed, kSteps, &requests);
        if (HasFailure()) break;
    }
    printf("[ sequence ] %d sequences of %d steps, %ld requests\n", kSequences, kSteps, requests);
    EXPECT_GT(requests, kSequences * 10);
#if defined(ASTRADA_FAULT_INJECTION)
    EXPECT_EQ(astrada_live_blocks(), live_before);
#endif
}

}  // namespace
