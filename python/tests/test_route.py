"""Network.route with legacy=True against the C interface and a plain Dijkstra; failures; the road shapes.
test_road.py holds the routes between road positions."""
import json
import math
import re

import numpy as np
import pytest

import astrada
import netfiles
from capi import CNetwork
from conftest import EXTRACTS, X0, Y0, random_points

# Profiles that tell the orders apart: no speed or rate equals the default
# in its place, and swapping any two would change some route.
PROFILES = [
    {},
    {"mode": "distance"},
    {"mode": "time", "speeds": (100, 80, 60, 30)},
    {"mode": "cost", "cost_rates": (90, 170, 120)},
    {"mode": "distance", "use_disabled_edges": True},
]


@pytest.fixture(scope="module", params=["generated"] + EXTRACTS)
def network(request, built):
    path = request.getfixturevalue("generated") if request.param == "generated" else built(request.param)
    return path, astrada.Network(path), CNetwork(path)


@pytest.mark.parametrize("profile", PROFILES, ids=lambda p: "-".join(f"{v}" for v in p.values()) or "default")
def test_routes_equal_the_c_interface(network, profile):
    path, net, c = network
    points = random_points(path, 60, seed=3)
    found = 0
    for start, end in zip(points[::2], points[1::2]):
        r = net.route(start, end, legacy=True, **profile)
        status, want = c.route(start, end, **profile)
        assert (r.ok, r.status == "ok") == (status == 0, status == 0)
        got = {"start": r.start, "end": r.end, "start_vertex": r.start_vertex, "end_vertex": r.end_vertex,
               "cost": r.cost, "length_m": r.length_m, "duration_s": r.duration_s, "segments": r.segments.tolist()}
        assert got == want
        assert r.segments.dtype == np.int32
        found += r.ok
    assert found > 20


@pytest.mark.parametrize("mode", ["distance", "time", "cost"])
def test_routes_are_least_cost_paths(network, mode):
    path, net, _ = network
    graph = netfiles.Graph(path)
    weights = graph.weights(mode)
    rng = np.random.default_rng(11)
    ids = rng.integers(1, len(graph.vertices), 16)  # never the sentinel
    xy = graph.vertices[["x", "y"]]
    checked = 0
    for a, b in zip(ids[::2], ids[1::2]):
        best = graph.dijkstra(int(a), weights)
        r = net.route(tuple(xy[a - 1]), tuple(xy[b - 1]), mode=mode, legacy=True)
        if r.start_vertex != a or r.end_vertex != b:
            continue  # another vertex at the same place
        checked += 1
        if a == b or math.isinf(best[b]):
            assert not r.ok
            continue
        assert r.ok
        assert r.cost == pytest.approx(best[b], rel=1e-12, abs=0)
        # The segments join the vertices, start to end.
        assert len(r.vertices) == len(r.segments) + 1
        assert (r.vertices[0], r.vertices[-1]) == (a, b)
    assert checked >= 5


def not_found(r):
    assert not r.ok
    assert (r.cost, r.length_m, r.duration_s) == (math.inf, math.inf, math.inf)
    assert r.segments.shape == (0,) and r.coordinates.shape == (0, 2)
    assert json.loads(json.dumps(r.__geo_interface__)) == {"type": "LineString", "coordinates": []}


@pytest.mark.parametrize("start, end, options, status", [
    ((X0 + 3000, Y0), (X0 + 2000, Y0), {}, "no-route"),  # against the one-way segment 40
    ((X0 + 20, Y0 + 30), (X0 - 40, Y0), {"snap": "vertex"}, "no-route"),  # both snap to vertex 1
])
def test_routes_not_found(drawn, start, end, options, status):
    r = astrada.Network(drawn["sidecar"]).route(start, end, **options)
    assert r.status == status
    not_found(r)
    assert r.start is not None and r.end is not None


def test_repr_gives_figures_for_people(generated_net):
    r = generated_net.route((400100, 5500100), (401000, 5501000))
    # Whole metres, tenths of a second, no exponent and no run of digits.
    assert re.fullmatch(r"<astrada.Route ok, time cost \d+(\.\d{1,3})?, \d+ m, \d+\.\d s, \d+ segments>", repr(r)), repr(r)
    assert repr(generated_net.route((0, 0), (1, 1))).startswith("<astrada.Route ")


def test_one_way_rules_ignored_with_disabled_edges(drawn):
    r = astrada.Network(drawn["sidecar"]).route((X0 + 3000, Y0), (X0 + 2000, Y0), use_disabled_edges=True,
                                                snap="vertex")
    assert r.ok and r.segments.tolist() == [40]


def test_damaged_networks_fail_the_request(tmp_path):
    """Segment 7 lacks its second edge; segment 8 leads to vertex 99, outside the array."""
    points = [(0, 0), (1000, 0), (0, 1000), (5000, 5000)]
    path = tmp_path / "damaged.vd"
    netfiles.write(path, points, [(1, 3, 8, 1000, 3, True, True)])
    vertices, edges = netfiles.read(path)
    edges = edges.copy()
    edges["to"][0] = 99
    with open(netfiles.edge_file(path), "wb") as f:
        f.write(b"CRBD1\n" + edges.tobytes())
    r = astrada.Network(path).route((0, 0), (0, 1000))
    assert r.status == "damaged-network"
    not_found(r)

    one_way = tmp_path / "single.vd"
    netfiles.write(one_way, points, [(1, 2, 7, 1000, 3, True, True)])
    vertices, edges = netfiles.read(one_way)
    with open(one_way, "wb") as f:
        counts = vertices.copy()
        counts["count"][1] = 0
        f.write(b"CRVD1\n" + np.uint32(len(points)).tobytes() + counts.tobytes())
    with open(netfiles.edge_file(one_way), "wb") as f:
        f.write(b"CRBD1\n" + edges[:1].tobytes())
    r = astrada.Network(one_way).route((0, 0), (1000, 0))
    assert r.status == "no-opposite-edge"
    not_found(r)


def test_start_not_found_on_a_network_of_one_vertex(tmp_path):
    path = tmp_path / "one.vd"
    netfiles.write(path, [(0, 0)], [])
    r = astrada.Network(path).route((0, 0), (10, 10))
    assert r.status == "start-not-found"
    assert r.start is None and r.start_vertex == 0
    not_found(r)


@pytest.mark.parametrize("start, end, line", [
    # Shape 10 forwards, shape 20 backwards (it is stored from 3 to 2).
    (1, 3, [(0, 0), (500, 200), (1000, 0), (1500, -200), (2000, 0)]),
    (3, 1, [(2000, 0), (1500, -200), (1000, 0), (500, 200), (0, 0)]),
    # Segment 30 has no shape: a straight line.
    (1, 4, [(0, 0), (500, 200), (1000, 0), (1000, -1000)]),
])
def test_coordinates_follow_the_road_shapes(drawn, start, end, line):
    points = drawn["points"]
    metres = [(X0 + x, Y0 + y) for x, y in line]
    net = astrada.Network(drawn["sidecar"])
    r = net.route(points[start - 1], points[end - 1], mode="distance")
    assert r.ok
    np.testing.assert_allclose(r.coordinates, net.to_lonlat(metres), rtol=0, atol=1e-9)
    geo = json.loads(json.dumps(r.__geo_interface__))
    assert geo["type"] == "LineString"
    assert geo["coordinates"] == r.coordinates.tolist()
    assert all(isinstance(v, float) for p in geo["coordinates"] for v in p)
    # Without the sidecar: straight from vertex to vertex, in metres.
    bare = astrada.Network(drawn["bare"]).route(points[start - 1], points[end - 1], mode="distance")
    assert bare.coordinates.tolist() == [list(points[v - 1]) for v in bare.vertices.tolist()]


def test_shapely_takes_routes(drawn):
    geometry = pytest.importorskip("shapely.geometry")
    net = astrada.Network(drawn["bare"])
    found = geometry.shape(net.route(drawn["points"][0], drawn["points"][3], mode="distance"))
    assert found.geom_type == "LineString" and found.length == 2000  # 1 -> 2 -> 4, straight, in metres
    assert geometry.shape(net.route(drawn["points"][4], drawn["points"][2])).is_empty


def test_coordinates_of_real_roads(andorra):
    """Along the OSM shapes: the line runs from the snapped start through every vertex between the route's first
    and last edges, in order, to the snapped end, and is as long as the route."""
    net = astrada.Network(andorra)
    vertices, _ = netfiles.read(andorra)
    points = random_points(andorra, 20, seed=5)
    routes = 0
    for start, end in zip(points[::2], points[1::2]):
        r = net.route(start, end, mode="distance")
        if not r.ok:
            continue
        routes += 1
        lon, lat = r.coordinates.T
        assert (1.3 < lon).all() and (lon < 1.9).all() and (42.3 < lat).all() and (lat < 42.7).all()
        line = net.from_lonlat(lon, lat)
        assert tuple(line[0]) == r.start and tuple(line[-1]) == r.end
        at = 0
        for v in r.vertices[1:-1]:
            hits = np.flatnonzero((line[at:] == (vertices["x"][v - 1], vertices["y"][v - 1])).all(axis=1))
            assert len(hits), f"vertex {v} is not on the line after point {at}"
            at += hits[0]
        # Lengths are the projected polylines rounded up per segment; the
        # shapes' points are rounded to metres.
        length = np.hypot(*np.diff(line.astype(np.float64), axis=0).T).sum()
        assert abs(length - r.length_m) <= 0.01 * r.length_m + 2 * len(r.segments)
    assert routes >= 5
