"""estimate_pose_ransac on a real camera (pixels, OpenCV's distortion, readout time, world
frames) and solve_pose in other world frames, on scenes of a true rolling shutter."""

import pickle

import numpy as np
import pytest

import quorv
from conftest import alignment, expm_cross, random_direction, rotation_about_y, scene_points

K = np.array([[1400.0, 0.0, 959.5], [0.0, 1400.0, 539.5], [0.0, 0.0, 1.0]])
LINE_TIME = 0.030 / 1080


def distort(x, k):
    k1, k2, p1, p2, k3 = (list(k) + [0.0] * 5)[:5]
    r2 = x[0] ** 2 + x[1] ** 2
    radial = 1 + k1 * r2 + k2 * r2 ** 2 + k3 * r2 ** 3
    return np.array([x[0] * radial + 2 * p1 * x[0] * x[1] + p2 * (r2 + 2 * x[0] ** 2),
                     x[1] * radial + p1 * (r2 + 2 * x[1] ** 2) + 2 * p2 * x[0] * x[1]])


def pixel_scene(rng, k, up=(0.0, 1.0, 0.0), points=200, speed=4.0, wrong=0.25):
    """1920x1080, f = 1400 px, a 30 ms readout; R(s) = exp(s [w]x) R, C(s) = C + s t with s the
    time of the raw pixel row from the principal point's. Noise-free."""
    up = np.asarray(up, dtype=float)
    n = random_direction(rng)
    while n[1] < 0.8:
        n = random_direction(rng)
    R = alignment(n) @ rotation_about_y(rng.uniform(-np.pi, np.pi)) @ alignment(
        up / np.linalg.norm(up)).T
    w = speed * random_direction(rng)
    t = 0.4 * speed * random_direction(rng)
    C = rng.uniform(-2, 2, size=3)
    X, px = [], []
    while len(px) < points:
        x = rng.uniform([-1.1, -0.62], [1.1, 0.62])
        p = K[:2, :2] @ distort(x, k) + K[:2, 2]
        if not (0 <= p[0] <= 1919 and 0 <= p[1] <= 1079):
            continue
        s = (p[1] - K[1, 2]) * LINE_TIME
        Y = rng.uniform(2, 8) * np.array([x[0], x[1], 1.0])
        X.append((expm_cross(s * w) @ R).T @ (Y - C - s * t))
        px.append(p)
    X, px = np.array(X), np.array(px)
    bad = rng.choice(points, size=int(round(wrong * points)), replace=False)
    for i in bad:
        q = px[i]
        while np.linalg.norm(q - px[i]) < 10:
            q = rng.uniform([0, 0], [1919, 1079])
        px[i] = q
    truth = np.ones(points, dtype=bool)
    truth[bad] = False
    return n, R, w, t, C, X, px, truth


@pytest.mark.parametrize("k, up", [
    ([], (0.0, 1.0, 0.0)),
    ([-0.3, 0.1], (0.0, 0.0, 1.0)),
    ([-0.35, 0.12, 1e-3, -5e-4], (0.0, 0.0, -1.0)),
])
def test_pixels_of_a_true_rolling_shutter_give_the_truth(rng, k, up):
    g, R, w, t, C, X, px, truth = pixel_scene(rng, k, up)
    for camera in (K, np.array([1400.0, 1400.0, 959.5, 539.5])):
        r = quorv.estimate_pose_ransac(g, X, px, 2.0, k=camera, distortion=k,
                                       line_time=LINE_TIME, world_vertical=up)
        assert r.success, r.message
        assert r.motion_model == "exact"
        assert np.linalg.norm(r.R - R) < 1e-8
        assert np.linalg.norm(r.R @ np.asarray(up) / np.linalg.norm(up) - g) < 1e-12
        assert np.linalg.norm(r.w - w) < 1e-6 * np.linalg.norm(w)
        assert np.linalg.norm(r.t - t) < 1e-6 * np.linalg.norm(t)
        assert np.linalg.norm(r.center + R.T @ C) < 1e-8
        assert np.array_equal(r.inliers, truth) and r.rms < 1e-6
        back = pickle.loads(pickle.dumps(r))
        assert back.motion_model == "exact" and np.array_equal(back.R, r.R)


def test_linear_model_and_units_without_line_time(rng):
    g, R, w, t, C, X, px, _ = pixel_scene(rng, [-0.2, 0.05], wrong=0.0, speed=3.0)
    exact = quorv.estimate_pose_ransac(g, X, px, 2.0, k=K, distortion=[-0.2, 0.05])
    linear = quorv.estimate_pose_ransac(g, X, px, 2.0, k=K, distortion=[-0.2, 0.05],
                                        motion_model="linear")
    assert exact.success and linear.success
    assert linear.motion_model == "linear"
    per_unit = 1400 * LINE_TIME  # seconds per calibrated unit of scan line
    assert np.linalg.norm(exact.w - w * per_unit) < 1e-6 * np.linalg.norm(w) * per_unit
    assert np.linalg.norm(linear.w - exact.w) > 1e-9


def test_pixels_without_k_are_refused_and_with_k_accepted(rng):
    g, R, w, t, C, X, px, _ = pixel_scene(rng, [-0.1], points=40)
    with pytest.raises(ValueError, match="^half of the image points lie more than 10 units"):
        quorv.estimate_pose_ransac(g, X, px, 2e-3)
    assert quorv.estimate_pose_ransac(g, X, px, 2.0, k=K, distortion=[-0.1]).success


@pytest.mark.parametrize("options, error, text", [
    ({"k": np.zeros((3, 3))}, ValueError, "^K must be finite and invertible"),
    ({"k": [0.0, 1400, 960, 540]}, ValueError, "^K must be finite and invertible"),
    ({"k": [np.nan, 1400, 960, 540]}, ValueError, "^K must be finite and invertible"),
    ({"k": [1400, 1400, 960]}, ValueError, r"^K must have shape \(3, 3\) or \(4,\)"),
    ({"k": "camera"}, TypeError, "^K must hold real numbers"),
    ({"k": K, "distortion": [-0.1, np.inf]}, ValueError, "^distortion must be at most five finite"),
    ({"k": K, "distortion": np.zeros(6)}, ValueError, "^distortion must have shape"),
    ({"distortion": [-0.1]}, ValueError, "^distortion must be .* and needs K$"),
    ({"k": K, "distortion": [-2.0]}, ValueError, "^distortion is too strong to invert"),
    ({"k": K, "line_time": -1e-5}, ValueError,
     r"^line_time must be a finite number of seconds per pixel row, at least 0 \(0: a still"),
    ({"k": K, "line_time": np.nan}, ValueError, "^line_time must be a finite number .* at least 0"),
    ({"k": K, "line_time": np.inf}, ValueError, "^line_time must be a finite number .* at least 0"),
    ({"line_time": 1e-5}, ValueError, "^line_time must be .* and needs K or a camera$"),
    ({"line_time": 0.0}, ValueError, "^line_time must be .* and needs K or a camera$"),
    ({"k": K, "reference_line": np.inf}, ValueError, "^reference_line must be a finite pixel row"),
    ({"k": K, "line_time": True}, TypeError, "^line_time must be a real number"),
    ({"world_vertical": (0, 0, 0)}, ValueError, "^world_vertical must be three finite numbers"),
    ({"world_vertical": (0, 1)}, ValueError, r"^world_vertical must have shape \(3,\)"),
    ({"motion_model": "quadratic"}, ValueError, "^motion_model must be 'exact', 'linear' or 'none'"),
    ({"motion_model": "None"}, ValueError, "^motion_model must be 'exact', 'linear' or 'none'"),
    ({"motion_model": None}, TypeError, "^motion_model must be 'exact', 'linear' or 'none'"),
    ({"motion_model": 1}, TypeError, "^motion_model must be 'exact', 'linear' or 'none'"),
])
def test_refused_camera_options_name_themselves(rng, options, error, text):
    g, R, w, t, C, X, px, _ = pixel_scene(rng, [-0.1], points=30, wrong=0.0)
    with pytest.raises(error, match=text):
        quorv.estimate_pose_ransac(g, X, px, 2.0, **options)


@pytest.mark.parametrize("up", [(0.0, 1.0, 0.0), (0.0, 0.0, 1.0), (0.3, -0.5, 0.8)])
def test_solve_pose_in_other_world_frames(rng, up):
    """Exact five-point scenes in a frame whose vertical is up: the truth among the solutions,
    every solution keeping the vertical."""
    up = np.asarray(up) / np.linalg.norm(up)
    found = 0
    for k in range(100):
        shutter_flag = k % 2
        n = random_direction(rng)
        while n[1] < -0.9:
            n = random_direction(rng)
        R = alignment(n) @ rotation_about_y(rng.uniform(-2.8, 2.8)) @ alignment(up).T
        w, t = 0.2 * random_direction(rng), 0.2 * random_direction(rng)
        C = rng.uniform(-2, 2, size=3)
        uv = rng.uniform(-0.6, 0.6, size=(5, 2))
        X = scene_points(R, w, t, C, uv, rng.uniform(2, 8, size=5), shutter_flag)
        for fast in (False, True):
            solutions = quorv.solve_pose(n, X, uv, shutter_flag, fast, world_vertical=up)
            for p in solutions:
                assert np.linalg.norm(p.R @ up - n) < 1e-9
                assert np.allclose(p.center, -p.R.T @ p.C, atol=1e-12)
            found += any(np.linalg.norm(p.R - R) < 1e-8 and np.linalg.norm(p.C - C) < 1e-7
                         for p in solutions)
    assert found >= 196
    with pytest.raises(ValueError, match="^world_vertical must be three finite numbers"):
        quorv.solve_pose(n, X, uv, world_vertical=(0, 0, 0))
