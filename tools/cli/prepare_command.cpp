#include "prepare_command.h"

#include <astrada/astrada.hpp>

#include <chrono>
#include <filesystem>
#include <iomanip>
#include <ostream>

namespace astrada::tools {

namespace {

struct Line {
    std::ostream* err;
    std::string name;
    int shown = -1;
};

int show(double done, void* user) {
    auto* line = static_cast<Line*>(user);
    const int percent = static_cast<int>(done * 100);
    if (percent == line->shown) return 0;
    line->shown = percent;
    *line->err << "\rpreparing " << line->name << ": " << percent << " %" << std::flush;
    return 0;
}

}  // namespace

int run_prepare(const PrepareOptions& o, std::ostream& out, std::ostream& err) {
    char message[512] = "";
    Line line{&err, o.network};
    const auto start = std::chrono::steady_clock::now();
    const Status status = astrada::prepare(o.network.c_str(), static_cast<int>(o.threads), o.progress ? show : nullptr,
                                           &line, message, sizeof message);
    if (o.progress) err << "\r\033[K" << std::flush;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != Status::Ok) {
        err << "astrada prepare: " << message << "\n";
        return status == Status::FileError || status == Status::BadFile || status == Status::DamagedNetwork ||
                       status == Status::InvalidArgument
                   ? 2
                   : 1;
    }
    if (!o.quiet) {
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(o.network + ".cch", ec);
        out << "prepared " << o.network << " in " << std::fixed << std::setprecision(seconds < 10 ? 2 : 1) << seconds
            << " s: " << o.network << ".cch, " << std::setprecision(1) << (ec ? 0.0 : static_cast<double>(bytes) / 1e6)
            << " MB\n";
        out.unsetf(std::ios::fixed);
    }
    return 0;
}

}  // namespace astrada::tools
