#include "connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace astrada::serve {

namespace {

using Clock = std::chrono::steady_clock;

// Where the reading of a request stopped early, and why.
enum class Cut { None, ControlByte, Tls, LongRequestLine, LongHeaderLine, ManyHeaders, LargeHead, LargeBody };

// A connection's socket as cpp-httplib's Stream, for the connection's whole
// life (bytes of the next request read with this one stay in the buffer),
// counting what each request sends. The head is handed out a byte at a time
// (cpp-httplib reads it so anyway) and checked on the way: once a request
// is cut, every read returns the end of the stream, so that cpp-httplib
// stops at once and answers what it has.
class Connection final : public httplib::Stream {
public:
    Connection(int fd, int read_timeout_ms, int write_timeout_ms)
        : fd_(fd), read_timeout_ms_(read_timeout_ms), write_timeout_ms_(write_timeout_ms) {}

    // Waits for the next request's first byte up to idle_ms; false when none
    // comes, the client has gone, or the server stops.
    template <class Stopping>
    bool wait_for_request(int idle_ms, Stopping stopping) const {
        if (begin_ < end_) return true;
        const auto until = Clock::now() + std::chrono::milliseconds(idle_ms);
        while (!stopping()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return false;
            // In short slices, so that a stopping server is noticed.
            if (wait(POLLIN, static_cast<int>(std::min<long long>(left, 50)))) return true;
        }
        return false;
    }

    void next_request() {
        started = Clock::now();
        parsed = close_after = false;
        cut = Cut::None;
        cut_byte = 0;
        cut_at = 0;
        request_line.clear();
        longest_header_line = 0;
        stalled = ended = false;
        in_head_ = in_request_line_ = true;
        head_bytes_ = line_bytes_ = headers_ = body_bytes_ = 0;
    }

    void close() {
        ::shutdown(fd_, SHUT_WR);
        if (close_after) {
            // A request cut short may have left bytes on their way; closing
            // with unread bytes resets the connection, and the client could
            // lose the answer. Read them away for a moment first.
            const auto until = Clock::now() + std::chrono::seconds(2);
            std::vector<char> junk(16384);
            while (true) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
                if (left <= 0 || !wait(POLLIN, static_cast<int>(std::min<long long>(left, 200)))) break;
                if (::recv(fd_, junk.data(), junk.size(), 0) <= 0) break;
            }
        }
        ::close(fd_);
    }

    bool is_readable() const override { return begin_ < end_ || wait(POLLIN, read_timeout_ms_); }
    bool is_writable() const override { return wait(POLLOUT, write_timeout_ms_); }

    ssize_t read(char* out, size_t size) override {
        if (cut != Cut::None || size == 0) return 0;
        if (begin_ == end_) {
            const ssize_t n = fill();
            if (n <= 0) return n;
        }
        if (in_head_) {
            const auto c = static_cast<unsigned char>(buffer_[begin_++]);
            *out = static_cast<char>(c);
            count(c);
            return 1;
        }
        if (body_bytes_ >= kMostBodyBytes) {
            cut = Cut::LargeBody;
            return 0;
        }
        const size_t n = std::min({size, end_ - begin_, kMostBodyBytes - body_bytes_});
        std::memcpy(out, buffer_ + begin_, n);
        begin_ += n;
        body_bytes_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* data, size_t size) override {
        if (!wait(POLLOUT, write_timeout_ms_)) return -1;
        ssize_t n;
        do n = ::send(fd_, data, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    socket_t socket() const override { return fd_; }

    // The request being answered.
    Clock::time_point started;  // when its first byte was there
    bool parsed = false;        // cpp-httplib took its head
    bool close_after = false;   // the connection closes once the answer is out
    Cut cut = Cut::None;
    unsigned char cut_byte = 0;
    size_t cut_at = 0;         // the offending byte's offset in the request
    std::string request_line;  // as sent, at most kMostRequestLineBytes + 1 bytes
    size_t longest_header_line = 0;
    bool stalled = false;  // nothing came within the read timeout
    bool ended = false;    // the client closed its side

private:
    bool wait(short events, int timeout_ms) const {
        pollfd p{fd_, events, 0};
        int n;
        do n = ::poll(&p, 1, timeout_ms);
        while (n < 0 && errno == EINTR);
        return n > 0;
    }

    // -1 when nothing came within the read timeout, 0 when the client closed.
    ssize_t fill() {
        if (!wait(POLLIN, read_timeout_ms_)) {
            stalled = true;
            return -1;
        }
        ssize_t n;
        do n = ::recv(fd_, buffer_, sizeof buffer_, 0);
        while (n < 0 && errno == EINTR);
        begin_ = 0;
        end_ = n > 0 ? static_cast<size_t>(n) : 0;
        if (n <= 0) ended = true;
        return n;
    }

    // The head's rules, for the byte c just handed out.
    void count(unsigned char c) {
        ++head_bytes_;
        if (line_bytes_++ == 0) line_first_ = c;
        if (in_request_line_ && request_line.size() <= kMostRequestLineBytes) request_line += static_cast<char>(c);
        if (head_bytes_ == 1 && c == 0x16) {  // the first byte of a TLS handshake record
            cut = Cut::Tls;
            return;
        }
        if ((c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7f) {
            cut = Cut::ControlByte;
            cut_byte = c;
            cut_at = head_bytes_ - 1;
            return;
        }
        if (c == '\n') {
            if (in_request_line_) {
                in_request_line_ = false;
            } else if (line_bytes_ == 2 && line_first_ == '\r') {
                in_head_ = false;  // the blank line: the body follows
            } else {
                ++headers_;
                longest_header_line = std::max(longest_header_line, line_bytes_);
            }
            line_bytes_ = 0;
            if (headers_ > kMostHeaders) cut = Cut::ManyHeaders;
        } else if (line_bytes_ > (in_request_line_ ? kMostRequestLineBytes : kMostHeaderLineBytes)) {
            // One byte more than cpp-httplib takes, so that it sees the line is too long.
            cut = in_request_line_ ? Cut::LongRequestLine : Cut::LongHeaderLine;
            if (!in_request_line_) longest_header_line = line_bytes_;
        }
        if (in_head_ && cut == Cut::None && head_bytes_ >= kMostHeadBytes) cut = Cut::LargeHead;
    }

    void address(bool local, std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t length = sizeof a;
        auto* at = reinterpret_cast<sockaddr*>(&a);
        if ((local ? ::getsockname(fd_, at, &length) : ::getpeername(fd_, at, &length)) != 0) return;
        char host[NI_MAXHOST], service[NI_MAXSERV];
        if (::getnameinfo(at, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) ==
            0) {
            ip = host;
            port = std::atoi(service);
        }
    }

    int fd_;
    int read_timeout_ms_, write_timeout_ms_;
    char buffer_[16384];
    size_t begin_ = 0, end_ = 0;
    bool in_head_ = true, in_request_line_ = true;
    size_t head_bytes_ = 0, line_bytes_ = 0, headers_ = 0, body_bytes_ = 0;
    unsigned char line_first_ = 0;
};

// The connection this thread serves; cpp-httplib's handlers see only the
// request.
thread_local Connection* tls_connection = nullptr;

std::string shown(std::string_view text) {
    constexpr size_t kShown = 60;
    std::string out = "'";
    for (char c : text.substr(0, kShown)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u < 32 || u >= 127) ? '?' : c;
    }
    if (text.size() > kShown) out += "...";
    return out + "'";
}

bool is_version(const std::string& v) {
    return v.size() == 8 && v.compare(0, 5, "HTTP/") == 0 && std::isdigit(static_cast<unsigned char>(v[5])) &&
           v[6] == '.' && std::isdigit(static_cast<unsigned char>(v[7]));
}

// What is wrong with a request line that cpp-httplib did not take.
Refusal request_line_refusal(std::string line) {
    auto bad = [](int status, std::string message) { return Refusal{status, {Code::InvalidUrl, std::move(message)}}; };
    if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
        if (!line.empty() && line.back() == '\n')
            return bad(400, "Malformed HTTP: the request line " + shown(line) + " ends with LF alone, not CRLF");
        return bad(400, "Malformed HTTP: the request ended within its request line " + shown(line));
    }
    line.resize(line.size() - 2);
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        const size_t space = line.find(' ', from);
        parts.push_back(line.substr(from, space == std::string::npos ? std::string::npos : space - from));
        if (space == std::string::npos) break;
        from = space + 1;
    }
    const std::string& method = parts.front();
    const std::string& version = parts.back();
    if (parts.size() < 3 || !is_version(version))
        return bad(400, "Malformed HTTP: the request line " + shown(line) +
                            " is not METHOD SP URL SP HTTP/1.1 (single spaces, no space in the URL)");
    if (parts.size() > 3)
        return bad(400, "Malformed HTTP: a space within the URL of " + shown(line) + "; send it as %20");
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return bad(505, version + " is not supported: send HTTP/1.1 or HTTP/1.0");
    static const char* const kMethods[] = {"GET",     "HEAD",    "POST",  "PUT",   "DELETE",
                                           "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
    if (std::find(std::begin(kMethods), std::end(kMethods), method) == std::end(kMethods))
        return bad(501, "Method " + shown(method) + " is not implemented: the API is read with GET");
    return bad(400, "Malformed HTTP: the request line " + shown(line) + " is not understood");
}

}  // namespace

bool HttpServer::bind_alone(const std::string& host, int port, int* bound, std::string* error) {
    // SO_REUSEADDR alone: a restart may bind while old connections linger
    // in TIME_WAIT, but no second listener shares the port (Linux refuses to
    // bind an address that a socket listens on unless both ask for
    // SO_REUSEPORT, which cpp-httplib asks for by default).
    set_socket_options([](socket_t fd) {
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    errno = 0;
    *bound = port == 0 ? bind_to_any_port(host) : bind_to_port(host, port) ? port : -1;
    const int why = errno;
    if (*bound <= 0) {
        const std::string where = "cannot listen on " + host + ":" + std::to_string(port) + ": ";
        if (why == EADDRINUSE)
            *error = where + "the address is in use (another program, perhaps another astrada serve, listens there)";
        else if (why == EACCES) *error = where + "permission denied (ports below 1024 need privileges)";
        else if (why == EADDRNOTAVAIL || why == 0) *error = where + "not an address of this machine";
        else *error = where + std::strerror(why);
        return false;
    }
    // cpp-httplib listens with a backlog of 5, too few for a burst of
    // clients; Linux takes a new backlog for a socket that listens already.
    if (::listen(svr_sock_, kListenBacklog) != 0) {
        *error = std::string("cannot set the listen backlog: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool HttpServer::process_and_close_socket(socket_t sock) {
    const auto ms = [](time_t s, time_t us) { return static_cast<int>(s * 1000 + us / 1000); };
    Connection connection(sock, ms(read_timeout_sec_, read_timeout_usec_), ms(write_timeout_sec_, write_timeout_usec_));
    tls_connection = &connection;
    bool ok = true;
    const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
    for (size_t left = keep_alive_max_count_; left > 0 && !stopping(); --left) {
        if (!connection.wait_for_request(ms(keep_alive_timeout_sec_, 0), stopping)) break;
        connection.next_request();
        bool closed = false;
        ok = process_request(connection, left == 1, closed, [&](httplib::Request&) { connection.parsed = true; });
        if (!ok || closed || connection.close_after || !connection.parsed) break;
    }
    tls_connection = nullptr;
    connection.close();
    return ok;
}

bool HttpServer::refusal(const httplib::Request& request, int status, Refusal* refusal) {
    Connection* c = tls_connection;
    if (!c) return false;
    c->close_after = true;
    auto answer = [&](int s, Code code, std::string message) {
        *refusal = {s, {code, std::move(message)}};
        return true;
    };
    const std::string most_head = std::to_string(kMostHeadBytes), most_body = std::to_string(kMostBodyBytes);
    switch (c->cut) {
        case Cut::Tls:
            return answer(400, Code::InvalidUrl,
                          "Malformed HTTP: a TLS handshake; this service speaks plain HTTP (http://, not https://)");
        case Cut::ControlByte: {
            char what[32] = "a NUL byte";
            if (c->cut_byte) std::snprintf(what, sizeof what, "a control byte (0x%02x)", c->cut_byte);
            return answer(400, Code::InvalidUrl,
                          std::string("Malformed HTTP: ") + what + " at position " + std::to_string(c->cut_at) +
                              " of the request");
        }
        case Cut::LongRequestLine: break;
        case Cut::LongHeaderLine:
            return answer(431, Code::TooBig,
                          "A header line longer than " + std::to_string(kMostHeaderLineBytes) + " bytes");
        case Cut::ManyHeaders:
            return answer(431, Code::TooBig, "More than " + std::to_string(kMostHeaders) + " header lines");
        case Cut::LargeHead: return answer(431, Code::TooBig, "Request headers larger than " + most_head + " bytes");
        case Cut::LargeBody:
            return answer(413, Code::TooBig,
                          "A request body larger than " + most_body + " bytes; the API's requests need no body");
        case Cut::None: break;
    }
    if (c->cut == Cut::LongRequestLine || status == 414)
        return answer(
            414, Code::TooBig,
            "URL too long: the request line may hold at most " + std::to_string(kMostRequestLineBytes) + " bytes");
    if (status == 413)
        return answer(413, Code::TooBig,
                      "A request body larger than " + most_body + " bytes; the API's requests need no body");
    if (!c->parsed) {
        if (c->longest_header_line > kMostHeaderLineBytes)
            return answer(431, Code::TooBig,
                          "A header line longer than " + std::to_string(kMostHeaderLineBytes) + " bytes");
        if (status == 416) return answer(416, Code::InvalidUrl, "The Range header is not understood");
        if (status == 500) return answer(503, Code::InvalidUrl, "Too many connections are open; try again");
        if (c->stalled) return answer(408, Code::InvalidUrl, "The request did not come whole within the read timeout");
        if (c->ended && !c->request_line.empty() && c->request_line.back() == '\n')
            return answer(400, Code::InvalidUrl, "Malformed HTTP: the request ended within its headers");
        *refusal = request_line_refusal(c->request_line);
        return true;
    }
    // cpp-httplib found no handler: a method other than GET, HEAD and OPTIONS.
    if (status == 404)
        return answer(405, Code::InvalidUrl,
                      "Method " + shown(request.method) + " is not allowed: the API is read with GET");
    if (status == 400)
        return answer(400, Code::InvalidUrl, "Malformed HTTP: the request body is malformed or cut short");
    return answer(status, Code::InvalidUrl, "HTTP " + std::to_string(status));
}

void HttpServer::close_after_answer() {
    if (tls_connection) tls_connection->close_after = true;
}

bool HttpServer::closing() { return tls_connection && tls_connection->close_after; }

std::chrono::steady_clock::time_point HttpServer::request_started() {
    return tls_connection ? tls_connection->started : Clock::now();
}

}  // namespace astrada::serve
