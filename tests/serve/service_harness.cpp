#include "service_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixture.h"

namespace astrada::test {

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

nlohmann::json Http::json() const { return nlohmann::json::parse(body, nullptr, false); }

std::string osm_extract(const std::string& name) {
    const std::string dir = astrada::test::osm_data_dir();
    if (dir.empty()) return {};
    const std::filesystem::path path = std::filesystem::path(dir) / name;
    std::error_code ec;
    return std::filesystem::exists(path, ec) ? path.lexically_normal().string() : std::string();
}

ServiceProcess::ServiceProcess(const std::string& network, const std::vector<std::string>& args,
                               const std::string& work_dir)
    : work_dir_(work_dir) {
    static int serial = 0;
    out_path_ = work_dir + "/serve-" + std::to_string(++serial) + ".out";
    std::vector<std::string> argv = {ASTRADA_CLI, "serve", network};
    if (std::find(args.begin(), args.end(), "--port") == args.end()) argv.insert(argv.end(), {"--port", "0"});
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
        const int fd = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> c_argv;
        for (std::string& a : argv) c_argv.push_back(a.data());
        c_argv.push_back(nullptr);
        execv(ASTRADA_CLI, c_argv.data());
        _exit(127);
    }
    // The first line names the address; a network that does not load ends
    // the process instead.
    for (int i = 0; i < 600; ++i) {
        const std::string out = read_all(out_path_);
        const size_t at = out.find("listening on http://127.0.0.1:");
        if (at != std::string::npos) {
            port_ = std::atoi(out.c_str() + at + std::char_traits<char>::length("listening on http://127.0.0.1:"));
            first_line_ = out.substr(0, out.find('\n'));
            return;
        }
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            first_line_ = read_all(out_path_);
            early_exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

ServiceProcess::~ServiceProcess() { stop(); }

int ServiceProcess::stop(std::string* output, int signal_number) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal_number);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (output) *output = read_all(out_path_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Http ServiceProcess::get(const std::string& target) const {
    static int serial = 0;
    const std::string base = work_dir_ + "/curl-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    // -g: no globbing of [] and {}; --path-as-is: send "/../" as it is.
    const std::string command =
        "curl -s -g --path-as-is --max-time 120 -o " + base + ".body -D " + base + ".headers -w '%{http_code}' " +
        shell_quoted("http://127.0.0.1:" + std::to_string(port_) + target) + " > " + base + ".code 2>/dev/null";
    Http http;
    if (std::system(command.c_str()) == -1) return http;
    http.status = std::atoi(read_all(base + ".code").c_str());
    http.headers = read_all(base + ".headers");
    http.body = read_all(base + ".body");
    for (const char* suffix : {".body", ".headers", ".code"}) std::remove((base + suffix).c_str());
    return http;
}

std::string raw_exchange(int port, const std::string& bytes, int seconds, bool* closed) {
    if (closed) *closed = false;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        signal(SIGPIPE, SIG_IGN);
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;  // the server may close once it has seen enough
            sent += static_cast<size_t>(n);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        char buffer[4096];
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                if (closed) *closed = n == 0;
                break;
            }
            answer.append(buffer, static_cast<size_t>(n));
            if (closed) continue;
            // One whole answer is enough: a keep-alive server would wait.
            const size_t head = answer.find("\r\n\r\n");
            const size_t length = answer.find("Content-Length: ");
            if (head != std::string::npos && length != std::string::npos && length < head &&
                answer.size() >= head + 4 + std::strtoul(answer.c_str() + length + 16, nullptr, 10))
                break;
        }
    }
    close(fd);
    return answer;
}

}  // namespace astrada::test
