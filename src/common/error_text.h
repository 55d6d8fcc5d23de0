#ifndef ASTRADA_COMMON_ERROR_TEXT_H
#define ASTRADA_COMMON_ERROR_TEXT_H

#include <stdio.h>
#include <string.h>

namespace astrada {

// errorText holds 255 characters and a NUL; a longer message is cut there.
constexpr size_t kErrorTextSize = 256;

inline void set_error(char* error_text, const char* text) {
    size_t n = strlen(text);
    if (n >= kErrorTextSize) n = kErrorTextSize - 1;
    memcpy(error_text, text, n);
    error_text[n] = '\0';
}

inline void set_error_with_name(char* error_text, const char* format, const char* name) {
    snprintf(error_text, kErrorTextSize, format, name);
}

}  // namespace astrada

#endif
