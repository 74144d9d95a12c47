"""Scenes generated from the camera model, points as rows:

    depth_i (u_i, v_i, 1) = (I + s_i [w]x) R X_i + C + s_i t,  R = Ra(g) Ry(phi),

s_i = v_i when shutter_flag is non-zero and u_i otherwise. Ra is the smallest rotation carrying
(0, 1, 0) onto g / |g| (a half-turn about the first axis when g points straight down).
"""

from dataclasses import dataclass
from pathlib import Path
from types import SimpleNamespace

import numpy as np
import pytest

REPO = Path(__file__).resolve().parents[2]


def doc_block(page, marker):
    """The fenced code block after the line marker in page (a path below the repository root),
    without its fences and language tag."""
    text = (REPO / page).read_text()
    assert text.count(marker) == 1, f"{page}: the marker {marker!r} is not found once"
    after = text[text.index(marker):].split("```")
    return after[1].split("\n", 1)[1]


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


# A camera of each model with realistic parameters (those of testing/cameraScene.cpp):
# perspective lenses on 1280x720 at about 900 px, fisheyes reaching about 95 degrees off the
# axis, the last one Aria-like.
CAMERAS = [
    ("SIMPLE_PINHOLE", 1280, 720, [900, 640, 360]),
    ("PINHOLE", 1280, 720, [905, 895, 641.5, 358.2]),
    ("SIMPLE_RADIAL", 1280, 720, [900, 640, 360, -0.08]),
    ("RADIAL", 1280, 720, [900, 639, 362, -0.2, 0.05]),
    ("OPENCV", 1280, 720, [905, 898, 642, 361, -0.25, 0.07, 1e-3, -6e-4]),
    ("OPENCV_FISHEYE", 1280, 1024, [420, 421, 640, 512, -0.02, 0.005, -0.001, 1e-4]),
    ("FULL_OPENCV", 1280, 720,
     [905, 898, 642, 361, -0.25, 0.07, 1e-3, -6e-4, -0.01, 0.05, 0.01, 0.002]),
    ("FOV", 1280, 720, [700, 702, 640, 360, 0.9]),
    ("SIMPLE_RADIAL_FISHEYE", 1280, 1024, [430, 640, 512, -0.01]),
    ("RADIAL_FISHEYE", 1280, 1024, [430, 639, 513, -0.01, 0.001]),
    ("THIN_PRISM_FISHEYE", 1280, 1024,
     [430, 428, 639, 513, 0.02, -0.005, 5e-4, -3e-4, 1e-3, -2e-4, 4e-4, -2e-4]),
    ("RAD_TAN_THIN_PRISM_FISHEYE", 1408, 1408,
     [610, 610, 704, 703, 0.4, -0.5, 0.2, 1.0, -1.6, 0.6, 5e-4, 2e-5, -2e-5, 3e-4, -6e-4, 4e-5]),
]

READOUTS = ("top-to-bottom", "bottom-to-top", "left-to-right", "right-to-left")


def expm_cross(v):
    """exp([v]x) by the series of its angle, independent of the estimator's formula."""
    a = np.linalg.norm(v)
    if a == 0:
        return np.eye(3)
    V = cross_matrix(v / a)
    return np.eye(3) + np.sin(a) * V + (1 - np.cos(a)) * V @ V


def principal_point(camera):
    names = camera.param_names(camera.model)
    return camera.params[names.index("cx")], camera.params[names.index("cy")]


def scan_time(camera, pixels, readout, line_time):
    """Seconds from the principal point's line to each pixel's, in the order of the readout."""
    cx, cy = principal_point(camera)
    return line_time * {
        "top-to-bottom": pixels[:, 1] - cy,
        "bottom-to-top": cy - pixels[:, 1],
        "left-to-right": pixels[:, 0] - cx,
        "right-to-left": cx - pixels[:, 0],
    }[readout]


def camera_scene(rng, camera, readout, line_time=0.030 / 1080, points=200, speed=0.0,
                 noise=0.0, wrong=0.0):
    """A true rolling shutter through camera: pixels drawn inside the image with rays up to 80
    degrees off the axis, each exposed at its line's time s (scan_time) and its point placed on
    the pixel's ray (camera.unproject) from the pose of that time, R(s) = exp(s [w]x) R,
    C(s) = C + s t; a vertical tilted by up to 30 degrees, w of norm speed (rad/s), t of norm
    speed / 4. Gaussian noise of noise pixels (the noisy pixel still inside the image), and a
    share wrong of the pixels replaced by uniform ones 10 px or more off. The scene's g, R, w,
    t, C, X (N, 3), pixels (N, 2) and wrong (N,), true for the replaced ones."""
    tilt, azimuth = rng.uniform(0, np.radians(30)), rng.uniform(-np.pi, np.pi)
    g = np.array([np.sin(tilt) * np.cos(azimuth), np.cos(tilt), np.sin(tilt) * np.sin(azimuth)])
    R = alignment(g) @ rotation_about_y(rng.uniform(-np.pi, np.pi))
    w = speed * random_direction(rng)
    t = 0.25 * speed * random_direction(rng)
    C = rng.uniform(-2, 2, size=3)
    while np.linalg.norm(C) < 0.5:
        C = rng.uniform(-2, 2, size=3)
    size = np.array([camera.width, camera.height], dtype=float)

    def inside(p):
        return np.all((p >= 0) & (p <= size), axis=1)

    exact, noisy = np.empty((0, 2)), np.empty((0, 2))
    while len(exact) < points:
        p = rng.uniform(0, size, size=(4 * points, 2))
        q = p + noise * rng.normal(size=p.shape)
        ray = camera.unproject(p)
        keep = (ray[:, 2] > np.cos(np.radians(80))) & inside(q)
        exact, noisy = np.vstack([exact, p[keep]]), np.vstack([noisy, q[keep]])
    exact, noisy = exact[:points], noisy[:points]
    ray = camera.unproject(exact)
    s = scan_time(camera, exact, readout, line_time)
    depth = rng.uniform(2, 8, size=points)
    X = np.array([(expm_cross(si * w) @ R).T @ (d * r / r[2] - C - si * t)
                  for si, d, r in zip(s, depth, ray)])
    bad = np.zeros(points, dtype=bool)
    bad[rng.choice(points, size=int(round(wrong * points)), replace=False)] = True
    for i in np.flatnonzero(bad):
        q = exact[i]
        while np.linalg.norm(q - exact[i]) < 10 or not camera.unproject(q)[2] > 0:
            q = rng.uniform(0, size)
        noisy[i] = q
    return SimpleNamespace(g=g, R=R, w=w, t=t, C=C, X=X, pixels=noisy, wrong=bad)
