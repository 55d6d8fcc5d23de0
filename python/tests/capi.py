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
