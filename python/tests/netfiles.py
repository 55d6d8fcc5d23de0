"""Network files read and written by hand, from the format in docs/engine.md.

The tests' own second reading of the files, independent of the package: the
fixtures' tiny networks are written here, and the plain Dijkstra reads its
graph here.
"""
import heapq
import struct

import numpy as np

VERTEX = np.dtype([("x", "<i4"), ("y", "<i4"), ("id", "<u4"), ("count", "<u2")])
EDGE = np.dtype([("segment", "<i4"), ("length", "<u2"), ("road_class", "u1"), ("from", "<i4"), ("to", "<i4"),
                 ("enabled", "u1"), ("reserved", "u1")])


def edge_file(vertex_file):
    name = str(vertex_file)
    return name[:-2] + "b" + name[-1]


def write(vertex_file, points, segments, sidecar=None):
    """Writes a network: points [(x, y)] are vertices 1..N; segments
    [(a, b, segment, length, road_class, enabled_ab, enabled_ba)] become an
    edge a -> b and an edge b -> a. sidecar: (crs, [(segment, frm, to, [(x, y)...])])."""
    lists = [[] for _ in points]
    for a, b, segment, length, road_class, ab, ba in segments:
        lists[a - 1].append((segment, length, road_class, a, b, int(ab), 0))
        lists[b - 1].append((segment, length, road_class, b, a, int(ba), 0))
    with open(vertex_file, "wb") as f:
        f.write(b"CRVD1\n" + struct.pack("<I", len(points)))
        for i, (x, y) in enumerate(points):
            f.write(struct.pack("<iiIH", x, y, i + 1, len(lists[i])))
    with open(edge_file(vertex_file), "wb") as f:
        f.write(b"CRBD1\n")
        for records in lists:
            for record in records:
                f.write(struct.pack("<iHBiiBB", *record))
    if sidecar is not None:
        crs, shapes = sidecar
        lines = ["astrada-sidecar 1", f"crs {crs}", "source tests", f"vertices {len(points)}",
                 f"segments {len(segments)}", f"shapes {len(shapes)}"]
        for segment, frm, to, line in shapes:
            flat = " ".join(f"{x} {y}" for x, y in line)
            lines.append(f"{segment} 0 {frm} {to} {len(line)} {flat}")
        lines.append("end")
        with open(str(vertex_file) + ".sidecar", "w") as f:
            f.write("\n".join(lines) + "\n")


def write_roads(vertex_file, crs, vertex_count, segment_count, roads):
    """A version 3 sidecar (docs/sidecar.md): roads [(segment, frm, to, highway, maxf, maxb, [(x, y)...][,
    flags])], in segment order, with no names and no node ids; flags as the file writes them ("t": toll=yes)."""
    lines = ["astrada-sidecar 3", f"crs {crs}", "source tests", f"vertices {vertex_count}",
             f"segments {segment_count}", "strings 0", f"points {sum(len(r[6]) for r in roads)}",
             f"shapes {len(roads)}"]
    for segment, frm, to, highway, maxf, maxb, line, *flags in roads:
        flat = " ".join(f"{x} {y}" for x, y in line)
        lines.append(f"{segment} 0 {frm} {to} 0 0 {highway} {maxf} {maxb} {flags[0] if flags else '-'} 0 0 0 "
                     f"{len(line)} {flat} " + " ".join("0" for _ in line))
    lines.append("end")
    with open(str(vertex_file) + ".sidecar", "w") as f:
        f.write("\n".join(lines) + "\n")


def read_roads(vertex_file):
    """{segment: (frm, to, highway, flags)} from a version 3 sidecar, read by hand."""
    with open(str(vertex_file) + ".sidecar", encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    assert lines[0] == "astrada-sidecar 3"
    header = {}
    at = 1
    while "shapes" not in header:
        key, _, value = lines[at].partition(" ")
        header[key] = value
        at += 1
    at += int(header.get("strings", 0))
    roads = {}
    for line in lines[at:at + int(header["shapes"])]:
        fields = line.split(" ")
        roads[int(fields[0])] = (int(fields[2]), int(fields[3]), fields[6], fields[9])
    return roads


def read(vertex_file):
    """The vertex and edge records of a network our writers made."""
    with open(vertex_file, "rb") as f:
        data = f.read()
    assert data[:6] == b"CRVD1\n"
    (count,) = struct.unpack_from("<I", data, 6)
    vertices = np.frombuffer(data, VERTEX, count, 10)
    with open(edge_file(vertex_file), "rb") as f:
        data = f.read()
    assert data[:6] == b"CRBD1\n"
    edges = np.frombuffer(data, EDGE, int(vertices["count"].sum()), 6)
    return vertices, edges


class Graph:
    """The directed graph the engine searches, with weights by the engine's cost model."""

    def __init__(self, vertex_file):
        self.vertices, self.edges = read(vertex_file)

    def weights(self, mode, speeds=(130, 90, 70, 50), cost_rates=(100, 130, 115)):
        length = self.edges["length"].astype(np.float64)
        factor = np.minimum(self.edges["road_class"], 3)
        if mode == "distance":
            return length
        if mode == "time":
            speed = np.asarray(speeds, dtype=np.float64)[factor]
            return length * 100 / (speed * 0.2777777777777778)
        # The rates' order: class 0, classes 3 and up, classes 1 and 2.
        rate = np.asarray(cost_rates, dtype=np.float64)[np.array([0, 2, 2, 1])[factor]]
        return length * (rate * 0.00001)

    def dijkstra(self, source, weights, use_disabled=False):
        """Least costs from vertex source (an id) to every vertex id, index 0 unused."""
        n = len(self.vertices)
        first = np.concatenate([[0], np.cumsum(self.vertices["count"], dtype=np.int64)])
        to = self.edges["to"]
        enabled = self.edges["enabled"] != 0
        best = np.full(n + 1, np.inf)
        best[source] = 0.0
        queue = [(0.0, source)]
        while queue:
            d, v = heapq.heappop(queue)
            if d > best[v]:
                continue
            for e in range(first[v - 1], first[v]):
                if not (enabled[e] or use_disabled):
                    continue
                w = to[e]
                nd = d + weights[e]
                if nd < best[w]:
                    best[w] = nd
                    heapq.heappush(queue, (nd, w))
        return best
