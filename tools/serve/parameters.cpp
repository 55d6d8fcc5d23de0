#include "parameters.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

namespace astrada::serve {

namespace {

// Pieces of text between separators, empty pieces kept: "" is one empty
// piece and ";" two.
std::vector<std::string_view> split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    size_t from = 0;
    while (true) {
        const size_t at = text.find(by, from);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(from));
            return parts;
        }
        parts.push_back(text.substr(from, at - from));
        from = at + 1;
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number: [+-]digits[.digits][e[+-]digits], or with the digits
// before the point left out. No "nan", "inf" or hexadecimal, whatever the
// C library would take. Out of double's range gives an infinity, which the
// range checks then refuse.
bool parse_number(std::string_view s, double* value) {
    if (s.empty() || s.size() > 64) return false;
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    if (i != s.size()) return false;
    const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
    const auto result = std::from_chars(begin, s.data() + s.size(), *value);
    if (result.ec == std::errc::result_out_of_range) *value = std::numeric_limits<double>::infinity();
    else if (result.ec != std::errc() || result.ptr != s.data() + s.size()) return false;
    return true;
}

// Digits only; values beyond what any limit could allow saturate.
bool parse_index(std::string_view s, uint64_t* value) {
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (!is_digit(c)) return false;
        v = v > 100000000000ull ? v : v * 10 + static_cast<uint64_t>(c - '0');
    }
    *value = v;
    return true;
}

bool parse_bool(std::string_view s, bool* value) {
    if (s == "true") *value = true;
    else if (s == "false") *value = false;
    else return false;
    return true;
}

bool is_hint_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '_' || c == '+' ||
           c == '/' || c == '=';
}

bool is_class_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_'; }

std::string quoted(std::string_view text) {
    constexpr size_t kShown = 40;
    std::string out = "'";
    for (char c : text.substr(0, kShown)) out += (static_cast<unsigned char>(c) < 32 || c == 127) ? '?' : c;
    if (text.size() > kShown) out += "...";
    return out + "'";
}

// One option's value; false with a message naming what it wants.
class OptionReader {
public:
    OptionReader(Parameters& p, std::string* message) : p_(p), message_(*message) {}

    bool read(const std::string& key, std::string_view value) {
        forget(key);
        if (key == "bearings") return elements(key, value, [&](std::string_view e) { return bearing(e); });
        if (key == "radiuses") return elements(key, value, [&](std::string_view e) { return radius(e); });
        if (key == "hints") return elements(key, value, [&](std::string_view e) { return hint(e); });
        if (key == "approaches") return elements(key, value, [&](std::string_view e) { return approach(e); });
        if (key == "generate_hints") return boolean(key, value, &p_.generate_hints);
        if (key == "skip_waypoints") return boolean(key, value, &p_.skip_waypoints);
        if (key == "exclude") return exclude(value);
        if (key == "snapping") return choice(key, value, {"default", "any"}, [&](int i) { p_.snapping_any = i == 1; });
        if (key == "mode")
            return choice(key, value, {"time", "distance", "cost"},
                          [&](int i) { p_.mode = static_cast<RequestMode>(static_cast<int>(RequestMode::Time) + i); });
        if (key == "snap")
            return choice(key, value, {"road", "vertex"}, [&](int i) { p_.snap = static_cast<SnapTo>(i); });
        if (key == "road_speeds") return road_speeds(value);
        if (key == "maxspeed_factor") return number(key, value, &p_.maxspeed_factor);
        if (key == "steps") return boolean(key, value, &p_.steps);
        if (key == "alternatives") return alternatives(value);
        if (key == "geometries")
            return choice(key, value, {"polyline", "polyline6", "geojson"},
                          [&](int i) { p_.geometries = static_cast<Geometries>(i); });
        if (key == "overview")
            return choice(key, value, {"simplified", "full", "false"},
                          [&](int i) { p_.overview = static_cast<Overview>(i); });
        if (key == "continue_straight") return choice(key, value, {"default", "true", "false"}, [](int) {});
        if (key == "waypoints") return indices(key, value, false, &p_.waypoints);
        if (key == "annotations") return p_.service == Service::Table ? table_annotations(value) : annotations(value);
        if (key == "sources") return indices(key, value, true, &p_.sources);
        if (key == "destinations") return indices(key, value, true, &p_.destinations);
        if (key == "fallback_speed") return number(key, value, &p_.fallback_speed);
        if (key == "fallback_coordinate")
            return choice(key, value, {"input", "snapped"}, [&](int i) { p_.fallback_snapped = i == 1; });
        if (key == "scale_factor") {
            std::optional<double> v;
            if (!number(key, value, &v)) return false;
            p_.scale_factor = *v;
            return true;
        }
        if (key == "number") {
            uint64_t n;
            if (!parse_index(value, &n)) return fail(key, value, "an integer >= 1");
            p_.number = static_cast<unsigned>(std::min<uint64_t>(n, std::numeric_limits<unsigned>::max()));
            return true;
        }
        return false;  // not reached: the caller knows the keys
    }

private:
    // An option given again replaces what it said before, as with the
    // HTTP API's own server: the last one holds.
    void forget(const std::string& key) {
        if (key == "bearings") p_.bearings.clear();
        else if (key == "radiuses") p_.radiuses.clear();
        else if (key == "hints") p_.hints.clear();
        else if (key == "approaches") p_.approaches.clear();
        else if (key == "exclude") p_.exclude.clear();
        else if (key == "road_speeds") p_.road_speeds.clear();
        else if (key == "waypoints") p_.waypoints.clear();
        else if (key == "sources") p_.sources.clear();
        else if (key == "destinations") p_.destinations.clear();
        else if (key == "annotations") p_.annotations = {};
    }

    bool fail(const std::string& key, std::string_view value, const char* wanted) {
        message_ = "Query string malformed: " + key + "=" + quoted(value) + " is not " + wanted;
        return false;
    }

    template <class F>
    bool elements(const std::string& key, std::string_view value, F&& each) {
        key_ = key;
        for (std::string_view e : split(value, ';'))
            if (!each(e)) return false;
        return true;
    }

    bool bearing(std::string_view e) {
        if (e.empty()) {
            p_.bearings.emplace_back();
            return true;
        }
        const auto parts = split(e, ',');
        uint64_t v, r;
        if (parts.size() != 2 || !parse_index(parts[0], &v) || !parse_index(parts[1], &r))
            return fail(key_, e, "a bearing {value},{range} of two integers");
        p_.bearings.push_back(
            Bearing{static_cast<int>(std::min<uint64_t>(v, 100000)), static_cast<int>(std::min<uint64_t>(r, 100000))});
        return true;
    }

    bool radius(std::string_view e) {
        if (e.empty() || e == "unlimited") {
            p_.radiuses.emplace_back();
            return true;
        }
        double v;
        if (!parse_number(e, &v)) return fail(key_, e, "a radius in metres or 'unlimited'");
        p_.radiuses.emplace_back(v);
        return true;
    }

    bool hint(std::string_view e) {
        for (char c : e)
            if (!is_hint_char(c)) return fail(key_, e, "a hint (base64 text)");
        p_.hints.emplace_back(e);
        return true;
    }

    bool approach(std::string_view e) {
        if (e.empty() || e == "unrestricted") p_.approaches.push_back(Approach::Unrestricted);
        else if (e == "curb") p_.approaches.push_back(Approach::Curb);
        else if (e == "opposite") p_.approaches.push_back(Approach::Opposite);
        else return fail(key_, e, "an approach: curb, opposite or unrestricted");
        return true;
    }

    bool boolean(const std::string& key, std::string_view value, bool* out) {
        return parse_bool(value, out) || fail(key, value, "true or false");
    }

    template <class F>
    bool choice(const std::string& key, std::string_view value, std::initializer_list<const char*> names, F&& set) {
        int i = 0;
        std::string wanted;
        for (const char* name : names) {
            if (value == name) {
                set(i);
                return true;
            }
            wanted += (i ? ", " : "one of ") + std::string(name);
            ++i;
        }
        return fail(key, value, wanted.c_str());
    }

    bool exclude(std::string_view value) {
        if (value.empty()) return true;
        for (std::string_view c : split(value, ',')) {
            bool ok = !c.empty();
            for (char ch : c) ok = ok && is_class_char(ch);
            if (!ok) return fail("exclude", value, "a list of classes {class}[,{class}...]");
            p_.exclude.emplace_back(c);
        }
        return true;
    }

    bool road_speeds(std::string_view value) {
        for (std::string_view e : split(value, ',')) {
            const auto parts = split(e, ':');
            double kmh;
            bool named = parts.size() == 2 && !parts[0].empty();
            for (char c : named ? parts[0] : std::string_view()) named = named && is_class_char(c);
            if (!named || !parse_number(parts[1], &kmh))
                return fail("road_speeds", e, "{highway}:{km/h}, with a highway value such as residential");
            p_.road_speeds.emplace_back(std::string(parts[0]), kmh);
        }
        return true;
    }

    bool alternatives(std::string_view value) {
        bool b;
        uint64_t n;
        if (parse_bool(value, &b)) p_.alternatives = b ? 1 : 0;
        else if (parse_index(value, &n)) p_.alternatives = static_cast<unsigned>(std::min<uint64_t>(n, 1000));
        else return fail("alternatives", value, "true, false or a number");
        return true;
    }

    bool indices(const std::string& key, std::string_view value, bool all_allowed, std::vector<size_t>* out) {
        if (all_allowed && value == "all") {
            out->clear();
            return true;
        }
        for (std::string_view e : split(value, ';')) {
            uint64_t i;
            if (!parse_index(e, &i))
                return fail(key, value, all_allowed ? "'all' or {index};{index}..." : "{index};{index}...");
            out->push_back(static_cast<size_t>(i));
        }
        return true;
    }

    bool annotations(std::string_view value) {
        bool all;
        if (parse_bool(value, &all)) {
            auto& a = p_.annotations;
            a.distance = a.duration = a.speed = a.nodes = a.weight = a.datasources = all;
            return true;
        }
        for (std::string_view e : split(value, ',')) {
            auto& a = p_.annotations;
            if (e == "distance") a.distance = true;
            else if (e == "duration") a.duration = true;
            else if (e == "speed") a.speed = true;
            else if (e == "nodes") a.nodes = true;
            else if (e == "weight") a.weight = true;
            else if (e == "datasources") a.datasources = true;
            else
                return fail("annotations", value,
                            "true, false or a list of distance, duration, speed, nodes, weight, datasources");
        }
        return true;
    }

    bool table_annotations(std::string_view value) {
        p_.table_durations = p_.table_distances = false;
        for (std::string_view e : split(value, ',')) {
            if (e == "duration") p_.table_durations = true;
            else if (e == "distance") p_.table_distances = true;
            else return fail("annotations", value, "duration, distance or duration,distance");
        }
        return true;
    }

    bool number(const std::string& key, std::string_view value, std::optional<double>* out) {
        double v;
        if (!parse_number(value, &v)) return fail(key, value, "a number");
        *out = v;
        return true;
    }

    Parameters& p_;
    std::string& message_;
    std::string key_;
};

const std::set<std::string>& options_of(Service service) {
    static const std::set<std::string> route = {
        "bearings",          "radiuses",  "generate_hints", "hints",       "approaches",     "exclude",    "snapping",
        "skip_waypoints",    "mode",      "alternatives",   "steps",       "annotations",    "geometries", "overview",
        "continue_straight", "waypoints", "snap",           "road_speeds", "maxspeed_factor"};
    static const std::set<std::string> table = {"bearings",       "radiuses",
                                                "generate_hints", "hints",
                                                "approaches",     "exclude",
                                                "snapping",       "skip_waypoints",
                                                "mode",           "sources",
                                                "destinations",   "annotations",
                                                "fallback_speed", "fallback_coordinate",
                                                "scale_factor",   "snap",
                                                "road_speeds",    "maxspeed_factor"};
    static const std::set<std::string> nearest = {"bearings", "radiuses",    "generate_hints", "hints", "approaches",
                                                  "exclude",  "snapping",    "skip_waypoints", "mode",  "number",
                                                  "snap",     "road_speeds", "maxspeed_factor"};
    return service == Service::Route ? route : service == Service::Table ? table : nearest;
}

const char* service_name(Service s) {
    return s == Service::Route ? "route" : s == Service::Table ? "table" : "nearest";
}

bool read_coordinates(const std::string& text, std::vector<LonLat>* out, Error* error) {
    for (int precision : {6, 5}) {
        const std::string open = precision == 6 ? "polyline6(" : "polyline(";
        if (text.rfind(open, 0) != 0) continue;
        if (text.back() != ')' ||
            !decode_polyline(std::string_view(text).substr(open.size(), text.size() - open.size() - 1), precision,
                             kMostCoordinates + 1, out)) {
            *error = {Code::InvalidQuery,
                      "Query string malformed: " + quoted(text) + " is not a valid " + open.substr(0, open.size() - 1)};
            return false;
        }
        if (out->empty()) {
            *error = {Code::InvalidQuery, "Query string malformed: the polyline holds no coordinates"};
            return false;
        }
        return true;
    }
    size_t index = 0;
    size_t from = 0;
    while (true) {
        if (out->size() > kMostCoordinates) {
            *error = {Code::TooBig, "More than " + std::to_string(kMostCoordinates) + " coordinates"};
            return false;
        }
        const size_t semicolon = text.find(';', from);
        const std::string_view element =
            std::string_view(text).substr(from, semicolon == std::string::npos ? std::string::npos : semicolon - from);
        const auto parts = split(element, ',');
        double lon, lat;
        if (parts.size() != 2 || !parse_number(parts[0], &lon) || !parse_number(parts[1], &lat)) {
            *error = {Code::InvalidQuery, "Query string malformed close to position " + std::to_string(from) +
                                              ": coordinate " + std::to_string(index) + " is " +
                                              (element.empty() ? std::string("empty") : quoted(element)) +
                                              ", not {longitude},{latitude}"};
            return false;
        }
        out->push_back({lon, lat});
        ++index;
        if (semicolon == std::string::npos) return true;
        from = semicolon + 1;
    }
}

template <class T>
bool count_fits(const char* name, const std::vector<T>& values, size_t coordinates, Error* error) {
    if (values.empty() || values.size() == coordinates) return true;
    *error = {Code::InvalidOptions, std::string("Number of elements in ") + name + " size " +
                                        std::to_string(values.size()) + " does not match coordinate size " +
                                        std::to_string(coordinates)};
    return false;
}

// A number as a person would write it back: no trailing zeros.
std::string number_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

bool invalid_value(Error* error, std::string message) {
    *error = {Code::InvalidValue, std::move(message)};
    return false;
}

}  // namespace

bool read_parameters(const Url& url, const Limits& limits, Parameters* p, Error* error) {
    *p = Parameters{};
    if (url.service == "route") p->service = Service::Route;
    else if (url.service == "table") p->service = Service::Table;
    else if (url.service == "nearest") p->service = Service::Nearest;
    else if (url.service == "match" || url.service == "trip" || url.service == "tile") {
        *error = {Code::NotImplemented, "Service " + url.service + " is not implemented here"};
        return false;
    } else {
        *error = {Code::InvalidService, "Service " + quoted(url.service) + " not found!"};
        return false;
    }
    if (url.version != "v1") {
        *error = {Code::InvalidVersion,
                  "Service " + url.service + " has no version " + quoted(url.version) + " (only v1)"};
        return false;
    }
    if (url.format == "flatbuffers") {
        *error = {Code::NotImplemented, "The flatbuffers format is not implemented here; leave it out for JSON"};
        return false;
    }
    if (!url.format.empty() && url.format != "json") {
        *error = {Code::InvalidUrl, "URL string malformed: unknown format " + quoted(url.format) + " (json only)"};
        return false;
    }
    // The profile word is accepted whatever it is: the mode comes from the
    // service's options and the request's `mode`.
    p->profile = url.profile;
    if (!read_coordinates(url.coordinates, &p->coordinates, error)) return false;

    const std::set<std::string>& known = options_of(p->service);
    std::string message;
    OptionReader reader(*p, &message);
    for (const auto& [key, value] : url.options) {
        if (!known.count(key)) {
            *error = {Code::InvalidQuery, "Query string malformed: unknown option " + quoted(key) + " for the " +
                                              service_name(p->service) + " service"};
            return false;
        }
        if (!reader.read(key, value)) {
            *error = {Code::InvalidQuery, message};
            return false;
        }
    }

    // Counts.
    const size_t n = p->coordinates.size();
    if (!count_fits("bearings", p->bearings, n, error) || !count_fits("radiuses", p->radiuses, n, error) ||
        !count_fits("hints", p->hints, n, error) || !count_fits("approaches", p->approaches, n, error))
        return false;
    if (p->service == Service::Route && n < 2) {
        *error = {Code::InvalidOptions, "Number of coordinates needs to be at least two."};
        return false;
    }
    if (p->service == Service::Nearest && n != 1) {
        *error = {Code::InvalidOptions, "The nearest service takes exactly one coordinate"};
        return false;
    }
    // Waypoints in any order, repeats allowed, as the HTTP API's own server
    // takes them; what counts is which coordinates end legs.
    for (size_t i : p->waypoints) {
        if (i >= n) {
            *error = {Code::InvalidOptions,
                      "waypoints index " + std::to_string(i) + " is beyond the " + std::to_string(n) + " coordinates"};
            return false;
        }
    }
    for (const std::vector<size_t>* list : {&p->sources, &p->destinations}) {
        for (size_t i : *list) {
            if (i >= n) {
                *error = {Code::InvalidOptions, std::string(list == &p->sources ? "sources" : "destinations") +
                                                    " index " + std::to_string(i) + " is beyond the " +
                                                    std::to_string(n) + " coordinates"};
                return false;
            }
        }
    }

    // Ranges.
    if (!p->waypoints.empty() && (p->waypoints.front() != 0 || p->waypoints.back() != n - 1))
        return invalid_value(error,
                             "First and last coordinates must be specified as waypoints: waypoints must begin "
                             "with 0 and end with " +
                                 std::to_string(n - 1));
    for (size_t i = 0; i < n; ++i) {
        const LonLat& c = p->coordinates[i];
        if (!(std::fabs(c.lon) <= 180.0) || !(std::fabs(c.lat) <= 90.0))
            return invalid_value(error, "Invalid coordinate value: coordinate " + std::to_string(i) +
                                            " needs a longitude within -180..180 and a latitude within -90..90");
    }
    for (size_t i = 0; i < p->bearings.size(); ++i)
        if (p->bearings[i] && (p->bearings[i]->value > 360 || p->bearings[i]->range > 180))
            return invalid_value(error, "Invalid bearing " + std::to_string(p->bearings[i]->value) + "," +
                                            std::to_string(p->bearings[i]->range) + " for coordinate " +
                                            std::to_string(i) + ": the value must be 0..360 and the range 0..180");
    for (size_t i = 0; i < p->radiuses.size(); ++i)
        if (p->radiuses[i] && !(*p->radiuses[i] >= 0 && std::isfinite(*p->radiuses[i])))
            return invalid_value(error, "Invalid radius " + number_text(*p->radiuses[i]) + " for coordinate " +
                                            std::to_string(i) + ": it must be a number of metres >= 0");
    for (const std::string& c : p->exclude)
        if (c != "motorway" && c != "toll" && c != "ferry")
            return invalid_value(error, "Exclude flag combination is not supported: " + quoted(c) +
                                            " is no class of this service (motorway, toll, ferry)");
    for (const auto& [highway, kmh] : p->road_speeds)
        if (!(kmh > 0 && kmh <= 300))
            return invalid_value(error, "Invalid road speed " + number_text(kmh) + " for " + highway +
                                            ": it must be a number of km/h above 0 and at most 300");
    if (p->maxspeed_factor && !(*p->maxspeed_factor > 0 && *p->maxspeed_factor <= 2))
        return invalid_value(error, "maxspeed_factor must be a number above 0 and at most 2");
    if (p->fallback_speed && !(*p->fallback_speed > 0 && std::isfinite(*p->fallback_speed)))
        return invalid_value(error, "fallback_speed must be a number > 0");
    if (!(p->scale_factor > 0 && std::isfinite(p->scale_factor)))
        return invalid_value(error, "scale_factor must be a number > 0");
    if (p->service == Service::Table && !p->table_durations && !p->table_distances)
        return invalid_value(error, "annotations must name duration, distance or both");
    if (p->service == Service::Nearest && p->number < 1) return invalid_value(error, "number must be at least 1");

    // Limits.
    if (p->service == Service::Route && n > limits.max_route_points) {
        *error = {Code::TooBig, "Number of entries " + std::to_string(n) + " is higher than current maximum (" +
                                    std::to_string(limits.max_route_points) + ")"};
        return false;
    }
    if (p->service == Service::Table && n > limits.max_table_size) {
        *error = {Code::TooBig, "Too many table coordinates: " + std::to_string(n) + ", at most " +
                                    std::to_string(limits.max_table_size)};
        return false;
    }
    if (p->service == Service::Nearest && p->number > limits.max_nearest) {
        *error = {Code::TooBig, "Number of results " + std::to_string(p->number) + " is higher than current maximum (" +
                                    std::to_string(limits.max_nearest) + ")"};
        return false;
    }
    return true;
}

bool parse_request(std::string_view target, const Limits& limits, Parameters* parameters, Error* error) {
    Url url;
    return parse_url(target, &url, error) && read_parameters(url, limits, parameters, error);
}

}  // namespace astrada::serve
