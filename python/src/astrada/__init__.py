"""Routes and origin-destination tables on road networks, with numpy arrays.

    import astrada
    net = astrada.Network("map.vd")
    r = net.route((x1, y1), (x2, y2), mode="time")
    costs = net.table(sources, targets, mode="distance")

Points are (x, y) in the network's integer metres. Time-mode costs are in
HUNDREDTHS OF A SECOND; durations are in seconds whatever the mode. Tables on
a Dask cluster: astrada.dask.table. docs/python.md has the whole API.
"""
from ._core import BuildSummary, Network, NetworkError, Route, Table, build, engine_version, generate

try:
    from importlib.metadata import PackageNotFoundError, version as _version

    __version__ = _version("astrada")
except PackageNotFoundError:  # imported from a build folder, not installed
    __version__ = engine_version

__all__ = ["BuildSummary", "Network", "NetworkError", "Route", "Table", "build", "engine_version", "generate"]
