#include "network/header_line.h"

#include <string.h>

namespace astrada {

HeaderLine read_header_line(FILE* file, const char* magic) {
    char line[8];  // fgets takes at most 7 bytes and adds the NUL
    if (!fgets(line, sizeof line, file)) return HeaderLine::Unreadable;
    // strstr stops at the first zero byte, as the rule does.
    return strstr(line, magic) ? HeaderLine::Valid : HeaderLine::NotANetworkFile;
}

}  // namespace astrada
