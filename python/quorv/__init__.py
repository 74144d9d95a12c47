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

from . import _quorv
from ._quorv import BatchSolutions, Camera, Pose, RansacResult, Solutions, __version__
from .scene import Scene, make_scene, random_scene

# The entries are plain Python functions around the module's, so that they pickle by name (for
# dask, multiprocessing and concurrent.futures) and show their signatures.


def solve_pose(g, X, u, shutter_flag=1, fast=False, world_vertical=None):
    return _quorv.solve_pose(g, X, u, shutter_flag, fast, world_vertical)


def solve_pose_batch(g, X, u, shutter_flag=1, fast=True, threads=None):
    return _quorv.solve_pose_batch(g, X, u, shutter_flag, fast, threads)


# Keywords that name an option by another name: k, the name of the camera matrix in earlier
# versions, is K.
_ALIASES = {"k": "K"}
_OPTIONS = frozenset(_quorv._ransac_defaults())


def estimate_pose_ransac(g, X, u, threshold, shutter_flag=1, **options):
    for alias, name in _ALIASES.items():
        if alias in options:
            if name in options:
                raise TypeError(f"estimate_pose_ransac() takes {name} or its alias {alias}, "
                                "not both")
            options[name] = options.pop(alias)
    for name in options:
        if name not in _OPTIONS:
            raise TypeError(f"estimate_pose_ransac() got an unexpected keyword argument '{name}'")
    return _quorv.estimate_pose_ransac(g, X, u, threshold, shutter_flag, **options)


for _entry in (solve_pose, solve_pose_batch, estimate_pose_ransac):
    _entry.__doc__ = getattr(_quorv, _entry.__name__).__doc__
del _entry


def _ransac_signature():
    """The signature with the options and defaults of the C++ RansacOptions."""
    from inspect import Parameter, Signature

    positional = [Parameter(name, Parameter.POSITIONAL_OR_KEYWORD)
                  for name in ("g", "X", "u", "threshold")]
    positional.append(Parameter("shutter_flag", Parameter.POSITIONAL_OR_KEYWORD, default=1))
    options = []
    for name, value in _quorv._ransac_defaults().items():
        options.append(Parameter(name, Parameter.KEYWORD_ONLY, default=value))
        options += [Parameter(alias, Parameter.KEYWORD_ONLY, default=value)
                    for alias, target in _ALIASES.items() if target == name]
    return Signature(positional + options)


estimate_pose_ransac.__signature__ = _ransac_signature()

__all__ = [
    "BatchSolutions",
    "Camera",
    "Pose",
    "RansacResult",
    "Scene",
    "Solutions",
    "__version__",
    "estimate_pose_ransac",
    "make_scene",
    "random_scene",
    "solve_pose",
    "solve_pose_batch",
]
