// The engine's messages are code page 1250 bytes; terminals want UTF-8.
#ifndef ASTRADA_TOOLS_CP1250_H
#define ASTRADA_TOOLS_CP1250_H

#include <string>
#include <string_view>
#include <vector>

namespace astrada::tools {

// Converts code page 1250 text to UTF-8. Parts of the text equal to one of
// `verbatim` (the file names the tool passed to the engine, already in the
// terminal's encoding) are copied unchanged. Bytes outside the table become
// U+FFFD.
std::string cp1250_to_utf8(std::string_view text, const std::vector<std::string>& verbatim = {});

// An engine message for display: converted, without its trailing line feed.
std::string engine_message(const char* error_text, const std::vector<std::string>& verbatim = {});

}  // namespace astrada::tools

#endif
