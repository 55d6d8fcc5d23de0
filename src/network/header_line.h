#ifndef ASTRADA_NETWORK_HEADER_LINE_H
#define ASTRADA_NETWORK_HEADER_LINE_H

#include <stdio.h>

namespace astrada {

enum class HeaderLine { Valid, NotANetworkFile, Unreadable };

// Reads a file's header line: at most 7 bytes, up to and including a line
// feed. It is valid when magic stands in it before its first zero byte. The
// file is left at the first byte the line did not take, where the data begin.
HeaderLine read_header_line(FILE* file, const char* magic);

}  // namespace astrada

#endif
