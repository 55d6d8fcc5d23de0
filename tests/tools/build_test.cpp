// `astrada build` on small OpenStreetMap files written by the test: which
// ways become roads, their classes and directions, junction splitting, long
// roads, projections, and inputs that must fail without leaving files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "check.h"
#include "cli_harness.h"

namespace {

using namespace astrada::test;

//        9 ---- 10          ways: 100 1-2-3 residential; 101 4-2-5 primary oneway=yes;
//         \     /           105 3-7 motorway (one-way by default); 106 7-8 tertiary
//  1 ---- 2 ---- 3          oneway=-1; 107 5-9-10-5 a loop from junction 5; 110 7-13
//         |      |          access=no but motorcar=yes. Not for cars: 102 3-6 footway,
//         4      7 -- 13    103 5-6 service access=private, 104 6-7-8-6 area=yes,
//               |           108 8-11 trunk motor_vehicle=no, 109 3-12 where node 12
//               8           is missing from the file. (5 lies north of 2.)
const char* kOsm = R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6" generator="astrada test">
  <node id="1" lat="43.7300" lon="7.4200"/>
  <node id="2" lat="43.7300" lon="7.4210"/>
  <node id="3" lat="43.7300" lon="7.4220"/>
  <node id="4" lat="43.7290" lon="7.4210"/>
  <node id="5" lat="43.7310" lon="7.4210"/>
  <node id="6" lat="43.7310" lon="7.4230"/>
  <node id="7" lat="43.7290" lon="7.4230"/>
  <node id="8" lat="43.7280" lon="7.4240"/>
  <node id="9" lat="43.7320" lon="7.4200"/>
  <node id="10" lat="43.7320" lon="7.4220"/>
  <node id="11" lat="43.7270" lon="7.4250"/>
  <node id="13" lat="43.7290" lon="7.4245"/>
  <way id="100"><nd ref="1"/><nd ref="2"/><nd ref="3"/><tag k="highway" v="residential"/></way>
  <way id="101"><nd ref="4"/><nd ref="2"/><nd ref="5"/><tag k="highway" v="primary"/><tag k="oneway" v="yes"/></way>
  <way id="102"><nd ref="3"/><nd ref="6"/><tag k="highway" v="footway"/></way>
  <way id="103"><nd ref="5"/><nd ref="6"/><tag k="highway" v="service"/><tag k="access" v="private"/></way>
  <way id="104"><nd ref="6"/><nd ref="7"/><nd ref="8"/><nd ref="6"/><tag k="highway" v="residential"/><tag k="area" v="yes"/></way>
  <way id="105"><nd ref="3"/><nd ref="7"/><tag k="highway" v="motorway"/></way>
  <way id="106"><nd ref="7"/><nd ref="8"/><tag k="highway" v="tertiary"/><tag k="oneway" v="-1"/></way>
  <way id="107"><nd ref="5"/><nd ref="9"/><nd ref="10"/><nd ref="5"/><tag k="highway" v="residential"/></way>
  <way id="108"><nd ref="8"/><nd ref="11"/><tag k="highway" v="trunk"/><tag k="motor_vehicle" v="no"/></way>
  <way id="109"><nd ref="3"/><nd ref="12"/><tag k="highway" v="secondary"/><tag k="junction" v="roundabout"/></way>
  <way id="110"><nd ref="7"/><nd ref="13"/><tag k="highway" v="unclassified"/><tag k="access" v="no"/><tag k="motorcar" v="yes"/></way>
</osm>
)";

struct WayRoad {
    int segments = 0;
    int roadClass = -1;
    bool forward = false;   // along the way's node order
    bool backward = false;  // against it
};

const edge* find(const vertex& v, int32_t segment, uint32_t to) {
    for (const edge* e = v.edges; e; e = e->next)
        if (e->segment == segment && static_cast<uint32_t>(e->to) == to) return e;
    return nullptr;
}

// What each OSM way became, read back through the engine and the map data,
// whose shapes run in the way's node order.
std::map<int64_t, WayRoad> roads_of(const std::string& net) {
    std::map<int64_t, WayRoad> roads;
    const auto shared = open_with_map_data(net);
    if (!shared) return roads;
    const astrada::MapData& map = *shared->map_data();
    CRoute route;
    NameBuffer name(net);
    EXPECT_TRUE(route.Init(name.data())) << route.errorText;
    for (uint32_t i = 0; i < map.road_count(); ++i) {
        const astrada::Road shape = map.road_at(i);
        const edge* along = find(route.vertices[shape.from - 1], shape.segment, shape.to);
        const edge* against = find(route.vertices[shape.to - 1], shape.segment, shape.from);
        EXPECT_TRUE(along && against) << shape.segment;
        if (!along || !against) continue;
        WayRoad& r = roads[shape.way];
        ++r.segments;
        r.roadClass = along->roadClass;
        r.forward = along->enabled;
        r.backward = against->enabled;
        // The drawing meets the vertices.
        const auto& first = map.points()[shape.first];
        const auto& last = map.points()[shape.first + shape.count - 1];
        EXPECT_EQ(first.x, route.vertices[shape.from - 1].x);
        EXPECT_EQ(last.y, route.vertices[shape.to - 1].y);
    }
    route.UnLoad();
    return roads;
}

std::string gzip(const std::string& bytes) {
    uLongf size = compressBound(bytes.size()) + 64;
    std::string out(size, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);  // +16: a gzip wrapper
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(Build, KeepsTheCarRoadsWithTheirClassesAndDirections) {
    TempDir dir;
    ASSERT_TRUE(astrada::netfile::write_bytes(dir.file("map.osm"), kOsm));
    const CliResult run = cli(dir, {"build", dir.file("map.osm"), "-o", dir.file("map.vd")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("vertices:   10 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("segments:   9,"), std::string::npos) << run.out;

    const auto roads = roads_of(dir.file("map.vd"));
    const std::map<int64_t, std::tuple<int, int, bool, bool>> expected = {
        // way: segments, class, forward, backward
        {100, {2, 3, true, true}},  {101, {2, 1, true, false}}, {105, {1, 0, true, false}},
        {106, {1, 3, false, true}}, {107, {2, 3, true, true}},  {110, {1, 3, true, true}},
    };
    EXPECT_EQ(roads.size(), expected.size());
    for (const auto& [way, e] : expected) {
        ASSERT_TRUE(roads.count(way)) << "way " << way;
        const WayRoad& r = roads.at(way);
        EXPECT_EQ(r.segments, std::get<0>(e)) << "way " << way;
        EXPECT_EQ(r.roadClass, std::get<1>(e)) << "way " << way;
        EXPECT_EQ(r.forward, std::get<2>(e)) << "way " << way;
        EXPECT_EQ(r.backward, std::get<3>(e)) << "way " << way;
    }
    const auto report = astrada::tools::check_network(dir.file("map.vd"), 20);
    EXPECT_EQ(report.status, 0);
    EXPECT_TRUE(report.findings.empty()) << report.findings[0].message;
    EXPECT_EQ(report.stats.vertices, 10u);
    EXPECT_TRUE(report.stats.sentinel);
    EXPECT_TRUE(files_in(dir.path()) == std::vector<std::string>({"map.bd", "map.osm", "map.vd", "map.vd.sidecar"}));
}

TEST(Build, TheClassTableCanBeChanged) {
    TempDir dir;
    ASSERT_TRUE(astrada::netfile::write_bytes(dir.file("map.osm"), kOsm));
    const CliResult run = cli(dir, {"build", dir.file("map.osm"), "-o", dir.file("map.vd"), "--class", "footway=2",
                                    "--class", "residential=none", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.empty());
    const auto roads = roads_of(dir.file("map.vd"));
    EXPECT_EQ(roads.count(100), 0u);
    EXPECT_EQ(roads.count(107), 0u);
    ASSERT_EQ(roads.count(102), 1u);
    EXPECT_EQ(roads.at(102).roadClass, 2);
    EXPECT_EQ(cli(dir, {"build", dir.file("map.osm"), "-o", dir.file("x.vd"), "--class", "footway"}).status, 2);
    EXPECT_EQ(cli(dir, {"build", dir.file("map.osm"), "-o", dir.file("x.vd"), "--class", "footway=300"}).status, 2);
}

TEST(Build, ReadsCompressedXmlAndNamedProjections) {
    TempDir dir;
    ASSERT_TRUE(astrada::netfile::write_bytes(dir.file("map.osm"), kOsm));
    ASSERT_TRUE(astrada::netfile::write_bytes(dir.file("map.osm.gz"), gzip(kOsm)));
    ASSERT_EQ(cli(dir, {"build", dir.file("map.osm"), "-o", dir.file("a.vd")}).status, 0);
    ASSERT_EQ(cli(dir, {"build", dir.file("map.osm.gz"), "-o", dir.file("b.vd")}).status, 0);
    EXPECT_EQ(read_file(dir.file("a.vd")), read_file(dir.file("b.vd")));
    EXPECT_EQ(read_file(dir.file("a.bd")), read_file(dir.file("b.bd")));

    auto a = open_with_map_data(dir.file("a.vd"));
    ASSERT_TRUE(a);
    EXPECT_STREQ(a->map_data()->crs(), "EPSG:32632");  // 7.42 E lies in UTM zone 32

    CliResult run = cli(dir, {"build", dir.file("map.osm"), "-o", dir.file("c.vd"), "--crs", "EPSG:3035"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto c = open_with_map_data(dir.file("c.vd"));
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->map_data()->crs(), "EPSG:3035");
    EXPECT_EQ(astrada::tools::check_network(dir.file("c.vd"), 20).status, 0);
    EXPECT_NE(read_file(dir.file("c.vd")), read_file(dir.file("a.vd")));

    for (const char* crs : {"EPSG:4326", "EPSG:999999", "not a crs"}) {
        run = cli(dir, {"build", dir.file("map.osm"), "-o", dir.file("d.vd"), "--crs", crs});
        EXPECT_EQ(run.status, 2) << crs;
        EXPECT_NE(run.err.find("astrada build:"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("d.vd"))) << crs;
    }
}

TEST(Build, LongRoadsGetIntermediateVertices) {
    // One primary road of about 156 km: three segments of about 52 km.
    TempDir dir;
    ASSERT_TRUE(astrada::netfile::write_bytes(dir.file("long.osm"), R"(<osm version="0.6">
  <node id="1" lat="43.0" lon="9.0"/><node id="2" lat="43.7" lon="9.0"/><node id="3" lat="44.4" lon="9.0"/>
  <way id="7"><nd ref="1"/><nd ref="2"/><nd ref="3"/><tag k="highway" v="primary"/><tag k="maxspeed" v="70"/></way>
</osm>)"));
    const CliResult run = cli(dir, {"build", dir.file("long.osm"), "-o", dir.file("long.vd")});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto report = astrada::tools::check_network(dir.file("long.vd"), 20);
    EXPECT_EQ(report.status, 0);
    EXPECT_TRUE(report.findings.empty());
    EXPECT_EQ(report.stats.vertices, 5u);  // two ends, two cuts, the sentinel
    EXPECT_EQ(report.stats.segments, 3u);
    EXPECT_NEAR(report.stats.totalLengthKm, 155.7, 1.0);
    // Every piece keeps the way's attributes; the cuts are no OSM nodes.
    const auto net = open_with_map_data(dir.file("long.vd"));
    ASSERT_TRUE(net);
    const astrada::MapData& map = *net->map_data();
    ASSERT_EQ(map.road_count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const astrada::Road r = map.road_at(i);
        EXPECT_EQ(r.maxspeed_forward, 70);
        EXPECT_EQ(r.highway, astrada::Highway::Primary);
        std::vector<int64_t> nodes(r.count);
        map.nodes(r, nodes.data());
        EXPECT_EQ(std::count(nodes.begin(), nodes.end(), 0), 2 - (nodes.front() != 0) - (nodes.back() != 0)) << i;
    }
}

//                  8 (mini roundabout)      ways: 200 1-2 residential; 201 2-3 primary;
//                  |                         202 3-4-5-3 a roundabout (two segments, 3-4-5, 5-3);
//  1 ---- 2 ---- 3 -- 4                      203 5-6 motorway_link off the motorway
//                 \  /                        junction 5 (exit 42); 204 6-7 motorway;
//                  5 -- 6 -- 7               205 2-8 service ending at a mini roundabout.
const char* kAttributesOsm = R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6">
  <node id="1" lat="43.7300" lon="7.4200"/>
  <node id="2" lat="43.7300" lon="7.4210"/>
  <node id="3" lat="43.7300" lon="7.4220"/>
  <node id="4" lat="43.7300" lon="7.4226"/>
  <node id="5" lat="43.7295" lon="7.4223"><tag k="highway" v="motorway_junction"/><tag k="ref" v="42"/></node>
  <node id="6" lat="43.7295" lon="7.4240"/>
  <node id="7" lat="43.7295" lon="7.4260"/>
  <node id="8" lat="43.7310" lon="7.4210"><tag k="highway" v="mini_roundabout"/></node>
  <way id="200"><nd ref="1"/><nd ref="2"/><tag k="highway" v="residential"/><tag k="maxspeed" v="DE:urban"/></way>
  <way id="201"><nd ref="2"/><nd ref="3"/><tag k="highway" v="primary"/><tag k="maxspeed" v="50 mph"/>
    <tag k="maxspeed:forward" v="70"/></way>
  <way id="202"><nd ref="3"/><nd ref="4"/><nd ref="5"/><nd ref="3"/><tag k="highway" v="secondary"/>
    <tag k="junction" v="roundabout"/><tag k="name" v="Rond-point"/></way>
  <way id="203"><nd ref="5"/><nd ref="6"/><tag k="highway" v="motorway_link"/><tag k="toll" v="yes"/>
    <tag k="destination" v="Nice"/><tag k="destination:ref" v="A 8"/></way>
  <way id="204"><nd ref="6"/><nd ref="7"/><tag k="highway" v="motorway"/><tag k="maxspeed" v="none"/></way>
  <way id="205"><nd ref="2"/><nd ref="8"/><tag k="highway" v="service"/><tag k="maxspeed" v="signals"/>
    <tag k="source:maxspeed" v="FR:rural"/></way>
</osm>
)";

TEST(Build, KeepsTheRoadAttributesInTheMapData) {
    TempDir dir;
    ASSERT_TRUE(astrada::netfile::write_bytes(dir.file("a.osm"), kAttributesOsm));
    const CliResult run = cli(dir, {"build", dir.file("a.osm"), "-o", dir.file("a.vd"), "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto net = open_with_map_data(dir.file("a.vd"));
    ASSERT_TRUE(net);
    const astrada::MapData& map = *net->map_data();
    EXPECT_EQ(map.version(), 3);
    using astrada::Highway;
    const struct {
        int64_t way;
        Highway highway;
        uint8_t forward, backward, flags;
        const char *name, *destination, *destination_ref, *exit;
    } expected[] = {
        {200, Highway::Residential, 50, 50, 0, "", "", "", ""},
        {201, Highway::Primary, 70, 80, 0, "", "", "", ""},
        {202, Highway::Secondary, 0, 0, astrada::kRoundabout, "Rond-point", "", "", ""},
        {203, Highway::MotorwayLink, 0, 0, astrada::kToll, "", "Nice", "A 8", "42"},
        {204, Highway::Motorway, astrada::kMaxspeedNone, astrada::kMaxspeedNone, 0, "", "", "", ""},
        {205, Highway::Service, 80, 80, astrada::kMiniRoundaboutTo, "", "", "", ""},
    };
    std::map<int64_t, int> seen;
    for (uint32_t i = 0; i < map.road_count(); ++i) {
        const astrada::Road r = map.road_at(i);
        ++seen[r.way];
        for (const auto& e : expected) {
            if (e.way != r.way) continue;
            EXPECT_EQ(r.highway, e.highway) << e.way;
            EXPECT_EQ(r.maxspeed_forward, e.forward) << e.way;
            EXPECT_EQ(r.maxspeed_backward, e.backward) << e.way;
            EXPECT_EQ(r.flags, e.flags) << e.way;
            EXPECT_STREQ(map.string(r.name), e.name) << e.way;
            EXPECT_STREQ(map.string(r.destination), e.destination) << e.way;
            EXPECT_STREQ(map.string(r.destination_ref), e.destination_ref) << e.way;
            EXPECT_STREQ(map.string(r.exit), e.exit) << e.way;
        }
    }
    EXPECT_EQ(seen, (std::map<int64_t, int>{{200, 1}, {201, 1}, {202, 2}, {203, 1}, {204, 1}, {205, 1}}));
}

TEST(Build, BadInputFailsCleanlyAndLeavesNoFiles) {
    const std::string xml = kOsm;
    const std::string gz = gzip(xml);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.osm", ""},
        {"garbage.osm.pbf", std::string("\x00\x00\x00\x0d\x0a\x09OSMHeader\x18\x7f garbage", 26)},
        {"garbage.osm", "<osm><node id=\"1\" lat=<<<"},
        {"cut.osm", xml.substr(0, xml.size() / 2)},
        {"cut.osm.gz", gz.substr(0, gz.size() / 2)},
        {"noroads.osm", "<osm version=\"0.6\"><node id=\"1\" lat=\"1\" lon=\"1\"/></osm>"},
        {"nonodes.osm",
         "<osm version=\"0.6\"><way id=\"1\"><nd ref=\"1\"/><nd ref=\"2\"/><tag k=\"highway\" v=\"primary\"/></way>"
         "</osm>"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_TRUE(astrada::netfile::write_bytes(dir.file(c.name), c.bytes));
        const CliResult run = cli(dir, {"build", dir.file(c.name), "-o", dir.file("net.vd")});
        EXPECT_EQ(run.status, 1) << c.name << ": " << run.out;
        EXPECT_NE(run.err.find("astrada build: "), std::string::npos) << c.name;
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{c.name}) << c.name << ": " << run.err;
    }
    TempDir dir;
    CliResult run = cli(dir, {"build", dir.file("missing.osm.pbf"), "-o", dir.file("net.vd")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no such file"), std::string::npos) << run.err;
    run = cli(dir, {"build", dir.path(), "-o", dir.file("net.vd")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST(Build, TruncatedExtractFailsCleanly) {
    const std::string andorra = osm_extract("andorra.osm.pbf");
    if (andorra.empty()) GTEST_SKIP() << "no ../shared/data/osm/andorra.osm.pbf beside the project";
    TempDir dir;
    const std::string bytes = read_file(andorra);
    ASSERT_TRUE(astrada::netfile::write_bytes(dir.file("cut.osm.pbf"), bytes.substr(0, bytes.size() / 2)));
    const CliResult run = cli(dir, {"build", dir.file("cut.osm.pbf"), "-o", dir.file("net.vd")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot read"), std::string::npos) << run.err;
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"cut.osm.pbf"});
}

TEST(Build, OutputNamesThatWouldOverwriteTheVertexFileAreRefused) {
    TempDir dir;
    ASSERT_TRUE(astrada::netfile::write_bytes(dir.file("map.osm"), kOsm));
    for (const std::string& name : {dir.file("net.bd"), std::string("x")}) {
        const CliResult run = cli(dir, {"build", dir.file("map.osm"), "-o", name});
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_NE(run.err.find("would overwrite the vertex file"), std::string::npos) << run.err;
    }
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"map.osm"});
}

}  // namespace
