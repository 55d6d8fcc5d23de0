// Every committed fuzz input, seeds and regression inputs alike, through the
// fuzz targets' own oracles, in the ordinary test builds (no clang, no
// libFuzzer needed). A fault the fuzzer once found stays found.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_targets.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

using Target = int (*)(const uint8_t*, size_t);

void replay(const char* folder, Target target) {
    const fs::path dir = fs::path(ASTRADA_FUZZ_CORPUS) / folder;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(dir)) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty());
    astrada::fuzz::set_replaying(true);
    for (const fs::path& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        astrada::fuzz::set_current_input(p.filename().string());
        target(bytes.data(), bytes.size());
    }
    astrada::fuzz::set_current_input("");
}

TEST(CorpusReplay, Init) { replay("init", astrada::fuzz::fuzz_init_one); }
TEST(CorpusReplay, Route) { replay("route", astrada::fuzz::fuzz_route_one); }
TEST(CorpusReplay, Queue) { replay("queue", astrada::fuzz::fuzz_queue_one); }
// The shared network's targets read the inputs of Init's and the requests'.
TEST(CorpusReplay, Open) { replay("init", astrada::fuzz::fuzz_open_one); }
TEST(CorpusReplay, Query) { replay("route", astrada::fuzz::fuzz_query_one); }
TEST(CorpusReplay, Hierarchy) { replay("hierarchy", astrada::fuzz::fuzz_hierarchy_one); }
TEST(CorpusReplay, Sidecar) { replay("sidecar", astrada::fuzz::fuzz_sidecar_one); }

}  // namespace
