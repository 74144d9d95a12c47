"""Exact correspondences of the camera model, for trying the solvers and for tests.

make_scene places world points where a given pose sees given image points; random_scene draws
a plausible pose and points and returns them with their truth.
"""

from dataclasses import dataclass

import numpy as np


def _vector3(value, name):
    v = np.asarray(value, dtype=np.float64)
    if v.shape != (3,):
        raise ValueError(f"{name} must have shape (3,), got {v.shape}")
    return v


def _skew(v):
    """[v]x for each row of v (..., 3): (..., 3, 3)."""
    v = np.asarray(v, dtype=np.float64)
    M = np.zeros(v.shape[:-1] + (3, 3))
    M[..., 0, 1], M[..., 0, 2] = -v[..., 2], v[..., 1]
    M[..., 1, 0], M[..., 1, 2] = v[..., 2], -v[..., 0]
    M[..., 2, 0], M[..., 2, 1] = -v[..., 1], v[..., 0]
    return M


def vertical_rotation(g, phi):
    """R = Ra Ry(phi): Ra the smallest rotation carrying (0, 1, 0) onto g / |g| (a half-turn
    about the first axis when g points straight down), Ry(phi) the rotation by phi about the
    second axis. R @ (0, 1, 0) = g / |g|."""
    g = _vector3(g, "g")
    length = np.linalg.norm(g)
    if not (np.isfinite(length) and length > 0):
        raise ValueError("g must be a finite, non-zero vector")
    n = g / length
    if n[0] == 0 and n[2] == 0 and n[1] < 0:
        Ra = np.diag([1.0, -1.0, -1.0])
    else:
        V = _skew(np.cross([0.0, 1.0, 0.0], n))
        Ra = np.eye(3) + V + V @ V / (1.0 + n[1])
    c, s = np.cos(phi), np.sin(phi)
    return Ra @ np.array([[c, 0.0, -s], [0.0, 1.0, 0.0], [s, 0.0, c]])


def make_scene(g, phi, w, t, C, uv, depth, shutter_flag=1):
    """World points X (N, 3) that the rolling-shutter camera sees at the calibrated image points
    uv (N, 2) at the given depths (N,):

        depth_i (u_i, v_i, 1) = (I + s_i [w]x) R X_i + C + s_i t,

    s_i = v_i when shutter_flag is non-zero and u_i otherwise, R = Ra Ry(phi) with Ra the
    smallest rotation carrying (0, 1, 0) onto g / |g| (a half-turn about the first axis when g
    points straight down). Returns (X, u, R): u is a copy of uv. The construction of Octave's
    quorv_make_scene, with points as rows."""
    R = vertical_rotation(g, phi)
    w, t, C = _vector3(w, "w"), _vector3(t, "t"), _vector3(C, "C")
    uv = np.array(uv, dtype=np.float64)
    if uv.ndim != 2 or uv.shape[1] != 2:
        raise ValueError(f"uv must have shape (N, 2), got {uv.shape}")
    depth = np.asarray(depth, dtype=np.float64)
    if depth.shape != (len(uv),):
        raise ValueError(f"depth must have shape ({len(uv)},) to match uv, got {depth.shape}")
    s = uv[:, 1] if shutter_flag != 0 else uv[:, 0]
    Y = depth[:, None] * np.column_stack([uv, np.ones(len(uv))])
    A = np.eye(3) + s[:, None, None] * _skew(w)
    B = Y - C - s[:, None] * t
    X = np.linalg.solve(A, B[:, :, None])[:, :, 0] @ R
    return X, uv, R


@dataclass
class Scene:
    """A random scene (random_scene): the vertical g (3,), world points X (N, 3), image points
    u (N, 2), the true pose R (3, 3), w, t, C (3,), the shutter flag and outliers (N,), True
    where u was replaced by a random point."""

    g: np.ndarray
    X: np.ndarray
    u: np.ndarray
    R: np.ndarray
    w: np.ndarray
    t: np.ndarray
    C: np.ndarray
    shutter_flag: int
    outliers: np.ndarray


def random_scene(n=5, seed=None, shutter_flag=1, *, speed=0.1, tilt=np.radians(30), fov=0.5,
                 noise=0.0, outlier_share=0.0):
    """A random scene of n correspondences (make_scene's construction) and its truth.

    The vertical g (of length 9.81, as an accelerometer reads it) lies within tilt radians of
    (0, 1, 0); the rotation about it is any; w and t have norm speed per unit of scan line, in
    random directions; the camera's translation C has each coordinate in [-2, 2]; the image
    points fill [-fov, fov]^2 (calibrated, about 53 degrees across for 0.5) and lie 2 to 8
    units in front of the camera. noise adds Gaussian noise of that standard deviation to u;
    outlier_share of the points (rounded) get a uniform image point of the field instead.
    seed: an int, None or a numpy Generator. Returns a Scene."""
    n = int(n)
    if n < 1:
        raise ValueError(f"n must be at least 1, got {n}")
    if not 0.0 <= outlier_share <= 1.0:
        raise ValueError(f"outlier_share must be in [0, 1], got {outlier_share}")
    rng = np.random.default_rng(seed)

    def direction():
        v = rng.normal(size=3)
        return v / np.linalg.norm(v)

    lean, azimuth = rng.uniform(0.0, tilt), rng.uniform(-np.pi, np.pi)
    g = 9.81 * np.array([np.sin(lean) * np.cos(azimuth), np.cos(lean),
                         np.sin(lean) * np.sin(azimuth)])
    phi = rng.uniform(-np.pi, np.pi)
    w, t = speed * direction(), speed * direction()
    C = rng.uniform(-2.0, 2.0, size=3)
    uv = rng.uniform(-fov, fov, size=(n, 2))
    depth = rng.uniform(2.0, 8.0, size=n)
    X, u, R = make_scene(g, phi, w, t, C, uv, depth, shutter_flag)
    u = u + noise * rng.normal(size=u.shape)
    outliers = np.zeros(n, dtype=bool)
    outliers[rng.choice(n, size=int(round(outlier_share * n)), replace=False)] = True
    u[outliers] = rng.uniform(-fov, fov, size=(int(outliers.sum()), 2))
    return Scene(g, X, u, R, w, t, C, int(shutter_flag), outliers)
