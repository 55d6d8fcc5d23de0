#!/usr/bin/env python3
"""Tables from the JSON output of astrada_bench_pairs (one file per network).

    report_pairs.py RESULT.json... [--peer LABEL DIR]

Prints Markdown: per network and mode, the median time of astrada_route_find
over the long and the local pairs (each pair's median over its repetitions;
p10 and p90 over the pairs) and of one astrada_table. With --peer, the same
figures of another engine measured on the same pairs, read from DIR/NAME.json
for each network NAME, in the same shape: {"modes": {MODE: {"long":
{"route_us": {"median": ...}}, "local": {...}, "table": {"table_ms":
{"median": ...}}}}}; the peer's other keys are ignored.
"""
import json
import os
import sys


def us(v):
    if v is None:
        return "–"
    if v >= 100:
        return f"{v:,.0f}"
    if v >= 10:
        return f"{v:.1f}"
    return f"{v:.2f}"


def median(data, mode, part, key):
    try:
        return data["modes"][mode][part][key]["median"]
    except (KeyError, TypeError):
        return None


def spread(data, mode, part, key):
    try:
        s = data["modes"][mode][part][key]
        return f"{us(s['p10'])}–{us(s['p90'])}"
    except (KeyError, TypeError):
        return "–"


def main(argv):
    paths, peer = [], None
    i = 0
    while i < len(argv):
        if argv[i] == "--peer":
            peer = (argv[i + 1], argv[i + 2])
            i += 3
        else:
            paths.append(argv[i])
            i += 1
    rows = [json.load(open(p)) for p in paths]
    head = "| network | vertices | mode | long route (µs) | p10–p90 | local route (µs) | p10–p90 | 100 × 100 table (ms) |"
    rule = "|---|---:|---|---:|---|---:|---|---:|"
    if peer:
        head += f" {peer[0]}: long (µs) | local (µs) | table (ms) | long, ours / {peer[0]} | table, ours / {peer[0]} |"
        rule += "---:|---:|---:|---:|---:|"
    print(head)
    print(rule)
    for d in rows:
        other = None
        if peer:
            path = os.path.join(peer[1], d["network"] + ".json")
            other = json.load(open(path)) if os.path.exists(path) else None
        for mode in ("time", "distance"):
            if mode not in d["modes"]:
                continue
            size = d["modes"][mode].get("table", {}).get("size")
            table_label = us(median(d, mode, "table", "table_ms")) + ("" if size in (None, 100) else f" ({size} × {size})")
            line = (f"| {d['network']} | {d['vertices']:,} | {mode} | {us(median(d, mode, 'long', 'route_us'))} | "
                    f"{spread(d, mode, 'long', 'route_us')} | {us(median(d, mode, 'local', 'route_us'))} | "
                    f"{spread(d, mode, 'local', 'route_us')} | {table_label} |")
            if peer:
                pl, pt = median(other, mode, "long", "route_us"), median(other, mode, "table", "table_ms")
                ol, ot = median(d, mode, "long", "route_us"), median(d, mode, "table", "table_ms")
                line += (f" {us(pl)} | {us(median(other, mode, 'local', 'route_us'))} | {us(pt)} | "
                         f"{f'{ol / pl:,.0f}×' if ol and pl else '–'} | {f'{ot / pt:,.0f}×' if ot and pt else '–'} |")
            print(line)


if __name__ == "__main__":
    main(sys.argv[1:])
