"""The engine's C interface (astrada.h) through ctypes: the reference the
package's answers must equal. It loads the engine library the package ships."""
import ctypes
import math
import os
from pathlib import Path

import numpy as np

import astrada._core

MODES = {"time": 0, "distance": 1, "cost": 2}


class Point(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int32), ("y", ctypes.c_int32)]


class Profile(ctypes.Structure):
    _fields_ = [("mode", ctypes.c_int32), ("speed", ctypes.c_uint16 * 4), ("cost_rate", ctypes.c_uint16 * 3),
                ("use_disabled_edges", ctypes.c_int32)]


class Route(ctypes.Structure):
    _fields_ = [("start", Point), ("end", Point), ("start_vertex", ctypes.c_uint32), ("end_vertex", ctypes.c_uint32),
                ("cost", ctypes.c_double), ("length_m", ctypes.c_double), ("duration_s", ctypes.c_double),
                ("segment_count", ctypes.c_int32), ("segments", ctypes.POINTER(ctypes.c_int32)),
                ("min_x", ctypes.c_int32), ("min_y", ctypes.c_int32), ("max_x", ctypes.c_int32),
                ("max_y", ctypes.c_int32)]


class RouteOptions(ctypes.Structure):
    _fields_ = [("snap", ctypes.c_int32), ("radius_m", ctypes.c_double)]


class RoadPosition(ctypes.Structure):
    _fields_ = [("requested", Point), ("point", Point), ("distance_m", ctypes.c_double), ("segment", ctypes.c_int32),
                ("fraction", ctypes.c_double), ("from_vertex", ctypes.c_uint32), ("to_vertex", ctypes.c_uint32),
                ("vertex", ctypes.c_uint32)]


# The highway values in the order of astrada.h's ASTRADA_HIGHWAY_*.
HIGHWAYS = ["unknown", "motorway", "motorway_link", "trunk", "trunk_link", "primary", "primary_link", "secondary",
            "secondary_link", "tertiary", "tertiary_link", "unclassified", "residential", "living_street", "service",
            "road", "track", "other"]


class RoadProfile(ctypes.Structure):
    _fields_ = [("speed_kmh", ctypes.c_double * len(HIGHWAYS)), ("class_speed_kmh", ctypes.c_double * 4),
                ("maxspeed_factor", ctypes.c_double), ("walk_kmh", ctypes.c_double),
                ("limit_none_kmh", ctypes.c_double), ("max_speed_kmh", ctypes.c_double), ("exclude", ctypes.c_uint32)]


def _library():
    folder = Path(astrada._core.__file__).parent
    (path,) = sorted(folder.glob("libastrada.so.*"))
    lib = ctypes.CDLL(str(path))
    lib.astrada_network_open.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p), ctypes.c_char_p,
                                         ctypes.c_size_t]
    lib.astrada_network_close.argtypes = [ctypes.c_void_p]
    lib.astrada_query_new.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
    lib.astrada_query_free.argtypes = [ctypes.c_void_p]
    lib.astrada_route_find.argtypes = [ctypes.c_void_p, ctypes.POINTER(Profile), ctypes.POINTER(Point),
                                       ctypes.POINTER(Point), ctypes.POINTER(Route)]
    lib.astrada_table.argtypes = [ctypes.c_void_p, ctypes.POINTER(Profile), ctypes.POINTER(Point), ctypes.c_size_t,
                                  ctypes.POINTER(Point), ctypes.c_size_t, ctypes.POINTER(ctypes.c_double),
                                  ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_double)]
    P, V = ctypes.POINTER, ctypes.c_void_p
    lib.astrada_road_profile_default.argtypes = [P(RoadProfile)]
    lib.astrada_metric_new_road.argtypes = [V, P(Profile), P(RoadProfile), ctypes.c_int, P(V)]
    lib.astrada_metric_free.argtypes = [V]
    lib.astrada_snap.argtypes = [V, P(Profile), P(Point), ctypes.c_double, P(RoadPosition)]
    lib.astrada_snap_road.argtypes = [V, P(Profile), P(RoadProfile), P(Point), ctypes.c_double, P(RoadPosition)]
    lib.astrada_road_route.argtypes = [V, V, P(Profile), P(RoadProfile), P(Point), P(Point), P(RouteOptions), P(Route),
                                       P(RoadPosition), P(RoadPosition)]
    lib.astrada_road_table.argtypes = [V, V, P(Profile), P(RoadProfile), P(Point), ctypes.c_size_t, P(Point),
                                       ctypes.c_size_t, P(RouteOptions), P(ctypes.c_double), P(ctypes.c_double),
                                       P(ctypes.c_double)]
    return lib


class CNetwork:
    """One network and one query of the C interface."""

    def __init__(self, path):
        self.lib = _library()
        self.net = ctypes.c_void_p()
        message = ctypes.create_string_buffer(512)
        status = self.lib.astrada_network_open(os.fsencode(path), ctypes.byref(self.net), message, 512)
        assert status == 0, message.value
        self.query = ctypes.c_void_p()
        assert self.lib.astrada_query_new(self.net, ctypes.byref(self.query)) == 0

    def close(self):
        for metric in getattr(self, "metrics", []):
            self.lib.astrada_metric_free(metric)
        self.lib.astrada_query_free(self.query)
        self.lib.astrada_network_close(self.net)

    @staticmethod
    def profile(mode="time", speeds=(130, 90, 70, 50), cost_rates=(100, 130, 115), use_disabled_edges=False):
        p = Profile()
        p.mode = MODES[mode]
        p.speed[:] = list(speeds)
        p.cost_rate[:] = list(cost_rates)
        p.use_disabled_edges = int(use_disabled_edges)
        return p

    def route(self, start, end, **profile):
        """(status, route fields as a dict); cost etc. inf when none, as the package gives them."""
        r = Route()
        status = self.lib.astrada_route_find(self.query, ctypes.byref(self.profile(**profile)),
                                             ctypes.byref(Point(*start)), ctypes.byref(Point(*end)), ctypes.byref(r))
        found = status == 0
        return status, {
            "start": (r.start.x, r.start.y) if r.start_vertex else None,
            "end": (r.end.x, r.end.y) if r.end_vertex else None,
            "start_vertex": r.start_vertex, "end_vertex": r.end_vertex,
            "cost": r.cost if found else math.inf,
            "length_m": r.length_m if found else math.inf,
            "duration_s": r.duration_s if found else math.inf,
            "segments": [r.segments[i] for i in range(r.segment_count)] if found else [],
        }

    def table(self, sources, targets, **profile):
        sources = np.ascontiguousarray(sources, dtype=np.int32).reshape(-1, 2)
        targets = np.ascontiguousarray(targets, dtype=np.int32).reshape(-1, 2)
        out = [np.empty((len(sources), len(targets))) for _ in range(3)]
        ptr = ctypes.POINTER(ctypes.c_double)
        status = self.lib.astrada_table(self.query, ctypes.byref(self.profile(**profile)),
                                        sources.ctypes.data_as(ctypes.POINTER(Point)), len(sources),
                                        targets.ctypes.data_as(ctypes.POINTER(Point)), len(targets),
                                        *(a.ctypes.data_as(ptr) for a in out))
        assert status == 0
        return out

    def road_profile(self, road_speeds=None, maxspeed_factor=None, walk_speed=None, no_limit_speed=None,
                     max_speed=None, exclude=0):
        """The C twin of the package's road profile keywords; exclude: ASTRADA_EXCLUDE_* bits."""
        road = RoadProfile()
        self.lib.astrada_road_profile_default(ctypes.byref(road))
        road.exclude = exclude
        for name, kmh in (road_speeds or {}).items():
            if name.startswith("class"):
                road.class_speed_kmh[int(name[5:])] = kmh
            else:
                road.speed_kmh[HIGHWAYS.index(name)] = kmh
        for field, value in (("maxspeed_factor", maxspeed_factor), ("walk_kmh", walk_speed),
                             ("limit_none_kmh", no_limit_speed), ("max_speed_kmh", max_speed)):
            if value is not None:
                setattr(road, field, value)
        return road

    def metric(self, profile, road):
        """A metric of the prepared network; freed with close()."""
        metric = ctypes.c_void_p()
        status = self.lib.astrada_metric_new_road(self.net, ctypes.byref(profile), road and ctypes.byref(road), 1,
                                                  ctypes.byref(metric))
        assert status == 0, status
        self.metrics = getattr(self, "metrics", []) + [metric]
        return metric

    @staticmethod
    def _options(snap, radius):
        return RouteOptions(1 if snap == "road" else 0, radius or 0.0)

    @staticmethod
    def _position(p):
        return ((p.point.x, p.point.y), p.distance_m, p.segment, p.fraction)

    def snap(self, point, radius=None, use_disabled_edges=False):
        at = RoadPosition()
        status = self.lib.astrada_snap(self.net, ctypes.byref(self.profile(use_disabled_edges=use_disabled_edges)),
                                       ctypes.byref(Point(*point)), radius or 0.0, ctypes.byref(at))
        return status, self._position(at)

    def snap_road(self, point, road, radius=None):
        at = RoadPosition()
        status = self.lib.astrada_snap_road(self.net, ctypes.byref(self.profile()), ctypes.byref(road),
                                            ctypes.byref(Point(*point)), radius or 0.0, ctypes.byref(at))
        return status, self._position(at)

    def road_route(self, start, end, snap, radius=None, road=None, metric=None, **profile):
        """astrada_road_route: (status, fields as the package's Route gives them, positions)."""
        r, a, b = Route(), RoadPosition(), RoadPosition()
        status = self.lib.astrada_road_route(self.query, metric, ctypes.byref(self.profile(**profile)),
                                             road and ctypes.byref(road), ctypes.byref(Point(*start)),
                                             ctypes.byref(Point(*end)), ctypes.byref(self._options(snap, radius)),
                                             ctypes.byref(r), ctypes.byref(a), ctypes.byref(b))
        found = status == 0
        return status, {
            "cost": r.cost if found else math.inf,
            "length_m": r.length_m if found else math.inf,
            "duration_s": r.duration_s if found else math.inf,
            "segments": [r.segments[i] for i in range(r.segment_count)] if found else [],
        }, (self._position(a), self._position(b))

    def road_table(self, sources, targets, snap, radius=None, road=None, metric=None, **profile):
        sources = np.ascontiguousarray(sources, dtype=np.int32).reshape(-1, 2)
        targets = np.ascontiguousarray(targets, dtype=np.int32).reshape(-1, 2)
        out = [np.empty((len(sources), len(targets))) for _ in range(3)]
        ptr = ctypes.POINTER(ctypes.c_double)
        status = self.lib.astrada_road_table(self.query, metric, ctypes.byref(self.profile(**profile)),
                                             road and ctypes.byref(road),
                                             sources.ctypes.data_as(ctypes.POINTER(Point)), len(sources),
                                             targets.ctypes.data_as(ctypes.POINTER(Point)), len(targets),
                                             ctypes.byref(self._options(snap, radius)),
                                             *(a.ctypes.data_as(ptr) for a in out))
        assert status == 0, status
        return out
