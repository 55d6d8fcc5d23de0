// The url fuzz target's committed inputs through its oracle, in the ordinary
// test builds, so that a fault the fuzzer once found stays found.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_targets.h"

TEST(UrlCorpus, EveryInputPassesTheOracle) {
    const std::filesystem::path dir = std::filesystem::path(ASTRADA_FUZZ_CORPUS) / "url";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        astrada::fuzz::fuzz_url_one(bytes.data(), bytes.size());
        ++replayed;
    }
    EXPECT_GT(replayed, 0u);
}
