#!/usr/bin/env python3
"""Tables from the JSON output of astrada_bench_shared (one file per network).

    report_shared.py RESULT.json...

Prints Markdown: routes against CRoute and Boost.Graph per network, mode and
query class; the local queries (one length whatever the network) across
networks; tables against Boost's Dijkstra; requests per second by threads;
memory. Times are medians over the repetitions.
"""
import json
import sys

from report import UNIT, ms, ratio
CLASSES = ["local", "short", "medium", "long"]
MODES = ["distance", "time"]


def load(paths):
    stats, context, order, threads = {}, {}, [], {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        net = None
        for b in data.get("benchmarks", []):
            parts = [p for p in b.get("run_name", b["name"]).split("/")
                     if ":" not in p and p not in ("manual_time", "real_time")]
            net = parts[0]
            if net not in order:
                order.append(net)
            if b.get("error_occurred") or b.get("run_type") != "aggregate" or b.get("aggregate_name") != "median":
                continue
            key = tuple(parts)
            if key[-1] == "throughput":
                t = int(b.get("threads", 1))
                threads[key + (t,)] = b.get("items_per_second")
            else:
                stats[key] = b["real_time"] * UNIT[b["time_unit"]]
        if net:
            context[net] = data.get("context", {})
    return stats, context, order, threads


def main(argv):
    stats, context, order, threads = load(argv)
    print("### Routes: the shared query against CRoute and Boost's whole query\n")
    print("Medians in ms per query.\n")
    print("| network | mode | routes | shared route | CRoute GetRoute | Boost query | shared / Boost | Boost / shared |")
    print("|---|---|---|---:|---:|---:|---:|---:|")
    for net in order:
        for mode in MODES:
            for cls in CLASSES:
                r = stats.get((net, mode, cls, "route"))
                g = stats.get((net, mode, cls, "getroute"))
                b = stats.get((net, mode, cls, "boost_query"))
                if r is None and b is None:
                    continue
                print(f"| {net} | {mode} | {cls} | {ms(r)} | {ms(g)} | {ms(b)} | {ratio(r, b)} | {ratio(b, r)} |")
    print()

    print("### One query whatever the network (ends 200 to 900 m apart)\n")
    print("| mode | " + " | ".join(order) + " | last / first |")
    print("|---|" + "---:|" * (len(order) + 1))
    for mode in MODES:
        row = [stats.get((net, mode, "local", "route")) for net in order]
        first = next((v for v in row if v), None)
        last = next((v for v in reversed(row) if v), None)
        print(f"| {mode} | " + " | ".join(ms(v) for v in row) + f" | {ratio(last, first)} |")
    print()

    tables = [(net, mode, k) for (net, mode, k, op) in stats if k.startswith("table") and op == "shared_table"]
    if tables:
        print("### Tables: one Query::table against Boost's dijkstra_shortest_paths from each source\n")
        print("| network | mode | size | shared table (ms) | Boost, one run per source (ms) | shared / Boost |")
        print("|---|---|---|---:|---:|---:|")
        for net, mode, k in sorted(tables, key=lambda t: (order.index(t[0]), t[1])):
            a = stats.get((net, mode, k, "shared_table"))
            b = stats.get((net, mode, k, "boost_dijkstra"))
            print(f"| {net} | {mode} | {k[5:]} × {k[5:]} | {ms(a)} | {ms(b)} | {ratio(a, b)} |")
        print()

    if threads:
        counts = sorted({k[-1] for k in threads})
        print("### Requests per second by threads, one network, a query each\n")
        print("| network | mode | routes | " + " | ".join(f"{t} thr." for t in counts) + " | 8 / 1 |")
        print("|---|---|---|" + "---:|" * (len(counts) + 1))
        for net in order:
            for mode in MODES:
                for cls in CLASSES:
                    row = [threads.get((net, mode, cls, "throughput", t)) for t in counts]
                    if not any(row):
                        continue
                    one = threads.get((net, mode, cls, "throughput", 1))
                    eight = threads.get((net, mode, cls, "throughput", 8))
                    cells = " | ".join(f"{v:,.0f}" if v else "–" for v in row)
                    print(f"| {net} | {mode} | {cls} | {cells} | {ratio(eight, one)} |")
        print()

    print("### Memory\n")
    print("| network | CRoute's records (MB) | shared network (MB) | shared / CRoute | query workspace (bytes a vertex) |")
    print("|---|---:|---:|---:|---:|")
    for net in order:
        c = context.get(net, {})
        try:
            croute = float(c["croute_network_bytes"]) / 1e6
            shared = float(c["shared_network_bytes"]) / 1e6
            query = float(c["query_bytes_per_vertex"])
        except (KeyError, ValueError):
            continue
        print(f"| {net} | {croute:.1f} | {shared:.1f} | {shared / croute:.2f}× | {query:.1f} |")


if __name__ == "__main__":
    main(sys.argv[1:])
