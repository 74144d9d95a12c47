"""quorv over many problems and sequences with dask.distributed.

solve_pose_batch already uses every core of one machine; dask spreads chunks of a batch, and
whole sequences for estimate_pose_ransac, over the worker processes of a cluster. The inputs
travel to the workers and the results (numpy arrays, quorv.BatchSolutions, quorv.RansacResult)
come back by pickling.

Run on this machine, on a LocalCluster of worker processes:

    python3 python/examples/dask_poses.py

On a real cluster, start a scheduler (dask-scheduler) and workers (dask-worker tcp://host:8786)
on machines where quorv is installed, and pass the scheduler's address:

    python3 python/examples/dask_poses.py tcp://host:8786
"""

import sys

import numpy as np

import quorv


def solve_in_chunks(client, g, X, u, chunk=10_000, threads_per_task=None, **options):
    """solve_pose_batch over chunks of K problems on the cluster's workers, joined in order.
    g is (3,) or (K, 3), X (K, 5, 3), u (K, 5, 2); the result unpacks as count, R, w, t, C."""
    K = len(X)
    g = np.asarray(g, dtype=float)
    futures = []
    for begin in range(0, K, chunk):
        end = min(K, begin + chunk)
        gk = g if g.ndim == 1 else g[begin:end]
        futures.append(client.submit(quorv.solve_pose_batch, gk, X[begin:end], u[begin:end],
                                     threads=threads_per_task, pure=False, **options))
    parts = client.gather(futures)
    return tuple(np.concatenate([getattr(p, name) for p in parts])
                 for name in ("count", "R", "w", "t", "C"))


def estimate_sequences(client, sequences, threshold, **options):
    """estimate_pose_ransac on each (g, X, u) of `sequences`, on the workers; results in order."""
    futures = [client.submit(quorv.estimate_pose_ransac, g, X, u, threshold, pure=False,
                             **options) for g, X, u in sequences]
    return client.gather(futures)


def random_problems(rng, K):
    """K random five-point problems (not from the camera model: any input is solved)."""
    g = rng.normal(size=(K, 3))
    X = rng.uniform(-1, 1, size=(K, 5, 3)) + [0.0, 0.0, 5.0]
    u = rng.uniform(-0.5, 0.5, size=(K, 5, 2))
    return g, X, u


def main(address=None):
    from dask.distributed import Client, LocalCluster

    rng = np.random.default_rng(1)
    g, X, u = random_problems(rng, 40_000)
    if address is None:
        cluster = LocalCluster(n_workers=4, threads_per_worker=1, processes=True)
        client = Client(cluster)
    else:
        cluster, client = None, Client(address)
    with client:
        count, R, w, t, C = solve_in_chunks(client, g, X, u, chunk=5_000)
        print(f"{len(count)} problems, {count.sum()} solutions")
        sequences = [(g[k], X[k], u[k]) for k in range(4)]
        for r in estimate_sequences(client, sequences, 1e-2):
            print(r)
    if cluster is not None:
        cluster.close()


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else None)
