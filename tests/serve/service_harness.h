// Runs `astrada serve` as a user does, on a free port of the loopback, and
// talks to it as clients do: curl for requests, a raw socket for clients
// that misbehave.
#ifndef ASTRADA_TESTS_SERVE_SERVICE_HARNESS_H
#define ASTRADA_TESTS_SERVE_SERVICE_HARNESS_H

#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace astrada::test {

struct Http {
    int status = 0;  // 0: no answer
    std::string headers;
    std::string body;
    nlohmann::json json() const;  // the body parsed; null when it is not JSON
};

class ServiceProcess {
public:
    // Starts `astrada serve NET --port 0 ARGS...` (ARGS may name another
    // --port) and waits for its address.
    ServiceProcess(const std::string& network, const std::vector<std::string>& args, const std::string& work_dir);
    ~ServiceProcess();
    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    const std::string& first_line() const { return first_line_; }
    // The exit status of a service that ended before it listened; -1 otherwise.
    int early_exit() const { return early_exit_; }
    // The signal (SIGTERM unless told), then the exit status (-1 if it did
    // not exit by itself).
    int stop(std::string* output = nullptr, int signal_number = 15);

    // GET target (path and query, sent as they are) through curl.
    Http get(const std::string& target) const;

private:
    pid_t pid_ = -1;
    int port_ = -1;
    int early_exit_ = -1;
    std::string first_line_;
    std::string out_path_;
    std::string work_dir_;
};

// Sends raw bytes on a fresh connection and reads the answer until the
// server closes or `seconds` pass; without `closed`, one whole answer is
// enough. *closed tells whether the server closed the connection.
std::string raw_exchange(int port, const std::string& bytes, int seconds, bool* closed = nullptr);

// NAME in osm_data_dir() (fixture.h); empty when absent.
std::string osm_extract(const std::string& name);

}  // namespace astrada::test

#endif
