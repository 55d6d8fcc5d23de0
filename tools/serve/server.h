// The HTTP server: connections, timeouts and limits (cpp-httplib), the
// query workers (one thread per query workspace), the API's URLs, the map
// page's files, and one log line per request.
#ifndef ASTRADA_SERVE_SERVER_H
#define ASTRADA_SERVE_SERVER_H

#include <astrada/astrada.hpp>

#include <iosfwd>
#include <memory>
#include <string>

#include "map.h"
#include "parameters.h"

namespace astrada::serve {

struct ServerOptions {
    std::string host = "127.0.0.1";  // loopback unless told otherwise
    int port = 5000;                 // 0: any free port
    unsigned threads = 4;            // query workers, each with its own Query
    unsigned connections = 64;       // connections served at once, one thread each (cpp-httplib's model)
    bool quiet = false;              // no line per request
    std::string web_dir;             // the map page's files
    std::string leaflet_dir;         // Leaflet's files, served under /leaflet/
    std::string no_page;             // why the page is not served; empty when it is
    Limits limits;
    size_t tile_cache_bytes = size_t{128} << 20;  // the map tiles' PNGs kept in memory
    int read_timeout_s = 5;                       // for each read of a request ...
    int write_timeout_s = 5;                      // ... and each write of an answer
    int keep_alive_s = 5;                         // an idle connection is closed after this
    size_t keep_alive_requests = 1000;            // and after this many requests
    bool hierarchy = true;                        // answer on the network's hierarchy where it has one
};

class Server {
public:
    Server(const Map& map, const Profile& profile, const ServerOptions& options, std::ostream& log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Makes the workers' queries and binds the address; false with a message.
    bool start(std::string* error);
    int port() const;
    // The hierarchy the answers come from ("" when none), and how long the
    // default profile took to customize at start.
    bool on_hierarchy() const;
    double customize_seconds() const;
    // Serves until stop(); requests in flight are finished first.
    void run();
    // From any thread (a signal watcher).
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace astrada::serve

#endif
