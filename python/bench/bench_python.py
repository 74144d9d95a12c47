"""Speed of the Python package (a benchmark, not a test): the batch entry on every core against
one thread, and the per-call time of solve_pose from Python against the C++ figures.

    python3 python/bench/bench_python.py [problems] [repeats]

Each figure is the best of `repeats` runs, as the other load on the machine only slows runs
down. The load average is printed beside the figures.
"""

import os
import sys
import time
from pathlib import Path

import numpy as np

import quorv


def best_time(call, repeats):
    best = np.inf
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def problems(rng, K):
    """K exact scenes of the camera model, as in the tests (half of each shutter direction
    would need two calls; all use shutter_flag=1)."""
    sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
    from conftest import make_scene

    scenes = [make_scene(rng, 1) for _ in range(K)]
    return (np.array([s.g for s in scenes]), np.array([s.X for s in scenes]),
            np.array([s.u for s in scenes]))


def main(K=100_000, repeats=5):
    rng = np.random.default_rng(0)
    g, X, u = problems(rng, K)
    cores = os.cpu_count()
    print(f"quorv {quorv.__version__}, {cores} cores, load average "
          f"{' '.join(f'{x:.1f}' for x in os.getloadavg())}")

    for fast in (True, False):
        one = best_time(lambda: quorv.solve_pose_batch(g, X, u, fast=fast, threads=1), repeats)
        every = best_time(lambda: quorv.solve_pose_batch(g, X, u, fast=fast), repeats)
        rate1, rate = K / one, K / every
        print(f"batch of {K}, fast={fast}: one thread {rate1:,.0f}/s ({1e6 * one / K:.2f} us "
              f"per problem), {cores} threads {rate:,.0f}/s: {rate / rate1:.1f}x, "
              f"{rate / rate1 / cores:.2f} x cores x one-thread rate")

    calls = 20_000
    # The problems as separate arrays, so that the loop times the calls and not the slicing.
    items = [(g[k].copy(), X[k].copy(), u[k].copy()) for k in range(calls)]
    for fast, cpp in ((True, 2.25), (False, 9.1)):
        def loop():
            for gk, Xk, uk in items:
                quorv.solve_pose(gk, Xk, uk, fast=fast)
        per_call = best_time(loop, repeats) / calls * 1e6
        batch = best_time(lambda: quorv.solve_pose_batch(g[:calls], X[:calls], u[:calls],
                                                         fast=fast, threads=1), repeats)
        per_problem = batch / calls * 1e6
        print(f"solve_pose(fast={fast}): {per_call:.2f} us per call from Python; the same "
              f"problems in one single-threaded batch {per_problem:.2f} us each, so "
              f"{per_call - per_problem:.2f} us per call is Python's "
              f"(C++, docs/building.md: {cpp} us)")
    print(f"load average afterwards {' '.join(f'{x:.1f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main(*(int(a) for a in sys.argv[1:3]))
