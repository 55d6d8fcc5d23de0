// astrada: the command-line program around the route engine. Subcommands:
// build (network files from OpenStreetMap), check (is a network valid?),
// route (answers through the engine), table (costs from many points to many),
// serve (the HTTP route service) and gen (synthetic networks).
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <new>

#include "check.h"
#include "generator.h"
#include "osm_build.h"
#include "parallel.h"
#include "prepare_command.h"
#include "road_options.h"
#include "route_command.h"
#include "serve_command.h"
#include "table_command.h"

using namespace astrada::tools;

namespace {

constexpr const char* kNames =
    "The edge file's name is the vertex file's name with its second-to-last byte replaced by 'b' "
    "(NAME.vd goes with NAME.bd); the sidecar is NAME.vd.sidecar.";

// --snap, --radius, --profile, the road profile's values and --exclude, alike for route and table.
void add_road_options(CLI::App* command, RoadArguments* road, const char* points) {
    command->add_option("--snap", road->snap,
                        std::string("road: onto the nearest point of the nearest road; vertex: onto the nearest "
                                    "vertex (default: road for ") +
                            points + ", vertex for points in metres)");
    command->add_option("--radius", road->radius,
                        "With road snapping: metres within which a point must find a road (default: any distance)");
    command->add_option("--profile", road->profile,
                        "road: durations and time weights from the road profile where the map data has road "
                        "attributes (default); class: the class profile alone (--speeds), as CRoute");
    command->add_option("--road-speed", road->roadSpeed,
                        "The road profile's speed of a highway value, HIGHWAY=KMH (class0..class3 for segments "
                        "without attributes); repeatable, e.g. --road-speed residential=30");
    command->add_option("--maxspeed-factor", road->maxspeedFactor,
                        "A posted limit is driven at this factor of it (default 0.8)");
    command->add_option("--walk-speed", road->walkSpeed, "km/h of maxspeed=walk (default 7)");
    command->add_option("--no-limit-speed", road->noLimitSpeed,
                        "maxspeed=none is driven as if this limit in km/h were posted (default 130)");
    command->add_option("--max-speed", road->maxSpeed, "Nothing is driven faster, km/h (default 140)");
    command->add_option("--exclude", road->exclude,
                        "Classes of road to keep off, CLASS[,CLASS...]: motorway (and its links), toll (toll=yes), "
                        "ferry (accepted; the networks hold none); needs the roads' classes in the map data; "
                        "repeatable");
}

VertexOrder order_from(const std::string& name) {
    VertexOrder order = VertexOrder::Hilbert;
    parse_vertex_order(name, &order);
    return order;
}

}  // namespace

static int run(int argc, char** argv) {
    CLI::App app{"astrada: road networks and car routes on the astrada route engine"};
    app.set_version_flag("--version", ASTRADA_VERSION);
    app.require_subcommand(1);
    app.footer(kNames);

    BuildOptions build;
    std::string build_order = "hilbert";
    CLI::App* build_cmd = app.add_subcommand("build", "Build network files from an OpenStreetMap extract");
    build_cmd->add_option("input", build.input, "Input: .osm, .osm.gz, .osm.bz2 or .osm.pbf")->required();
    build_cmd->add_option("-o,--output", build.output, "Vertex file to write, e.g. NAME.vd")->required();
    build_cmd->add_option("--crs", build.crs,
                          "Projected CRS in metres for the coordinates (default: the UTM zone of the data's centre), "
                          "e.g. EPSG:5514");
    build_cmd->add_option("--class", build.classOverrides,
                          "Change the road-class table: HIGHWAY=N (0..255) or HIGHWAY=none; repeatable, e.g. "
                          "--class track=3");
    build_cmd->add_option("--order", build_order, "Vertex order: hilbert (default), input or random")
        ->check(CLI::IsMember({"hilbert", "input", "random"}));
    build_cmd->add_flag("-q,--quiet", build.quiet, "No progress and no summary");
    bool build_prepare = false;
    build_cmd->add_flag("--prepare", build_prepare, "Prepare the network's hierarchy too (as astrada prepare)");
    build_cmd->footer(std::string(kNames) +
                      "\nRoad classes: 0 motorway, trunk (and links); 1 primary; 2 secondary; 3 tertiary, "
                      "unclassified, residential, living_street, service, road. One-way roads keep the direction "
                      "against traffic as a disabled edge. The last vertex is an isolated sentinel, since the "
                      "engine never snaps to the last vertex.");

    std::string check_network_path, check_format = "text";
    size_t check_limit = 20;
    CLI::App* check_cmd = app.add_subcommand("check", "Check that network files are valid for the engine");
    check_cmd->add_option("network", check_network_path, "Vertex file")->required();
    check_cmd->add_option("--format", check_format, "text or json")->check(CLI::IsMember({"text", "json"}));
    check_cmd->add_option("--limit", check_limit, "Findings shown of each kind (default 20)");
    check_cmd->footer(std::string(kNames) +
                      "\nExit status: 0 valid, 1 a data requirement is broken, 2 the engine's loader would refuse "
                      "the files.");

    RouteOptions route;
    CLI::App* route_cmd = app.add_subcommand("route", "Answer route requests on a network");
    route_cmd->add_option("network", route.network, "Vertex file")->required();
    route_cmd->add_option("--from", route.from, "Start point X,Y in the network's metres");
    route_cmd->add_option("--to", route.to, "End point X,Y");
    route_cmd->add_option("--from-lonlat", route.fromLonLat,
                          "Start point LON,LAT (needs the map data: the sidecar); snapped onto the road");
    route_cmd->add_option("--to-lonlat", route.toLonLat, "End point LON,LAT (needs the map data: the sidecar)");
    route_cmd->add_option("--mode", route.mode, "time (default), distance or cost");
    route_cmd->add_option("--speeds", route.speeds,
                          "The class profile: km/h for classes 0,1,2,3 (default 130,90,70,50)");
    route_cmd->add_option("--rates", route.rates,
                          "Cost rates in the engine's order: class 0, classes 3 and up, classes 1 and 2 "
                          "(default 100,130,115; cost per km = rate / 100)");
    route_cmd->add_flag("--use-disabled", route.useDisabled, "Follow disabled edges too (ignore one-way rules)");
    route_cmd->add_option("--format", route.format, "Output: text (default), json or geojson");
    route_cmd->add_option("--svg", route.svg, "Draw the network and the route into this SVG file");
    route_cmd->add_option("--geojson", route.geojson, "Also write the route as GeoJSON into this file");
    route_cmd->add_option("--batch", route.batch,
                          "Answer the requests of a CSV file: from_x,from_y,to_x,to_y[,mode[,use_disabled]], on the "
                          "shared network with a query per thread");
    route_cmd
        ->add_option("--threads", route.threads,
                     "Threads for --batch (default: the machine's cores); the answers come in request order")
        ->check(CLI::Range(1u, kMostThreads));
    route_cmd->add_flag("--no-hierarchy", route.noHierarchy,
                        "Answer with the exact A* search of CRoute and the shared network, even where the network "
                        "has a hierarchy");
    add_road_options(route_cmd, &route.road, "--from-lonlat and --to-lonlat");
    route_cmd->add_flag("--stats", route.stats,
                        "Count the cache lines each search reached (slower; answers a batch through CRoute on one "
                        "thread, with vertex snapping and the class profile)");
    route_cmd->footer(std::string(kNames) +
                      "\nExit status: 0 a route (every route of a batch), 1 no route, 2 bad usage or a network that "
                      "does not load.");

    TableOptions table;
    CLI::App* table_cmd = app.add_subcommand("table", "Least costs from every source to every target, as CSV");
    table_cmd->add_option("network", table.network, "Vertex file")->required();
    table_cmd->add_option("--sources", table.sources, "File of start points, one X,Y (or LON,LAT) a line")->required();
    table_cmd->add_option("--targets", table.targets, "File of end points, one X,Y (or LON,LAT) a line")->required();
    table_cmd->add_option("--mode", table.mode, "time (default), distance or cost");
    table_cmd->add_option("--speeds", table.speeds,
                          "The class profile: km/h for classes 0,1,2,3 (default 130,90,70,50)");
    table_cmd->add_option("--rates", table.rates,
                          "Cost rates in the engine's order: class 0, classes 3 and up, classes 1 and 2 "
                          "(default 100,130,115)");
    table_cmd->add_flag("--use-disabled", table.useDisabled, "Follow disabled edges too (ignore one-way rules)");
    table_cmd->add_flag("--lonlat", table.lonlat,
                        "The points are LON,LAT in degrees (needs the map data: the sidecar)");
    table_cmd->add_flag("--lengths", table.lengths, "Also the routes' lengths in metres");
    table_cmd->add_flag("--durations", table.durations, "Also the routes' durations in seconds");
    table_cmd->add_flag("--no-hierarchy", table.noHierarchy,
                        "One exact search per source, even where the network has a hierarchy");
    add_road_options(table_cmd, &table.road, "--lonlat");
    table_cmd
        ->add_option("--threads", table.threads, "Threads, each computing whole rows (default: the machine's cores)")
        ->check(CLI::Range(1u, kMostThreads));
    table_cmd->add_option("-o,--output", table.output,
                          "CSV file of the costs (default: standard output); --lengths and --durations go beside it "
                          "as NAME.lengths.csv and NAME.durations.csv");
    table_cmd->footer(std::string(kNames) +
                      "\nCells: the cost in the mode's unit (time: hundredths of a second; distance: metres; cost: "
                      "the rates' unit), empty where a target cannot be reached. Rows are sources, columns "
                      "targets, both numbered from 1 in file order. On standard output, several matrices follow "
                      "each other, each under a '# ' title line.\nExit status: 0 written, 1 the table could not be "
                      "computed or written, 2 bad usage, bad points or a network that does not open.");

    GenOptions gen;
    std::string gen_order = "hilbert";
    CLI::App* gen_cmd = app.add_subcommand("gen", "Generate a synthetic road network");
    gen_cmd->add_option("--vertices", gen.vertices, "Number of vertices, the sentinel included")->required();
    gen_cmd->add_option("--seed", gen.seed, "Seed; the same seed gives the same files (default 1)");
    gen_cmd->add_option("-o,--output", gen.output, "Vertex file to write, e.g. NAME.vd")->required();
    gen_cmd->add_option("--order", gen_order, "Vertex order: hilbert (default), input or random")
        ->check(CLI::IsMember({"hilbert", "input", "random"}));
    gen_cmd->add_flag("-q,--quiet", gen.quiet, "No summary");
    bool gen_prepare = false;
    gen_cmd->add_flag("--prepare", gen_prepare, "Prepare the network's hierarchy too (as astrada prepare)");
    gen_cmd->footer(kNames);

    PrepareOptions prepare;
    CLI::App* prepare_cmd = app.add_subcommand(
        "prepare", "Compute a network's hierarchy once (NAME.vd.cch), for routes and tables in microseconds");
    prepare_cmd->add_option("network", prepare.network, "Vertex file")->required();
    prepare_cmd->add_option("--threads", prepare.threads, "Threads (default: the machine's cores)")
        ->check(CLI::Range(1u, kMostThreads));
    prepare_cmd->add_flag("-q,--quiet", prepare.quiet, "No summary");
    prepare_cmd->footer(std::string(kNames) +
                        "\nThe hierarchy depends on the network alone: route, table, serve and the libraries load it "
                        "whenever it was made for these very files, for any mode and speeds. Prepare again after "
                        "the network files change.\nExit status: 0 written, 1 it could not be made or written, 2 a "
                        "network that does not open.");

    // ---- serve: the HTTP route service (tools/serve, docs/server.md) ----
    astrada::serve::ServeOptions serve;
    CLI::App* serve_cmd = app.add_subcommand("serve",
                                             "Answer routes over HTTP, in the OSRM HTTP API v1 convention, "
                                             "with a map page");
    serve_cmd->add_option("network", serve.network, "Vertex file (its sidecar gives the projection)")->required();
    serve_cmd->add_option("--host", serve.host, "Address to listen on (default 127.0.0.1, the loopback)");
    serve_cmd->add_option("--port", serve.port, "Port (default 5000; 0: any free port, printed at start)");
    serve_cmd
        ->add_option("--threads", serve.threads,
                     "Query workers, each with its own query (default: one per core, at most 256)")
        ->check(CLI::Range(1u, astrada::serve::kMostThreads));
    serve_cmd
        ->add_option("--connections", serve.connections,
                     "Connections served at once (default: 4 per query worker, at least 64, at most 1000)")
        ->check(CLI::Range(1u, astrada::serve::kMostConnections));
    serve_cmd->add_option("--mode", serve.mode, "time (default), distance or cost; a request may ask mode=...");
    serve_cmd->add_option("--speeds", serve.speeds, "km/h for classes 0,1,2,3 (default 130,90,70,50)");
    serve_cmd->add_option("--rates", serve.rates,
                          "Cost rates in the engine's order: class 0, classes 3 and up, classes 1 and 2 "
                          "(default 100,130,115)");
    serve_cmd
        ->add_option("--max-table-size", serve.maxTableSize,
                     "Most coordinates of a table request (default 1000 on a prepared network, 100 without)")
        ->check(CLI::Range(size_t{1}, astrada::serve::kMostTableSize));
    serve_cmd->add_flag("--no-hierarchy", serve.noHierarchy,
                        "Answer with the exact A* search even where the network has a hierarchy");
    serve_cmd->add_option("--max-route-points", serve.maxRoutePoints,
                          "Most coordinates of a route request (default 100)");
    serve_cmd->add_flag("-q,--quiet", serve.quiet, "No log line per request");
    serve_cmd->add_option("--tile-cache", serve.tileCacheMb, "MiB of map tiles kept in memory (default 128; 0: none)");
    serve_cmd->add_option("--web", serve.web, "Folder of the map page (default: found beside the program)");
    serve_cmd->add_option("--leaflet", serve.leaflet, "Folder of leaflet.js (default /usr/share/javascript/leaflet)");
    serve_cmd->footer(
        "Stops on SIGINT or SIGTERM after the requests in flight. Endpoints, options and limits: "
        "docs/server.md.");
    // ---- end of serve ----

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    // --prepare of build and gen: the hierarchy of the files just written.
    auto then_prepare = [&](int status, const std::string& network, bool quiet) {
        if (status != 0) return status;
        PrepareOptions p;
        p.network = network;
        p.quiet = quiet;
        p.progress = !quiet && isatty(STDERR_FILENO) != 0;
        return run_prepare(p, std::cout, std::cerr) == 0 ? 0 : 1;
    };
    if (*build_cmd) {
        build.order = order_from(build_order);
        const int status = run_build(build, std::cout, std::cerr);
        return build_prepare ? then_prepare(status, build.output, build.quiet) : status;
    }
    if (*prepare_cmd) {
        prepare.progress = isatty(STDERR_FILENO) != 0;
        return run_prepare(prepare, std::cout, std::cerr);
    }
    if (*check_cmd) {
        const CheckResult result = check_network(check_network_path, check_limit);
        if (check_format == "json") std::cout << check_json(result).dump(2) << "\n";
        else print_check(std::cout, result);
        return result.status;
    }
    if (*route_cmd) return run_route(route, std::cout, std::cerr);
    if (*table_cmd) {
        table.progress = isatty(STDERR_FILENO) != 0;
        return run_table(table, std::cout, std::cerr);
    }
    if (*serve_cmd) return astrada::serve::run_serve(serve, std::cout, std::cerr);
    if (*gen_cmd) {
        gen.order = order_from(gen_order);
        const int status = run_gen(gen, std::cout, std::cerr);
        return gen_prepare ? then_prepare(status, gen.output, gen.quiet) : status;
    }
    return 2;
}

// Whatever a command did not expect ends as a message and an exit status,
// never as an abort.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "astrada: out of memory\n";
    } catch (const std::exception& e) {
        std::cerr << "astrada: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "astrada: an unexpected failure\n";
    }
    return 1;
}
