"""The hierarchy from Python: prepare, routes and tables on it by default and
the exact search with legacy=True, both giving least costs; progress and
cancelling."""
import math
from pathlib import Path

import numpy as np
import pytest

import astrada


@pytest.fixture(scope="module")
def prepared(tmp_path_factory):
    path = tmp_path_factory.mktemp("hierarchy") / "gen.vd"
    astrada.generate(path, vertices=3000, seed=7)
    seen = []
    astrada.prepare(path, threads=2, progress=seen.append)
    assert seen and seen[-1] == 1.0
    assert all(a <= b for a, b in zip(seen, seen[1:]))
    return path


def test_a_prepared_network_routes_on_its_hierarchy_with_the_exact_costs(prepared):
    net = astrada.Network(prepared)
    assert net.has_hierarchy and net.hierarchy_message == ""
    rng = np.random.default_rng(3)
    points = rng.integers([400000, 5500000], [409000, 5506000], size=(12, 2))
    for mode in ("time", "distance", "cost"):
        for a, b in zip(points[:6], points[6:]):
            # Vertex snapping on both: legacy=True snaps as the engine does.
            fast, exact = net.route(a, b, mode=mode, snap="vertex"), net.route(a, b, mode=mode, legacy=True)
            assert fast.hierarchy and not exact.hierarchy
            assert fast.status == exact.status
            if fast.ok:
                # gen's classes keep the A* estimate a lower bound at these speeds: both are least costs.
                assert fast.cost == pytest.approx(exact.cost, rel=1e-9)
                assert fast.start == exact.start and fast.end == exact.end
    fast = net.table(points, points, lengths=True, durations=True, snap="vertex")
    exact = net.table(points, points, lengths=True, durations=True, legacy=True)
    np.testing.assert_allclose(fast.costs, exact.costs, rtol=1e-9)
    assert np.all(np.diag(fast.costs) == 0)


def test_an_unprepared_network_says_why_and_answers_exactly(generated):
    net = astrada.Network(generated)
    assert not net.has_hierarchy
    assert "no hierarchy file" in net.hierarchy_message
    route = net.route((400100, 5500100), (405000, 5504000))
    assert route.ok and not route.hierarchy


def test_prepare_cancels_and_refuses(tmp_path):
    path = tmp_path / "g.vd"
    astrada.generate(path, vertices=2000, seed=2)
    with pytest.raises(InterruptedError, match="cancelled"):
        astrada.prepare(path, progress=lambda done: True)
    assert not Path(str(path) + ".cch").exists()

    def fails(done):
        raise ZeroDivisionError("from the callback")

    with pytest.raises(ZeroDivisionError, match="from the callback"):
        astrada.prepare(path, progress=fails)
    assert not Path(str(path) + ".cch").exists()
    with pytest.raises(astrada.NetworkError, match="none.vd"):
        astrada.prepare(tmp_path / "none.vd")
    with pytest.raises(ValueError, match="threads"):
        astrada.prepare(path, threads=0)
    with pytest.raises(TypeError, match="progress"):
        astrada.prepare(path, progress=3)
