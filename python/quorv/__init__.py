"""Absolute pose of a rolling-shutter camera with a known vertical direction.

Model, for correspondence i with world point X_i and calibrated image point (u_i, v_i):

    lambda_i (u_i, v_i, 1) = (I + s_i [w]x) R X_i + C + s_i t,

s_i = v_i when shutter_flag is non-zero (the default) and u_i when it is zero. R rotates world
into camera coordinates and satisfies R @ (0, 1, 0) = g / |g|; C is the translation at scan
line 0, so the camera centre is -R.T @ C; w and t are the angular and linear velocity per unit
of scan line. Points are rows: X has shape (N, 3), u has shape (N, 2).

- solve_pose: every solution of one five-point problem.
- solve_pose_batch: many five-point problems on native threads.
- estimate_pose_ransac: a robust pose from many correspondences, some of them wrong.

Every solve releases the GIL, and all results pickle.
"""

from ._quorv import (
    BatchSolutions,
    Pose,
    RansacResult,
    Solutions,
    __version__,
    estimate_pose_ransac,
    solve_pose,
    solve_pose_batch,
)

__all__ = [
    "BatchSolutions",
    "Pose",
    "RansacResult",
    "Solutions",
    "__version__",
    "estimate_pose_ransac",
    "solve_pose",
    "solve_pose_batch",
]
