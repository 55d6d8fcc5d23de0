"""One Network used by a pool of threads gives the one-thread answers."""
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import astrada
from conftest import random_points


def test_a_thread_pool_gives_the_one_thread_answers(andorra):
    net = astrada.Network(andorra)
    points = random_points(andorra, 400, seed=9)
    pairs = list(zip(points[::2], points[1::2]))
    modes = ["time", "distance", "cost"]

    def answer(i):
        start, end = pairs[i]
        r = net.route(start, end, mode=modes[i % 3], use_disabled_edges=i % 2 == 1)
        return r.status, r.cost, r.length_m, r.segments.tolist(), r.coordinates.tolist()

    def table(i):
        rows = points[20 * i: 20 * i + 20]
        return net.table(rows, points[:50], mode=modes[i % 3], lengths=True, durations=True)

    alone = [answer(i) for i in range(len(pairs))]
    tables = [table(i) for i in range(8)]
    with ThreadPoolExecutor(max_workers=8) as pool:
        together = list(pool.map(answer, range(len(pairs))))
        tables_together = list(pool.map(table, range(8)))
    assert together == alone
    for a, b in zip(tables_together, tables):
        for x, y in zip(a, b):
            np.testing.assert_array_equal(x, y)


def test_routes_outlive_their_network(drawn):
    net = astrada.Network(drawn["sidecar"])
    r = net.route(drawn["points"][0], drawn["points"][2])
    expected = net.to_lonlat([drawn["points"][0]])[0]
    del net
    np.testing.assert_allclose(r.coordinates[0], expected)
