"""The Python package's figures, in one run on one generated network and one set of points.

    python/bench/run [--vertices 100000] [--out out/python-bench]

1. a single route from Python against the C++ call it wraps (route_timer.cpp);
2. a route against networkx's shortest_path (Dijkstra) on the same graph and weights;
3. a 100 x 100 table against igraph's distances;
4. a 2000 x 2000 table on a LocalCluster of 1, 2 and 4 worker processes.

Every comparison checks that the answers agree before it reports a time.
Times are medians over repeats; the results also go to OUT/results.json.
"""
import argparse
import ctypes
import json
import os
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

import astrada

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(HERE.parent / "tests"))
import netfiles  # noqa: E402


def median_time(f, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def vertex_pairs(graph, count, seed):
    """Pairs of vertex ids in the largest part of the grid (not the sentinel)."""
    rng = np.random.default_rng(seed)
    ids = rng.integers(1, len(graph.vertices), 2 * count)
    return ids.reshape(-1, 2)


def xy_of(graph, ids):
    return np.stack([graph.vertices["x"][ids - 1], graph.vertices["y"][ids - 1]], axis=-1).astype(np.int64)


def compile_timer(out):
    """route_timer.cpp as a shared library on the installed package's engine library."""
    lib = next(Path(astrada._core.__file__).parent.glob("libastrada.so.*"))
    so = out / "route_timer.so"
    subprocess.run(["c++", "-std=c++17", "-O2", "-shared", "-fPIC", f"-I{ROOT / 'include'}",
                    str(HERE / "route_timer.cpp"), str(lib), f"-Wl,-rpath,{lib.parent}", "-o", str(so)], check=True)
    timer = ctypes.CDLL(str(so))
    timer.timer_open.restype = ctypes.c_void_p
    timer.timer_open.argtypes = [ctypes.c_char_p]
    timer.timer_route.restype = ctypes.c_longlong
    timer.timer_route.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 4 + [ctypes.POINTER(ctypes.c_double)]
    timer.timer_close.argtypes = [ctypes.c_void_p]
    return timer


def bench_single_route(net, path, graph, out, pairs, repeats=15):
    """Each request timed in turn in C++ and from Python, repeats times; the medians per request."""
    timer = compile_timer(out)
    handle = timer.timer_open(os.fsencode(path))
    assert handle, f"route_timer cannot open {path}"
    cost = ctypes.c_double()
    cpp_times, py_times = [], []
    for a, b in xy_of(graph, pairs):
        a, b = (int(a[0]), int(a[1])), (int(b[0]), int(b[1]))
        cpp, python = [], []
        for _ in range(repeats):
            cpp.append(timer.timer_route(handle, a[0], a[1], b[0], b[1], ctypes.byref(cost)) * 1e-9)
            start = time.perf_counter()
            r = net.route(a, b)
            python.append(time.perf_counter() - start)
        assert (r.cost if r.ok else -1) == cost.value, "the package and the C++ call disagree"
        cpp_times.append(statistics.median(cpp))
        py_times.append(statistics.median(python))
    timer.timer_close(handle)
    cpp_times, py_times = np.array(cpp_times), np.array(py_times)
    overhead = py_times - cpp_times
    return {
        "requests": len(pairs),
        "cpp_median_us": float(np.median(cpp_times) * 1e6),
        "python_median_us": float(np.median(py_times) * 1e6),
        "overhead_median_us": float(np.median(overhead) * 1e6),
        "overhead_p95_us": float(np.percentile(overhead, 95) * 1e6),
        "requests_within_bound": int(np.sum(py_times <= 1.1 * cpp_times + 10e-6)),
        "total_ratio": float(py_times.sum() / cpp_times.sum()),
        "target_met": bool(py_times.sum() <= 1.1 * cpp_times.sum() + 10e-6 * len(pairs)),
    }


def enabled_edges(graph, weights):
    keep = graph.edges["enabled"] != 0
    return (graph.edges["from"][keep].astype(np.int64), graph.edges["to"][keep].astype(np.int64), weights[keep])


def bench_networkx(net, graph, pairs, mode):
    import networkx as nx

    weights = graph.weights(mode)
    g = nx.DiGraph()
    for u, v, w in zip(*enabled_edges(graph, weights)):
        # Parallel roads between two vertices: the graph keeps the cheaper.
        if not g.has_edge(u, v) or g[u][v]["weight"] > w:
            g.add_edge(int(u), int(v), weight=float(w))
    nx_times, our_times = [], []
    for a, b in pairs:
        a, b = int(a), int(b)
        xy = xy_of(graph, np.array([a, b]))
        xa, xb = (int(xy[0, 0]), int(xy[0, 1])), (int(xy[1, 0]), int(xy[1, 1]))
        r = net.route(xa, xb, mode=mode)
        if not r.ok or r.start_vertex != a or r.end_vertex != b:
            continue
        start = time.perf_counter()
        path = nx.shortest_path(g, a, b, weight="weight")
        nx_times.append(time.perf_counter() - start)
        cost = sum(g[u][v]["weight"] for u, v in zip(path, path[1:]))
        assert abs(cost - r.cost) <= 1e-9 * r.cost, (cost, r.cost)
        our_times.append(median_time(lambda: net.route(xa, xb, mode=mode), 5))
    ratios = np.array(nx_times) / np.array(our_times)
    return {"routes": len(nx_times), "networkx_median_ms": float(np.median(nx_times) * 1e3),
            "astrada_median_ms": float(np.median(our_times) * 1e3),
            "speedup_median": float(np.median(ratios)), "speedup_min": float(ratios.min()),
            "speedup_of_totals": float(np.sum(nx_times) / np.sum(our_times)),
            "target_met": bool(np.median(ratios) >= 100)}


def bench_igraph(net, graph, seed, mode):
    import igraph

    weights = graph.weights(mode)
    u, v, w = enabled_edges(graph, weights)
    g = igraph.Graph(n=len(graph.vertices) + 1, edges=list(zip(u.tolist(), v.tolist())), directed=True)
    g.es["weight"] = w.tolist()
    rng = np.random.default_rng(seed)
    ids = rng.integers(1, len(graph.vertices), 200)
    sources, targets = ids[:100], ids[100:]
    xs, xt = xy_of(graph, sources), xy_of(graph, targets)
    _, snapped_s = net.nearest(xs)
    _, snapped_t = net.nearest(xt)
    ours = net.table(xs, xt, mode=mode)
    theirs = np.array(g.distances(source=snapped_s.tolist(), target=snapped_t.tolist(), weights="weight"))
    np.testing.assert_allclose(ours, theirs, rtol=1e-9)
    # Interleaved, so that other load on the machine moves both alike.
    ours_times, theirs_times = [], []
    for _ in range(5):
        ours_times.append(median_time(lambda: net.table(xs, xt, mode=mode), 1))
        theirs_times.append(median_time(lambda: g.distances(source=snapped_s.tolist(), target=snapped_t.tolist(),
                                                            weights="weight"), 1))
    t_ours, t_theirs = statistics.median(ours_times), statistics.median(theirs_times)
    # The same table in four threads on the one network, 25 rows each.
    with ThreadPoolExecutor(4) as pool:
        def threaded():
            return np.concatenate(list(pool.map(lambda k: net.table(xs[25 * k: 25 * k + 25], xt, mode=mode),
                                                range(4))))
        np.testing.assert_array_equal(threaded(), ours)
        t_threads = median_time(threaded, 5)
    return {"cells": 100 * 100, "igraph_s": t_theirs, "astrada_s": t_ours, "speedup": t_theirs / t_ours,
            "target_met": bool(t_theirs / t_ours >= 2), "astrada_4_threads_s": t_threads,
            "speedup_4_threads": t_theirs / t_threads}


def bench_threads(net, graph, pairs):
    """Routes from a ThreadPoolExecutor on one Network: requests a second by threads."""
    points = [tuple(map(tuple, p.tolist())) for p in xy_of(graph, pairs)]
    want = [net.route(a, b).cost for a, b in points]
    rates = {}
    for threads in (1, 2, 4, 8):
        with ThreadPoolExecutor(threads) as pool:
            def run():
                return list(pool.map(lambda ab: net.route(*ab).cost, points))
            assert run() == want
            rates[f"{threads}_threads_routes_per_s"] = len(points) / median_time(run, 3)
    return rates


def bench_dask(path, net, graph, seed, size, workers_list, chunk_size):
    import distributed

    import astrada.dask

    rng = np.random.default_rng(seed)
    ids = rng.integers(1, len(graph.vertices), 2 * size)
    sources, targets = xy_of(graph, ids[:size]), xy_of(graph, ids[size:])
    start = time.perf_counter()
    want = net.table(sources, targets)
    one_process = time.perf_counter() - start
    runs = {"one_process_s": one_process}
    for workers in workers_list:
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                                      dashboard_address=None, silence_logs=40) as cluster, \
                distributed.Client(cluster) as client:
            start = time.perf_counter()
            got = astrada.dask.table(path, sources, targets, client=client, chunk_size=chunk_size)
            cold = time.perf_counter() - start
            np.testing.assert_array_equal(got, want)
            warm = median_time(lambda: astrada.dask.table(path, sources, targets, client=client,
                                                          chunk_size=chunk_size), 3)
        runs[f"{workers}_workers"] = {"first_s": cold, "warm_s": warm, "speedup": one_process / warm}
    return runs


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vertices", type=int, default=100_000)
    parser.add_argument("--out", type=Path, default=ROOT / "out" / "python-bench")
    parser.add_argument("--dask-size", type=int, default=2000)
    parser.add_argument("--chunk-size", type=int, default=50)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4], help="LocalCluster sizes to time")
    parser.add_argument("--skip", nargs="*", default=[],
                        choices=["route", "short_route", "networkx_time", "networkx_distance", "igraph_time",
                                 "igraph_distance", "threads", "dask"])
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    path = args.out / "bench.vd"
    astrada.generate(path, vertices=args.vertices, seed=1)
    net = astrada.Network(path)
    graph = netfiles.Graph(path)
    pairs = vertex_pairs(graph, 200, seed=1)
    results = {"vertices": args.vertices, "cpus": os.cpu_count(), "astrada": astrada.__version__}
    # Neighbours: routes of one segment, where the binding's own cost shows.
    edges = graph.edges[np.random.default_rng(4).integers(0, len(graph.edges), 200)]
    neighbours = np.stack([edges["from"], edges["to"]], axis=1).astype(np.int64)
    steps = [("route", lambda: bench_single_route(net, path, graph, args.out, pairs)),
             ("short_route", lambda: bench_single_route(net, path, graph, args.out, neighbours, repeats=101)),
             ("networkx_time", lambda: bench_networkx(net, graph, pairs[:20], "time")),
             ("networkx_distance", lambda: bench_networkx(net, graph, pairs[:20], "distance")),
             ("igraph_time", lambda: bench_igraph(net, graph, 2, "time")),
             ("igraph_distance", lambda: bench_igraph(net, graph, 2, "distance")),
             ("threads", lambda: bench_threads(net, graph, pairs)),
             ("dask", lambda: bench_dask(path, net, graph, 3, args.dask_size, args.workers, args.chunk_size))]
    for name, step in steps:
        if name in args.skip:
            continue
        results[name] = step()
        print(name, json.dumps(results[name], indent=1), flush=True)
    (args.out / "results.json").write_text(json.dumps(results, indent=1) + "\n")


if __name__ == "__main__":
    main()
