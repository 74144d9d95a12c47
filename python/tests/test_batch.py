"""solve_pose_batch against single calls of solve_pose, on any number of threads."""

import threading
import time

import numpy as np
import pytest

import quorv
from conftest import make_scene


def problems(rng, K, shutter_flag=1):
    scenes = [make_scene(rng, shutter_flag) for _ in range(K)]
    return (np.array([s.g for s in scenes]), np.array([s.X for s in scenes]),
            np.array([s.u for s in scenes]))


def same_bits(a, b):
    return a.shape == b.shape and a.tobytes() == b.tobytes()


@pytest.mark.parametrize("fast", [True, False])
@pytest.mark.parametrize("shutter_flag", [0, 1])
@pytest.mark.parametrize("threads", [1, 3, None])
def test_batch_equals_single_calls(rng, fast, shutter_flag, threads):
    g, X, u = problems(rng, 300, shutter_flag)
    b = quorv.solve_pose_batch(g, X, u, shutter_flag=shutter_flag, fast=fast, threads=threads)
    assert len(b) == 300 and b.count.dtype == np.int64
    assert b.R.shape == (300, 8, 3, 3) and b.w.shape == b.t.shape == b.C.shape == (300, 8, 3)
    assert b.count.sum() > 300
    for k in range(300):
        s = quorv.solve_pose(g[k], X[k], u[k], shutter_flag=shutter_flag, fast=fast)
        n = b.count[k]
        assert n == len(s)
        for name in ("R", "w", "t", "C"):
            assert same_bits(getattr(b, name)[k, :n], getattr(s, name))
            assert np.isnan(getattr(b, name)[k, n:]).all()


def test_one_vertical_for_all_problems(rng):
    """A (3,) g is used for every problem; scaling g does not change the solution set."""
    g, X, u = problems(rng, 50)
    level = np.array([0.0, 2.0, 0.0])
    one = quorv.solve_pose_batch(level, X, u)
    each = quorv.solve_pose_batch(np.tile(level, (50, 1)), X, u)
    for a, b in zip(one, each):
        assert same_bits(a, b)


def test_converted_inputs_give_the_same_solutions_and_stay_untouched(rng):
    g, X, u = problems(rng, 40)
    reference = quorv.solve_pose_batch(g, X, u, threads=2)
    # Fortran order, a strided view and float32 are converted; the originals are not written.
    Xf = np.asfortranarray(X)
    wide = np.zeros((40, 5, 6))
    wide[:, :, ::2] = X
    strided = wide[:, :, ::2]
    copies = [a.copy() for a in (g, Xf, wide, u)]
    for Xin in (Xf, strided):
        got = quorv.solve_pose_batch(g, Xin, u, threads=2)
        for a, b in zip(got, reference):
            assert same_bits(a, b)
    for a, b in zip((g, Xf, wide, u), copies):
        assert same_bits(a, b)
    single = quorv.solve_pose_batch(g.astype(np.float32), X.astype(np.float32), u.astype(np.float32))
    expected = quorv.solve_pose_batch(g.astype(np.float32).astype(np.float64),
                                      X.astype(np.float32).astype(np.float64),
                                      u.astype(np.float32).astype(np.float64))
    for a, b in zip(single, expected):
        assert same_bits(a, b)


def test_empty_batch():
    b = quorv.solve_pose_batch(np.array([0.0, 1.0, 0.0]), np.zeros((0, 5, 3)), np.zeros((0, 5, 2)))
    assert len(b) == 0 and b.R.shape == (0, 8, 3, 3) and b.count.shape == (0,)


@pytest.mark.parametrize("threads, error", [(0, ValueError), (-2, ValueError), (1.5, TypeError),
                                            ("4", TypeError)])
def test_bad_thread_counts(rng, threads, error):
    g, X, u = problems(rng, 2)
    with pytest.raises(error, match="threads"):
        quorv.solve_pose_batch(g, X, u, threads=threads)


def test_batch_shapes_are_named(rng):
    g, X, u = problems(rng, 4)
    with pytest.raises(ValueError, match=r"X must have shape \(K, 5, 3\), got \(4, 3, 5\)"):
        quorv.solve_pose_batch(g, X.transpose(0, 2, 1), u)
    with pytest.raises(ValueError, match=r"u must have shape \(K, 5, 2\) with the K of X \(4\), "
                                         r"got \(3, 5, 2\)"):
        quorv.solve_pose_batch(g, X, u[:3])
    with pytest.raises(ValueError, match=r"g must have shape \(3,\) or \(K, 3\) with the K of X"):
        quorv.solve_pose_batch(g[:2], X, u)


def test_the_gil_is_released_during_a_batch(rng):
    """A Python thread wakes up and runs while another one is inside a long single-threaded
    batch: were the GIL held, it could only run once the batch had returned."""
    g, X, u = problems(rng, 8)
    X, u = np.tile(X, (8000, 1, 1)), np.tile(u, (8000, 1, 1))
    times = {}

    def solve():
        quorv.solve_pose_batch(g[0], X, u, fast=False, threads=1)
        times["returned"] = time.monotonic()

    def watch():
        time.sleep(0.05)
        times["woke"] = time.monotonic()

    threads = [threading.Thread(target=solve), threading.Thread(target=watch)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    # The batch takes several times the watcher's nap; a held GIL would put "woke" after it.
    assert times["returned"] - times["woke"] > 0.05


def test_python_threads_calling_at_once_get_the_sequential_results(rng):
    g, X, u = problems(rng, 200)
    ransac = [(s.g, s.X, s.u) for s in (make_scene(rng, 1, points=30) for _ in range(4))]

    def work():
        single = [quorv.solve_pose(g[k], X[k], u[k], fast=bool(k % 2)) for k in range(200)]
        robust = [quorv.estimate_pose_ransac(*r, 1e-3, seed=2) for r in ransac]
        batch = quorv.solve_pose_batch(g, X, u, threads=2)
        return ([s.R.tobytes() + s.C.tobytes() for s in single],
                [r.R.tobytes() + r.inliers.tobytes() for r in robust],
                batch.R.tobytes() + batch.count.tobytes())

    expected = work()
    results = [None] * 6

    def run(i):
        results[i] = work()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(r == expected for r in results)


@pytest.mark.parametrize("fast", [None, True, False])
@pytest.mark.parametrize("world_vertical", [None, (0.0, 0.0, 2.0), (0.3, -0.2, 0.9)])
def test_batch_equals_a_loop_of_solve_pose_by_default_and_with_world_vertical(
        rng, fast, world_vertical):
    """Bit for bit, call for call, with the defaults (fast=None here) and with world_vertical."""
    g, X, u = problems(rng, 100)
    if world_vertical is not None:
        # Points of a world frame whose vertical is world_vertical.
        q = np.linalg.qr(np.column_stack([world_vertical, rng.normal(size=(3, 2))]))[0]
        q[:, 0] *= np.sign(q[:, 0] @ world_vertical)
        turn = q[:, [1, 0, 2]]  # a rotation taking (0, 1, 0) to world_vertical's direction
        turn[:, 2] *= np.sign(np.linalg.det(turn))
        X = X @ turn.T
    options = {} if fast is None else {"fast": fast}
    b = quorv.solve_pose_batch(g, X, u, world_vertical=world_vertical, threads=3, **options)
    assert b.count.sum() > 100
    for k in range(100):
        s = quorv.solve_pose(g[k], X[k], u[k], world_vertical=world_vertical, **options)
        n = b.count[k]
        assert n == len(s)
        for name in ("R", "w", "t", "C"):
            assert same_bits(getattr(b, name)[k, :n], getattr(s, name))
