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

from difflib import get_close_matches as _close_matches
from operator import index as _index

from . import _quorv
from ._quorv import BatchSolutions, Camera, Pose, RansacResult, Solutions, __version__
from .projection import project, residuals
from .scene import Scene, make_scene, random_scene

# The entries are plain Python functions around the module's, so that they pickle by name (for
# dask, multiprocessing and concurrent.futures), show their signatures, and refuse a mistyped
# keyword in one line.


def _unexpected(entry, name):
    """TypeError for keyword name of entry, with the nearest of entry's parameters."""
    from inspect import signature

    near = _close_matches(name, list(signature(entry).parameters), n=1)
    hint = f"; did you mean '{near[0]}'?" if near else ""
    return TypeError(f"{entry.__name__}() got an unexpected keyword argument '{name}'{hint}")


def solve_pose(g, X, u, shutter_flag=1, fast=False, world_vertical=None, **unknown):
    for name in unknown:
        raise _unexpected(solve_pose, name)
    return _quorv.solve_pose(g, X, u, shutter_flag, fast, world_vertical)


def solve_pose_batch(g, X, u, shutter_flag=1, fast=False, threads=None, world_vertical=None,
                     **unknown):
    for name in unknown:
        raise _unexpected(solve_pose_batch, name)
    return _quorv.solve_pose_batch(g, X, u, shutter_flag, fast, threads, world_vertical)


# Keywords that name an option by another name: k, the name of the camera matrix in earlier
# versions, is K.
_ALIASES = {"k": "K"}
_DEFAULTS = _quorv._ransac_defaults()


def estimate_pose_ransac(g, X, u, threshold, shutter_flag=1, **options):
    for alias, name in _ALIASES.items():
        if alias in options:
            if name in options:
                raise TypeError(f"estimate_pose_ransac() takes {name} or its alias {alias}, "
                                "not both")
            options[name] = options.pop(alias)
    for name in options:
        if name not in _DEFAULTS:
            raise _unexpected(estimate_pose_ransac, name)
    # A maximum below the default minimum lowers the minimum, as in quorv_ransac (a minimum
    # given above the maximum is refused).
    if "max_iterations" in options and "min_iterations" not in options:
        try:
            options["min_iterations"] = min(_DEFAULTS["min_iterations"],
                                            _index(options["max_iterations"]))
        except TypeError:
            pass  # refused by the module, with the name of max_iterations
    return _quorv.estimate_pose_ransac(g, X, u, threshold, shutter_flag, **options)


def _signature(entry):
    """The signature of entry without its catch of unknown keywords."""
    from inspect import signature

    parameters = signature(entry).parameters.values()
    return signature(entry).replace(parameters=[p for p in parameters if p.name != "unknown"])


for _entry in (solve_pose, solve_pose_batch, estimate_pose_ransac):
    _entry.__doc__ = getattr(_quorv, _entry.__name__).__doc__
    _entry.__signature__ = _signature(_entry)
del _entry


def _ransac_signature():
    """The signature with the options and defaults of the C++ RansacOptions."""
    from inspect import Parameter, Signature

    positional = [Parameter(name, Parameter.POSITIONAL_OR_KEYWORD)
                  for name in ("g", "X", "u", "threshold")]
    positional.append(Parameter("shutter_flag", Parameter.POSITIONAL_OR_KEYWORD, default=1))
    options = []
    for name, value in _DEFAULTS.items():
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
    "project",
    "random_scene",
    "residuals",
    "solve_pose",
    "solve_pose_batch",
]
