#include "cli_harness.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace astrada::test {

namespace {

std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

}  // namespace

CliResult cli(const TempDir& dir, const std::vector<std::string>& args) {
    const std::string out = dir.file(".stdout"), err = dir.file(".stderr");
    std::string command = quoted(ASTRADA_CLI);
    for (const std::string& a : args) command += " " + quoted(a);
    command += " >" + quoted(out) + " 2>" + quoted(err) + " </dev/null";
    const int raw = std::system(command.c_str());
    CliResult run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = read_file(out);
    run.err = read_file(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

std::string osm_extract(const std::string& name) {
    const std::string dir = osm_data_dir();
    if (dir.empty()) return {};
    const std::string path = dir + "/" + name;
    std::error_code ec;
    return std::filesystem::exists(path, ec) ? path : std::string();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t snapped_slot(const CRoute& net, int32_t x, int32_t y) {
    for (uint32_t i = 0; i + 1 < net.vertexCount; ++i)
        if (net.vertices[i].x == x && net.vertices[i].y == y) return i;
    return UINT32_MAX;
}

std::unique_ptr<astrada::Network> open_with_map_data(const std::string& vertex_file) {
    astrada::Status status = astrada::Status::Ok;
    std::string message;
    std::unique_ptr<astrada::Network> net = astrada::Network::open(vertex_file, &status, &message);
    EXPECT_TRUE(net) << message;
    if (!net) return nullptr;
    EXPECT_TRUE(net->map_data()) << net->map_data_message();
    if (!net->map_data()) return nullptr;
    return net;
}

}  // namespace astrada::test
