"""Origin-destination tables on a Dask cluster, for matrices that outgrow one machine.

    from distributed import Client
    import astrada.dask

    client = Client("tcp://scheduler:8786")
    costs = astrada.dask.table("/data/region.vd", sources, targets, mode="distance")

The sources are cut into chunks of chunk_size rows; each chunk is one task,
which computes its rows with Network.table on a worker. Each worker process
opens the network the first time a task needs it and keeps it for every later
task, so the network files must be readable at the same path on every worker.
A task is a pure function of its rows: when a worker dies, Dask runs its
tasks again elsewhere and the matrix comes out the same. docs/python.md says
how to run a cluster and what a worker's memory must hold.
"""
import os
import threading

import numpy as np

from . import _core

__all__ = ["table", "worker_network"]

# The networks this process has opened, by path, kept for the process's life.
_networks = {}
_opened = {}
_lock = threading.Lock()


def worker_network(path):
    """The Network at path, opened once in this process and kept for later calls.

    Threads of one worker share it (each query runs on a query object of its
    own). Raises astrada.NetworkError when the files cannot be opened here.
    """
    with _lock:
        net = _networks.get(path)
        if net is None:
            net = _core.Network(path)
            _networks[path] = net
            _opened[path] = _opened.get(path, 0) + 1
        return net


def _opened_networks():
    """How often this process opened each network; for checking the cache."""
    with _lock:
        return dict(_opened)


def _rows(path, sources, targets, options):
    """One task: the rows of sources, as a tuple of the arrays asked for."""
    result = worker_network(path).table(sources, targets, **options)
    return tuple(a for a in result if a is not None) if isinstance(result, tuple) else (result,)


def _path(vertex_file):
    try:
        path = os.fspath(vertex_file)
    except TypeError:
        raise TypeError(f"vertex_file must be a str or os.PathLike, not {type(vertex_file).__name__}") from None
    path = os.fsdecode(path)
    if not path:
        raise ValueError("vertex_file is empty")
    # Every worker must find it at the same place, whatever its current folder.
    return os.path.abspath(path)


def _missing_files(files):
    """The files of files that this process does not see (on a worker, too)."""
    return [f for f in files if not os.path.isfile(f)]


def _check_files(path, client):
    # A missing file would fail every task, each with its rows in its
    # worker's log: look for the files once, before any task goes out. Where
    # the client does not see them (workers on other machines), one worker
    # looks.
    files = [path, _core._edge_file(path)]
    # The map data decides the snapping and the speeds: where the client
    # has it, every worker must have it too, or their rows would differ.
    if os.path.isfile(path + ".sidecar"):
        files.append(path + ".sidecar")
    missing = _missing_files(files)
    if missing and client is not None:
        missing = client.submit(_missing_files, files, pure=False).result()
    if missing:
        where = "on the client or the workers" if client is not None else "here"
        error = _core.NetworkError(f"cannot open the network {path}: there is no {missing[0]} {where}")
        error.status = "file-error"
        raise error


def _chunk_size(chunk_size):
    if isinstance(chunk_size, bool) or not isinstance(chunk_size, (int, np.integer)):
        raise TypeError(f"chunk_size must be an int (source rows a task), not {type(chunk_size).__name__}")
    if chunk_size < 1:
        raise ValueError(f"chunk_size must be at least 1, not {chunk_size}")
    return int(chunk_size)


def _current_client(needed=True):
    """The current distributed client; None when there is none and it is not needed."""
    try:
        from distributed import get_client
        return get_client()
    except (ImportError, ValueError):
        if not needed:
            return None
        raise ValueError(
            "astrada.dask.table needs a Dask client: pass client=, or make one first "
            "(distributed.Client('tcp://scheduler:8786'), or distributed.Client() for a local cluster)"
        ) from None


def table(vertex_file, sources, targets, *, client=None, chunk_size=256, as_dask_array=False, mode="time",
          speeds=(130, 90, 70, 50), cost_rates=(100, 130, 115), use_disabled_edges=False, lengths=False,
          durations=False, legacy=False, snap=None, radius=None, road_speeds=None, maxspeed_factor=None,
          walk_speed=None, no_limit_speed=None, max_speed=None, exclude=None):
    """The table of Network(vertex_file).table(sources, targets, ...), computed on a Dask cluster.

    vertex_file: the network's vertex file, at the same path on every worker
        (a relative path is made absolute here, on the client).
    sources, targets: (N, 2) and (M, 2) array-likes of integer metres, as for
        Network.table.
    client: a distributed.Client; None takes the current one.
    chunk_size: source rows a task computes. A task holds chunk_size x M x 8
        bytes for each array asked for.
    as_dask_array: False computes now and returns numpy arrays, the rows
        gathered in order; True returns dask arrays of (chunk_size, M) blocks
        without computing anything, for matrices that do not fit in one
        machine's memory (they compute on the current client; compute them
        together, e.g. dask.compute(costs, lengths), to run each task once).
    mode, speeds, cost_rates, use_disabled_edges, lengths, durations, legacy,
        snap, radius, road_speeds, maxspeed_factor, walk_speed, no_limit_speed,
        max_speed, exclude: as for Network.table (the points snap onto roads
        where the network has map data, and the road profile prices it, and
        keeps off the classes excluded, where the map data has road
        attributes). Costs are in the mode's unit: HUNDREDTHS OF
        A SECOND in time mode, metres in distance mode, the rates' unit in
        cost mode; lengths in metres, durations in seconds; inf where
        unreachable.

    Returns the (N, M) float64 costs, or with lengths or durations the named
    tuple astrada.Table(costs, lengths, durations), None for what was not
    asked. Arguments are checked here, before any task is sent, and so is
    that the network files are there (where the client does not see them,
    one worker looks): a missing file raises astrada.NetworkError at once.
    """
    path = _path(vertex_file)
    sources = _core._points(sources, "sources")
    targets = _core._points(targets, "targets")
    options = _core._profile(mode, speeds, cost_rates, use_disabled_edges)
    options["lengths"] = _core._bool(lengths, "lengths")
    options["durations"] = _core._bool(durations, "durations")
    options.update(_core._road(snap, radius, road_speeds, maxspeed_factor, walk_speed, no_limit_speed, max_speed,
                               exclude, legacy))
    chunk = _chunk_size(chunk_size)
    as_dask_array = _core._bool(as_dask_array, "as_dask_array")
    asked = ["costs"] + [name for name in ("lengths", "durations") if options[name]]
    n, m = len(sources), len(targets)
    bounds = [(start, min(start + chunk, n)) for start in range(0, n, chunk)]

    if as_dask_array:
        # Computed later, on the current client if there is one, else here.
        _check_files(path, client if client is not None else _current_client(needed=False))
        parts = _dask_arrays(path, sources, targets, options, bounds, len(asked), m)
    else:
        client = client if client is not None else _current_client()
        _check_files(path, client)
        parts = _computed(client, path, sources, targets, options, bounds, len(asked), m)
    if len(asked) == 1:
        return parts[0]
    named = dict(zip(asked, parts))
    return _core.Table(named["costs"], named.get("lengths"), named.get("durations"))


def _computed(client, path, sources, targets, options, bounds, outputs, m):
    if not bounds or m == 0:
        return [np.empty((len(sources), m)) for _ in range(outputs)]
    # The targets go to every worker once, not with every task.
    shared_targets = client.scatter(targets, broadcast=True, hash=False)
    futures = [client.submit(_rows, path, sources[start:stop], shared_targets, options) for start, stop in bounds]
    rows = client.gather(futures)
    return [np.concatenate([r[k] for r in rows], axis=0) for k in range(outputs)]


def _dask_arrays(path, sources, targets, options, bounds, outputs, m):
    import dask
    import dask.array as da

    if not bounds:
        return [da.zeros((0, m), dtype=np.float64) for _ in range(outputs)]
    shared_targets = dask.delayed(targets, pure=True)
    tasks = [dask.delayed(_rows, pure=True)(path, sources[start:stop], shared_targets, options)
             for start, stop in bounds]
    return [da.concatenate([da.from_delayed(task[k], shape=(stop - start, m), dtype=np.float64)
                            for task, (start, stop) in zip(tasks, bounds)], axis=0)
            for k in range(outputs)]
