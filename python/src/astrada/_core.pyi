"""Type stubs of the extension module; the package astrada re-exports it."""
import os
from typing import Any, Literal, Mapping, NamedTuple, Optional, Sequence, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

PathLike = Union[str, bytes, os.PathLike]
# (N, 2) integer metres: a numpy array or nested sequences.
Points = npt.ArrayLike
Point = Union[Tuple[int, int], Sequence[int], npt.ArrayLike]
Mode = Literal["time", "distance", "cost"]

engine_version: str

class NetworkError(OSError):
    """The network files cannot be used; status names why ("file-error", "bad-file", ...)."""

    status: str

class Table(NamedTuple):
    """costs in the mode's unit (time: hundredths of a second), lengths in metres, durations in seconds."""

    costs: npt.NDArray[np.float64]
    lengths: Optional[npt.NDArray[np.float64]]
    durations: Optional[npt.NDArray[np.float64]]

class RoadPosition(NamedTuple):
    """Where a point was snapped: segment 0 with vertex snapping; fraction along the segment's shape, 0 to 1."""

    point: Tuple[int, int]
    distance_m: float
    segment: int
    fraction: float

class Positions(NamedTuple):
    """Network.snap's arrays; segment 0, distance inf and fraction nan where no road lies within the radius."""

    points: npt.NDArray[np.int32]
    distance_m: npt.NDArray[np.float64]
    segments: npt.NDArray[np.int32]
    fractions: npt.NDArray[np.float64]

Snap = Literal["road", "vertex"]

class BuildSummary(NamedTuple):
    vertices: int
    segments: int
    crs: Optional[str]
    files: Tuple[str, str, str]
    report: str

class Route:
    @property
    def ok(self) -> bool: ...
    @property
    def status(self) -> Literal["ok", "start-not-found", "end-not-found", "no-route", "no-opposite-edge",
                                "damaged-network"]: ...
    @property
    def mode(self) -> Mode: ...
    @property
    def hierarchy(self) -> bool:
        """True when answered on the network's hierarchy."""
    @property
    def cost(self) -> float:
        """In the mode's unit: time HUNDREDTHS OF A SECOND, distance metres, cost the rates' unit; inf if none."""
    @property
    def length_m(self) -> float: ...
    @property
    def duration_s(self) -> float:
        """Seconds at the road profile's speeds or the class profile's, whatever the mode."""
    @property
    def segments(self) -> npt.NDArray[np.int32]: ...
    @property
    def vertices(self) -> npt.NDArray[np.uint32]: ...
    @property
    def start(self) -> Optional[Tuple[int, int]]: ...
    @property
    def end(self) -> Optional[Tuple[int, int]]: ...
    @property
    def start_vertex(self) -> int:
        """0 when not snapped, and with road snapping."""
    @property
    def end_vertex(self) -> int: ...
    @property
    def start_position(self) -> Optional[RoadPosition]: ...
    @property
    def end_position(self) -> Optional[RoadPosition]: ...
    @property
    def snap(self) -> Snap: ...
    @property
    def road_profile(self) -> bool:
        """True when the road profile priced it, False for the class profile."""
    @property
    def coordinates(self) -> npt.NDArray[np.float64]:
        """(K, 2): lon/lat along the road shapes with a sidecar, else the network's metres."""
    @property
    def __geo_interface__(self) -> dict[str, Any]: ...

class Network:
    def __init__(self, path: PathLike) -> None: ...
    @property
    def vertex_count(self) -> int: ...
    @property
    def edge_count(self) -> int: ...
    @property
    def has_hierarchy(self) -> bool: ...
    @property
    def hierarchy_message(self) -> str: ...
    @property
    def memory_bytes(self) -> int: ...
    @property
    def crs(self) -> Optional[str]: ...
    @property
    def path(self) -> str: ...
    def route(
        self,
        start: Point,
        end: Point,
        *,
        mode: Mode = "time",
        speeds: Sequence[int] = (130, 90, 70, 50),
        cost_rates: Sequence[int] = (100, 130, 115),
        use_disabled_edges: bool = False,
        legacy: bool = False,
        snap: Optional[Snap] = None,
        radius: Optional[float] = None,
        road_speeds: Optional[Mapping[str, float]] = None,
        maxspeed_factor: Optional[float] = None,
        walk_speed: Optional[float] = None,
        no_limit_speed: Optional[float] = None,
        max_speed: Optional[float] = None,
        exclude: Optional[Union[str, Sequence[str]]] = None,
    ) -> Route:
        """speeds: km/h for classes 0, 1, 2, 3 and up. cost_rates: class 0, classes 3 and up, classes 1 and 2.
        Time-mode cost in HUNDREDTHS OF A SECOND; duration_s in seconds. snap None: onto roads where the
        network has map data; the road profile's values price it where the map data has road attributes.
        exclude: "motorway,toll" or ["motorway", "toll"] ("ferry" is taken too): no route drives them."""
    @overload
    def table(
        self,
        sources: Points,
        targets: Points,
        *,
        mode: Mode = "time",
        speeds: Sequence[int] = (130, 90, 70, 50),
        cost_rates: Sequence[int] = (100, 130, 115),
        use_disabled_edges: bool = False,
        lengths: Literal[False] = False,
        durations: Literal[False] = False,
        legacy: bool = False,
        snap: Optional[Snap] = None,
        radius: Optional[float] = None,
        road_speeds: Optional[Mapping[str, float]] = None,
        maxspeed_factor: Optional[float] = None,
        walk_speed: Optional[float] = None,
        no_limit_speed: Optional[float] = None,
        max_speed: Optional[float] = None,
        exclude: Optional[Union[str, Sequence[str]]] = None,
    ) -> npt.NDArray[np.float64]:
        """(N, M) costs in the mode's unit (time: HUNDREDTHS OF A SECOND); inf where unreachable."""
    @overload
    def table(
        self,
        sources: Points,
        targets: Points,
        *,
        mode: Mode = "time",
        speeds: Sequence[int] = (130, 90, 70, 50),
        cost_rates: Sequence[int] = (100, 130, 115),
        use_disabled_edges: bool = False,
        lengths: bool = False,
        durations: bool = False,
        legacy: bool = False,
        snap: Optional[Snap] = None,
        radius: Optional[float] = None,
        road_speeds: Optional[Mapping[str, float]] = None,
        maxspeed_factor: Optional[float] = None,
        walk_speed: Optional[float] = None,
        no_limit_speed: Optional[float] = None,
        max_speed: Optional[float] = None,
        exclude: Optional[Union[str, Sequence[str]]] = None,
    ) -> Union[npt.NDArray[np.float64], Table]: ...
    def snap(self, points: Points, *, radius: Optional[float] = None, use_disabled_edges: bool = False,
             exclude: Optional[Union[str, Sequence[str]]] = None) -> Positions: ...
    def nearest(self, points: Points) -> Tuple[npt.NDArray[np.int32], npt.NDArray[np.uint32]]: ...
    def from_lonlat(self, lons: npt.ArrayLike, lats: npt.ArrayLike) -> npt.NDArray[np.int32]: ...
    def to_lonlat(self, xy: Points) -> npt.NDArray[np.float64]: ...

def build(input: PathLike, output: PathLike, *, crs: Optional[str] = None) -> BuildSummary:
    """The same builder as `astrada build`: OpenStreetMap data to network files and sidecar."""

def generate(output: PathLike, *, vertices: int, seed: int = 1) -> BuildSummary:
    """The same generator as `astrada gen`."""

def _points(points: Points, name: str) -> npt.NDArray[np.int32]: ...
def _profile(mode: Any, speeds: Any, cost_rates: Any, use_disabled_edges: Any) -> dict[str, Any]: ...
def _bool(value: Any, name: str) -> bool: ...
def _road(snap: Any, radius: Any, road_speeds: Any, maxspeed_factor: Any, walk_speed: Any, no_limit_speed: Any,
          max_speed: Any, exclude: Any, legacy: Any) -> dict[str, Any]: ...
def _edge_file(vertex_file: PathLike) -> str: ...

def _prepare(path: PathLike, threads: Optional[int], progress: Any) -> None: ...
