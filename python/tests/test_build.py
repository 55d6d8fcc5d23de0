"""astrada.build and astrada.generate: the tools' builders, called from Python."""
import os
import shutil
import subprocess

import pytest

import astrada
import netfiles
from conftest import EXTRACTS, extract


@pytest.mark.parametrize("name", EXTRACTS)
def test_build_each_extract(built, name):
    path = built(name)
    net = astrada.Network(path)
    vertices, edges = netfiles.read(path)
    assert net.vertex_count == len(vertices) > 500
    assert net.crs.startswith("EPSG:326")


def test_the_summary(tmp_path):
    out = tmp_path / "andorra.vd"
    summary = astrada.build(extract("andorra.osm.pbf"), out, crs="EPSG:3035")
    assert isinstance(summary, astrada.BuildSummary)
    assert summary.crs == "EPSG:3035" == astrada.Network(out).crs
    vertices, edges = netfiles.read(out)
    assert (summary.vertices, 2 * summary.segments) == (len(vertices), len(edges))
    assert summary.files == (str(out), str(tmp_path / "andorra.bd"), str(out) + ".sidecar")
    assert all(os.path.exists(f) for f in summary.files)
    assert "segments" in summary.report


def test_the_same_bytes_as_the_program(tmp_path):
    program = os.environ.get("ASTRADA_CLI") or shutil.which("astrada")
    if not program:
        pytest.skip("no astrada program to compare with (set ASTRADA_CLI)")
    source = extract("monaco.osm.gz")
    astrada.build(source, tmp_path / "py.vd")
    subprocess.run([program, "build", str(source), "-o", str(tmp_path / "cli.vd")], check=True, capture_output=True)
    for suffix in ("vd", "bd"):
        assert (tmp_path / f"py.{suffix}").read_bytes() == (tmp_path / f"cli.{suffix}").read_bytes()


@pytest.mark.parametrize("make_input, output, crs, error, words", [
    (lambda d: d / "missing.osm.pbf", "net.vd", None, FileNotFoundError, "missing.osm.pbf"),
    (lambda d: d, "net.vd", None, astrada.NetworkError, "directory"),
    (lambda d: (d / "junk.osm.pbf").write_bytes(b"\x00\x01junk") and d / "junk.osm.pbf", "net.vd", None,
     astrada.NetworkError, "junk.osm.pbf"),
    (lambda d: (d / "empty.osm").write_text("<osm version='0.6'></osm>") and d / "empty.osm", "net.vd", None,
     astrada.NetworkError, "no roads"),
    (None, "net.bd", None, ValueError, "second-to-last byte"),
    (None, "net.vd", "EPSG:4326", ValueError, "EPSG:4326"),
    (None, "net.vd", "no such crs", ValueError, "no such crs"),
])
def test_build_refuses(tmp_path, make_input, output, crs, error, words):
    source = make_input(tmp_path) if make_input else extract("monaco.osm.gz")
    with pytest.raises(error, match=words):
        astrada.build(source, tmp_path / output, crs=crs)
    assert not (tmp_path / output).exists()


def test_build_arguments():
    with pytest.raises(TypeError):
        astrada.build(None, "net.vd")
    with pytest.raises(TypeError):
        astrada.build("a.osm", "net.vd", crs=32633)
    with pytest.raises(TypeError):
        astrada.build("a.osm", "net.vd", "EPSG:32633")


def test_generate(tmp_path):
    a = astrada.generate(tmp_path / "a.vd", vertices=500, seed=3)
    b = astrada.generate(tmp_path / "b.vd", vertices=500, seed=3)
    assert (a.vertices, a.crs) == (500, "EPSG:32633")
    assert (tmp_path / "a.bd").read_bytes() == (tmp_path / "b.bd").read_bytes()
    # The keyword's name, not the command-line flag's.
    with pytest.raises(ValueError, match=r"^vertices: 5 is outside 10 to 100000000$"):
        astrada.generate(tmp_path / "c.vd", vertices=5)
    with pytest.raises(TypeError):
        astrada.generate(tmp_path / "c.vd", vertices="many")
