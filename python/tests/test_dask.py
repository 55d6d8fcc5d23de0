"""astrada.dask.table on a LocalCluster of two worker processes."""
import os
import signal
import threading
import time

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
import dask  # noqa: E402

import astrada  # noqa: E402
import astrada.dask  # noqa: E402
from conftest import X0, Y0, random_points  # noqa: E402


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None, silence_logs=40)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


@pytest.fixture(scope="module")
def points(generated):
    return random_points(generated, 90, seed=21), random_points(generated, 40, seed=22)


@pytest.mark.parametrize("keywords", [
    {"mode": "distance"},
    {"mode": "time", "speeds": (100, 80, 60, 30), "lengths": True, "durations": True},
    {"mode": "cost", "durations": True},
    # The snapping keywords reach the workers: each gives another matrix than the default.
    {"snap": "vertex", "mode": "distance"},
    {"radius": 20, "mode": "distance"},
    {"legacy": True, "durations": True},
])
def test_the_same_matrix_as_one_network(client, generated, points, keywords):
    sources, targets = points
    want = astrada.Network(generated).table(sources, targets, **keywords)
    got = astrada.dask.table(generated, sources, targets, client=client, chunk_size=7, **keywords)
    assert type(got) is type(want)
    for a, b in zip(*(([got], [want]) if isinstance(want, np.ndarray) else (got, want))):
        if b is None:
            assert a is None
        else:
            np.testing.assert_array_equal(a, b)
    if {"snap", "radius", "legacy"} & set(keywords):
        default = astrada.Network(generated).table(sources, targets, mode=keywords.get("mode", "time"))
        assert not np.array_equal(want if isinstance(want, np.ndarray) else want.costs, default)


def test_each_worker_opens_the_network_once(client, generated, points):
    sources, targets = points
    before = client.run(os.getpid)
    astrada.dask.table(generated, sources, targets, client=client, chunk_size=3)
    astrada.dask.table(generated, sources, targets, client=client, chunk_size=5, mode="distance")
    opened = client.run(astrada.dask._opened_networks)
    assert client.run(os.getpid) == before, "a worker was replaced meanwhile"
    assert list(opened.values()) == [{str(generated): 1}] * 2


def test_as_a_dask_array(client, generated, points):
    sources, targets = points
    t = astrada.dask.table(generated, sources, targets, chunk_size=25, as_dask_array=True, lengths=True)
    assert t.durations is None
    assert t.costs.shape == (90, 40) and t.costs.chunks[0] == (25, 25, 25, 15)
    costs, lengths = dask.compute(t.costs, t.lengths)
    want = astrada.Network(generated).table(sources, targets, lengths=True)
    np.testing.assert_array_equal(costs, want.costs)
    np.testing.assert_array_equal(lengths, want.lengths)


def test_the_current_client_and_empty_tables(client, generated, points):
    sources, targets = points
    np.testing.assert_array_equal(astrada.dask.table(generated, sources[:4], targets),
                                  astrada.Network(generated).table(sources[:4], targets))
    assert astrada.dask.table(generated, [], targets).shape == (0, 40)
    assert astrada.dask.table(generated, sources, [], lengths=True).lengths.shape == (90, 0)
    assert astrada.dask.table(generated, [], targets, as_dask_array=True).compute().shape == (0, 40)


def test_exclusions_reach_the_workers(client, excluding, generated):
    points = [(X0 + 1000, Y0 + 50), (X0 - 100, Y0), (X0 + 2100, Y0)]
    net = astrada.Network(excluding["net"])
    want = net.table(points, points, exclude=["motorway"])
    got = astrada.dask.table(excluding["net"], points, points, client=client, chunk_size=1, exclude=["motorway"])
    np.testing.assert_array_equal(got, want)
    assert not np.array_equal(want, net.table(points, points))
    # A network whose map data knows no road classes refuses them in the workers, as Network.table does.
    with pytest.raises(ValueError, match="needs the roads' classes"):
        astrada.dask.table(generated, points, points, client=client, exclude="toll")


@pytest.mark.parametrize("keywords, error", [
    ({"sources": [[1, 2, 3]]}, ValueError),
    ({"targets": [[0.5, 1]]}, ValueError),
    ({"mode": "fastest"}, ValueError),
    ({"speeds": (0, 1, 2, 3)}, ValueError),
    ({"chunk_size": 0}, ValueError),
    ({"chunk_size": 2.0}, TypeError),
    ({"as_dask_array": "yes"}, TypeError),
    ({"colour": "red"}, TypeError),
    ({"vertex_file": 17}, TypeError),
    ({"snap": "roads"}, ValueError),
    ({"radius": -5}, ValueError),
    ({"road_speeds": {"footway": 5}}, ValueError),
    ({"legacy": True, "snap": "road"}, ValueError),
    ({"exclude": "ferries"}, ValueError),
    ({"exclude": 5}, TypeError),
])
def test_bad_arguments_are_refused_before_any_task(client, generated, keywords, error):
    arguments = {"vertex_file": generated, "sources": [(400100, 5500100)], "targets": [(400100, 5500100)],
                 "client": client}
    arguments.update(keywords)
    with pytest.raises(error):
        astrada.dask.table(**arguments)


class RowsCounted:
    """A client that counts the row tasks sent through it."""

    def __init__(self, client):
        self.client, self.rows = client, 0

    def submit(self, function, *args, **kwargs):
        self.rows += function is astrada.dask._rows
        return self.client.submit(function, *args, **kwargs)

    def __getattr__(self, name):
        return getattr(self.client, name)


def test_a_missing_network_fails_at_once_before_any_task(client, tmp_path):
    counted = RowsCounted(client)
    with pytest.raises(astrada.NetworkError, match="there is no .*missing.vd on the client or the workers"):
        astrada.dask.table(tmp_path / "missing.vd", [(1, 2)] * 50, [(3, 4)], client=counted, chunk_size=5)
    assert counted.rows == 0
    with pytest.raises(astrada.NetworkError, match="missing.vd"):
        astrada.dask.table(tmp_path / "missing.vd", [(1, 2)], [(3, 4)], as_dask_array=True)
    # The vertex file alone is not a network either.
    (tmp_path / "half.vd").write_bytes(b"")
    with pytest.raises(astrada.NetworkError, match="half.bd"):
        astrada.dask.table(tmp_path / "half.vd", [(1, 2)], [(3, 4)], client=counted)
    assert counted.rows == 0


def test_a_killed_worker_changes_nothing(client, generated, points, tmp_path):
    # A copy no worker has opened yet: the first open tells that a task has begun.
    path = tmp_path / "copy.vd"
    for suffix in ("vd", "bd"):
        (tmp_path / f"copy.{suffix}").write_bytes(generated.with_suffix(f".{suffix}").read_bytes())
    sources, targets = points
    sources = np.concatenate([sources] * 6)  # long enough to be killed in the middle
    want = astrada.Network(path).table(sources, targets, lengths=True)
    pids = client.run(os.getpid)
    killed = []

    def kill_one_at_work():
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            for address, counts in client.run(astrada.dask._opened_networks).items():
                if counts.get(str(path)):
                    os.kill(pids[address], signal.SIGKILL)
                    killed.append(address)
                    return
            time.sleep(0.005)

    killer = threading.Thread(target=kill_one_at_work)
    killer.start()
    got = astrada.dask.table(path, sources, targets, client=client, chunk_size=2, lengths=True)
    killer.join()
    assert killed, "no worker was killed"
    np.testing.assert_array_equal(got.costs, want.costs)
    np.testing.assert_array_equal(got.lengths, want.lengths)
    client.wait_for_workers(2, timeout=60)
    assert set(client.run(os.getpid).values()) != set(pids.values())
