#!/usr/bin/env python3
"""Tables from the JSON output of astrada_bench_hierarchy (one file per
network) and astrada_bench_serve_load --json (the service, any number of
runs on and off the hierarchy).

    report_hierarchy.py RESULT.json... [--service NAME SERVE.json...] [--peer LABEL DIR]

Prints Markdown: per network what preparing, opening and memory cost; per
network and mode customization, routes (warm: each pair repeated, as
RoutingKit's driver times them; and in a stream of all pairs in turn),
tables and threads; with --service
the service's runs on one network (medians over the runs of each kind).
With --peer, the targets of the hierarchy against another engine measured on
the same graphs and pairs, read from DIR/NAME.json for each network NAME:
{"order_s", "cch_arcs", "elimination_tree_height", "cch_bytes", "modes":
{MODE: {"customize_s": {"median"}, "metric_bytes", "long": {"route_us":
{"median"}}, "local": {...}, "table": {"table_ms": {"median"}}}}}; its other
keys are ignored. Networks whose name begins with "gen" or "grid" are the
grid-like ones, held to the targets for grids. Several files of one
network (repeated runs, or runs of some steps only, e.g. --no-prepare) count
as one: each figure is the median over the runs that have it.
"""
import json
import os
import statistics
import sys


def fmt(v, unit=""):
    if v is None:
        return "–"
    if abs(v) >= 100:
        s = f"{v:,.0f}"
    elif abs(v) >= 10:
        s = f"{v:.1f}"
    else:
        s = f"{v:.2f}"
    return s + unit


def get(d, *keys):
    for k in keys:
        if not isinstance(d, dict) or k not in d:
            return None
        d = d[k]
    return d


def mb(b):
    return None if b is None else b / 1e6


def is_grid(name):
    return name.startswith("gen") or name.startswith("grid")


def ratio(a, b):
    return f"{a / b:.2f}×" if a is not None and b else "–"


def verdict(ok):
    return "–" if ok is None else ("met" if ok else "**not met**")


def merge_runs(runs):
    """One network's runs as one: the median of each number over the runs that have it."""
    if len(runs) == 1:
        return runs[0]
    if all(isinstance(r, dict) for r in runs):
        keys = []
        for r in runs:
            keys += [k for k in r if k not in keys]
        return {k: merge_runs([r[k] for r in runs if k in r]) for k in keys}
    if all(isinstance(r, (int, float)) and not isinstance(r, bool) for r in runs):
        return runs[0] if len(set(runs)) == 1 else statistics.median(runs)
    return runs[0]


def by_network(rows):
    names = []
    for d in rows:
        if d["network"] not in names:
            names.append(d["network"])
    return [merge_runs([d for d in rows if d["network"] == n]) for n in names]


def networks_table(rows):
    print("| network | vertices | prepare | threads | its peak memory | arcs (upward) | tree height | "
          "open without / with the hierarchy (ms) | ratio | with the sidecar (ms) | ratio | "
          "hierarchy + metric (MB) | peak with one metric (MB) |")
    print("|---|---:|---:|---:|---:|---:|---:|---|---:|---|---:|---:|---:|")
    for d in rows:
        o = d["open"]
        w, h = o["without_s"]["median"] * 1e3, o["with_s"]["median"] * 1e3
        side = o.get("with_sidecar")
        sw = side["without_s"]["median"] * 1e3 if side else None
        sh = side["with_s"]["median"] * 1e3 if side else None
        m = d["memory"]
        metric = max((get(v, "metric_bytes") or 0) for v in d["modes"].values())
        own = m["network_with_hierarchy_bytes"] - m["network_bytes"] + metric
        p = d.get("prepare", {})
        print(f"| {d['network']} | {d['vertices']:,} | {fmt(p.get('seconds'), ' s')} | {p.get('threads', '–')} | "
              f"{fmt(p.get('peak_rss_kb', 0) / 1024, ' MB') if p else '–'} | {d['hierarchy']['arcs']:,} | "
              f"{d['hierarchy']['tree_height']} | {fmt(w)} / {fmt(h)} | {ratio(h, w)} | "
              f"{fmt(sw) + ' / ' + fmt(sh) if side else '–'} | {ratio(sh, sw) if side else '–'} | "
              f"{fmt(mb(own))} | {fmt(m['peak_rss_kb_one_metric'] / 1024)} |")


def modes_table(rows):
    print("| network | mode | customize, 1 thread (ms) | on N (ms) | N | long route (µs) | p90 | in a stream | "
          "astrada_route_find (µs) | local route (µs) | p90 | in a stream | astrada_route_find (µs) | "
          "100 × 100 table (ms) | 1000 × 1000 (ms) | long routes/s, 1 thread | on N | speedup |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for d in rows:
        for mode, v in d["modes"].items():
            c = v["customize_ms"]
            n = next(k for k in c if k != "1") if len(c) > 1 else "1"
            t = v.get("threads", {})
            r1, rn = get(t, "routes_per_s_1", "median"), get(t, "routes_per_s_n", "median")
            print(f"| {d['network']} | {mode} | {fmt(c['1']['median'])} | {fmt(c[n]['median'])} | {n} | "
                  f"{fmt(get(v, 'long', 'metric_route_us', 'median'))} | {fmt(get(v, 'long', 'metric_route_us', 'p90'))} | "
                  f"{fmt(get(v, 'long', 'metric_route_stream_us', 'median'))} | "
                  f"{fmt(get(v, 'long', 'route_find_us', 'median'))} | "
                  f"{fmt(get(v, 'local', 'metric_route_us', 'median'))} | {fmt(get(v, 'local', 'metric_route_us', 'p90'))} | "
                  f"{fmt(get(v, 'local', 'metric_route_stream_us', 'median'))} | "
                  f"{fmt(get(v, 'local', 'route_find_us', 'median'))} | "
                  f"{fmt(get(v, 'table', 'metric_table_ms', 'median'))} | "
                  f"{fmt(get(v, 'big_table', 'metric_table_ms', 'median'))} | {fmt(r1)} | {fmt(rn)} | "
                  f"{ratio(rn, r1)} |")


def service_runs(paths):
    runs = {True: [], False: []}
    for p in paths:
        s = json.load(open(p))
        runs[bool(s["hierarchy"])].append(s)
    return runs


def service_table(name, runs):
    print("| network | answered on | workers | connections | runs | requests/s | p50 (ms) | p90 (ms) | p99 (ms) | errors |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for on in (True, False):
        r = runs[on]
        if not r:
            continue
        med = lambda k: statistics.median(x[k] for x in r)
        print(f"| {name} | {'the hierarchy' if on else 'the exact search'} | {r[0]['threads']} | "
              f"{r[0]['connections']} | {len(r)} | {fmt(med('requests_per_s'))} | {fmt(med('p50_ms'))} | "
              f"{fmt(med('p90_ms'))} | {fmt(med('p99_ms'))} | {sum(x['errors'] for x in r)} |")


# The targets, in the order they are printed, each its own table.
TARGETS = [
    ("long", "Long random routes: at most {peer}'s query with its path on real networks; on grids at most 0.3× astrada_route_find's"),
    ("local", "Local routes (0.5–2 % of the diagonal): no slower than astrada_route_find's on the same pairs"),
    ("table", "Tables: 100 × 100 at most {peer}'s; on the 5M country 1000 × 1000 at most 10× the 100 × 100 and under 1 s"),
    ("customize", "Customization: at most {peer}'s time on one thread; with 8 threads at most 0.3× of it"),
    ("prepare", "Preparation with every core: at most {peer}'s order on one thread, with a hierarchy no larger"),
    ("open", "Opening with the hierarchy at most 2× without (real networks); the hierarchy with one metric in no more memory than {peer}'s"),
    ("threads", "8 threads on one metric: at least 6× one thread's long routes a second"),
    ("service", "The service on the 5M country: at least 30× the requests/s of the exact search, p99 under 2 ms at 8 workers"),
]


def targets_table(rows, peer_label, peer_dir, service):
    found = {key: [] for key, _ in TARGETS}

    def line(key, what, network, mode, theirs, ours, ok):
        found[key].append(f"| {what} | {network} | {mode} | {theirs} | {ours} | {verdict(ok)} |")

    for d in rows:
        name = d["network"]
        path = os.path.join(peer_dir, name + ".json")
        pe = json.load(open(path)) if os.path.exists(path) else {}
        grid = is_grid(name)
        p = d.get("prepare")
        if p:
            po = pe.get("order_s")
            line("prepare", f"time, {p['threads']} threads (theirs: 1)", name, "", fmt(po, " s"),
                 fmt(p["seconds"], " s"), None if po is None else p["seconds"] <= po)
        pa = pe.get("cch_arcs")
        line("prepare", "arcs (upward)", name, "", f"{pa:,}" if pa else "–", f"{d['hierarchy']['arcs']:,}",
             None if pa is None else d["hierarchy"]["arcs"] <= pa)
        ph = pe.get("elimination_tree_height")
        line("prepare", "elimination tree height", name, "", f"{ph:,}" if ph else "–",
             f"{d['hierarchy']['tree_height']:,}", None)
        o = d["open"]
        w, h = o["without_s"]["median"], o["with_s"]["median"]
        if not grid:
            line("open", "opening, the network files alone", name, "", "",
                 f"{fmt(h * 1e3)} / {fmt(w * 1e3)} ms = {h / w:.2f}×", h <= 2 * w)
            side = o.get("with_sidecar")
            if side:
                sw, sh = side["without_s"]["median"], side["with_s"]["median"]
                line("open", "opening with the sidecar", name, "", "",
                     f"{fmt(sh * 1e3)} / {fmt(sw * 1e3)} ms = {sh / sw:.2f}×", sh <= 2 * sw)
        m = d["memory"]
        first_mode = True
        for mode, v in d["modes"].items():
            pm = get(pe, "modes", mode)
            if first_mode:
                ours_mem = m["network_with_hierarchy_bytes"] - m["network_bytes"] + v["metric_bytes"]
                theirs_mem = (pe["cch_bytes"] + pm["metric_bytes"]) if pm and "cch_bytes" in pe else None
                line("open", "hierarchy and one metric", name, "", fmt(mb(theirs_mem), " MB"), fmt(mb(ours_mem), " MB"),
                     None if theirs_mem is None else ours_mem <= theirs_mem)
                first_mode = False
            lo = get(v, "long", "metric_route_us", "median")
            lp = get(v, "long", "metric_route_us", "p90")
            ls = get(v, "long", "metric_route_stream_us", "median")
            pl = get(pm, "long", "route_us", "median")
            if grid:
                lf = get(v, "long", "route_find_us", "median")
                line("long", "warm (p90; in a stream); against 0.3× astrada_route_find's", name, mode, fmt(pl, " µs"),
                     f"{fmt(lo, ' µs')} ({fmt(lp)}; {fmt(ls)}) = {lo / lf:.3f}× {fmt(lf, ' µs')}", lo <= 0.3 * lf)
            else:
                line("long", "warm (p90; in a stream)", name, mode, fmt(pl, " µs"), f"{fmt(lo, ' µs')} ({fmt(lp)}; {fmt(ls)})",
                     None if pl is None else lo <= pl)
            lc, lcf = get(v, "local", "metric_route_us", "median"), get(v, "local", "route_find_us", "median")
            lcs, lcfs = get(v, "local", "metric_route_stream_us", "median"), get(v, "local", "route_find_stream_us", "median")
            line("local", "warm (in a stream), against astrada_route_find's", name, mode,
                 fmt(get(pm, "local", "route_us", "median"), " µs"),
                 f"{fmt(lc, ' µs')} ({fmt(lcs)}) against {fmt(lcf, ' µs')} ({fmt(lcfs)})", lc <= lcf)
            t, pt = get(v, "table", "metric_table_ms", "median"), get(pm, "table", "table_ms", "median")
            line("table", "100 × 100", name, mode, fmt(pt, " ms"), fmt(t, " ms"), None if pt is None else t <= pt)
            b = get(v, "big_table", "metric_table_ms", "median")
            if b is not None:
                line("table", "1000 × 1000, against 10× the 100 × 100", name, mode, "",
                     f"{fmt(b, ' ms')} = {b / t:.1f}×", b <= 10 * t)
                line("table", "1000 × 1000, under 1 s", name, mode, "", fmt(b, " ms"), b < 1000)
            c = v["customize_ms"]
            n = next(k for k in c if k != "1") if len(c) > 1 else None
            pc = get(pm, "customize_s", "median")
            pc = pc * 1e3 if pc is not None else None
            line("customize", "1 thread", name, mode, fmt(pc, " ms"), fmt(c["1"]["median"], " ms"),
                 None if pc is None else c["1"]["median"] <= pc)
            if n:
                pn = get(pm, "customize_parallel_s", "median")
                theirs = f"0.3× = {fmt(0.3 * pc, ' ms')}" if pc else "–"
                if pn is not None:
                    theirs += f" (theirs on {pm.get('customize_threads', n)}: {fmt(pn * 1e3, ' ms')})"
                line("customize", f"{n} threads", name, mode, theirs, fmt(c[n]["median"], " ms"),
                     None if pc is None else c[n]["median"] <= 0.3 * pc)
            th = v.get("threads")
            if th:
                r1, rn = th["routes_per_s_1"]["median"], th["routes_per_s_n"]["median"]
                line("threads", f"{th['count']} threads / 1", name, mode, "",
                     f"{fmt(rn)} / {fmt(r1)} = {rn / r1:.2f}×", rn >= 6 * r1)
    for name, runs in service:
        if runs[True] and runs[False]:
            h = statistics.median(x["requests_per_s"] for x in runs[True])
            e = statistics.median(x["requests_per_s"] for x in runs[False])
            line("service", "requests/s, against the exact search's", name, "time", "",
                 f"{fmt(h)} / {fmt(e)} = {h / e:,.0f}×", h >= 30 * e)
        if runs[True]:
            p99 = statistics.median(x["p99_ms"] for x in runs[True])
            line("service", f"p99 at {runs[True][0]['threads']} workers", name, "time", "", fmt(p99, " ms"), p99 < 2)
    for key, title in TARGETS:
        if not found[key]:
            continue
        print(f"#### {title.format(peer=peer_label)}")
        print()
        print(f"| | network | mode | {peer_label} | ours | |")
        print("|---|---|---|---:|---:|---|")
        for row in found[key]:
            print(row)
        print()


def main(argv):
    paths, peer, service = [], None, []
    i = 0
    while i < len(argv):
        if argv[i] == "--peer":
            peer = (argv[i + 1], argv[i + 2])
            i += 3
        elif argv[i] == "--service":
            name, files = argv[i + 1], []
            i += 2
            while i < len(argv) and not argv[i].startswith("--"):
                files.append(argv[i])
                i += 1
            service.append((name, service_runs(files)))
        else:
            paths.append(argv[i])
            i += 1
    rows = by_network([json.load(open(p)) for p in paths])
    if rows:
        networks_table(rows)
        print()
        modes_table(rows)
        print()
    for name, runs in service:
        service_table(name, runs)
        print()
    if peer:
        targets_table(rows, peer[0], peer[1], service)


if __name__ == "__main__":
    main(sys.argv[1:])
