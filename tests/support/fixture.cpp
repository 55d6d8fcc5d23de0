#include "fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#if defined(_WIN32)
#include <process.h>
#endif

namespace astrada::test {

std::string osm_data_dir() {
    const char* chosen = std::getenv("ASTRADA_TEST_DATA");
    const std::filesystem::path dir =
        chosen && *chosen ? std::filesystem::path(chosen)
                          : std::filesystem::path(ASTRADA_SOURCE_DIR) / ".." / "shared" / "data" / "osm";
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec) ? dir.lexically_normal().string() : std::string();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "astrada-test-XXXXXX").string();
#if defined(_WIN32)
    // No mkdtemp. Process ids are reused soon (wine gives out the same few
    // again and again) and a folder may be left from an earlier run, so a
    // name counts only once create_directory has made it anew.
    static unsigned counter = 0;
    static std::random_device entropy;
    pattern.resize(pattern.size() - 6);
    for (;;) {
        path_ = pattern + std::to_string(_getpid()) + "-" + std::to_string(++counter) + "-" +
                std::to_string(entropy() % 1000000u);
        std::error_code error;
        if (std::filesystem::create_directory(path_, error)) break;
        if (error && error != std::errc::file_exists) std::abort();
    }
#else
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) std::abort();
    path_ = buffer.data();
#endif
}

TempDir::~TempDir() {
    // On Windows a folder nested beyond MAX_PATH stays behind: the C
    // run-time's file functions cannot reach it.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string write_fixture(const TempDir& dir, const netfile::Network& net, const std::string& name) {
    const std::string path = dir.file(name);
    // Tests may write a pair over an earlier one; the writer's final rename
    // does not replace an existing file on Windows, so the old pair goes first.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    const std::string edge_path = netfile::edge_file_name(path);
    if (!edge_path.empty()) std::filesystem::remove(edge_path, ignored);
    std::string error;
    EXPECT_TRUE(netfile::write_network(path, net, &error)) << error;
    return path;
}

void load(CRoute& route, const TempDir& dir, const netfile::Network& net, const std::string& name) {
    NameBuffer buffer(write_fixture(dir, net, name));
    ASSERT_TRUE(route.Init(buffer.data())) << route.errorText;
}

std::vector<const edge*> edges_of(const vertex& v) {
    std::vector<const edge*> out;
    for (const edge* e = v.edges; e; e = e->next) out.push_back(e);
    return out;
}

}  // namespace astrada::test
