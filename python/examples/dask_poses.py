"""quorv over many problems and sequences with dask.distributed.

solve_pose_batch already uses every core of one machine; dask spreads chunks of a batch, and
whole sequences for estimate_pose_ransac, over the worker processes of a cluster. The inputs
travel to the workers and the results (numpy arrays, quorv.BatchSolutions, quorv.RansacResult)
come back by pickling.

Run on this machine, on a LocalCluster of worker processes:

    .venv/bin/python python/examples/dask_poses.py

On a real cluster, start a scheduler (dask-scheduler) and workers (dask-worker tcp://host:8786)
on machines where quorv is installed, and pass the scheduler's address:

    .venv/bin/python python/examples/dask_poses.py tcp://host:8786
"""

import sys

import numpy as np

import quorv


def solve_in_chunks(client, g, X, u, chunk=10_000, threads_per_task=None, **options):
    """solve_pose_batch over chunks of K problems on the cluster's workers, joined in order.
    g is (3,) or (K, 3), X (K, 5, 3), u (K, 5, 2); returns count, R, w, t, C as one batch."""
    K = len(X)
    g = np.asarray(g, dtype=float)
    futures, scattered = [], []
    for begin in range(0, K, chunk):
        end = min(K, begin + chunk)
        # The chunks go to the workers first; the tasks then refer to them. The client keeps the
        # scattered data until the results are in: a scattered future dropped at once may be
        # released before the scheduler has seen the task that needs it ("lost data").
        data = client.scatter([g if g.ndim == 1 else g[begin:end], X[begin:end], u[begin:end]])
        scattered.append(data)
        futures.append(client.submit(quorv.solve_pose_batch, *data, threads=threads_per_task,
                                     pure=False, **options))
    parts = client.gather(futures)
    return tuple(np.concatenate([getattr(p, name) for p in parts])
                 for name in ("count", "R", "w", "t", "C"))


def estimate_sequences(client, sequences, threshold, **options):
    """estimate_pose_ransac on each (g, X, u) of `sequences`, on the workers; results in order."""
    scattered = [client.scatter([g, X, u]) for g, X, u in sequences]  # kept until gathered
    futures = [client.submit(quorv.estimate_pose_ransac, *data, threshold, pure=False, **options)
               for data in scattered]
    return client.gather(futures)


def scenes(rng, K, n):
    """K exact scenes of n correspondences from the camera model (shutter_flag=1): level
    cameras (g = (0, 1, 0)) turned about the vertical, moving during the exposure, points 3 to 8
    in front. Returns g (K, 3), X (K, n, 3) and u (K, n, 2)."""
    phi = rng.uniform(-2.5, 2.5, K)
    R = np.zeros((K, 3, 3))
    R[:, 0, 0], R[:, 0, 2], R[:, 1, 1] = np.cos(phi), -np.sin(phi), 1.0
    R[:, 2, 0], R[:, 2, 2] = np.sin(phi), np.cos(phi)
    w, t = rng.normal(scale=0.1, size=(2, K, 3))
    C = rng.uniform(-1, 1, size=(K, 3))
    wx = np.zeros((K, 3, 3))
    wx[:, 0, 1], wx[:, 0, 2], wx[:, 1, 2] = -w[:, 2], w[:, 1], -w[:, 0]
    wx -= wx.transpose(0, 2, 1)
    u = rng.uniform(-0.5, 0.5, size=(K, n, 2))
    s = u[..., 1]
    Y = rng.uniform(3, 8, size=(K, n, 1)) * np.concatenate([u, np.ones((K, n, 1))], axis=2)
    A = np.eye(3) + s[..., None, None] * wx[:, None]
    camera = np.linalg.solve(A, (Y - C[:, None] - s[..., None] * t[:, None])[..., None])[..., 0]
    X = np.einsum("kji,knj->kni", R, camera)
    return np.tile([0.0, 1.0, 0.0], (K, 1)), X, u


def sequences_with_outliers(rng, count, n=100, wrong=0.3):
    """`count` sequences of n correspondences, a share `wrong` of them replaced at random."""
    g, X, u = scenes(rng, count, n)
    for k in range(count):
        bad = rng.choice(n, size=int(wrong * n), replace=False)
        u[k, bad] = rng.uniform(-0.5, 0.5, size=(len(bad), 2))
    return [(g[k], X[k], u[k]) for k in range(count)]


def main(address=None):
    from dask.distributed import Client, LocalCluster

    rng = np.random.default_rng(1)
    g, X, u = scenes(rng, 40_000, 5)
    if address is None:
        cluster = LocalCluster(n_workers=4, threads_per_worker=1, processes=True)
        client = Client(cluster)
    else:
        cluster, client = None, Client(address)
    with client:
        count, R, w, t, C = solve_in_chunks(client, g, X, u, chunk=5_000)
        print(f"{len(count)} problems, {count.sum()} solutions")
        for r in estimate_sequences(client, sequences_with_outliers(rng, 8), 1e-3):
            print(r)
    if cluster is not None:
        cluster.close()


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else None)
