#include "url.h"

namespace astrada::serve {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Error invalid_url(std::string message) { return {Code::InvalidUrl, std::move(message)}; }

}  // namespace

bool percent_decode(std::string_view text, std::string* out) {
    out->clear();
    out->reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int hi = hex_digit(text[i + 1]);
        const int lo = hex_digit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool parse_url(std::string_view target, Url* url, Error* error) {
    *url = Url{};
    std::string text;
    if (!percent_decode(target, &text)) {
        *error = invalid_url("URL string malformed: a '%' not followed by two hexadecimal digits");
        return false;
    }
    // Fragments never reach a server, but a client may still send one.
    if (text.empty() || text[0] != '/') {
        *error = invalid_url("URL string malformed: it must start with '/'");
        return false;
    }
    std::string* parts[3] = {&url->service, &url->version, &url->profile};
    size_t at = 1;
    for (std::string* part : parts) {
        const size_t slash = text.find('/', at);
        const size_t question = text.find('?', at);
        if (slash == std::string::npos || (question != std::string::npos && question < slash) || slash == at) {
            *error = invalid_url("URL string malformed close to position " + std::to_string(at) +
                                 ": expected /{service}/{version}/{profile}/{coordinates}");
            return false;
        }
        *part = text.substr(at, slash - at);
        at = slash + 1;
    }

    // The coordinates end at the query, except that an encoded polyline may
    // hold '?' itself: its text runs to the closing parenthesis, which no
    // polyline character is.
    size_t end;
    const std::string_view rest = std::string_view(text).substr(at);
    if (rest.rfind("polyline(", 0) == 0 || rest.rfind("polyline6(", 0) == 0) {
        const size_t close = text.find(')', at);
        end = close == std::string::npos ? text.find('?', at) : text.find('?', close);
    } else {
        end = text.find('?', at);
    }
    if (end == std::string::npos) end = text.size();
    std::string coordinates = text.substr(at, end - at);
    // A format suffix: letters after the last '.' (a coordinate's own dots
    // are followed by digits).
    const size_t dot = coordinates.rfind('.');
    if (dot != std::string::npos && dot + 1 < coordinates.size()) {
        bool letters = true;
        for (size_t i = dot + 1; i < coordinates.size(); ++i) letters = letters && is_letter(coordinates[i]);
        if (letters) {
            url->format = coordinates.substr(dot + 1);
            coordinates.resize(dot);
        }
    }
    if (coordinates.empty()) {
        *error = invalid_url("URL string malformed close to position " + std::to_string(at) +
                             ": no coordinates after the profile");
        return false;
    }
    url->coordinates = std::move(coordinates);

    if (end < text.size()) {
        size_t from = end + 1;
        while (from <= text.size()) {
            size_t amp = text.find('&', from);
            if (amp == std::string::npos) amp = text.size();
            if (amp > from) {
                const std::string_view option = std::string_view(text).substr(from, amp - from);
                const size_t equals = option.find('=');
                if (equals == std::string_view::npos || equals == 0) {
                    *error = {Code::InvalidQuery, "Query string malformed close to position " + std::to_string(from) +
                                                      ": expected option=value"};
                    return false;
                }
                url->options.emplace_back(std::string(option.substr(0, equals)),
                                          std::string(option.substr(equals + 1)));
            }
            from = amp + 1;
        }
    }
    return true;
}

}  // namespace astrada::serve
