// `astrada prepare`: a network's hierarchy, computed once and written beside
// it as NAME.vd.cch, for routes and tables in microseconds.
#ifndef ASTRADA_TOOLS_PREPARE_COMMAND_H
#define ASTRADA_TOOLS_PREPARE_COMMAND_H

#include <iosfwd>
#include <string>

namespace astrada::tools {

struct PrepareOptions {
    std::string network;
    unsigned threads = 0;   // 0: the machine's cores
    bool quiet = false;     // no summary
    bool progress = false;  // a progress line on err (a terminal)
};

// Exit status: 0 written, 1 the hierarchy could not be made or written, 2 a
// network that does not open.
int run_prepare(const PrepareOptions& options, std::ostream& out, std::ostream& err);

}  // namespace astrada::tools

#endif
