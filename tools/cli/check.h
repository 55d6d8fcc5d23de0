// `astrada check`: reads a network by the loader's own rules and verifies
// every requirement the search relies on.
#ifndef ASTRADA_TOOLS_CHECK_H
#define ASTRADA_TOOLS_CHECK_H

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace astrada::tools {

// Refusal: the engine's loader itself would refuse the files (exit 2).
// Violation: a data requirement is broken (exit 1). Warning: legal, but the
// engine will not do what one expects. Note: legal, for information.
enum class Severity { Refusal, Violation, Warning, Note };

struct Finding {
    Severity severity;
    std::string kind;     // stable name, e.g. "edge-to" (docs/tools.md lists them)
    std::string file;     // "vertex" or "edge"; empty for the pair
    uint64_t record = 0;  // 1-based record number in that file; 0 when none
    std::string message;
};

struct CheckStats {
    uint64_t vertices = 0;
    uint64_t edges = 0;                       // announced by the vertex records
    uint64_t segments = 0;                    // stored as proper pairs
    uint64_t oneway = 0;                      // pairs with exactly one direction enabled
    uint64_t closed = 0;                      // pairs with both directions disabled
    std::map<std::string, uint64_t> degrees;  // "0".."7", "8+": vertices by edge count
    uint64_t components = 0;
    uint64_t largestComponent = 0;
    uint64_t isolated = 0;
    bool sentinel = false;  // the last vertex has no edges
    bool hasBox = false;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;  // without an isolated last vertex
    double totalLengthKm = 0;                        // over the pairs
};

struct CheckResult {
    int status = 0;  // 0 valid, 1 a data requirement broken, 2 the loader would refuse
    std::string vertexFile;
    std::string edgeFile;
    std::vector<Finding> findings;               // at most `limit` of each kind
    std::map<std::string, uint64_t> counts;      // every finding, by kind
    std::map<std::string, Severity> severities;  // of each kind seen
    bool statsValid = false;
    CheckStats stats;
    // The hierarchy file beside the network, when the engine loads the files.
    bool hierarchyChecked = false;
    bool hierarchy = false;        // there, and made for these very files
    std::string hierarchyMessage;  // why not
    // The map data as the library reads it beside the network: "version 3,
    // 2043 roads, 16120 points", or why there is none.
    bool hasMapData = false;
    std::string mapData;
};

CheckResult check_network(const std::string& vertex_path, size_t limit);

void print_check(std::ostream& out, const CheckResult& result);
nlohmann::json check_json(const CheckResult& result);
const char* severity_name(Severity severity);

}  // namespace astrada::tools

#endif
