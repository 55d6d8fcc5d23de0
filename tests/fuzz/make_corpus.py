#!/usr/bin/env python3
"""Writes the seed corpus of the four fuzz targets: a few valid networks and
damaged variants of them, each as a target-1 input, the same networks with
request headers for target 2, operation sequences for the queue, and request
targets of the service (tools/serve) for the url target, and sidecars of the
sidecar target's fixed network (fuzz_sidecar.cpp) in versions 1 to 3.

    tests/fuzz/make_corpus.py [OUT]     (default: tests/fuzz/corpus)

The input layouts are described at the top of fuzz_init.cpp (through
harness.h), fuzz_route.cpp and fuzz_queue.cpp. Everything here is written from
scratch by this script; rerunning it rewrites the same bytes.
"""
import os
import struct
import sys

VERTEX_MAGIC = b"CRVD1\n"
EDGE_MAGIC = b"CRBD1\n"


class Net:
    def __init__(self):
        self.vertices = []  # [x, y, id]
        self.edges = []     # per vertex: [segment, length, class, from, to, enabled, reserved]

    def vertex(self, x, y):
        self.vertices.append([x, y, len(self.vertices) + 1])
        self.edges.append([])
        return len(self.vertices)

    def segment(self, a, b, seg, length, cls=3, enabled_ab=1, enabled_ba=1):
        self.edges[a - 1].append([seg, length, cls, a, b, enabled_ab, 0])
        self.edges[b - 1].append([seg, length, cls, b, a, enabled_ba, 0])

    def vertex_bytes(self, header=VERTEX_MAGIC, count=None, edge_counts=None):
        out = bytearray(header)
        out += struct.pack("<I", len(self.vertices) if count is None else count)
        for i, (x, y, vid) in enumerate(self.vertices):
            n = len(self.edges[i]) if edge_counts is None else edge_counts[i]
            out += struct.pack("<iiIH", x, y, vid, n)
        return bytes(out)

    def edge_bytes(self, header=EDGE_MAGIC):
        out = bytearray(header)
        for group in self.edges:
            for seg, length, cls, a, b, en, res in group:
                out += struct.pack("<iHBiiBB", seg, length, cls, a, b, en, res)
        return bytes(out)


def network_input(vertex_file, edge_file, fault=0):
    return bytes([fault]) + struct.pack("<H", len(vertex_file)) + vertex_file + edge_file


def worked_example():
    #          4 (100,100)
    #     13 /            \ 14
    #  1 (0,0) --11-- 2 (100,0) --12-- 3 (200,0)      5 far, last
    n = Net()
    for x, y in [(0, 0), (100, 0), (200, 0), (100, 100), (10000, 10000)]:
        n.vertex(x, y)
    n.segment(1, 2, 11, 100)
    n.segment(2, 3, 12, 100)
    n.segment(1, 4, 13, 150)
    n.segment(4, 3, 14, 150)
    return n


def grid(width, height, step=100):
    n = Net()
    for j in range(height):
        for i in range(width):
            n.vertex(i * step, j * step)
    seg = 1
    for j in range(height):
        for i in range(width):
            v = j * width + i + 1
            if i + 1 < width:
                n.segment(v, v + 1, seg, step + (seg % 7), seg % 5, 1, 0 if seg % 6 == 0 else 1)
                seg += 1
            if j + 1 < height:
                n.segment(v, v + width, seg, step + (seg % 3), seg % 4)
                seg += 1
    n.vertex(99999, 99999)  # the last vertex is never snapped to
    return n


def chain_with_island():
    #  1 --1-- 2 --2-- 3 --3-- 4      5 alone    6 last
    n = Net()
    for i in range(6):
        n.vertex(i * 100, 9000 if i == 5 else 0)
    n.segment(1, 2, 1, 100, 0)
    n.segment(2, 3, 2, 100, 1, 0, 1)  # 2 -> 3 disabled
    n.segment(3, 4, 3, 100, 2)
    return n


def networks():
    """(name, vertex file, edge file) for every seed network."""
    out = []
    w = worked_example()
    g = grid(5, 4)
    c = chain_with_island()
    out.append(("valid-worked-example", w.vertex_bytes(), w.edge_bytes()))
    out.append(("valid-grid", g.vertex_bytes(), g.edge_bytes()))
    out.append(("valid-chain", c.vertex_bytes(), c.edge_bytes()))
    out.append(("valid-crlf-headers", w.vertex_bytes(b"CRVD1\r\n"), w.edge_bytes(b"CRBD1\r\n")))
    out.append(("valid-byte-before-magic", w.vertex_bytes(b"xCRVD1\n"), w.edge_bytes(b"yCRBD1\n")))
    out.append(("valid-no-vertices", struct.pack("<6sI", VERTEX_MAGIC, 0), EDGE_MAGIC))
    extra = w.edge_bytes() + bytes(range(40))
    out.append(("valid-extra-edge-records", w.vertex_bytes(), extra))
    far = Net()
    for x, y in [(2147483600, 2147483600), (-2147483648, -2147483648), (2147483647, -2147483648),
                 (-2147483600, 2147483647)]:
        far.vertex(x, y)
    far.segment(1, 2, 7, 65535)
    far.segment(2, 3, 8, 1, 255)
    out.append(("valid-coordinates-at-the-limits", far.vertex_bytes(), far.edge_bytes()))

    out.append(("bad-empty-vertex-file", b"", w.edge_bytes()))
    out.append(("bad-empty-edge-file", w.vertex_bytes(), b""))
    out.append(("bad-vertex-magic", w.vertex_bytes(b"CRBD1\n"), w.edge_bytes()))
    out.append(("bad-edge-magic", w.vertex_bytes(), w.edge_bytes(b"CRVD1\n")))
    out.append(("bad-magic-after-zero", w.vertex_bytes(b"\0CRVD1\n"), w.edge_bytes()))
    out.append(("bad-magic-too-late", w.vertex_bytes(b"abcCRVD1\n"), w.edge_bytes()))
    out.append(("bad-no-count", VERTEX_MAGIC, w.edge_bytes()))
    out.append(("bad-short-count", VERTEX_MAGIC + b"\x05\x00", w.edge_bytes()))
    out.append(("bad-last-vertex-cut", w.vertex_bytes()[:-5], w.edge_bytes()))
    out.append(("bad-edge-file-cut", w.vertex_bytes(), w.edge_bytes()[:-20]))
    out.append(("bad-huge-count", w.vertex_bytes(count=0xFFFFFFFF), w.edge_bytes()))
    out.append(("bad-count-beyond-data", w.vertex_bytes(count=500000), w.edge_bytes()))
    counts = [len(e) for e in w.edges]
    counts[1] = 65535
    out.append(("bad-edge-count-65535", w.vertex_bytes(edge_counts=counts), w.edge_bytes()))

    # Files that load but break the rules the search relies on.
    d = worked_example()
    d.edges[1][1][4] = 99  # 2 -> 3 now names a vertex that is not there
    out.append(("damaged-edge-to-out-of-range", d.vertex_bytes(), d.edge_bytes()))
    d = worked_example()
    d.edges[0][0][4] = 0
    d.edges[0][1][4] = -7
    out.append(("damaged-edge-to-zero-and-negative", d.vertex_bytes(), d.edge_bytes()))
    d = worked_example()
    d.vertices[2][2] = 0  # the end vertex has id 0
    d.vertices[1][2] = 1  # two vertices with id 1
    out.append(("damaged-vertex-ids", d.vertex_bytes(), d.edge_bytes()))
    d = worked_example()
    del d.edges[2][0]  # 3 no longer lists segment 12 back to 2
    out.append(("damaged-missing-way-back", d.vertex_bytes(), d.edge_bytes()))
    d = worked_example()
    for group in d.edges:
        for e in group:
            e[3] = 3  # every edge claims to leave vertex 3
    d.edges[2].append([12, 5, 0, 3, 3, 1, 0])  # and 3 has a loop over segment 12
    out.append(("damaged-predecessor-cycle", d.vertex_bytes(), d.edge_bytes()))
    d = worked_example()
    d.edges[0][0][0] = 0
    d.edges[1][0][0] = 0
    out.append(("damaged-segment-zero", d.vertex_bytes(), d.edge_bytes()))
    d = worked_example()
    d.vertices[4][2] = 0
    d.vertices[3][2] = 0
    out.append(("damaged-all-far-ids-zero", d.vertex_bytes(), d.edge_bytes()))
    return out


def request(mode, flags, start, end, speed=(50, 70, 90, 130), rates=(100, 200, 300)):
    return (struct.pack("<BB", mode, flags) + struct.pack("<4H", *speed) + struct.pack("<3H", *rates) +
            struct.pack("<ii", *start) + struct.pack("<ii", *end))


ABSOLUTE = 2 | 4


def route_header(requests, flags=0):
    assert 1 <= len(requests) <= 4
    body = b"".join(requests)
    body += bytes(32 * (4 - len(requests)))
    return struct.pack("<BB", len(requests) - 1, flags) + body


def relative(slot, dx=0, dy=0):
    # a = slot, b = (dy * 8) << 16 | (dx * 8), as fuzz_route.cpp decodes it
    b = ((dy * 8) & 0xFFFF) << 16 | ((dx * 8) & 0xFFFF)
    return (slot, struct.unpack("<i", struct.pack("<I", b))[0])


def route_seeds(nets):
    by_name = {name: (v, e) for name, v, e in nets}
    seeds = []
    worked = [
        request(1, ABSOLUTE, (0, 0), (200, 0)),            # distance: 12, 11
        request(0, ABSOLUTE, (0, 0), (200, 0), (36, 36, 36, 36)),
        request(2, ABSOLUTE | 8, (0, 0), (100, 100)),      # cost, empty box first
        request(0xC0, ABSOLUTE, (0, 0), (200, 0)),        # mode 3: nothing prepared
    ]
    for name in ["valid-worked-example", "valid-crlf-headers", "damaged-edge-to-out-of-range",
                 "damaged-edge-to-zero-and-negative", "damaged-vertex-ids", "damaged-missing-way-back",
                 "damaged-predecessor-cycle", "damaged-segment-zero", "damaged-all-far-ids-zero"]:
        v, e = by_name[name]
        seeds.append(("route-" + name, route_header(worked) + network_input(v, e)))
    v, e = by_name["valid-grid"]
    grid_requests = [
        request(0, 0, relative(0, -30, -30), relative(18, 40, 40), (0, 50, 90, 130)),  # a zero speed
        request(1, 1, relative(3), relative(15)),                                       # disabled edges too
        request(2, 0, relative(7), relative(7, 50, 0), (1, 1, 1, 1), (0, 0, 0)),       # zero rates
        request(1, 0, relative(19), relative(0)),
    ]
    seeds.append(("route-valid-grid", route_header(grid_requests) + network_input(v, e)))
    v, e = by_name["valid-chain"]
    chain_requests = [request(1, ABSOLUTE, (0, 0), (300, 0)), request(1, ABSOLUTE | 1, (0, 0), (300, 0)),
                      request(1, ABSOLUTE, (0, 0), (400, 0)), request(1, ABSOLUTE, (500, 9000), (0, 0))]
    seeds.append(("route-valid-chain", route_header(chain_requests) + network_input(v, e)))
    v, e = by_name["valid-coordinates-at-the-limits"]
    seeds.append(("route-coordinates-at-the-limits",
                  route_header([request(1, ABSOLUTE, (2147483647, 2147483647), (-2147483648, -2147483648)),
                                request(0, 0, relative(0, 4000, 4000), relative(1, -4000, -4000))])
                  + network_input(v, e)))
    v, e = by_name["bad-edge-file-cut"]
    seeds.append(("route-after-failed-load", route_header(worked, flags=1) + network_input(v, e)))
    v, e = by_name["valid-worked-example"]
    for fault in (1, 2, 5, 6, 7):
        # counted from Init: 1 the vertex array, 2 to 5 the edge blocks, 6 and 7 the route lists
        seeds.append(("route-fault-%d" % fault, route_header(worked[:2]) + network_input(v, e, fault)))
    return seeds


def queue_seeds():
    def ops(*triples):
        return b"".join(bytes(t) for t in triples)

    add = lambda slot, k: (0, slot, k)
    lower = lambda slot, by, twin=False: (1, slot | (16 if twin else 0), by)
    get = (2, 0, 0)
    reset = (3, 0, 0)
    fail = (4, 0, 0)
    seeds = [
        # keys 1, 4, 4: P, Z, Y; then 1, 4, 4, 9
        ("queue-equal-keys", bytes([9]) + ops(add(0, 1), add(1, 4), add(2, 4), get, get, get, get,
                                              add(0, 1), add(1, 4), add(2, 4), add(3, 9), get, get, get, get)),
        ("queue-reposition", bytes([9]) + ops(add(0, 5), add(1, 7), add(2, 9), lower(2, 5), lower(1, 7, True),
                                              get, get, get)),
        ("queue-growth", bytes([1]) + ops(*[add(i % 16, i * 17 % 256) for i in range(20)], get, get, reset,
                                          add(3, 3), get)),
        ("queue-duplicates-and-infinity", bytes([2]) + ops(add(5, 255), add(5, 0), add(6, 255), get, get, get,
                                                           lower(7, 3), get)),
        ("queue-growth-fails", bytes([2]) + ops(add(0, 1), add(1, 2), fail, add(2, 3), add(3, 4), get, get, get)),
        ("queue-capacity-zero", bytes([0]) + ops(add(0, 9), add(1, 8), get, fail, reset, add(2, 7), get)),
    ]
    return seeds


def url_seeds():
    targets = [
        "/route/v1/driving/1.5218,42.5063;1.73,42.54?overview=full&geometries=geojson&steps=true",
        "/route/v1/car/7.42,43.73;7.43,43.74;7.41,43.735.json?annotations=true&hints=;;&generate_hints=false",
        "/route/v1/x/polyline(_p~iF~ps|U_ulLnnqC_mqNvxq`@)?alternatives=2&continue_straight=default",
        "/route/v1/x/polyline6(_izlhA~rlgdF_{geC~ywl@)?waypoints=0;1&mode=distance",
        "/route/v1/x/1,2;3,4?bearings=90,20;&radiuses=unlimited;12.5&approaches=curb;&snapping=any",
        "/route/v1/x/1%2C2%3B3,4?exclude=&skip_waypoints=true&annotations=nodes,distance,duration,speed",
        "/table/v1/driving/1,2;3,4;5,6?sources=0;1&destinations=all&annotations=duration,distance",
        "/table/v1/driving/1,2;3,4?fallback_speed=13.9&fallback_coordinate=snapped&scale_factor=1.5",
        "/nearest/v1/foot/7.4246,43.7384.json?number=3&bearings=0,20",
        "/route/v1/x/181,0;1e400,2?steps=maybe&steps=true",
        "/trip/v2/x/1,2;;3,4.xml?=&&hints",
    ]
    return [("url-%02d" % i, t.encode()) for i, t in enumerate(targets)]


def sidecar_seeds():
    # The network of fuzz_sidecar.cpp: 1 (0,0) -7- 2 (100,0) -8-> 3 (200,0) -9- 4 (200,-100),
    # 5 the sentinel, 6 (500,500) -10- 7 (600,500).
    v3 = (b"astrada-sidecar 3\ncrs EPSG:32633\nsource seed\nvertices 7\nsegments 4\nstrings 3\npoints 9\n"
          b"shapes 4\nUlica \\\\ 1\\n\nA 1\nNice\n"
          b"7 1001 1 2 1 2 residential 30 0 r 0 0 0 3 0 0 50 20 100 0 11 -5 9007199254740993\n"
          b"8 1002 2 3 0 0 primary 254 255 ta 3 2 1 2 100 0 200 0 12 13\n"
          b"9 1003 4 3 0 0 motorway_link 0 0 b 3 0 2 2 200 -100 200 0 0 14\n"
          b"10 1004 6 7 0 0 service 5 0 c 0 0 0 2 500 500 600 500 15 16\nend\n")
    v2 = (b"astrada-sidecar 2\ncrs EPSG:32633\nsource seed\nvertices 7\nsegments 4\nstrings 1\nshapes 2\n"
          b"Hauptstra\xc3\x9fe\n"
          b"7 1001 1 2 1 0 3 0 0 50 20 100 0 11 12 13\n"
          b"9 1003 4 3 0 1 2 200 -100 200 0 0 14\nend\n")
    v1 = (b"astrada-sidecar 1\ncrs EPSG:32633\nvertices 7\nsegments 4\nshapes 1\n"
          b"8 1002 2 3 2 100 0 200 0\nend\n")
    seeds = [("v3", v3), ("v2", v2), ("v1", v1), ("v3-cut", v3[:len(v3) // 2]),
             ("v3-other-network", v3.replace(b"vertices 7", b"vertices 8")),
             ("v3-bad-maxspeed", v3.replace(b"residential 30", b"residential 300"))]
    out = [("sidecar-" + name, bytes([0]) + data) for name, data in seeds]
    out += [("sidecar-fault-%d-v3" % f, bytes([f]) + v3) for f in (9, 12, 15, 18)]
    return out


def main():
    root = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "corpus")
    nets = networks()
    groups = {
        "init": [(name, network_input(v, e)) for name, v, e in nets] +
                [("fault-%d-" % f + name, network_input(v, e, f))
                 for name, v, e in nets if name == "valid-grid" for f in (1, 2, 3, 9)],
        "route": route_seeds(nets),
        "queue": queue_seeds(),
        "url": url_seeds(),
        "sidecar": sidecar_seeds(),
    }
    for target, seeds in groups.items():
        folder = os.path.join(out, target)
        # Regression inputs that the fuzzer found live beside the seeds, named
        # regression-*, and are kept.
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                if not name.startswith("regression-"):
                    os.remove(os.path.join(folder, name))
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    print("seed corpus written to %s: %s" % (out, ", ".join("%s %d" % (t, len(s)) for t, s in groups.items())))


if __name__ == "__main__":
    main()
