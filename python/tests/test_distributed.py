"""Results pickle, and the dask.distributed example gives on worker processes exactly what the
same calls give in this process."""

import pickle
import sys

import numpy as np
import pytest

import quorv
from conftest import REPO, make_scene

sys.path.insert(0, str(REPO / "python" / "examples"))


def same(a, b):
    if isinstance(a, np.ndarray):
        return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()
    return a == b


def fields(obj, names):
    return [getattr(obj, n) for n in names]


POSE = ["R", "w", "t", "C", "center"]
BATCH = ["count", "R", "w", "t", "C"]
RANSAC = ["success", "status", "message", "R", "w", "t", "C", "center", "inliers",
          "inlier_count", "iterations", "rms"]


def test_results_pickle(rng):
    scene = make_scene(rng, 1, points=30)
    s = quorv.solve_pose(scene.g, scene.X[:5], scene.u[:5])
    b = quorv.solve_pose_batch(scene.g, scene.X[None, :5], scene.u[None, :5])
    r = quorv.estimate_pose_ransac(scene.g, scene.X, scene.u, 1e-3)
    assert len(s) > 0 and r.success
    for obj, names in ((s, POSE), (s[0], POSE), (b, BATCH), (r, RANSAC)):
        copy = pickle.loads(pickle.dumps(obj))
        assert type(copy) is type(obj)
        assert all(same(x, y) for x, y in zip(fields(copy, names), fields(obj, names)))
    assert len(pickle.loads(pickle.dumps(s))) == len(s)


def test_dask_example_equals_in_process_results(rng):
    distributed = pytest.importorskip("distributed")
    import dask_poses

    g, X, u = dask_poses.scenes(rng, 3000, 5)
    sequences = dask_poses.sequences_with_outliers(rng, 3)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        remote = dask_poses.solve_in_chunks(client, g, X, u, chunk=700, threads_per_task=1)
        robust = dask_poses.estimate_sequences(client, sequences, 1e-3, seed=5)
    local = quorv.solve_pose_batch(g, X, u)
    assert all(same(x, y) for x, y in zip(remote, local))
    assert local.count.sum() > 0
    for r, (sg, sX, su) in zip(robust, sequences):
        expected = quorv.estimate_pose_ransac(sg, sX, su, 1e-3, seed=5)
        assert expected.success
        assert all(same(x, y) for x, y in zip(fields(r, RANSAC), fields(expected, RANSAC)))
