"""Opening networks and refusing what cannot be opened; nearest; longitude and latitude."""
import os
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import astrada
import netfiles


def test_properties(generated):
    net = astrada.Network(generated)
    vertices, edges = netfiles.read(generated)
    assert (net.vertex_count, net.edge_count, net.crs) == (len(vertices), len(edges), "EPSG:32633")
    assert net.path == str(generated)


@pytest.mark.parametrize("as_path", [str, pathlib.Path, os.fsencode])
def test_paths_of_every_kind(generated, as_path):
    assert astrada.Network(as_path(generated)).vertex_count == 3000


def corrupt(tmp_path, generated, what):
    """A copy of the generated network, damaged as `what` says."""
    vd, bd = tmp_path / "net.vd", tmp_path / "net.bd"
    vertex_bytes = generated.read_bytes()
    edge_bytes = pathlib.Path(netfiles.edge_file(generated)).read_bytes()
    if what == "no-edge-file":
        vd.write_bytes(vertex_bytes)
    elif what == "empty":
        vd.write_bytes(b"")
        bd.write_bytes(edge_bytes)
    elif what == "not-a-network":
        vd.write_bytes(b"<osm version='0.6'>\n")
        bd.write_bytes(edge_bytes)
    elif what == "vertices-cut":
        vd.write_bytes(vertex_bytes[: len(vertex_bytes) // 2])
        bd.write_bytes(edge_bytes)
    elif what == "edges-cut":
        vd.write_bytes(vertex_bytes)
        bd.write_bytes(edge_bytes[:-5])
    elif what == "edge-header":
        vd.write_bytes(vertex_bytes)
        bd.write_bytes(b"CRVD1\n" + edge_bytes[6:])
    return vd


@pytest.mark.parametrize("what, status, names", [
    ("missing", "file-error", "net.vd"),
    ("no-edge-file", "file-error", "net.bd"),
    ("empty", "file-error", "net.vd"),
    ("not-a-network", "bad-file", "net.vd"),
    ("vertices-cut", "bad-file", None),
    ("edges-cut", "bad-file", None),
    ("edge-header", "bad-file", "net.bd"),
])
def test_refusals(tmp_path, generated, what, status, names):
    path = corrupt(tmp_path, generated, what)
    with pytest.raises(astrada.NetworkError) as info:
        astrada.Network(path)
    assert isinstance(info.value, OSError)
    assert info.value.status == status
    message = str(info.value)
    assert message.isascii() and len(message) > 10
    if names:
        assert names in message


@pytest.mark.parametrize("path, error", [
    (None, TypeError), (17, TypeError), ("", ValueError), ("net\0.vd", ValueError), ("x", astrada.NetworkError),
])
def test_bad_paths(path, error):
    with pytest.raises(error):
        astrada.Network(path)


def test_a_directory_is_refused(tmp_path):
    with pytest.raises(astrada.NetworkError):
        astrada.Network(tmp_path)


def test_a_damaged_sidecar_is_ignored_with_a_warning(tmp_path, drawn):
    path = tmp_path / "net.vd"
    for suffix in ("vd", "bd"):
        (tmp_path / f"net.{suffix}").write_bytes(pathlib.Path(str(drawn["bare"])[:-2] + suffix).read_bytes())
    (tmp_path / "net.vd.sidecar").write_text("astrada-sidecar 1\ncrs EPSG:32633\n")  # cut short
    with pytest.warns(RuntimeWarning, match="sidecar"):
        net = astrada.Network(path)
    assert net.crs is None and net.route(drawn["points"][0], drawn["points"][2]).ok


def test_nearest(drawn):
    net = astrada.Network(drawn["sidecar"])
    points = drawn["points"]
    near_the_sentinel = (points[5][0] - 1, points[5][1])
    snapped, vertices = net.nearest([(points[1][0] + 40, points[1][1] - 30), points[3], near_the_sentinel])
    assert vertices.dtype == np.uint32 and snapped.dtype == np.int32
    # The sentinel (6) is never snapped to: the point near it goes to the nearest other vertex.
    assert vertices.tolist() == [2, 4, 5]
    assert snapped.tolist() == [list(points[1]), list(points[3]), list(points[4])]
    assert [a.shape for a in net.nearest([])] == [(0, 2), (0,)]


def test_nearest_without_vertices_gives_points_back(tmp_path):
    path = tmp_path / "one.vd"
    netfiles.write(path, [(5, 5)], [])
    snapped, vertices = astrada.Network(path).nearest([(1, 2), (-3, 4)])
    assert snapped.tolist() == [[1, 2], [-3, 4]] and vertices.tolist() == [0, 0]


def test_lonlat_known_values(generated_net):
    # UTM zone 33's central meridian is 15 degrees east, its false easting 500 km.
    np.testing.assert_allclose(generated_net.to_lonlat([(500000, 0)]), [[15.0, 0.0]], atol=1e-9)
    assert generated_net.from_lonlat([15.0], [0.0]).tolist() == [[500000, 0]]


@pytest.mark.parametrize("network", ["generated", "andorra"])
def test_lonlat_round_trips(request, network):
    path = request.getfixturevalue(network)
    net = astrada.Network(path)
    vertices, _ = netfiles.read(path)
    xy = np.stack([vertices["x"], vertices["y"]], axis=1)[:-1]  # not the sentinel
    lonlat = net.to_lonlat(xy)
    assert lonlat.dtype == np.float64 and lonlat.shape == xy.shape
    back = net.from_lonlat(lonlat[:, 0], lonlat[:, 1])
    assert back.dtype == np.int32
    np.testing.assert_array_equal(back, xy)
    # Degrees to metres and back moves a point by the rounding to whole metres at most.
    again = net.to_lonlat(back)
    np.testing.assert_allclose(again, lonlat, atol=1e-9)
    assert net.to_lonlat([]).shape == (0, 2) and net.from_lonlat([], []).shape == (0, 2)


@pytest.mark.parametrize("call, words", [
    (lambda net: net.from_lonlat([1.0], [2.0, 3.0]), "as long as each other"),
    (lambda net: net.from_lonlat([np.nan], [2.0]), "finite"),
    (lambda net: net.from_lonlat([[1.0]], [[2.0]]), "one-dimensional"),
    (lambda net: net.from_lonlat([200.0], [100.0]), "32-bit metres"),
    (lambda net: net.from_lonlat(["1"], ["2"]), "must hold numbers"),
    (lambda net: net.to_lonlat([(1, 2, 3)]), "shape (N, 2)"),
])
def test_bad_lonlat(generated_net, call, words):
    with pytest.raises((ValueError, TypeError), match=words.replace("(", r"\(").replace(")", r"\)")):
        call(generated_net)


def test_lonlat_needs_the_sidecar(drawn):
    net = astrada.Network(drawn["bare"])
    assert net.crs is None
    with pytest.raises(ValueError, match="no sidecar"):
        net.from_lonlat([13.6], [49.6])
    with pytest.raises(ValueError, match="no sidecar"):
        net.to_lonlat([(400000, 5500000)])


def test_a_network_too_large_for_memory_raises_memory_error(tmp_path):
    path = tmp_path / "big.vd"
    astrada.generate(path, vertices=200_000)
    # In a child held to 4 MB more address space than it has: the network needs about 13 MB.
    child = textwrap.dedent(f"""
        import resource, astrada
        size = next(int(l.split()[1]) for l in open("/proc/self/status") if l.startswith("VmSize")) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (size + (4 << 20), resource.RLIM_INFINITY))
        try:
            astrada.Network({str(path)!r})
        except MemoryError as e:
            print("MemoryError:", e)
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        print(astrada.Network({str(path)!r}).vertex_count)
    """)
    out = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split("\n")[:2] == [f"MemoryError: not enough memory to open the network {path}", "200000"]
