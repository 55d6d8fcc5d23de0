#include "table_command.h"

#include <astrada/astrada.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <ostream>
#include <vector>

#include "command_input.h"
#include "network_writer.h"
#include "parallel.h"
#include "shared_router.h"
#include "sidecar.h"

namespace astrada::tools {

namespace {

// Below this many cells a table is done before a progress line would help.
constexpr size_t kProgressCells = 10000;

// Points of a file, one a line: X,Y in integer metres, or LON,LAT in degrees
// with a projection. Blank lines and lines starting with '#' are skipped.
bool read_points(const std::string& path, const char* what, const Projection* lonlat,
                 std::vector<astrada::Point>* points, std::ostream& err) {
    std::ifstream in(path);
    if (!in) {
        err << "astrada table: cannot read the " << what << " file " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    std::string line;
    uint64_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        POINT p{0, 0};
        if (!lonlat) {
            if (!parse_point(t, &p)) {
                err << "astrada table: " << path << ":" << number << ": expected X,Y in integer metres, not '" << t
                    << "'\n";
                return false;
            }
        } else {
            switch (project_lonlat(t, lonlat, &p)) {
                case LonLat::Ok: break;
                case LonLat::Malformed:
                case LonLat::NoProjection:
                    err << "astrada table: " << path << ":" << number << ": expected LON,LAT in degrees, not '" << t
                        << "'\n";
                    return false;
                case LonLat::Outside:
                    err << "astrada table: " << path << ":" << number << ": " << t << " lies outside " << lonlat->crs()
                        << "\n";
                    return false;
            }
        }
        points->push_back({p.x, p.y});
    }
    if (in.bad()) {
        err << "astrada table: cannot read the " << what << " file " << path << "\n";
        return false;
    }
    if (points->empty()) {
        err << "astrada table: the " << what << " file " << path << " holds no points\n";
        return false;
    }
    return true;
}

// One matrix of the table and where it goes.
struct Matrix {
    const char* title;   // the section's heading on standard output
    const char* suffix;  // of its file beside the costs' file; null for the costs
    std::vector<double> cells;
    std::string path, temporary;
    std::ofstream file;
};

// Shortest digits that read back as the same double, never in exponent form.
void append_number(std::string& text, double v) {
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    if (r.ec == std::errc()) text.append(buffer, r.ptr);
}

// Header row "source,1,2,...", then a row per source; unreachable cells are empty.
void write_matrix(std::ostream& out, const std::vector<double>& cells, size_t rows, size_t columns) {
    std::string text = "source";
    for (size_t j = 0; j < columns; ++j) text += "," + std::to_string(j + 1);
    text += "\n";
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    for (size_t i = 0; i < rows; ++i) {
        text = std::to_string(i + 1);
        const double* row = cells.data() + i * columns;
        for (size_t j = 0; j < columns; ++j) {
            text += ',';
            if (std::isfinite(row[j])) append_number(text, row[j]);
        }
        text += '\n';
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

const char* cost_title(int mode) {
    switch (mode) {
        case ModeTime: return "# cost: hundredths of a second (time mode)";
        case ModeDistance: return "# cost: metres (distance mode)";
        default: return "# cost: the rates' unit, 1.00 a km at rate 100 (cost mode)";
    }
}

// Rows done, rewritten in place on a terminal.
class Progress {
public:
    Progress(std::ostream& err, size_t rows) : err_(err), rows_(rows) {}
    void operator()(size_t done) {
        if (done == shown_) return;
        shown_ = done;
        err_ << "\rastrada table: " << done << " / " << rows_ << " rows" << (done == rows_ ? "\n" : "") << std::flush;
    }

private:
    std::ostream& err_;
    size_t rows_;
    size_t shown_ = SIZE_MAX;
};

// Points that find no road to snap onto leave their rows or columns
// empty: said once, with their numbers, rather than left to be guessed.
void tell_unsnapped(const astrada::Network& net, const astrada::Profile& profile, const astrada::RoadProfile* road,
                    double radius, const std::vector<astrada::Point>& points, const char* what, const char* lines,
                    std::ostream& err) {
    std::vector<size_t> lost;
    for (size_t i = 0; i < points.size(); ++i) {
        astrada::RoadPosition at;
        if (net.snap(profile, road, points[i], radius, &at) != astrada::Status::Ok) lost.push_back(i + 1);
    }
    if (lost.empty()) return;
    err << "astrada table: warning: " << lost.size() << " of the " << what;
    if (radius > 0) err << " have no road within " << radius << " m";
    else err << " have no road to snap onto";
    err << ", so their " << lines << " are empty:";
    for (size_t k = 0; k < lost.size() && k < 10; ++k) err << " " << lost[k];
    err << (lost.size() > 10 ? " ...\n" : "\n");
}

}  // namespace

std::string matrix_file(const std::string& output, const char* suffix) {
    const std::string ext = ".csv";
    if (output.size() > ext.size() && output.compare(output.size() - ext.size(), ext.size(), ext) == 0)
        return output.substr(0, output.size() - ext.size()) + "." + suffix + ext;
    return output + "." + suffix + ext;
}

int run_table(const TableOptions& o, std::ostream& out, std::ostream& err) {
    int mode = ModeTime;
    Settings settings;
    std::string error;
    if (!parse_profile(o.mode, o.speeds, o.rates, &mode, &settings, &error)) {
        err << "astrada table: " << error << "\n";
        return 2;
    }
    const astrada::Profile profile = profile_of(mode, o.useDisabled, settings);
    const std::string problem = profile_problem(profile);
    if (!problem.empty()) {
        err << "astrada table: " << problem << "\n";
        return 2;
    }
    RoadRequest road;
    astrada::RouteOptions snapping;
    if (!parse_road_arguments(o.road, &road, &error) || !snap_rule(road, o.lonlat, &snapping, &error)) {
        err << "astrada table: " << error << "\n";
        return 2;
    }

    Context context;
    if (o.lonlat) {
        load_map_data(o.network, "astrada table", &context, err);
        if (!context.projection) {
            err << "astrada table: --lonlat needs the network's projection, from its map data: " << context.why << "\n";
            return 2;
        }
    }
    std::vector<astrada::Point> sources, targets;
    if (!read_points(o.sources, "sources", context.projection.get(), &sources, err) ||
        !read_points(o.targets, "targets", context.projection.get(), &targets, err))
        return 2;

    std::vector<Matrix> matrices;
    matrices.push_back({cost_title(mode), nullptr, {}, o.output, {}, {}});
    if (o.lengths) matrices.push_back({"# length: metres", "lengths", {}, {}, {}, {}});
    if (o.durations) matrices.push_back({"# duration: seconds", "durations", {}, {}, {}, {}});
    const size_t rows = sources.size(), columns = targets.size();
    // Each file is written under a temporary name first, and opened before
    // the work, so that a name that cannot be written costs no computing.
    if (!o.output.empty()) {
        for (Matrix& m : matrices) {
            if (m.suffix) m.path = matrix_file(o.output, m.suffix);
            for (const std::string& input :
                 {o.network, netfile::edge_file_name(o.network), sidecar_name(o.network), o.sources, o.targets}) {
                std::error_code ec;
                if (input.empty() || !std::filesystem::equivalent(input, m.path, ec)) continue;
                err << "astrada table: " << m.path << " would overwrite an input, " << input << "\n";
                return 2;
            }
        }
        for (Matrix& m : matrices) {
            m.temporary = m.path + ".tmp";
            m.file.open(m.temporary, std::ios::binary | std::ios::trunc);
            if (!m.file) {
                err << "astrada table: cannot write " << m.path << ": " << std::strerror(errno) << "\n";
                for (Matrix& opened : matrices) std::remove(opened.temporary.c_str());
                return 1;
            }
        }
    }
    auto give_up = [&](int status) {
        for (Matrix& m : matrices) {
            if (m.temporary.empty()) continue;
            m.file.close();
            std::remove(m.temporary.c_str());
        }
        return status;
    };

    if (columns > SIZE_MAX / sizeof(double) / rows) {
        err << "astrada table: " << rows << " x " << columns << " cells are more than memory can hold\n";
        return give_up(1);
    }
    const size_t cells = rows * columns;
    try {
        for (Matrix& m : matrices) m.cells.assign(cells, 0.0);
    } catch (const std::exception&) {  // bad_alloc, or length_error beyond what a vector may hold
        err << "astrada table: not enough memory for " << matrices.size() << " matrices of " << rows << " x " << columns
            << " cells ("
            << static_cast<uint64_t>(static_cast<double>(cells) * sizeof(double) *
                                     static_cast<double>(matrices.size()) / 1e6)
            << " MB)\n";
        return give_up(1);
    }

    // Opened once: with --lonlat it is open already, for its map data.
    double load_seconds = context.loadSeconds;
    std::unique_ptr<astrada::Network> network = std::move(context.network);
    if (!network) network = open_shared(o.network, &error, &load_seconds);
    if (!network) {
        err << "astrada table: cannot load the network: " << error << "\n";
        return give_up(2);
    }
    RoadChoice choice;
    if (!choose(road, snapping, network->map_data(), !o.speeds.empty(), "astrada table", err, &choice))
        return give_up(2);
    if (choice.options.snap == astrada::Snap::Road) {
        tell_unsnapped(*network, profile, choice.profile(), choice.options.radius_m, sources, "sources", "rows", err);
        tell_unsnapped(*network, profile, choice.profile(), choice.options.radius_m, targets, "targets", "columns",
                       err);
    }
    double* costs = matrices[0].cells.data();
    double* lengths = o.lengths ? matrices[1].cells.data() : nullptr;
    double* durations = o.durations ? matrices.back().cells.data() : nullptr;
    // On the hierarchy, a job is a block of rows, since each call searches
    // from every target once; the exact search takes a row a job.
    const unsigned threads = o.threads ? o.threads : default_threads();
    const bool hierarchy = use_hierarchy(*network, !o.noHierarchy, "astrada table", err);
    std::unique_ptr<astrada::Metric> metric;
    if (hierarchy) {
        astrada::Status status = astrada::Status::Ok;
        metric = astrada::Metric::create(*network, profile, choice.profile(), static_cast<int>(threads), &status);
        if (!metric) {
            err << "astrada table: cannot customize the hierarchy: " << astrada::status_text(status) << "\n";
            return give_up(1);
        }
    }
    const size_t block =
        hierarchy ? std::max<size_t>(1, std::min<size_t>(256, rows / (4 * static_cast<size_t>(threads)))) : 1;
    const size_t blocks = (rows + block - 1) / block;
    const Job job = [&](astrada::Query& query, size_t b, std::string* why) {
        const size_t first = b * block, count = std::min(block, rows - first), at = first * columns;
        double* row_lengths = lengths ? lengths + at : nullptr;
        double* row_durations = durations ? durations + at : nullptr;
        astrada::Status status;
        // Vertex snapping and the class profile by the calls CRoute's answers
        // come from; on the hierarchy the plain call is the road call's with
        // vertex snapping, in less time.
        if (choice.legacy() || (metric && choice.options.snap == astrada::Snap::Vertex))
            status = metric ? query.table(*metric, &sources[first], count, targets.data(), columns, costs + at,
                                          row_lengths, row_durations)
                            : query.table(profile, &sources[first], count, targets.data(), columns, costs + at,
                                          row_lengths, row_durations);
        else
            status = metric ? query.table(*metric, &sources[first], count, targets.data(), columns, choice.options,
                                          costs + at, row_lengths, row_durations)
                            : query.table(profile, choice.profile(), &sources[first], count, targets.data(), columns,
                                          choice.options, costs + at, row_lengths, row_durations);
        if (status == astrada::Status::Ok) return true;
        *why = "sources " + std::to_string(first + 1) + " to " + std::to_string(first + count) + ": " +
               astrada::status_text(status);
        return false;
    };
    Progress progress(err, rows);
    std::function<void(size_t)> report;
    if (o.progress && cells > kProgressCells) report = [&](size_t done) { progress(std::min(rows, done * block)); };
    if (!run_parallel(*network, blocks, threads, job, &error, report)) {
        err << "astrada table: " << error << "\n";
        return give_up(1);
    }

    if (o.output.empty()) {
        for (size_t k = 0; k < matrices.size(); ++k) {
            // Sections only when there is more than one matrix: a lone matrix is plain CSV.
            if (matrices.size() > 1) out << (k ? "\n" : "") << matrices[k].title << "\n";
            write_matrix(out, matrices[k].cells, rows, columns);
        }
        out.flush();
        if (!out) {
            err << "astrada table: cannot write to standard output\n";
            return 1;
        }
        return 0;
    }
    for (Matrix& m : matrices) {
        write_matrix(m.file, m.cells, rows, columns);
        m.file.close();
        if (!m.file) {
            err << "astrada table: cannot write " << m.path << ": " << std::strerror(errno) << "\n";
            return give_up(1);
        }
    }
    for (Matrix& m : matrices) {
        if (std::rename(m.temporary.c_str(), m.path.c_str()) != 0) {
            err << "astrada table: cannot write " << m.path << ": " << std::strerror(errno) << "\n";
            return give_up(1);
        }
        m.temporary.clear();
    }
    return 0;
}

}  // namespace astrada::tools
