#!/usr/bin/env python3
"""Tables from the JSON output of astrada_bench_route (one file per network).

    report.py RESULT.json... [--profile NAME=perf-report.txt]...

Prints Markdown: the ratios to Boost.Graph's A* per network, mode and query
class; the request's parts; the lower bounds; and the profile shares.
Times are per query, medians over the repetitions; p10 and p90 are over the
repetitions too.
"""
import json
import re
import sys

UNIT = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
OPS = ["snap", "prep", "setup", "search", "extract", "getroute", "plain", "boost_search", "boost_query"]
CLASSES = ["short", "medium", "long"]
MODES = ["distance", "time"]


def key_of(run_name):
    # "grid1m/time/long/snap/iterations:2/repeats:3/manual_time" -> (grid1m, time, long, snap)
    return tuple(p for p in run_name.split("/") if ":" not in p and p != "manual_time")


def load(paths):
    stats, errors, order = {}, {}, []
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            key = key_of(b.get("run_name", b["name"]))
            if key[0] not in order:
                order.append(key[0])
            if b.get("error_occurred"):
                errors[key] = b.get("error_message", "error")
                continue
            if b.get("run_type") != "aggregate":
                continue
            stats.setdefault(key, {})[b["aggregate_name"]] = b["real_time"] * UNIT[b["time_unit"]]
    return stats, errors, order


def ms(v):
    if v is None:
        return "–"
    if v >= 100:
        return f"{v:.0f}"
    if v >= 10:
        return f"{v:.1f}"
    if v >= 0.1:
        return f"{v:.2f}"
    return f"{v:.4f}"


def ratio(a, b):
    return f"{a / b:.2f}×" if a is not None and b else "–"


def get(stats, key, agg="median"):
    return stats.get(key, {}).get(agg)


def spread(stats, key):
    lo, hi = get(stats, key, "p10"), get(stats, key, "p90")
    return f"{ms(lo)}–{ms(hi)}" if lo is not None and hi is not None else "–"


def main(argv):
    paths, profiles = [], []
    it = iter(argv)
    for a in it:
        if a == "--profile":
            name, _, path = next(it).partition("=")
            profiles.append((name, path))
        else:
            paths.append(a)
    stats, errors, nets = load(paths)
    out = []

    out.append("### Against Boost.Graph's A* (medians per query, ms)\n")
    out.append("| network | mode | routes | our search | Boost search | search ratio | "
               "our GetRoute | Boost query | GetRoute ratio | plain | plain ratio |")
    out.append("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for net in nets:
        for mode in MODES:
            for cls in CLASSES:
                k = lambda op: (net, mode, cls, op)
                if k("getroute") in errors:
                    out.append(f"| {net} | {mode} | {cls} | check failed: {errors[k('getroute')]} |||||||||")
                    continue
                if k("getroute") not in stats:
                    continue
                s, bs = get(stats, k("search")), get(stats, k("boost_search"))
                g, bq = get(stats, k("getroute")), get(stats, k("boost_query"))
                p = get(stats, k("plain"))
                out.append(f"| {net} | {mode} | {cls} | {ms(s)} | {ms(bs)} | **{ratio(s, bs)}** | {ms(g)} | {ms(bq)} | "
                           f"**{ratio(g, bq)}** | {ms(p)} | {ratio(p, bq)} |")

    out.append("\n### The parts of a request (ms per query: median, p10–p90 over repetitions)\n")
    out.append("| network | mode | routes | snap (2 calls) | prep | setup | search | extract | GetRoute | plain | "
               "Boost search | Boost query |")
    out.append("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for net in nets:
        for mode in MODES:
            for cls in CLASSES:
                if (net, mode, cls, "getroute") not in stats:
                    continue
                cells = [f"{ms(get(stats, (net, mode, cls, op)))} ({spread(stats, (net, mode, cls, op))})" for op in OPS]
                out.append(f"| {net} | {mode} | {cls} | " + " | ".join(cells) + " |")

    out.append("\n### Loading against one fread per file (ms, medians)\n")
    out.append("fresh: into pages new from the system (a first load); warm: into pages the previous load left "
               "to the heap (a load again).\n")
    out.append("| network | Init, fresh | fread, fresh | Init / fread, fresh | Init, warm | fread, warm | "
               "Init / fread, warm |")
    out.append("|---|---:|---:|---:|---:|---:|---:|")
    for net in nets:
        init, init_warm = get(stats, (net, "load", "init")), get(stats, (net, "load", "init_warm"))
        fresh, warm = get(stats, (net, "load", "fread")), get(stats, (net, "load", "fread_warm"))
        out.append(f"| {net} | {ms(init)} | {ms(fresh)} | **{ratio(init, fresh)}** | {ms(init_warm)} | {ms(warm)} | "
                   f"**{ratio(init_warm, warm)}** |")

    out.append("\n### Whole-network passes against streaming the same bytes (ms, medians, long routes)\n")
    out.append("setup = GetRoute up to its search (its snapping and preparation); write = memset of every vertex "
               "and edge record's bytes; read = one streaming read of the vertex array.\n")
    out.append("| network | setup (distance, time) | write | write + read | setup / write | setup / (write + read) | "
               "prep apart (distance, time) | prep / write | snap apart (2 calls) | 2 × read | snap / bound |")
    out.append("|---|---|---:|---:|---|---|---|---|---:|---:|---:|")
    for net in nets:
        write, read = get(stats, (net, "bound", "write_prep_bytes")), get(stats, (net, "bound", "read_vertices"))
        setup = [get(stats, (net, m, "long", "setup")) for m in MODES]
        prep = [get(stats, (net, m, "long", "prep")) for m in MODES]
        snap = get(stats, (net, "distance", "long", "snap"))
        both = write + read if write is not None and read is not None else None
        read2 = 2 * read if read is not None else None
        out.append(f"| {net} | {ms(setup[0])}, {ms(setup[1])} | {ms(write)} | {ms(both)} | "
                   f"{ratio(setup[0], write)}, {ratio(setup[1], write)} | {ratio(setup[0], both)}, {ratio(setup[1], both)} | "
                   f"{ms(prep[0])}, {ms(prep[1])} | {ratio(prep[0], write)}, {ratio(prep[1], write)} | "
                   f"{ms(snap)} | {ms(read2)} | {ratio(snap, read2)} |")

    for name, path in profiles:
        out.append(f"\n### Profile: {name} (share of samples, self)\n")
        out.append("| share | function |")
        out.append("|---:|---|")
        with open(path) as f:
            for line in f:
                m = re.match(r"\s*([\d.]+)%\s+\S+\s+\[[.k]\]\s+(.*?)(\s+-)*\s*$", line)
                if m and float(m.group(1)) >= 0.1:
                    out.append(f"| {m.group(1)}% | `{m.group(2)}` |")
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1:])
