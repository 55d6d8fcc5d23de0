#include "check.h"

#include <astrada/astrada.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <ostream>
#include <sstream>

#include "spatial.h"

namespace astrada::tools {

namespace {

constexpr size_t kHeaderLimit = 7;  // the loader reads its header line with fgets into 8 bytes
constexpr uint64_t kVertexRecord = 14;
constexpr uint64_t kEdgeRecord = 17;

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Sequential reads in large blocks.
class Reader {
public:
    explicit Reader(std::FILE* file) : file_(file), buffer_(1 << 20) {}
    // Null when fewer than n bytes remain; n at most the block size.
    const unsigned char* next(size_t n) {
        if (end_ - pos_ < n) {
            std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
            end_ += std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
            if (end_ < n) return nullptr;
        }
        const unsigned char* p = buffer_.data() + pos_;
        pos_ += n;
        return p;
    }

private:
    std::FILE* file_;
    std::vector<unsigned char> buffer_;
    size_t pos_ = 0, end_ = 0;
};

struct Header {
    size_t taken = 0;    // bytes of the header line; the data begin after them
    bool magic = false;  // the magic stands before the first zero byte
    std::string bytes;
};

// The loader's header rule: up to 7 bytes, up to and including a line feed.
Header read_header(std::FILE* file, const char* magic) {
    Header h;
    int c;
    while (h.taken < kHeaderLimit && (c = std::fgetc(file)) != EOF) {
        h.bytes.push_back(static_cast<char>(c));
        ++h.taken;
        if (c == '\n') break;
    }
    const std::string text = h.bytes.substr(0, h.bytes.find('\0'));
    h.magic = text.find(magic) != std::string::npos;
    return h;
}

std::string printable(const std::string& bytes) {
    std::ostringstream out;
    for (unsigned char c : bytes) {
        if (c == '\n') out << "\\n";
        else if (c == '\r') out << "\\r";
        else if (c >= 0x20 && c < 0x7F) out << c;
        else out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(c) << std::dec;
    }
    return out.str();
}

uint64_t file_size(std::FILE* file) {
    const long here = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return size < 0 ? 0 : static_cast<uint64_t>(size);
}

struct PairEntry {
    int32_t segment;
    uint32_t owner;  // the vertex in whose group the edge stands
    int32_t to;
    uint32_t record;
    uint8_t enabled;
    uint16_t length;
};

class Checker {
public:
    Checker(std::string vertex_path, size_t limit) : limit_(limit) { result_.vertexFile = std::move(vertex_path); }

    CheckResult run() {
        check();
        result_.status = 0;
        for (const auto& [kind, severity] : result_.severities) {
            if (severity == Severity::Refusal) result_.status = 2;
            else if (severity == Severity::Violation && result_.status == 0) result_.status = 1;
        }
        return std::move(result_);
    }

private:
    void add(Severity severity, const std::string& kind, const std::string& file, uint64_t record,
             const std::string& message) {
        result_.severities.emplace(kind, severity);
        if (result_.counts[kind]++ < limit_) result_.findings.push_back({severity, kind, file, record, message});
    }

    void check() {
        const std::string& name = result_.vertexFile;
        if (name.size() < 2) {
            add(Severity::Refusal, "file-name", "", 0,
                "the name '" + name + "' has no second-to-last byte to derive the edge file's name from");
            return;
        }
        std::error_code ec;
        if (std::filesystem::is_directory(name, ec)) {
            add(Severity::Refusal, "vertex-file", "vertex", 0, name + " is a directory");
            return;
        }
        File vertex_file(std::fopen(name.c_str(), "rb"));
        if (!vertex_file) {
            add(Severity::Refusal, "vertex-file", "vertex", 0, "cannot open " + name + ": " + std::strerror(errno));
            return;
        }
        const Header vertex_header = read_header(vertex_file.get(), "CRVD1");
        if (!header_ok(vertex_header, "vertex", "CRVD1")) return;

        result_.edgeFile = name;
        result_.edgeFile[name.size() - 2] = 'b';
        const std::string& edge_name = result_.edgeFile;
        File edge_file(std::fopen(edge_name.c_str(), "rb"));
        if (!edge_file) {
            add(Severity::Refusal, "edge-file", "edge", 0,
                "cannot open the edge file " + edge_name + ": " + std::strerror(errno));
            return;
        }
        const Header edge_header = read_header(edge_file.get(), "CRBD1");
        if (!header_ok(edge_header, "edge", "CRBD1")) {
            if (edge_name == name)
                add(Severity::Refusal, "file-name", "", 0,
                    "the name's second-to-last byte already is 'b', so the edge file is the vertex file itself");
            return;
        }

        if (!read_vertices(vertex_file.get(), vertex_header)) return;
        read_edges(edge_file.get(), edge_header);
        check_pairs();
        finish_stats();
    }

    bool header_ok(const Header& h, const char* file, const char* magic) {
        const std::string kind = std::string(file) + "-header";
        if (h.taken == 0) {
            add(Severity::Refusal, kind, file, 0, std::string("the ") + file + " file is empty");
            return false;
        }
        if (!h.magic) {
            add(Severity::Refusal, kind, file, 0,
                std::string("the header line \"") + printable(h.bytes) + "\" does not hold " + magic +
                    " before its first zero byte: not a network file");
            return false;
        }
        if (h.bytes != std::string(magic) + "\n")
            add(Severity::Note, "header-form", file, 0,
                std::string("the ") + file + " file's header line is \"" + printable(h.bytes) +
                    "\"; the data begin at offset " + std::to_string(h.taken));
        return true;
    }

    bool read_vertices(std::FILE* file, const Header& header) {
        const uint64_t data = file_size(file) - header.taken;
        Reader reader(file);
        const unsigned char* count = reader.next(4);
        if (!count) {
            add(Severity::Refusal, "vertex-count", "vertex", 0,
                "the vertex file ends before its 4-byte vertex count (the loader fails: data missing or damaged)");
            return false;
        }
        n_ = le32(count);
        const uint64_t needed = 4 + kVertexRecord * n_;
        const uint64_t complete = (data - 4) / kVertexRecord;
        if (complete < n_) {
            add(Severity::Refusal, "vertex-records", "vertex", complete + 1,
                "the vertex file announces " + std::to_string(n_) + " vertices but holds only " +
                    std::to_string(complete) + " complete records (the loader fails reading record " +
                    std::to_string(complete + 1) + ")");
            return false;
        }
        if (data > needed)
            add(Severity::Note, "vertex-trailing-bytes", "vertex", 0,
                std::to_string(data - needed) + " bytes after the last vertex record (not read)");
        xy_.resize(n_);
        edge_count_.resize(n_);
        for (uint64_t i = 0; i < n_; ++i) {
            const unsigned char* r = reader.next(kVertexRecord);
            xy_[i] = {static_cast<int32_t>(le32(r)), static_cast<int32_t>(le32(r + 4))};
            const uint32_t id = le32(r + 8);
            edge_count_[i] = le16(r + 12);
            announced_ += edge_count_[i];
            if (id != i + 1)
                add(Severity::Violation, "vertex-id", "vertex", i + 1,
                    "vertex record " + std::to_string(i + 1) + " carries id " + std::to_string(id) +
                        " (ids must equal positions)");
        }
        result_.stats.vertices = n_;
        result_.stats.edges = announced_;
        return true;
    }

    void read_edges(std::FILE* file, const Header& header) {
        const uint64_t data = file_size(file) - header.taken;
        const uint64_t complete = data / kEdgeRecord;
        if (complete < announced_) {
            uint64_t owner = 0, seen = 0;
            while (owner < n_ && seen + edge_count_[owner] <= complete) seen += edge_count_[owner++];
            add(Severity::Refusal, "edge-records", "edge", complete + 1,
                "the vertex records announce " + std::to_string(announced_) + " edges but the edge file holds only " +
                    std::to_string(complete) + " complete records (the loader fails at record " +
                    std::to_string(complete + 1) + ", in vertex " + std::to_string(owner + 1) + "'s group)");
        } else if (data > announced_ * kEdgeRecord) {
            const uint64_t surplus = complete - announced_;
            const uint64_t tail = data - complete * kEdgeRecord;
            std::string message;
            if (surplus) message = std::to_string(surplus) + " edge records after the last announced one";
            if (tail)
                message += std::string(surplus ? " and " : "") + std::to_string(tail) + " bytes of a partial record";
            add(Severity::Note, surplus ? "edge-surplus-records" : "edge-trailing-bytes", "edge", announced_ + 1,
                message + " (not read)");
        }
        const bool pairable = announced_ <= UINT32_MAX;
        if (pairable) pairs_.reserve(std::min(announced_, complete));
        Reader reader(file);
        uint64_t record = 0;
        for (uint64_t v = 0; v < n_; ++v) {
            for (uint32_t k = 0; k < edge_count_[v]; ++k) {
                const unsigned char* r = reader.next(kEdgeRecord);
                if (!r) return;
                ++record;
                const auto segment = static_cast<int32_t>(le32(r));
                const uint16_t length = le16(r + 4);
                const auto from = static_cast<int32_t>(le32(r + 7));
                const auto to = static_cast<int32_t>(le32(r + 11));
                const uint8_t enabled = r[15];
                const std::string where =
                    "edge record " + std::to_string(record) + " (vertex " + std::to_string(v + 1) + "'s group)";
                if (segment == 0) add(Severity::Violation, "segment-zero", "edge", record, where + " has segment 0");
                if (from != static_cast<int64_t>(v + 1))
                    add(Severity::Violation, "edge-from", "edge", record,
                        where + " has from " + std::to_string(from) + ", not " + std::to_string(v + 1));
                const bool to_ok = to >= 1 && static_cast<uint64_t>(to) <= n_;
                if (!to_ok)
                    add(Severity::Violation, "edge-to", "edge", record,
                        where + " has to " + std::to_string(to) + ", outside 1.." + std::to_string(n_));
                if (to_ok) {
                    const Point& a = xy_[v];
                    const Point& b = xy_[to - 1];
                    const double dx = static_cast<double>(static_cast<int64_t>(a.x) - b.x);
                    const double dy = static_cast<double>(static_cast<int64_t>(a.y) - b.y);
                    const double d = std::sqrt(dx * dx + dy * dy);
                    if (static_cast<double>(length) < d)
                        add(Severity::Warning, "edge-shorter-than-distance", "edge", record,
                            where + " is " + std::to_string(length) + " long, less than the " +
                                std::to_string(static_cast<uint64_t>(std::ceil(d))) +
                                " between its vertices: the search's estimate is then no lower bound, so routes "
                                "may not be the shortest");
                    if (!sets_) sets_ = std::make_unique<UnionFind>(n_);
                    sets_->unite(static_cast<uint32_t>(v), static_cast<uint32_t>(to - 1));
                }
                if (pairable && segment != 0)
                    pairs_.push_back(
                        {segment, static_cast<uint32_t>(v + 1), to, static_cast<uint32_t>(record), enabled, length});
            }
        }
    }

    static std::string arrow(const PairEntry& e) {
        return "record " + std::to_string(e.record) + ": " + std::to_string(e.owner) + " -> " + std::to_string(e.to);
    }

    void check_pairs() {
        std::sort(pairs_.begin(), pairs_.end(), [](const PairEntry& a, const PairEntry& b) {
            if (a.segment != b.segment) return a.segment < b.segment;
            if (a.owner != b.owner) return a.owner < b.owner;
            if (a.to != b.to) return a.to < b.to;
            return a.record < b.record;
        });
        double total = 0;
        for (size_t i = 0; i < pairs_.size();) {
            size_t j = i;
            while (j < pairs_.size() && pairs_[j].segment == pairs_[i].segment) ++j;
            const PairEntry& a = pairs_[i];
            if (j - i == 2 && static_cast<int64_t>(a.owner) == pairs_[i + 1].to &&
                a.to == static_cast<int64_t>(pairs_[i + 1].owner)) {
                const PairEntry& b = pairs_[i + 1];
                ++result_.stats.segments;
                if ((a.enabled != 0) != (b.enabled != 0)) ++result_.stats.oneway;
                if (!a.enabled && !b.enabled) ++result_.stats.closed;
                total += a.length;
            } else {
                std::string message = "segment " + std::to_string(a.segment) + ": ";
                if (j - i == 1) {
                    message += "one edge only (" + arrow(a) + "); vertex " + std::to_string(a.to) +
                               "'s list lacks the opposite edge";
                } else if (j - i == 2) {
                    message += "the two edges (" + arrow(a) + ", " + arrow(pairs_[i + 1]) + ") are not opposite";
                } else {
                    message += std::to_string(j - i) + " edges, not 2 (";
                    for (size_t k = i; k < j && k < i + 4; ++k) message += (k > i ? ", " : "") + arrow(pairs_[k]);
                    message += j - i > 4 ? ", ...)" : ")";
                }
                add(Severity::Violation, "segment-pair", "edge", a.record, message);
            }
            i = j;
        }
        result_.stats.totalLengthKm = total / 1000.0;
        pairs_.clear();
        pairs_.shrink_to_fit();
    }

    void finish_stats() {
        CheckStats& s = result_.stats;
        result_.statsValid = true;
        std::vector<uint32_t> degree(edge_count_.begin(), edge_count_.end());
        for (uint32_t d : degree) s.degrees[d >= 8 ? "8+" : std::to_string(d)]++;
        if (!sets_) sets_ = std::make_unique<UnionFind>(n_);
        const Components c = summarize_components(*sets_, degree);
        s.components = c.count;
        s.largestComponent = c.largest;
        s.isolated = c.isolated;
        s.sentinel = n_ > 0 && edge_count_[n_ - 1] == 0;
        const uint64_t boxed = s.sentinel ? n_ - 1 : n_;
        for (uint64_t i = 0; i < boxed; ++i) {
            const Point& p = xy_[i];
            if (!s.hasBox) {
                s.minX = s.maxX = p.x;
                s.minY = s.maxY = p.y;
                s.hasBox = true;
            }
            s.minX = std::min(s.minX, p.x);
            s.minY = std::min(s.minY, p.y);
            s.maxX = std::max(s.maxX, p.x);
            s.maxY = std::max(s.maxY, p.y);
        }
        if (n_ < 2)
            add(Severity::Warning, "too-few-vertices", "vertex", 0,
                "fewer than 2 vertices: the engine never snaps to the last vertex, so every request fails");
        else if (!s.sentinel)
            add(Severity::Warning, "last-vertex-has-edges", "vertex", n_,
                "the last vertex (" + std::to_string(n_) + ") has " + std::to_string(edge_count_[n_ - 1]) +
                    " edges, but the engine never snaps to the last vertex, so no route begins or ends there "
                    "(build and gen end the file with an isolated sentinel vertex)");
    }

    size_t limit_;
    CheckResult result_;
    uint64_t n_ = 0;
    uint64_t announced_ = 0;
    std::vector<Point> xy_;
    std::vector<uint16_t> edge_count_;
    std::vector<PairEntry> pairs_;
    std::unique_ptr<UnionFind> sets_;
};

std::string percent(uint64_t part, uint64_t whole) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(1)
        << (whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0) << " %";
    return out.str();
}

}  // namespace

const char* severity_name(Severity severity) {
    switch (severity) {
        case Severity::Refusal: return "refusal";
        case Severity::Violation: return "violation";
        case Severity::Warning: return "warning";
        case Severity::Note: return "note";
    }
    return "";
}

CheckResult check_network(const std::string& vertex_path, size_t limit) {
    CheckResult result = Checker(vertex_path, limit).run();
    if (result.status == 2) return result;
    // The hierarchy as the library judges it when it opens the network.
    astrada::Status status = astrada::Status::Ok;
    const std::unique_ptr<astrada::Network> network = astrada::Network::open(vertex_path, &status);
    if (!network) return result;
    char why[512] = "";
    result.hierarchyChecked = true;
    result.hierarchy = network->hierarchy(why, sizeof why) == astrada::Status::Ok;
    result.hierarchyMessage = why;
    // The map data likewise; a sidecar that is there but refused is worth a warning.
    const astrada::MapData* map = network->map_data();
    result.hasMapData = map != nullptr;
    if (map) {
        result.mapData = "version " + std::to_string(map->version()) + ", " + std::to_string(map->road_count()) +
                         " roads, " + std::to_string(map->point_count()) + " points (" + map->crs() + ")";
        return result;
    }
    result.mapData = network->map_data_message();
    std::error_code ec;
    if (std::filesystem::exists(vertex_path + ".sidecar", ec)) {
        result.severities.emplace("map-data", Severity::Warning);
        if (result.counts["map-data"]++ < limit)
            result.findings.push_back({Severity::Warning, "map-data", "sidecar", 0, result.mapData});
    }
    return result;
}

void print_check(std::ostream& out, const CheckResult& r) {
    out << "vertex file: " << r.vertexFile << "\n";
    if (!r.edgeFile.empty()) out << "edge file:   " << r.edgeFile << "\n";
    for (const Finding& f : r.findings) out << severity_name(f.severity) << " [" << f.kind << "] " << f.message << "\n";
    for (const auto& [name, count] : r.counts) {
        const std::string& kind = name;  // a lambda may not capture a structured binding in C++17
        const uint64_t shown =
            std::count_if(r.findings.begin(), r.findings.end(), [&](const Finding& f) { return f.kind == kind; });
        if (count > shown) out << "... and " << (count - shown) << " more [" << kind << "]\n";
    }
    if (r.statsValid) {
        const CheckStats& s = r.stats;
        out << "vertices:   " << s.vertices;
        if (s.sentinel) out << " (the last, " << s.vertices << ", is isolated: the sentinel the engine never snaps to)";
        out << "\n";
        out << "edges:      " << s.edges << ", forming " << s.segments << " segments of " << std::fixed
            << std::setprecision(1) << s.totalLengthKm << " km\n";
        out.unsetf(std::ios::fixed);
        out << "one-way:    " << s.oneway << " segments (" << percent(s.oneway, s.segments)
            << "), closed both ways: " << s.closed << "\n";
        out << "degrees:   ";
        for (const char* d : {"0", "1", "2", "3", "4", "5", "6", "7", "8+"}) {
            const auto it = s.degrees.find(d);
            if (it != s.degrees.end()) out << " " << d << ":" << it->second;
        }
        out << "\n";
        out << "components: " << s.components << ", the largest " << s.largestComponent << " vertices ("
            << percent(s.largestComponent, s.vertices - s.isolated)
            << " of those with edges), isolated vertices: " << s.isolated << "\n";
        if (s.hasBox)
            out << "box:        x " << s.minX << " .. " << s.maxX << ", y " << s.minY << " .. " << s.maxY << "\n";
    }
    if (r.hierarchyChecked) {
        if (r.hierarchy) out << "hierarchy:  " << r.vertexFile << ".cch, made for these files\n";
        else out << "hierarchy:  none: " << r.hierarchyMessage << "\n";
    }
    if (!r.mapData.empty()) out << "map data:   " << r.mapData << "\n";
    static const char* verdicts[] = {"valid", "invalid: a data requirement is broken",
                                     "refused: the engine's loader would not load these files"};
    out << "result:     " << verdicts[r.status] << " (exit " << r.status << ")\n";
}

nlohmann::json check_json(const CheckResult& r) {
    nlohmann::json j;
    static const char* results[] = {"valid", "invalid", "refused"};
    j["status"] = r.status;
    j["result"] = results[r.status];
    j["vertex_file"] = r.vertexFile;
    j["edge_file"] = r.edgeFile;
    j["findings"] = nlohmann::json::array();
    for (const Finding& f : r.findings)
        j["findings"].push_back({{"severity", severity_name(f.severity)},
                                 {"kind", f.kind},
                                 {"file", f.file},
                                 {"record", f.record},
                                 {"message", f.message}});
    j["counts"] = r.counts;
    if (r.hierarchyChecked) {
        j["hierarchy"] = {{"loaded", r.hierarchy}};
        if (!r.hierarchy) j["hierarchy"]["message"] = r.hierarchyMessage;
    }
    if (!r.mapData.empty()) j["map_data"] = {{"ok", r.hasMapData}, {"message", r.mapData}};
    if (r.statsValid) {
        const CheckStats& s = r.stats;
        j["stats"] = {{"vertices", s.vertices},
                      {"edges", s.edges},
                      {"segments", s.segments},
                      {"oneway_segments", s.oneway},
                      {"closed_segments", s.closed},
                      {"total_length_km", s.totalLengthKm},
                      {"degrees", s.degrees},
                      {"components", s.components},
                      {"largest_component", s.largestComponent},
                      {"isolated_vertices", s.isolated},
                      {"sentinel", s.sentinel}};
        if (s.hasBox) j["stats"]["box"] = {{"min_x", s.minX}, {"min_y", s.minY}, {"max_x", s.maxX}, {"max_y", s.maxY}};
    }
    return j;
}

}  // namespace astrada::tools
