"""Network.table with legacy=True against the C interface and a plain Dijkstra; its shapes and special
cells. test_road.py holds the tables between road positions."""
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import astrada
import netfiles
from capi import CNetwork
from conftest import EXTRACTS, random_points

PROFILES = [
    {},
    {"mode": "distance"},
    {"mode": "time", "speeds": (100, 80, 60, 30), "use_disabled_edges": True},
    {"mode": "cost", "cost_rates": (90, 170, 120)},
]


@pytest.fixture(scope="module", params=["generated"] + EXTRACTS)
def network(request, built):
    path = request.getfixturevalue("generated") if request.param == "generated" else built(request.param)
    return path, astrada.Network(path), CNetwork(path)


@pytest.mark.parametrize("profile", PROFILES, ids=lambda p: "-".join(f"{v}" for v in p.values()) or "default")
def test_tables_equal_the_c_interface(network, profile):
    path, net, c = network
    sources, targets = random_points(path, 12, seed=1), random_points(path, 17, seed=2)
    got = net.table(sources, targets, lengths=True, durations=True, legacy=True, **profile)
    want = c.table(sources, targets, **profile)
    for array, expected in zip(got, want):
        assert array.dtype == np.float64 and array.shape == (12, 17)
        np.testing.assert_array_equal(array, expected)
    assert np.isfinite(got.costs).mean() > 0.5
    np.testing.assert_array_equal(net.table(sources, targets, legacy=True, **profile), want[0])


def test_tables_are_least_costs(network):
    path, net, _ = network
    graph = netfiles.Graph(path)
    rng = np.random.default_rng(4)
    ids = rng.integers(1, len(graph.vertices), 10)
    xy = np.stack([graph.vertices["x"], graph.vertices["y"]], axis=1)[ids - 1]
    _, snapped = net.nearest(xy)
    costs = net.table(xy, xy, mode="distance", legacy=True)
    weights = graph.weights("distance")
    for i, v in enumerate(snapped):
        best = graph.dijkstra(int(v), weights)
        np.testing.assert_array_equal(costs[i], best[snapped])


def test_cells_that_need_no_search_or_cannot_be_reached(drawn):
    points = drawn["points"]
    net = astrada.Network(drawn["sidecar"])
    # Vertex 5 is left only by the disabled direction of the one-way segment 40.
    sources = [points[0], (points[0][0] + 30, points[0][1] - 20), points[4]]
    targets = [points[0], points[4]]
    t = net.table(sources, targets, mode="distance", lengths=True, durations=True, snap="vertex")
    assert t.costs.tolist() == [[0, 3200], [0, 3200], [np.inf, 0]]
    assert t.lengths.tolist() == [[0, 3200], [0, 3200], [np.inf, 0]]
    assert t.durations[2].tolist() == [np.inf, 0] and t.durations[0, 0] == 0
    # 1100 m of class 3 at 50 km/h, 1100 m of class 2 at 70, 1000 m of class 0 at 130.
    assert t.durations[0, 1] == pytest.approx(1100 / (50 / 3.6) + 1100 / (70 / 3.6) + 1000 / (130 / 3.6))


@pytest.mark.parametrize("lengths, durations, fields", [
    (False, False, None),
    (True, False, ("costs", "lengths")),
    (False, True, ("costs", "durations")),
    (True, True, ("costs", "lengths", "durations")),
])
def test_what_a_table_returns(generated_net, lengths, durations, fields):
    points = [(400100, 5500100), (401000, 5501000)]
    result = generated_net.table(points, points, lengths=lengths, durations=durations)
    if fields is None:
        assert isinstance(result, np.ndarray) and result.shape == (2, 2)
        return
    assert isinstance(result, astrada.Table)
    for name in ("costs", "lengths", "durations"):
        value = getattr(result, name)
        assert (value is not None) == (name in fields)
        if value is not None:
            assert value.shape == (2, 2) and value.dtype == np.float64


@pytest.mark.parametrize("sources, targets, shape", [
    ([], [(400100, 5500100)], (0, 1)),
    ([(400100, 5500100)], np.empty((0, 2), dtype=np.int32), (1, 0)),
    ([], [], (0, 0)),
])
def test_empty_points_give_empty_tables(generated_net, sources, targets, shape):
    t = generated_net.table(sources, targets, lengths=True, durations=True)
    assert [a.shape for a in t] == [shape] * 3


def test_a_table_too_large_for_memory_raises_memory_error(generated):
    # In a child held to 4 GB of address space, whatever the machine's
    # overcommit rule: 10^5 x 10^5 costs are 80 GB.
    child = textwrap.dedent(f"""
        import resource, numpy as np, astrada
        net = astrada.Network({str(generated)!r})
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
        points = np.zeros((100_000, 2), dtype=np.int32) + (400100, 5500100)
        try:
            net.table(points, points)
        except MemoryError:
            print("MemoryError")
        print(net.table(points[:2], points[:3]).shape)
    """)
    out = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split("\n")[:2] == ["MemoryError", "(2, 3)"]
