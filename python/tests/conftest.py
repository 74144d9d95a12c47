"""Scenes generated from the camera model, points as rows:

    depth_i (u_i, v_i, 1) = (I + s_i [w]x) R X_i + C + s_i t,  R = Ra(g) Ry(phi),

s_i = v_i when shutter_flag is non-zero and u_i otherwise. Ra is the smallest rotation carrying
(0, 1, 0) onto g / |g| (a half-turn about the first axis when g points straight down).
"""

from dataclasses import dataclass
from pathlib import Path

import numpy as np
import pytest

REPO = Path(__file__).resolve().parents[2]


def cross_matrix(v):
    return np.array([[0.0, -v[2], v[1]], [v[2], 0.0, -v[0]], [-v[1], v[0], 0.0]])


def alignment(n):
    e = np.array([0.0, 1.0, 0.0])
    if n[0] == 0 and n[2] == 0 and n[1] < 0:
        return np.diag([1.0, -1.0, -1.0])
    V = cross_matrix(np.cross(e, n))
    return np.eye(3) + V + V @ V / (1.0 + e @ n)


def rotation_about_y(phi):
    c, s = np.cos(phi), np.sin(phi)
    return np.array([[c, 0.0, -s], [0.0, 1.0, 0.0], [s, 0.0, c]])


def random_direction(rng):
    v = rng.normal(size=3)
    return v / np.linalg.norm(v)


@dataclass
class Scene:
    g: np.ndarray
    R: np.ndarray
    w: np.ndarray
    t: np.ndarray
    C: np.ndarray
    X: np.ndarray  # (N, 3)
    u: np.ndarray  # (N, 2)
    shutter_flag: int


def scene_points(R, w, t, C, uv, depth, shutter_flag):
    X = np.empty((len(uv), 3))
    for i, (p, d) in enumerate(zip(uv, depth)):
        s = p[1] if shutter_flag else p[0]
        Y = d * np.array([p[0], p[1], 1.0])
        X[i] = R.T @ np.linalg.solve(np.eye(3) + s * cross_matrix(w), Y - C - s * t)
    return X


def make_scene(rng, shutter_flag, points=5):
    """A random vertical (a tenth exactly level), a rotation about it within 160 degrees,
    velocities of 0.02 to 0.3, points 2 to 8 in front of the camera."""
    if rng.uniform() < 0.1:
        n = np.array([0.0, 1.0 if rng.uniform() < 0.5 else -1.0, 0.0])
    else:
        n = random_direction(rng)
        while n[1] < -0.99:
            n = random_direction(rng)
    g = rng.uniform(0.1, 10.0) * n
    R = alignment(n) @ rotation_about_y(rng.uniform(-1, 1) * np.radians(160))
    w = rng.uniform(0.02, 0.3) * random_direction(rng)
    t = rng.uniform(0.02, 0.3) * random_direction(rng)
    C = rng.uniform(-2, 2, size=3)
    while np.linalg.norm(C) < 0.5:
        C = rng.uniform(-2, 2, size=3)
    uv = rng.uniform(-0.6, 0.6, size=(points, 2))
    depth = rng.uniform(2.0, 8.0, size=points)
    return Scene(g, R, w, t, C, scene_points(R, w, t, C, uv, depth, shutter_flag), uv,
                 shutter_flag)


def solution_error(scene, R, w, t, C):
    """Largest relative error of R, w, t and C against the scene's truth."""
    e = max(
        np.linalg.norm(R - scene.R) / np.linalg.norm(scene.R),
        np.linalg.norm(w - scene.w) / np.linalg.norm(scene.w),
        np.linalg.norm(t - scene.t) / np.linalg.norm(scene.t),
        np.linalg.norm(C - scene.C) / np.linalg.norm(scene.C),
    )
    return np.inf if np.isnan(e) else e


def truth_error(scene, solutions):
    return min(
        (solution_error(scene, p.R, p.w, p.t, p.C) for p in solutions), default=np.inf
    )


@pytest.fixture
def rng(request):
    """A generator seeded from the test's name, the same every run."""
    return np.random.default_rng([ord(c) for c in request.node.name])
