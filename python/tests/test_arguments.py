"""Bad arguments raise ValueError or TypeError naming what is wrong; nothing wraps."""
import numpy as np
import pytest

import astrada

P = (400100, 5500100)
Q = (401000, 5501000)


@pytest.mark.parametrize("points, error, words", [
    ([[1, 2, 3]], ValueError, "shape (N, 2)"),
    ([1, 2, 3], ValueError, "shape (N, 2)"),
    ([[[1, 2]]], ValueError, "shape (N, 2)"),
    ([[1, 2], [3]], ValueError, "not an array of numbers"),
    ([[0.5, 2]], ValueError, "not a whole number"),
    ([[np.nan, 2]], ValueError, "not a whole number"),
    ([[np.inf, 2]], ValueError, "not a whole number"),
    ([[2**31, 0]], ValueError, "outside 32 bits"),
    ([[0, -2**31 - 1]], ValueError, "outside 32 bits"),
    (np.array([[2**63, 0]], dtype=np.uint64), ValueError, "outside 32 bits"),
    ([[2**70, 0]], ValueError, "outside 32 bits"),
    ([[2.0**31, 0]], ValueError, "outside 32 bits"),
    ([["1", "2"]], TypeError, "must hold integers"),
    ([[True, False]], TypeError, "booleans"),
    ([[None, 1]], TypeError, "NoneType"),
    ([[1 + 2j, 1]], TypeError, "must hold integers"),
    ("points", TypeError, "must hold integers"),
])
def test_bad_points(generated_net, points, error, words):
    with pytest.raises(error, match="sources") as info:
        generated_net.table(points, [P])
    assert words in str(info.value)
    with pytest.raises(error):
        generated_net.nearest(points)


@pytest.mark.parametrize("points, expected", [
    ([[-2**31, 2**31 - 1]], [[-2**31, 2**31 - 1]]),
    (np.array([[400100.0, 5500100.0]]), [list(P)]),
    (np.array([[7, 8]], dtype=np.int16), [[7, 8]]),
    (np.array([[7, 8]], dtype=np.uint8), [[7, 8]]),
    (np.array([[7, np.int64(8)]], dtype=object), [[7, 8]]),
    ([(1, 2), [3, 4.0]], [[1, 2], [3, 4]]),
    (np.arange(8, dtype=np.int64).reshape(4, 2)[::2], [[0, 1], [4, 5]]),
    ([], []),
])
def test_points_taken(generated_net, points, expected):
    # nearest gives a point back unchanged only where it snaps to nothing, so
    # the conversion is seen through astrada._core._points, which every call uses.
    got = astrada._core._points(points, "points")
    assert got.dtype == np.int32 and got.reshape(-1, 2).tolist() == expected
    assert generated_net.nearest(points)[0].shape == (len(expected), 2)


@pytest.mark.parametrize("point, error", [
    ((1, 2, 3), ValueError),
    ([[1, 2]], ValueError),
    ((2**31, 0), ValueError),
    ((1.5, 0), ValueError),
    ((True, False), TypeError),
    ("ab", TypeError),
    (None, TypeError),
])
def test_bad_route_points(generated_net, point, error):
    with pytest.raises(error, match="start"):
        generated_net.route(point, Q)
    with pytest.raises(error, match="end"):
        generated_net.route(Q, point)


@pytest.mark.parametrize("keywords, error, words", [
    ({"mode": "TIME"}, ValueError, "'time', 'distance' or 'cost'"),
    ({"mode": "fastest"}, ValueError, "not 'fastest'"),
    ({"mode": 0}, TypeError, "mode must be a str"),
    ({"mode": None}, TypeError, "mode must be a str"),
    ({"speeds": (0, 90, 70, 50)}, ValueError, "speeds: 0 is outside 1 to 65535 km/h"),
    ({"speeds": (130, 90, 70, -5)}, ValueError, "outside 1 to 65535"),
    ({"speeds": (130, 90, 70, 65536)}, ValueError, "outside 1 to 65535"),
    ({"speeds": (130, 90, 70)}, ValueError, "4 numbers"),
    ({"speeds": (130, 90, 70, 50, 40)}, ValueError, "4 numbers"),
    ({"speeds": 130}, ValueError, "4 numbers"),
    ({"speeds": (130, 90.5, 70, 50)}, ValueError, "whole number"),
    ({"speeds": ("130", 90, 70, 50)}, TypeError, "speeds must hold integers"),
    ({"mode": "cost", "cost_rates": (100, 0, 115)}, ValueError, "classes 3 and up is 0"),
    ({"cost_rates": (100, 130)}, ValueError, "3 numbers"),
    ({"cost_rates": (100, 130, 70000)}, ValueError, "outside 0 to 65535"),
    ({"use_disabled_edges": 1}, TypeError, "True or False"),
    ({"use_disabled_edges": "no"}, TypeError, "True or False"),
    ({"lengths": 1}, TypeError, "lengths must be True or False"),
    ({"durations": None}, TypeError, "durations must be True or False"),
    ({"colour": "red"}, TypeError, "got an unexpected keyword argument 'colour'"),
    ({"snap": "roads"}, ValueError, "snap must be 'road' or 'vertex', not 'roads'"),
    ({"snap": 1}, TypeError, "snap must be None, 'road' or 'vertex'"),
    ({"radius": 0}, ValueError, "radius must be a finite number above 0"),
    ({"radius": float("nan")}, ValueError, "radius must be a finite number above 0"),
    ({"radius": True}, TypeError, "radius must be a number"),
    ({"radius": 50, "snap": "vertex"}, ValueError, "radius bounds road snapping"),
    ({"road_speeds": [("residential", 30)]}, TypeError, "road_speeds must be a dict"),
    ({"road_speeds": {"footway": 5}}, ValueError, "road_speeds: 'footway' is no highway value"),
    ({"road_speeds": {"residential": -1}}, ValueError, "road_speeds['residential'] must be a finite number above 0"),
    ({"road_speeds": {"residential": "30"}}, TypeError, "road_speeds['residential'] must be a number"),
    ({"road_speeds": {3: 30}}, TypeError, "the keys are highway values"),
    ({"maxspeed_factor": 0}, ValueError, "maxspeed_factor must be a finite number above 0"),
    ({"walk_speed": "slow"}, TypeError, "walk_speed must be a number"),
    ({"no_limit_speed": float("inf")}, ValueError, "no_limit_speed must be a finite number above 0"),
    ({"max_speed": -3}, ValueError, "max_speed must be a finite number above 0"),
    ({"legacy": True, "snap": "road"}, ValueError, "snap='road' does not go with legacy=True"),
    ({"legacy": True, "radius": 10}, ValueError, "legacy=True snaps to vertices"),
    ({"legacy": True, "road_speeds": {"residential": 30}}, ValueError, "legacy=True prices by the class profile"),
    ({"exclude": "ferries"}, ValueError, "exclude: 'ferries' is no class of road"),
    ({"exclude": "motorway,"}, ValueError, "exclude: '' is no class of road"),
    ({"exclude": ["motorway", None]}, TypeError, "exclude: the class names are str, not NoneType"),
    ({"exclude": 3}, TypeError, "exclude must be None, a str such as 'motorway,toll' or a sequence"),
    ({"exclude": b"motorway"}, TypeError, "not bytes"),
    ({"legacy": True, "exclude": "toll"}, ValueError, "exclude needs the road profile"),
    # The generated network's map data knows no road classes.
    ({"exclude": "motorway"}, ValueError, "exclude='motorway' needs the roads' classes"),
])
def test_bad_keywords(generated_net, keywords, error, words):
    with pytest.raises(error) as info:
        generated_net.table([P], [Q], **keywords)
    assert words in str(info.value)
    route_keywords = {k: v for k, v in keywords.items() if k not in ("lengths", "durations")}
    if route_keywords:
        with pytest.raises(error):
            generated_net.route(P, Q, **route_keywords)


@pytest.mark.parametrize("call, words", [
    (lambda net, tmp: astrada.generate(tmp / "g.vd", vertex=500), "generate() got an unexpected keyword argument 'vertex'"),
    (lambda net, tmp: astrada.generate(tmp / "g.vd"), "generate() missing 1 required keyword-only argument: 'vertices'"),
    (lambda net, tmp: astrada.build(tmp / "a.osm", tmp / "a.vd", projection="EPSG:32633"),
     "build() got an unexpected keyword argument 'projection'"),
    (lambda net, tmp: astrada.Network(net.path, sidecar=None), "Network.__init__() got an unexpected keyword argument"),
    (lambda net, tmp: net.route(P, Q, mod="time"), "Network.route() got an unexpected keyword argument 'mod'"),
    (lambda net, tmp: net.route(P), "Network.route() missing 1 required positional argument: 'end'"),
    (lambda net, tmp: net.nearest([P], [Q]), "Network.nearest() takes 2 positional arguments but 3 were given"),
    (lambda net, tmp: net.to_lonlat(points=[P]), "Network.to_lonlat() got an unexpected keyword argument 'points'"),
    (lambda net, tmp: net.snap([P], 50), "Network.snap() takes 2 positional arguments but 3 were given"),
    (lambda net, tmp: net.table([P], [Q], road_speed={}), "Network.table() got an unexpected keyword argument 'road_speed'"),
])
def test_calls_that_do_not_fit_say_why_as_python_does(generated_net, tmp_path, call, words):
    with pytest.raises(TypeError) as info:
        call(generated_net, tmp_path)
    assert str(info.value) == words or str(info.value).startswith(words), str(info.value)
    assert "incompatible" not in str(info.value)


def test_docstrings_open_with_the_signature():
    assert astrada.generate.__doc__.startswith("generate(output, *, vertices, seed=1) -> BuildSummary\n")
    assert astrada.Network.route.__doc__.startswith("route(start, end, *, mode='time',")
    assert "Overloaded" not in astrada.Network.table.__doc__


def test_zero_rates_outside_cost_mode_are_taken(generated_net):
    assert generated_net.route(P, Q, mode="time", cost_rates=(0, 0, 0)).ok


def test_everything_after_the_points_is_keyword_only(generated_net):
    with pytest.raises(TypeError):
        generated_net.route(P, Q, "distance")
    with pytest.raises(TypeError):
        generated_net.table([P], [Q], "distance")


def test_numpy_scalars_and_arrays_as_profile(generated_net):
    a = generated_net.route(P, Q, mode="time", speeds=np.array([100, 80, 60, 30]), use_disabled_edges=np.bool_(True))
    b = generated_net.route(P, Q, mode="time", speeds=(100, 80, 60, 30), use_disabled_edges=True)
    assert a.ok and (a.cost, a.segments.tolist()) == (b.cost, b.segments.tolist())
