// Target 7: arbitrary bytes as the sidecar of a small fixed network.
// Input: [u8 fault][the sidecar's bytes].
//
// Oracles: the network opens whatever the sidecar holds; its map data is
// there exactly when the status says Ok, and is refused otherwise with a
// message naming the file; what was taken keeps every rule the reader
// promises (roads in segment order, found by their segment, ends on the
// network's edges and first and last points on its vertices, string numbers
// in range, strings valid UTF-8, known attribute codes); written back out as
// a version 3 sidecar it reads back the same; an injected allocation failure
// gives OutOfMemory or the answer without it; closing gives every block back.
#include <astrada/astrada.hpp>

#include <cstring>
#include <fstream>
#include <string>

#include "fuzz_targets.h"
#include "harness.h"
#include "network_writer.h"

namespace astrada::fuzz {

namespace {

using astrada::Status;

// 1 --7-- 2 --8--> 3 ; 3 --9-- 4 ; 5 apart (the sentinel); 6 --10-- 7 an island.
const std::string& network_path() {
    static const std::string path = [] {
        netfile::Network n;
        for (const auto& p :
             {std::pair<int, int>{0, 0}, {100, 0}, {200, 0}, {200, -100}, {90000, 90000}, {500, 500}, {600, 500}})
            n.add_vertex(p.first, p.second);
        n.add_segment(1, 2, 7, 110, 3);
        n.add_segment(2, 3, 8, 100, 1, true, false);
        n.add_segment(3, 4, 9, 100, 0);
        n.add_segment(6, 7, 10, 100, 2);
        const std::string vertex_path =
            Scratch::get().vertex_path.substr(0, Scratch::get().vertex_path.size() - 4) + "m.vd";
        std::string error;
        if (!netfile::write_network(vertex_path, n, &error))
            fail("cannot write the sidecar target's network: " + error);
        return vertex_path;
    }();
    return path;
}

bool valid_utf8(const char* p, size_t n) {
    for (size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(p[i]);
        size_t length = c < 0x80                   ? 1
                        : (c >= 0xC2 && c <= 0xDF) ? 2
                        : (c >= 0xE0 && c <= 0xEF) ? 3
                        : (c >= 0xF0 && c <= 0xF4) ? 4
                                                   : 0;
        if (length == 0 || i + length > n) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(p[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

void check_map(const astrada::Network& net, const astrada::MapData& map) {
    check(map.crs()[0] != '\0', "map data without its crs");
    check(map.version() >= 1 && map.version() <= 3, "an odd version");
    const uint32_t strings = map.string_count();
    check(strings >= 1 && map.string(0)[0] == '\0', "string 0 is not empty");
    for (uint32_t k = 0; k < strings; ++k) {
        size_t size = 0;
        const char* text = map.string(k, &size);
        check(text[size] == '\0', "a string that is not NUL-terminated");
        check(valid_utf8(text, size), "a string that is not UTF-8");
    }
    uint64_t points = 0;
    int32_t last = 0;
    std::vector<int64_t> nodes;
    for (uint32_t i = 0; i < map.road_count(); ++i) {
        const astrada::Road r = map.road_at(i);
        check(r.segment > last, "roads out of segment order");
        last = r.segment;
        astrada::Road found;
        check(map.road(r.segment, &found) && found.first == r.first, "a road not found by its segment");
        check(r.count >= 2 && r.first == points, "a road's points are not where the one before ended");
        points += r.count;
        check(points <= map.point_count(), "a road beyond the points");
        check(r.from >= 1 && r.from <= net.vertex_count() && r.to >= 1 && r.to <= net.vertex_count(),
              "a road's ends beyond the vertices");
        const astrada::Point a = net.point(r.from), b = net.point(r.to);
        const astrada::Point p = map.points()[r.first], q = map.points()[r.first + r.count - 1];
        check(p == a && q == b, "a road's first or last point is not on its vertex");
        for (uint32_t s : {r.name, r.ref, r.destination, r.destination_ref, r.exit})
            check(s < strings, "a string number beyond the strings");
        check(static_cast<int>(r.highway) < astrada::kHighwayCount, "an odd highway value");
        for (uint8_t m : {r.maxspeed_forward, r.maxspeed_backward})
            check(m <= 250 || m == astrada::kMaxspeedWalk || m == astrada::kMaxspeedNone, "an odd maxspeed");
        check(r.flags < 32, "odd flags");
        nodes.assign(r.count, 0);
        map.nodes(r, nodes.data());
    }
    check(points == map.point_count(), "points that belong to no road");
    for (uint32_t v = 1; v <= net.vertex_count(); ++v) {
        for (uint32_t e = net.first_edge(v); e < net.first_edge(v + 1); ++e) {
            astrada::Road r;
            if (!net.map_data()->road(net.edge(e).segment, &r)) continue;
            const uint32_t to = net.edge(e).to;
            check((r.from == v && r.to == to) || (r.from == to && r.to == v), "a road whose edges join other vertices");
        }
    }
}

// The map data as a version 3 sidecar, as build would write it.
std::string written(const astrada::Network& net, const astrada::MapData& map) {
    std::string out = std::string("astrada-sidecar 3\ncrs ") + map.crs() + "\nsource " + map.source() + "\nvertices " +
                      std::to_string(net.vertex_count()) + "\nsegments " + std::to_string(map.road_count()) +
                      "\nstrings " + std::to_string(map.string_count() - 1) + "\npoints " +
                      std::to_string(map.point_count()) + "\nshapes " + std::to_string(map.road_count()) + "\n";
    for (uint32_t k = 1; k < map.string_count(); ++k) {
        size_t size = 0;
        const char* text = map.string(k, &size);
        for (size_t i = 0; i < size; ++i) {
            if (text[i] == '\\') out += "\\\\";
            else if (text[i] == '\n') out += "\\n";
            else if (text[i] == '\r') out += "\\r";
            else out += text[i];
        }
        out += '\n';
    }
    std::vector<int64_t> nodes;
    for (uint32_t i = 0; i < map.road_count(); ++i) {
        const astrada::Road r = map.road_at(i);
        std::string flags;
        for (const auto& f : {std::pair<int, char>{astrada::kRoundabout, 'r'},
                              {astrada::kCircular, 'c'},
                              {astrada::kToll, 't'},
                              {astrada::kMiniRoundaboutFrom, 'a'},
                              {astrada::kMiniRoundaboutTo, 'b'}})
            if (r.flags & f.first) flags += f.second;
        out += std::to_string(r.segment) + " " + std::to_string(r.way) + " " + std::to_string(r.from) + " " +
               std::to_string(r.to) + " " + std::to_string(r.name) + " " + std::to_string(r.ref) + " " +
               astrada::highway_name(r.highway) + " " + std::to_string(r.maxspeed_forward) + " " +
               std::to_string(r.maxspeed_backward) + " " + (flags.empty() ? "-" : flags) + " " +
               std::to_string(r.destination) + " " + std::to_string(r.destination_ref) + " " + std::to_string(r.exit) +
               " " + std::to_string(r.count);
        for (uint32_t k = 0; k < r.count; ++k) {
            const astrada::Point p = map.points()[r.first + k];
            out += " " + std::to_string(p.x) + " " + std::to_string(p.y);
        }
        nodes.assign(r.count, 0);
        map.nodes(r, nodes.data());
        for (int64_t node : nodes) out += " " + std::to_string(node);
        out += '\n';
    }
    return out + "end\n";
}

bool same_roads(const astrada::MapData& a, const astrada::MapData& b) {
    if (a.road_count() != b.road_count() || a.point_count() != b.point_count() || std::strcmp(a.crs(), b.crs()) != 0 ||
        std::strcmp(a.source(), b.source()) != 0)
        return false;
    std::vector<int64_t> na, nb;
    for (uint32_t i = 0; i < a.road_count(); ++i) {
        const astrada::Road r = a.road_at(i), s = b.road_at(i);
        if (r.segment != s.segment || r.way != s.way || r.from != s.from || r.to != s.to || r.count != s.count ||
            r.first != s.first || std::strcmp(a.string(r.name), b.string(s.name)) != 0 ||
            std::strcmp(a.string(r.ref), b.string(s.ref)) != 0 ||
            std::strcmp(a.string(r.destination), b.string(s.destination)) != 0 ||
            std::strcmp(a.string(r.destination_ref), b.string(s.destination_ref)) != 0 ||
            std::strcmp(a.string(r.exit), b.string(s.exit)) != 0 ||
            (a.version() == 3 && (r.highway != s.highway || r.maxspeed_forward != s.maxspeed_forward ||
                                  r.maxspeed_backward != s.maxspeed_backward || r.flags != s.flags)))
            return false;
        na.assign(r.count, 0);
        nb.assign(s.count, 0);
        a.nodes(r, na.data());
        b.nodes(s, nb.data());
        if (na != nb) return false;
        for (uint32_t k = 0; k < r.count; ++k)
            if (a.points()[r.first + k] != b.points()[s.first + k]) return false;
    }
    return true;
}

void write_sidecar(const uint8_t* data, size_t size) {
    std::ofstream out(network_path() + ".sidecar", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) fail("cannot write the scratch sidecar");
}

struct Opened {
    std::unique_ptr<astrada::Network> net;
    Status network_status = Status::Ok;
    Status map_status = Status::Ok;
    std::string message;
};

Opened open(long fault) {
    Opened o;
    arm_fault(fault);
    o.net = astrada::Network::open(network_path().c_str(), &o.network_status);
    arm_fault(0);
    if (!o.net) return o;
    char message[600];
    std::memset(message, 0x5A, sizeof message);
    o.map_status = o.net->map_data_status(message, sizeof message);
    check(std::memchr(message, '\0', sizeof message) != nullptr, "the message is not terminated");
    o.message = message;
    return o;
}

}  // namespace

int fuzz_sidecar_one(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const long fault = have_fault_injection() ? data[0] : 0;
    write_sidecar(data + 1, size - 1);
    const long live_before = live_blocks();
    {
        const Opened plain = open(0);
        check(plain.net != nullptr, "a sidecar stopped the network from opening");
        const Status s = plain.map_status;
        check(s == Status::Ok || s == Status::NoMapData, "an odd map data status without a failure injected");
        check((s == Status::Ok) == (plain.net->map_data() != nullptr), "the status and the map data disagree");
        if (s == Status::Ok) {
            check(plain.message.empty(), "map data with a message");
            check_map(*plain.net, *plain.net->map_data());
            // Written back out, the map data reads back the same.
            const std::string bytes = written(*plain.net, *plain.net->map_data());
            write_sidecar(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            const Opened again = open(0);
            check(again.net && again.net->map_data(), ("map data written back is refused: " + again.message).c_str());
            check(same_roads(*plain.net->map_data(), *again.net->map_data()), "map data written back reads otherwise");
            write_sidecar(data + 1, size - 1);
        } else {
            check(plain.message.find(network_path() + ".sidecar") != std::string::npos ||
                      plain.message.find("not enough memory") != std::string::npos,
                  "a refusal that does not name the sidecar");
        }
        if (fault > 0) {
            const Opened injected = open(fault);
            if (injected.network_status != Status::OutOfMemory) {
                check(injected.net != nullptr, "an injected failure stopped the network otherwise");
                if (injected.map_status != Status::OutOfMemory) {
                    check(injected.map_status == s && injected.message == plain.message,
                          "an injected failure changed the map data's answer");
                    if (s == Status::Ok)
                        check(same_roads(*plain.net->map_data(), *injected.net->map_data()),
                              "an injected failure changed the map data");
                }
            }
        }
    }
    check(live_blocks() == live_before, "closing the network left blocks behind");
    return 0;
}

}  // namespace astrada::fuzz

#if defined(ASTRADA_FUZZ_ENTRY)
ASTRADA_FUZZ_SANITIZER_DEFAULTS
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return astrada::fuzz::fuzz_sidecar_one(data, size);
}
#endif
