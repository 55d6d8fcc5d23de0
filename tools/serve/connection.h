// The connections of the service: cpp-httplib's server with the socket
// reading of our own, so that a connection
//
// - owns its port alone (no SO_REUSEPORT: a second server on the port is
//   refused, not handed half the traffic) with a server's listen backlog;
// - reads a request's head and body under limits, and stops at the first
//   byte that cannot be HTTP (a NUL, a TLS handshake), so that a bad request
//   is answered at once instead of at the read timeout;
// - is closed after any request that HTTP itself refuses, with a status and
//   a message that say what was wrong (refusal()).
//
// cpp-httplib (Debian's 0.11) parses and routes; it answers all of these
// with a bare 400 and keeps the connection open, and it reads whatever
// length a client announces.
#ifndef ASTRADA_SERVE_CONNECTION_H
#define ASTRADA_SERVE_CONNECTION_H

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "error.h"

namespace astrada::serve {

// What one request may send before it is refused.
constexpr size_t kMostRequestLineBytes = 8192;  // cpp-httplib's own limit, CRLF included
constexpr size_t kMostHeaderLineBytes = 8192;   // likewise, for each header line
constexpr size_t kMostHeaders = 100;
constexpr size_t kMostHeadBytes = size_t{64} * 1024;  // request line and headers together
constexpr size_t kMostBodyBytes = size_t{64} * 1024;  // the API's requests are GETs: no body is needed

// Asked of the kernel for the listen backlog; it caps the value at
// net.core.somaxconn.
constexpr int kListenBacklog = 4096;

// An answer to a request that HTTP itself refuses.
struct Refusal {
    int status = 400;
    Error error;
};

class HttpServer : public httplib::Server {
public:
    // Binds host:port (0: any free port) for this process alone; false with
    // a message that says why not.
    bool bind_alone(const std::string& host, int port, int* bound, std::string* error);

    // On a connection thread, in the error handler: true with the answer
    // when the request being answered was refused by HTTP itself rather than
    // answered by a handler (status is cpp-httplib's: 400, 404, 413, 414,
    // ...). The connection is then closed after the answer.
    static bool refusal(const httplib::Request& request, int status, Refusal* refusal);
    // On a connection thread: close the connection once this answer is out
    // (the request may have left bytes unread).
    static void close_after_answer();
    // Whether the connection closes after the answer being written.
    static bool closing();
    // When the first byte of the request being answered came.
    static std::chrono::steady_clock::time_point request_started();

private:
    bool process_and_close_socket(socket_t sock) override;
};

}  // namespace astrada::serve

#endif
