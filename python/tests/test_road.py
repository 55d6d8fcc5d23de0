"""Road snapping and the road profile from Python: the same positions and
totals as the C interface for the same points, the road profile's values as
docs/road-profile.md gives them, exclusions, lines cut at the snapped
points, radius refusals, and legacy=True left as the engine answers."""
import math

import numpy as np
import pytest

import astrada
import netfiles
from capi import CNetwork
from conftest import X0, Y0, extract, random_points

STATUS = {0: "ok", 1: "start-not-found", 2: "end-not-found", 3: "no-route"}


@pytest.fixture(scope="module")
def prepared_andorra(tmp_path_factory):
    path = tmp_path_factory.mktemp("road") / "andorra.vd"
    astrada.build(extract("andorra.osm.pbf"), path)
    astrada.prepare(path, threads=2)
    return path


# name: (path, answered on the hierarchy, the map data has road attributes)
@pytest.fixture(scope="module", params=["andorra-prepared", "drawn", "generated"])
def network(request):
    if request.param == "andorra-prepared":
        path, hierarchy, attributes = request.getfixturevalue("prepared_andorra"), True, True
    elif request.param == "drawn":  # a version 1 sidecar: shapes, no attributes
        path, hierarchy, attributes = request.getfixturevalue("drawn")["sidecar"], False, False
    else:  # gen's version 3 sidecar holds no roads
        path, hierarchy, attributes = request.getfixturevalue("generated"), False, False
    c = CNetwork(path)
    yield path, astrada.Network(path), c, hierarchy, attributes
    c.close()


ROAD_KEYWORDS = ["road_speeds", "maxspeed_factor", "walk_speed", "no_limit_speed", "max_speed"]
PROFILE_KEYWORDS = ["mode", "speeds", "cost_rates", "use_disabled_edges"]
KEYWORDS = [
    {},
    {"snap": "vertex"},
    {"mode": "distance", "radius": 40},
    {"mode": "cost", "use_disabled_edges": True},
    {"road_speeds": {"residential": 40, "service": 5, "class3": 20}, "maxspeed_factor": 0.9, "max_speed": 100},
]


def c_request(c, keywords, hierarchy, attributes):
    """The C interface's arguments for the package's keywords: the road profile where the map data has road
    attributes, a metric of it on a prepared network."""
    profile = {k: keywords[k] for k in PROFILE_KEYWORDS if k in keywords}
    road = c.road_profile(**{k: keywords[k] for k in ROAD_KEYWORDS if k in keywords}) if attributes else None
    metric = c.metric(c.profile(**profile), road) if hierarchy else None
    return dict(snap=keywords.get("snap", "road"), radius=keywords.get("radius"), road=road, metric=metric, **profile)


@pytest.mark.parametrize("keywords", KEYWORDS, ids=lambda k: "-".join(map(str, k)) or "default")
def test_road_routes_equal_the_c_interface(network, keywords):
    path, net, c, hierarchy, attributes = network
    arguments = c_request(c, keywords, hierarchy, attributes)
    points = random_points(path, 60, seed=13)
    found = 0
    # Vertex snapping by the class profile is astrada_route_find's.
    legacy = arguments["snap"] == "vertex" and arguments["road"] is None
    for start, end in zip(points[::2], points[1::2]):
        r = net.route(start, end, **keywords)
        if legacy:
            status, want = c.route(start, end, **{k: keywords[k] for k in PROFILE_KEYWORDS if k in keywords})
            a = b = None
            if status != 1:
                a = (want["start"], math.dist(start, want["start"]), 0, 0.0)
            if status not in (1, 2):
                b = (want["end"], math.dist(end, want["end"]), 0, 0.0)
            want = {k: want[k] for k in ("cost", "length_m", "duration_s", "segments")}
        else:
            status, want, (a, b) = c.road_route(start, end, **arguments)
        assert r.status == STATUS[status]
        assert (r.snap, r.road_profile, r.hierarchy) == (arguments["snap"], attributes, hierarchy)
        assert {"cost": r.cost, "length_m": r.length_m, "duration_s": r.duration_s,
                "segments": r.segments.tolist()} == want
        if status != 1:
            assert tuple(r.start_position) == a and r.start == a[0]
        if status not in (1, 2):
            assert tuple(r.end_position) == b and r.end == b[0]
        found += r.ok
    assert found > 15


@pytest.mark.parametrize("keywords", KEYWORDS[:3] + KEYWORDS[4:], ids=lambda k: "-".join(map(str, k)) or "default")
def test_road_tables_equal_the_c_interface(network, keywords):
    path, net, c, hierarchy, attributes = network
    sources, targets = random_points(path, 9, seed=5), random_points(path, 11, seed=6)
    got = net.table(sources, targets, lengths=True, durations=True, **keywords)
    arguments = c_request(c, keywords, hierarchy, attributes)
    if arguments["snap"] == "vertex" and arguments["road"] is None:  # astrada_table's
        want = c.table(sources, targets, **{k: keywords[k] for k in PROFILE_KEYWORDS if k in keywords})
    else:
        want = c.road_table(sources, targets, **arguments)
    for array, expected in zip(got, want):
        np.testing.assert_array_equal(array, expected)
    assert np.isfinite(got.costs).mean() > 0.3


def test_snap_equals_the_c_interface(prepared_andorra):
    net, c = astrada.Network(prepared_andorra), CNetwork(prepared_andorra)
    points = random_points(prepared_andorra, 200, seed=8) + np.random.default_rng(1).integers(-400, 400, (200, 2))
    for radius in (None, 60):
        got = net.snap(points, radius=radius)
        assert isinstance(got, astrada.Positions)
        for i, p in enumerate(points):
            status, (point, distance, segment, fraction) = c.snap(p, radius)
            if status == 0:
                assert (tuple(got.points[i]), got.distance_m[i], got.segments[i], got.fractions[i]) == \
                    (point, distance, segment, fraction)
            else:
                assert (got.points[i].tolist(), got.distance_m[i], got.segments[i]) == (p.tolist(), math.inf, 0)
                assert math.isnan(got.fractions[i])
        assert (got.segments == 0).any() == (radius is not None)
    assert [a.shape for a in net.snap([])] == [(0, 2), (0,), (0,), (0,)]
    c.close()


def test_legacy_stays_the_engines_answer_on_a_prepared_extract(prepared_andorra):
    net, c = astrada.Network(prepared_andorra), CNetwork(prepared_andorra)
    points = random_points(prepared_andorra, 40, seed=4)
    for start, end in zip(points[::2], points[1::2]):
        r = net.route(start, end, legacy=True)
        status, want = c.route(start, end)
        assert (r.snap, r.road_profile, r.hierarchy) == ("vertex", False, False)
        assert {"start": r.start, "end": r.end, "start_vertex": r.start_vertex, "end_vertex": r.end_vertex,
                "cost": r.cost, "length_m": r.length_m, "duration_s": r.duration_s,
                "segments": r.segments.tolist()} == want
        if r.ok:
            assert r.start_position.segment == 0 and r.start_position.point == r.start
    got = net.table(points, points, lengths=True, durations=True, legacy=True)
    for array, expected in zip(got, c.table(points, points)):
        np.testing.assert_array_equal(array, expected)
    c.close()


@pytest.fixture(scope="module")
def lined(tmp_path_factory):
    r"""
    1 --21-- 2 --22--> 3 --23-- 4 --24-- 5 --25-- 6        7: sentinel

    1000 m segments along y = Y0: 21 residential; 22 primary, one-way 2 -> 3,
    maxspeed 60 that way; 23 secondary, maxspeed=walk; 24 motorway,
    maxspeed=none; 25 (class 2) has no map data.
    """
    path = tmp_path_factory.mktemp("lined") / "lined.vd"
    points = [(X0 + 1000 * k, Y0) for k in range(6)] + [(X0 + 90000, Y0 + 90000)]
    netfiles.write(path, points, [(1, 2, 21, 1000, 3, True, True), (2, 3, 22, 1000, 1, True, False),
                                  (3, 4, 23, 1000, 2, True, True), (4, 5, 24, 1000, 0, True, True),
                                  (5, 6, 25, 1000, 2, True, True)])
    roads = [(21, 1, 2, "residential", 0, 0), (22, 2, 3, "primary", 60, 0), (23, 3, 4, "secondary", 254, 254),
             (24, 4, 5, "motorway", 255, 255)]
    netfiles.write_roads(path, "EPSG:32633", len(points), 5,
                         [r + ([points[r[1] - 1], points[r[2] - 1]],) for r in roads])
    return path


@pytest.mark.parametrize("segment, keywords, kmh", [
    (21, {}, 25),
    (21, {"road_speeds": {"residential": 50}}, 50),
    (22, {}, 48),  # 0.8 of the posted 60
    (22, {"maxspeed_factor": 1.0, "road_speeds": {"primary": 20}}, 60),  # the posted limit, not the type's speed
    (23, {"walk_speed": 5}, 5),
    (24, {}, 104),  # maxspeed=none as if 130 were posted
    (24, {"no_limit_speed": 150, "max_speed": 110}, 110),
    (25, {}, 55),  # no map data: class 2's speed of the road profile
    (25, {"road_speeds": {"class2": 100}}, 100),
    (25, {"legacy": True}, 70),  # the class profile
])
def test_the_road_profiles_values_as_documented(lined, segment, keywords, kmh):
    net = astrada.Network(lined)
    # From a quarter to three quarters of the segment (with legacy=True: vertex to vertex).
    start, end = (X0 + 1000 * (segment - 21) + 250, Y0 + 10), (X0 + 1000 * (segment - 21) + 750, Y0 - 10)
    r = net.route(start, end, **keywords)
    assert r.ok and r.segments.tolist() == [segment]
    assert r.length_m == (1000 if keywords.get("legacy") else 500)
    assert r.duration_s == pytest.approx(r.length_m / (kmh / 3.6), rel=1e-12)
    t = net.table([start], [end], durations=True, **keywords)
    assert t.durations[0, 0] == pytest.approx(r.duration_s, rel=1e-12)


def test_positions_at_vertices_leave_no_segment_of_0_m(lined):
    r = astrada.Network(lined).route((X0 + 1000, Y0), (X0 + 3000, Y0))
    assert r.ok and r.segments.tolist() == [22, 23] and r.vertices.tolist() == [2, 3, 4] and r.length_m == 2000


def test_coordinates_run_from_snapped_point_to_snapped_point(drawn):
    net = astrada.Network(drawn["sidecar"])
    r = net.route((X0 + 250, Y0 + 150), (X0 + 1600, Y0 - 150))
    assert r.ok and r.snap == "road" and r.start_vertex == 0
    assert (r.start_position.segment, r.end_position.segment) == (10, 20)
    # 10 forwards from the start past its bend; 20 from 2, against its stored direction, to the end.
    metres = [r.start, (X0 + 500, Y0 + 200), (X0 + 1000, Y0), (X0 + 1500, Y0 - 200), r.end]
    np.testing.assert_allclose(r.coordinates, net.to_lonlat(metres), rtol=0, atol=1e-9)
    assert r.start_position.distance_m == pytest.approx(abs(250 * 200 - 150 * 500) / math.hypot(500, 200), abs=1e-6)


def test_radius_refusals(drawn):
    net = astrada.Network(drawn["sidecar"])
    beside, far = (X0 + 250, Y0 + 150), (X0 + 1000, Y0 + 900)
    r = net.route(beside, (X0 + 1000, Y0), radius=10)
    assert r.status == "start-not-found" and r.start is None and r.start_position is None
    assert r.coordinates.shape == (0, 2) and math.isinf(r.cost)
    r = net.route(beside, far, radius=100)
    assert r.status == "end-not-found" and r.end_position is None
    assert r.start_position.segment == 10 and r.start_position.distance_m < 100
    t = net.table([beside, far], [beside], mode="distance", radius=100)
    assert t.tolist() == [[0], [math.inf]]
    assert net.snap([beside, far], radius=100).segments.tolist() == [10, 0]


@pytest.mark.parametrize("exclude, bits, segments", [
    (None, 0, [10]),
    ("", 0, [10]),
    ("ferry", 0, [10]),
    ("toll", 2, [10]),
    ("motorway", 1, [20, 30]),
    (["motorway", "ferry"], 1, [20, 30]),
    ("motorway,toll", 3, [40, 50]),
    (("toll", "motorway"), 3, [40, 50]),
])
@pytest.mark.parametrize("prepared", [False, True], ids=["exact", "hierarchy"])
def test_exclusions_equal_the_c_interface(excluding, prepared, exclude, bits, segments):
    path = excluding["prepared" if prepared else "net"]
    net, c = astrada.Network(path), CNetwork(path)
    road = c.road_profile(exclude=bits)
    metric = c.metric(c.profile(), road) if prepared else None
    # 50 m off the motorway: leaving it out moves the start onto another road.
    start, end = (X0 + 1000, Y0 + 50), (X0 + 2100, Y0)
    r = net.route(start, end, exclude=exclude)
    status, want, (a, b) = c.road_route(start, end, "road", road=road, metric=metric)
    assert status == 0 and want["segments"] == segments
    assert (r.road_profile, r.hierarchy) == (True, prepared)
    assert {"cost": r.cost, "length_m": r.length_m, "duration_s": r.duration_s,
            "segments": r.segments.tolist()} == want
    assert (tuple(r.start_position), tuple(r.end_position)) == (a, b)
    sources = [start, (X0 - 100, Y0)]
    got = net.table(sources, [end], lengths=True, durations=True, exclude=exclude)
    for array, expected in zip(got, c.road_table(sources, [end], "road", road=road, metric=metric)):
        np.testing.assert_array_equal(array, expected)
    positions = net.snap(sources, exclude=exclude)
    for i, p in enumerate(sources):
        assert c.snap_road(p, road) == (0, (tuple(positions.points[i]), positions.distance_m[i],
                                            positions.segments[i], positions.fractions[i]))
    c.close()


def without_0_m_ends(segments, a, b, roads):
    """The C interface's segments as the package lists them: without an end one of which 0 m is driven, where a
    position lies exactly at the vertex at which the first segment meets the next (or the last the one before)."""
    def at_joint(position, s, t):
        frm, to = roads[s][:2]
        joint = {frm, to} & set(roads[t][:2])
        return position[2] == s and ((position[3] == 0 and frm in joint) or (position[3] == 1 and to in joint))
    if len(segments) > 1 and at_joint(a, segments[0], segments[1]):
        segments = segments[1:]
    if len(segments) > 1 and at_joint(b, segments[-1], segments[-2]):
        segments = segments[:-1]
    return segments


@pytest.mark.parametrize("name, exclude, bits, of_class", [
    ("north-bayreuth.osm.gz", "motorway", 1, lambda highway, flags: highway in ("motorway", "motorway_link")),
    ("andorra.osm.pbf", "toll", 2, lambda highway, flags: "t" in flags),
])
def test_exclusions_on_extracts_equal_the_c_interface(tmp_path, name, exclude, bits, of_class):
    path = tmp_path / "x.vd"
    astrada.build(extract(name), path)
    astrada.prepare(path, threads=2)
    net, c = astrada.Network(path), CNetwork(path)
    vertices, _ = netfiles.read(path)
    roads = netfiles.read_roads(path)
    excluded = {segment for segment, (_, _, highway, flags) in roads.items() if of_class(highway, flags)}
    # Random requests, and some along roads of the class, which leaving it out moves off them.
    points = random_points(path, 120, seed=9)
    requests = list(zip(points[::2].tolist(), points[1::2].tolist()))
    for segment in sorted(excluded)[:20]:
        frm, to = roads[segment][:2]
        requests.append(((int(vertices["x"][frm - 1]) + 3, int(vertices["y"][frm - 1]) - 2),
                         (int(vertices["x"][to - 1]) - 2, int(vertices["y"][to - 1]) + 3)))
    road = c.road_profile(exclude=bits)
    metric = c.metric(c.profile(), road)
    drove_excluded = found = 0
    for start, end in requests:
        drove_excluded += bool(excluded & set(net.route(start, end).segments.tolist()))
        r = net.route(start, end, exclude=exclude)
        status, want, (a, b) = c.road_route(start, end, "road", road=road, metric=metric)
        assert r.status == STATUS[status]
        assert not excluded & set(want["segments"])
        want["segments"] = without_0_m_ends(want["segments"], a, b, roads)
        assert {"cost": r.cost, "length_m": r.length_m, "duration_s": r.duration_s,
                "segments": r.segments.tolist()} == want
        found += r.ok
    assert drove_excluded > 0 and found > len(requests) // 2
    c.close()
