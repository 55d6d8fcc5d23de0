#include "fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#if defined(_WIN32)
#include <process.h>
#endif

namespace astrada::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "astrada-test-XXXXXX").string();
#if defined(_WIN32)
    // No mkdtemp: a name from the process id and a counter does for tests.
    static int counter = 0;
    pattern.resize(pattern.size() - 6);
    path_ = pattern + std::to_string(_getpid()) + "-" + std::to_string(++counter);
    std::filesystem::create_directories(path_);
#else
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) std::abort();
    path_ = buffer.data();
#endif
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string write_fixture(const TempDir& dir, const netfile::Network& net, const std::string& name) {
    const std::string path = dir.file(name);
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
