"""Routes and origin-destination tables on road networks, with numpy arrays.

    import astrada
    net = astrada.Network("map.vd")
    r = net.route((x1, y1), (x2, y2), mode="time")
    costs = net.table(sources, targets, mode="distance")

Points are (x, y) in the network's integer metres; on a network with map data
they snap onto the nearest road, and the road profile gives the speeds where
the map data knows the roads' attributes. Time-mode costs are in HUNDREDTHS
OF A SECOND; durations are in seconds whatever the mode. Tables on
a Dask cluster: astrada.dask.table. astrada.prepare(path) once makes routes
and tables microseconds on a hierarchy. docs/python.md has the whole API.
"""
import sys

from . import _core
from ._core import (BuildSummary, Network, NetworkError, Positions, RoadPosition, Route, Table, build, engine_version,
                    generate)


def _terminal_bar(path):
    """A progress bar on the terminal: tqdm's where it is installed, else a plain line."""
    try:
        from tqdm import tqdm
    except ImportError:
        shown = [-1]

        def plain(done):
            percent = int(done * 100)
            if percent != shown[0]:
                shown[0] = percent
                end = "\n" if percent == 100 else ""
                print(f"\rpreparing {path}: {percent} %", end=end, file=sys.stderr, flush=True)

        return plain, None
    bar = tqdm(total=100, desc=f"preparing {path}", unit="%", file=sys.stderr)

    def advance(done):
        bar.update(int(done * 100) - bar.n)

    return advance, bar


def prepare(path, threads=None, *, progress=None):
    """prepare(path, threads=None, *, progress=None) -> None

    Compute the network's hierarchy once and write it beside the vertex file
    as path + ".cch" (whole or not at all): Networks opened afterwards route
    and table on it, for any mode and speeds. threads: None uses every core.
    progress(done) is called with the share done, from 0 to 1; it may return
    True to cancel (InterruptedError). Without one, a bar is shown when
    standard error is a terminal. Ctrl-C cancels too, and leaves no file.

    Raises astrada.NetworkError when the network files cannot be used,
    MemoryError when the work does not fit.
    """
    bar = None
    if progress is None and sys.stderr.isatty():
        progress, bar = _terminal_bar(path)
    try:
        _core._prepare(path, threads, progress)
    finally:
        if bar is not None:
            bar.close()

try:
    from importlib.metadata import PackageNotFoundError, version as _version

    __version__ = _version("astrada")
except PackageNotFoundError:  # imported from a build folder, not installed
    __version__ = engine_version

__all__ = ["BuildSummary", "Network", "NetworkError", "Positions", "RoadPosition", "Route", "Table", "build",
           "engine_version", "generate", "prepare"]
