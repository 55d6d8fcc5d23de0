#include "server.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

#include "connection.h"
#include "query.h"
#include "response.h"
#include "tiles.h"

namespace astrada::serve {

namespace {

// The query workers: each thread owns one Worker (its Query and projection)
// for its whole life, so no two threads share a workspace. Connection
// threads read, parse and write; the query step runs here, so that the
// searches keep these threads busy while connections wait on the network.
class QueryWorkers {
public:
    explicit QueryWorkers(std::vector<std::unique_ptr<Worker>> workers) : workers_(std::move(workers)) {
        for (auto& w : workers_) threads_.emplace_back([this, worker = w.get()] { work(worker); });
    }
    ~QueryWorkers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    // Runs job on a free worker and waits for it; its exception, if any,
    // comes back to the caller.
    void run(const std::function<void(Worker&)>& job) {
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back([&](Worker& worker) {
                try {
                    job(worker);
                    done.set_value();
                } catch (...) {
                    done.set_exception(std::current_exception());
                }
            });
        }
        ready_.notify_one();
        finished.get();
    }

private:
    void work(Worker* worker) {
        while (true) {
            std::function<void(Worker&)> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job(*worker);
        }
    }

    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
    std::deque<std::function<void(Worker&)>> jobs_;
    std::mutex mutex_;
    std::condition_variable ready_;
    bool stopping_ = false;
};

const char* content_type(const std::string& path) {
    auto ends = [&](const char* suffix) {
        const size_t n = std::char_traits<char>::length(suffix);
        return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".png")) return "image/png";
    if (ends(".svg")) return "image/svg+xml";
    return "application/octet-stream";
}

// A path below a folder, from a request: plain names only, so that nothing
// (no "..", no absolute path, no hidden file) reaches outside the folder.
bool safe_relative(const std::string& path) {
    if (path.empty() || path.size() > 256) return false;
    size_t from = 0;
    while (from <= path.size()) {
        size_t slash = path.find('/', from);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(from, slash - from);
        if (part.empty() || part[0] == '.') return false;
        for (char c : part) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '_' || c == '.';
            if (!ok) return false;
        }
        from = slash + 1;
    }
    return true;
}

bool read_whole(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *bytes = s.str();
    return true;
}

void send_json(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json; charset=utf-8");
}

void send_error(httplib::Response& res, const Error& error) { send_json(res, 400, error_json(error)); }

}  // namespace

struct Server::Impl {
    Impl(const Map& m, const Profile& p, const ServerOptions& o, std::ostream& l)
        : map(m),
          metrics(o.hierarchy && m.network->has_hierarchy() ? std::make_unique<MetricCache>(*m.network, 8, 0)
                                                            : nullptr),
          answerer(m, p, metrics.get()),
          profile(p),
          options(o),
          log(l),
          tiles(m, o.tile_cache_bytes) {}

    const Map& map;
    std::unique_ptr<MetricCache> metrics;  // profile -> metric, on every core the first time
    double customize_seconds = 0;
    Answerer answerer;
    Profile profile;
    ServerOptions options;
    std::ostream& log;
    std::mutex log_mutex;
    Tiles tiles;
    std::unique_ptr<QueryWorkers> workers;
    HttpServer http;  // after the workers: it stops first
    int port = -1;

    void api(const httplib::Request& req, httplib::Response& res) {
        Parameters p;
        Error error;
        if (!parse_request(req.target, options.limits, &p, &error)) return send_error(res, error);
        bool ok = false;
        std::string body;
        workers->run([&](Worker& worker) {
            if (p.service == Service::Route) {
                RouteAnswer a;
                if ((ok = answerer.route(worker, p, &a, &error))) body = route_json(a, p);
            } else if (p.service == Service::Table) {
                TableAnswer a;
                if ((ok = answerer.table(worker, p, &a, &error))) body = table_json(a, p);
            } else {
                NearestAnswer a;
                if ((ok = answerer.nearest(worker, p, &a, &error))) body = nearest_json(a, p);
            }
        });
        if (!ok) return send_error(res, error);
        send_json(res, 200, body);
    }

    void file(const std::string& folder, const std::string& relative, const httplib::Request& req,
              httplib::Response& res) {
        std::string bytes;
        if (folder.empty() || !safe_relative(relative) || !read_whole(folder + "/" + relative, &bytes)) {
            // Not a file of ours: what the API says about such a URL.
            return api(req, res);
        }
        res.status = 200;
        res.set_content(bytes, content_type(relative));
    }

    // `/` without the page: say why, for the person who opened it.
    void no_page(httplib::Response& res) {
        res.status = 404;
        res.set_content("astrada serve: no map page here: " + options.no_page +
                            ".\nThe API answers at /route/v1, /table/v1 and /nearest/v1 (docs/server.md).\n",
                        "text/plain; charset=utf-8");
    }

    void tile(const httplib::Request& req, httplib::Response& res) {
        TileAddress address;
        Error error;
        if (!parse_tile_address(req.matches[2].str(), req.matches[3].str(), req.matches[4].str(), &address, &error))
            return send_error(res, error);
        res.set_header("ETag", tiles.etag());
        res.set_header("Cache-Control", "no-cache");
        if (req.get_header_value("If-None-Match") == tiles.etag()) {
            res.status = 304;
            return;
        }
        res.status = 200;
        res.set_content(*tiles.png(address), "image/png");
    }

    void health(httplib::Response& res) {
        const Mode mode = profile.mode;
        char bounds[160];
        std::snprintf(bounds, sizeof bounds, "[[%.6f,%.6f],[%.6f,%.6f]]", map.min.lon, map.min.lat, map.max.lon,
                      map.max.lat);
        send_json(
            res, 200,
            std::string("{\"status\":\"ok\",\"vertices\":") + std::to_string(map.vertex_count()) + ",\"mode\":\"" +
                (mode == Mode::Time       ? "time"
                 : mode == Mode::Distance ? "distance"
                                          : "cost") +
                "\",\"bounds\":" + bounds + ",\"hierarchy\":" + (metrics ? "true" : "false") + ",\"threads\":" +
                std::to_string(options.threads) + ",\"connections\":" + std::to_string(options.connections) + "}");
    }

    void setup() {
        http.set_default_headers({{"Access-Control-Allow-Origin", "*"}});
        // Answers go out whole at once: no Nagle delay waiting for an acknowledgement.
        http.set_tcp_nodelay(true);
        http.set_read_timeout(options.read_timeout_s, 0);
        http.set_write_timeout(options.write_timeout_s, 0);
        http.set_keep_alive_timeout(options.keep_alive_s);
        http.set_keep_alive_max_count(options.keep_alive_requests);
        http.set_payload_max_length(kMostBodyBytes);
        http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            // The handlers read no body: one sent anyway would be taken for
            // the next request.
            if (req.has_header("Transfer-Encoding") ||
                (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0"))
                HttpServer::close_after_answer();
            // The API's own services go straight to the parser, past the
            // handlers' regular expressions.
            const std::string& path = req.path;
            if (req.method == "GET" &&
                (path.rfind("/route/", 0) == 0 || path.rfind("/table/", 0) == 0 || path.rfind("/nearest/", 0) == 0)) {
                api(req, res);
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        http.Get("/health", [this](const httplib::Request&, httplib::Response& res) { health(res); });
        // Tiles are drawn on the connection's thread: they need no query.
        http.Get(R"(/tile/v1/([^/]+)/(\d+)/(\d+)/(\d+)\.png)",
                 [this](const httplib::Request& req, httplib::Response& res) { tile(req, res); });
        http.Get(R"(/tile/v1/([^/]+)/tiles\.json)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string host = req.get_header_value("Host");
            const std::string base = (host.empty() ? "" : "http://" + host) + "/tile/v1/" + req.matches[1].str() + "/";
            send_json(res, 200, tiles.tilejson(base));
        });
        http.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
            if (!options.no_page.empty()) return no_page(res);
            file(options.web_dir, "index.html", req, res);
        });
        http.Get(R"(/leaflet/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            file(options.leaflet_dir, req.matches[1], req, res);
        });
        http.Get(R"(/([^/]+\.(html|js|css|png|svg)))", [this](const httplib::Request& req, httplib::Response& res) {
            file(options.web_dir, req.matches[1], req, res);
        });
        http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { api(req, res); });
        http.Options(".*", [](const httplib::Request&, httplib::Response& res) {
            res.status = 204;
            res.set_header("Access-Control-Allow-Methods", "GET, OPTIONS");
            res.set_header("Access-Control-Allow-Headers", "*");
        });
        http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty()) return;  // a handler's own answer
            Refusal refusal;
            if (!HttpServer::refusal(req, res.status, &refusal)) refusal = {400, {Code::InvalidUrl, "Bad request"}};
            send_json(res, refusal.status, error_json(refusal.error));
            if (refusal.status == 405) res.set_header("Allow", "GET, HEAD, OPTIONS");
        });
        // After cpp-httplib's own headers: a connection that closes says so.
        http.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
            if (!HttpServer::closing()) return;
            res.headers.erase("Keep-Alive");
            if (!res.has_header("Connection")) res.set_header("Connection", "close");
        });
        http.set_exception_handler([](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
            send_json(res, 500, "{\"code\":\"InternalError\",\"message\":\"the request could not be answered\"}");
        });
        if (!options.quiet) {
            http.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
                const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                            HttpServer::request_started())
                                      .count();
                std::string target = req.target.substr(0, 300);
                for (char& c : target)
                    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
                char line[512];
                // A request HTTP refused may lack any of these.
                auto or_dash = [](const std::string& text) { return text.empty() ? "-" : text.c_str(); };
                std::snprintf(line, sizeof line, "%s %s %s %d %zu %.3f ms\n", or_dash(req.remote_addr),
                              or_dash(req.method), or_dash(target), res.status, res.body.size(), ms);
                std::lock_guard<std::mutex> lock(log_mutex);
                log << line << std::flush;
            });
        }
    }
};

Server::Server(const Map& map, const Profile& profile, const ServerOptions& options, std::ostream& log)
    : impl_(std::make_unique<Impl>(map, profile, options, log)) {}

Server::~Server() = default;

bool Server::start(std::string* error) {
    Impl& s = *impl_;
    // The default profile is customized before the first request, not by it.
    if (s.metrics) {
        const auto started = std::chrono::steady_clock::now();
        Status status = Status::Ok;
        if (!s.metrics->get(s.profile, &s.answerer.road_profile(), &status)) {
            *error = std::string("cannot customize the hierarchy: ") + status_text(status);
            return false;
        }
        s.customize_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    // So is the index of the roads that coordinates snap onto, made by the first snap.
    RoadPosition ignored;
    const Status indexed = s.map.network->snap(s.profile, s.map.network->point(1), 0, &ignored);
    if (indexed == Status::OutOfMemory) {
        *error = "cannot index the roads to snap onto: out of memory";
        return false;
    }
    std::vector<std::unique_ptr<Worker>> workers;
    for (unsigned i = 0; i < s.options.threads; ++i) {
        std::unique_ptr<Worker> worker = Worker::create(s.map, error);
        if (!worker) return false;
        workers.push_back(std::move(worker));
    }
    s.workers = std::make_unique<QueryWorkers>(std::move(workers));
    s.setup();
    const unsigned connections = s.options.connections;
    s.http.new_task_queue = [connections] { return new httplib::ThreadPool(connections); };
    return s.http.bind_alone(s.options.host, s.options.port, &s.port, error);
}

int Server::port() const { return impl_->port; }
bool Server::on_hierarchy() const { return impl_->metrics != nullptr; }
double Server::customize_seconds() const { return impl_->customize_seconds; }

void Server::run() { impl_->http.listen_after_bind(); }

void Server::stop() { impl_->http.stop(); }

}  // namespace astrada::serve
