"""Fixtures: a generated network, networks built from the OpenStreetMap
extracts, and tiny hand-drawn networks written by netfiles."""
import os
from pathlib import Path

import numpy as np
import pytest

import astrada
import netfiles

ROOT = Path(__file__).resolve().parents[2]
DATA = Path(os.environ.get("ASTRADA_TEST_DATA", ROOT.parent / "shared" / "data" / "osm"))
EXTRACTS = ["andorra.osm.pbf", "liechtenstein.osm.pbf", "monaco.osm.gz", "north-bayreuth.osm.gz"]


def pytest_report_header(config):
    # The suite is meant to run the installed package, not the source tree.
    return f"astrada {astrada.__version__} from {Path(astrada.__file__).parent}"


@pytest.fixture(scope="session")
def generated(tmp_path_factory):
    """A 3000-vertex street grid (EPSG:32633, no road shapes)."""
    path = tmp_path_factory.mktemp("gen") / "gen.vd"
    astrada.generate(path, vertices=3000, seed=7)
    return path


@pytest.fixture(scope="session")
def generated_net(generated):
    return astrada.Network(generated)


def extract(name):
    path = DATA / name
    if not path.exists():
        pytest.skip(f"the OpenStreetMap extract {path} is not there (set ASTRADA_TEST_DATA to its folder)")
    return path


@pytest.fixture(scope="session")
def built(tmp_path_factory):
    """build(name) -> the vertex file of that extract's network, built once."""
    folder = tmp_path_factory.mktemp("osm")
    done = {}

    def build(name):
        if name not in done:
            out = folder / (name.split(".")[0] + ".vd")
            astrada.build(extract(name), out)
            done[name] = out
        return done[name]

    return build


@pytest.fixture(scope="session")
def andorra(built):
    return built("andorra.osm.pbf")


# Vertices of the drawn network, near the generated one's place in EPSG:32633.
X0, Y0 = 400000, 5500000


@pytest.fixture(scope="session")
def drawn(tmp_path_factory):
    r"""
        1 ~~10~~ 2 ~~20~~ 3 --40--> 5      ~~ a road shape in the sidecar, -- straight
                 |                         40 is one-way: 5 -> 3 is disabled
                 30
                 |
                 4                         6, the sentinel, lies far away without edges

    Segment 20's shape is stored from 3 to 2, against the direction 2 -> 3.
    """
    folder = tmp_path_factory.mktemp("drawn")
    points = [(X0, Y0), (X0 + 1000, Y0), (X0 + 2000, Y0), (X0 + 1000, Y0 - 1000), (X0 + 3000, Y0),
              (X0 + 100000, Y0 + 100000)]
    segments = [(1, 2, 10, 1100, 3, True, True), (2, 3, 20, 1100, 2, True, True),
                (2, 4, 30, 1000, 1, True, True), (3, 5, 40, 1000, 0, True, False)]
    shapes = [(10, 1, 2, [(X0, Y0), (X0 + 500, Y0 + 200), (X0 + 1000, Y0)]),
              (20, 3, 2, [(X0 + 2000, Y0), (X0 + 1500, Y0 - 200), (X0 + 1000, Y0)])]
    with_sidecar = folder / "drawn.vd"
    netfiles.write(with_sidecar, points, segments, sidecar=("EPSG:32633", shapes))
    bare = folder / "bare.vd"
    netfiles.write(bare, points, segments)
    return {"sidecar": with_sidecar, "bare": bare, "points": points}


def random_points(net_path, count, seed):
    """Points near vertices of the network (off them by up to 30 m)."""
    vertices, _ = netfiles.read(net_path)
    rng = np.random.default_rng(seed)
    chosen = vertices[rng.integers(0, len(vertices) - 1, count)]
    jitter = rng.integers(-30, 31, (count, 2))
    return np.stack([chosen["x"], chosen["y"]], axis=1).astype(np.int64) + jitter


@pytest.fixture(scope="session")
def excluding(tmp_path_factory):
    r"""
                  3
                /   \          10 1-2 motorway; 20 1-3 and 30 3-2 primary with toll=yes;
       1 ----10---- 2          40 1-4 and 50 4-2 residential. 10 is 2000 m long, the
                \   /          others 1500 m: by time the motorway, then the toll road,
                  4            then the streets. 5: the sentinel.

    {"net": the network, "prepared": a copy with its hierarchy}.
    """
    folder = tmp_path_factory.mktemp("excluding")
    points = [(X0, Y0), (X0 + 2000, Y0), (X0 + 1000, Y0 + 1000), (X0 + 1000, Y0 - 1000), (X0 + 90000, Y0 + 90000)]
    roads = [(10, 1, 2, "motorway", 2000, 0, "-"), (20, 1, 3, "primary", 1500, 1, "t"),
             (30, 3, 2, "primary", 1500, 1, "t"), (40, 1, 4, "residential", 1500, 1, "-"),
             (50, 4, 2, "residential", 1500, 1, "-")]
    paths = {}
    for name in ("net", "prepared"):
        path = folder / f"{name}.vd"
        netfiles.write(path, points, [(a, b, segment, length, road_class, True, True)
                                      for segment, a, b, _, length, road_class, _ in roads])
        netfiles.write_roads(path, "EPSG:32633", len(points), len(roads),
                             [(segment, a, b, highway, 0, 0, [points[a - 1], points[b - 1]], flags)
                              for segment, a, b, highway, _, _, flags in roads])
        paths[name] = path
    astrada.prepare(paths["prepared"], threads=1)
    return paths
