"""estimate_pose_ransac with a measured vertical (vertical_sigma), per-point scan times, the
still pose (motion_model 'none', line_time 0), the result's vertical, and their refusals."""

import ast
import pickle
from pathlib import Path

import numpy as np
import pytest

import quorv
from conftest import alignment, cross_matrix, random_direction, rotation_about_y, scene_points
from test_camera import K, LINE_TIME, expm_cross, pixel_scene

ONE_DEGREE = np.pi / 180


def noisy_scene(rng, speed, points=150, wrong=0.2, noise=0.5e-3):
    """Calibrated points of a camera moving at speed (0: still), g tilted by up to 0.3 rad,
    with noise and a share of wrong image points."""
    g = random_direction(rng)
    while g[1] < np.cos(0.3):
        g = random_direction(rng)
    R = alignment(g) @ rotation_about_y(rng.uniform(-np.pi, np.pi))
    w = speed * random_direction(rng)
    t = speed * random_direction(rng)
    C = rng.uniform(-1, 1, size=3) * [0.5, 0.4, 1.0] + [0.0, 0.0, 0.5]
    uv = rng.uniform(-0.6, 0.6, size=(points, 2))
    X = scene_points(R, w, t, C, uv, rng.uniform(2, 8, size=points), 1)
    u = uv + rng.normal(scale=noise, size=uv.shape)
    bad = rng.choice(points, size=int(round(wrong * points)), replace=False)
    u[bad] = rng.uniform(-0.6, 0.6, size=(len(bad), 2))
    truth = np.ones(points, dtype=bool)
    truth[bad] = False
    return g, R, w, t, C, X, u, truth


def tilted(rng, g, angle):
    """g turned by angle about a random axis perpendicular to it."""
    axis = np.cross(g, random_direction(rng))
    return expm_cross(angle * axis / np.linalg.norm(axis)) @ g


def pose_difference(a, b):
    """The largest relative difference of the parts of two poses; parts zero in both agree."""
    e = 0.0
    for x, y in ((a.R, b.R), (a.w, b.w), (a.t, b.t), (a.C, b.C)):
        if not np.array_equal(x, y):
            e = max(e, np.linalg.norm(x - y) / max(np.linalg.norm(x), np.linalg.norm(y)))
    return e


TIMES = np.linspace(-0.01, 0.01, 30)


@pytest.mark.parametrize("options, error, text", [
    ({"vertical_sigma": -1e-3}, ValueError,
     "^vertical_sigma must be a non-negative finite number of radians, got -0.001$"),
    ({"vertical_sigma": np.nan}, ValueError, "^vertical_sigma must be a non-negative finite"),
    ({"vertical_sigma": np.inf}, ValueError, "^vertical_sigma must be a non-negative finite"),
    ({"vertical_sigma": True}, TypeError, "^vertical_sigma must be a real number, got bool"),
    ({"vertical_sigma": None}, TypeError, "^vertical_sigma must be a real number"),
    ({"vertical_sigma": "1"}, TypeError, "^vertical_sigma must be a real number"),
    ({"vertical_sigma": 1j}, TypeError, "^vertical_sigma must be a real number"),
    ({"vertical_sigma": 10**400}, ValueError, "^vertical_sigma is too large for a double"),
    ({"scan_times": TIMES[:29]}, ValueError,
     r"^scan_times must have shape \(N,\) with the N of X \(30\), got \(29,\)$"),
    ({"scan_times": TIMES[:, None]}, ValueError, r"^scan_times must have shape \(N,\)"),
    ({"scan_times": 0.0}, ValueError, r"^scan_times must have shape \(N,\)"),
    ({"scan_times": [[0.0]] * 29 + [[0.0, 1.0]]}, ValueError, "^scan_times must be an array"),
    ({"scan_times": "times"}, TypeError, "^scan_times must hold real numbers"),
    ({"scan_times": TIMES + 0j}, TypeError, "^scan_times must hold real numbers"),
    ({"scan_times": TIMES, "line_time": 0.0, "k": K}, ValueError,
     "^scan_times cannot be combined with line_time: "),
    ({"scan_times": TIMES, "reference_line": 539.5, "k": K}, ValueError,
     "^scan_times cannot be combined with reference_line: "),
    ({"scan_times": TIMES, "line_time": LINE_TIME}, ValueError,
     "^scan_times cannot be combined with line_time"),
    ({"motion_model": "nones"}, ValueError,
     "^motion_model must be 'exact', 'linear' or 'none', got 'nones'$"),
])
def test_refused_options_name_themselves(rng, options, error, text):
    g, R, w, t, C, X, px, _ = pixel_scene(rng, [], points=30, wrong=0.0)
    with pytest.raises(error, match=text):
        quorv.estimate_pose_ransac(g, X, px, 2.0, **options)


@pytest.mark.parametrize("value", [0, 0.0, np.float32(0.5), np.int64(1), np.pi])
def test_vertical_sigma_takes_any_non_negative_real(rng, value):
    g, R, w, t, C, X, px, _ = pixel_scene(rng, [], points=60, wrong=0.0, speed=1.0)
    r = quorv.estimate_pose_ransac(g, X, px, 2.0, k=K, line_time=LINE_TIME, vertical_sigma=value)
    assert r.success, r.message
    assert np.linalg.norm(r.R - R) < 1e-6


@pytest.mark.parametrize("speed", [0.0, 0.2])
def test_measured_vertical_against_an_exact_one(rng, speed):
    """A still camera: the default gives the still pose, w and t exactly zero, while g taken as
    exact (vertical_sigma=0) fits a motion to the noise. At speed both show the motion."""
    g, R, w, t, C, X, u, truth = noisy_scene(rng, speed)
    measured = quorv.estimate_pose_ransac(g, X, u, 2e-3)
    exact = quorv.estimate_pose_ransac(g, X, u, 2e-3, vertical_sigma=0)
    assert measured.success and exact.success
    assert exact.motion_model in ("exact", "linear") and np.linalg.norm(exact.w) > 0
    if speed == 0:
        assert measured.motion_model == "none"
        assert np.array_equal(measured.w, np.zeros(3)) and np.array_equal(measured.t, np.zeros(3))
    else:
        assert measured.motion_model in ("exact", "linear")
        assert np.linalg.norm(measured.w - w) < 0.1 * np.linalg.norm(w)
    for r in (measured, exact):
        assert np.linalg.norm(r.R - R) < 5e-3
        assert np.linalg.norm(r.center + R.T @ C) < 0.05
        assert not (r.inliers & ~truth).any() and (r.inliers & truth).sum() >= 0.95 * truth.sum()


@pytest.mark.parametrize("vertical_sigma", [0.0, ONE_DEGREE])
def test_still_pose_on_request(rng, vertical_sigma):
    """motion_model='none' holds a slowly moving camera still, whose motion g taken as exact
    would otherwise fit; with k, line_time=0 is a still camera."""
    g, R, w, t, C, X, u, _ = noisy_scene(rng, 0.003, points=100)
    r = quorv.estimate_pose_ransac(g, X, u, 3e-3, motion_model="none",
                                   vertical_sigma=vertical_sigma)
    assert r.success and r.motion_model == "none"
    assert np.array_equal(np.concatenate([r.w, r.t]), np.zeros(6))
    assert np.linalg.norm(r.R - R) < 5e-3
    if vertical_sigma == 0:
        moving = quorv.estimate_pose_ransac(g, X, u, 3e-3, vertical_sigma=0)
        assert moving.success and moving.motion_model != "none"

    g, R, w, t, C, X, px, truth = pixel_scene(rng, [-0.2, 0.05], points=80, speed=0.0)
    r = quorv.estimate_pose_ransac(g, X, px, 2.0, k=K, distortion=[-0.2, 0.05], line_time=0.0,
                                   vertical_sigma=vertical_sigma)
    assert r.success and r.motion_model == "none" and np.array_equal(r.inliers, truth)
    assert np.array_equal(np.concatenate([r.w, r.t]), np.zeros(6))
    assert np.linalg.norm(r.R - R) < 1e-8 and np.linalg.norm(r.center + R.T @ C) < 1e-8


@pytest.mark.parametrize("speed, noise", [(4.0, 0.0), (4.0, 0.3), (0.0, 0.3)])
def test_scan_times_of_the_rows_give_the_line_time_estimate(rng, speed, noise):
    g, R, w, t, C, X, px, truth = pixel_scene(rng, [-0.3, 0.1], points=150, speed=speed)
    px = px + rng.normal(scale=noise, size=px.shape)
    times = (px[:, 1] - K[1, 2]) * LINE_TIME
    rows = quorv.estimate_pose_ransac(g, X, px, 2.0, k=K, distortion=[-0.3, 0.1],
                                      line_time=LINE_TIME)
    given = quorv.estimate_pose_ransac(g, X, px, 2.0, k=K, distortion=[-0.3, 0.1],
                                       scan_times=times)
    assert rows.success and given.success
    assert given.motion_model == rows.motion_model == ("none" if speed == 0 else "exact")
    assert pose_difference(rows, given) < 1e-9
    assert np.array_equal(rows.inliers, given.inliers)
    if noise == 0:
        assert np.linalg.norm(given.w - w) < 1e-6 * speed
    # A time that is NaN or infinite makes its point an outlier.
    times[[2, 7]] = [np.nan, np.inf]
    r = quorv.estimate_pose_ransac(g, X, px, 2.0, k=K, distortion=[-0.3, 0.1], scan_times=times)
    assert r.success and not r.inliers[[2, 7]].any()
    if noise == 0:
        assert np.array_equal(r.inliers, truth & ~np.isin(np.arange(len(truth)), [2, 7]))


@pytest.mark.parametrize("speed", [3.0, 0.0])
def test_scan_times_without_k(rng, speed):
    """Calibrated points each seen at its own time, not at its scan line's: w and t in rad/s
    and units/s, exactly on exact data; without the times the scene is no consensus."""
    n = 80
    times = rng.uniform(-0.015, 0.015, size=n)
    g = random_direction(rng)
    while g[1] < 0.9:
        g = random_direction(rng)
    R = alignment(g) @ rotation_about_y(rng.uniform(-np.pi, np.pi))
    w, t = speed * random_direction(rng), 0.3 * speed * random_direction(rng)
    C = rng.uniform(-1, 1, size=3) * [0.5, 0.4, 1.0] + [0.0, 0.0, 0.5]
    uv = rng.uniform(-0.6, 0.6, size=(n, 2))
    X = np.array([R.T @ np.linalg.solve(np.eye(3) + s * cross_matrix(w),
                                        rng.uniform(2, 8) * np.append(p, 1.0) - C - s * t)
                  for p, s in zip(uv, times)])
    u = uv.copy()
    bad = rng.choice(n, size=20, replace=False)
    u[bad] = uv[bad] + rng.choice([-1, 1], size=(20, 2)) * rng.uniform(0.05, 0.3, size=(20, 2))
    r = quorv.estimate_pose_ransac(g, X, u, 2e-3, scan_times=times)
    assert r.success and r.inliers.sum() == n - 20 and not r.inliers[bad].any()
    assert np.linalg.norm(r.R - R) < 1e-9 and np.linalg.norm(r.C - C) < 1e-9
    assert np.linalg.norm(r.w - w) <= 1e-9 * speed and np.linalg.norm(r.t - t) <= 1e-9 * speed
    assert (r.motion_model == "none") == (speed == 0)
    if speed > 0:
        plain = quorv.estimate_pose_ransac(g, X, u, 2e-3)
        assert plain.inlier_count < 0.5 * (n - 20)


@pytest.mark.parametrize("up", [(0.0, 1.0, 0.0), (0.0, 0.0, 1.0)])
@pytest.mark.parametrize("speed", [0.0, 0.2])
def test_tilted_vertical_is_measured(rng, up, speed):
    """g given 1 degree off: the result's vertical is the images', near the truth, and its
    angle to g near the tilt; with vertical_sigma=0 it is g itself."""
    g, R, w, t, C, X, u, _ = noisy_scene(rng, speed)
    up = np.asarray(up)
    turn = alignment(up)  # turn @ (0, 1, 0) = up
    X, R = X @ turn.T, R @ turn.T
    given = 9.81 * tilted(rng, g, ONE_DEGREE)
    measured = quorv.estimate_pose_ransac(given, X, u, 2e-3, world_vertical=up)
    exact = quorv.estimate_pose_ransac(given, X, u, 2e-3, world_vertical=up, vertical_sigma=0)
    assert measured.success and exact.success
    assert measured.vertical.shape == (3,) and abs(np.linalg.norm(measured.vertical) - 1) < 1e-12
    assert np.linalg.norm(measured.vertical - g) < 1e-3
    assert abs(measured.vertical_angle - ONE_DEGREE) < 1e-3
    assert np.linalg.norm(measured.R @ up - measured.vertical) < 1e-12
    assert np.linalg.norm(measured.R - R) < 3e-3
    assert np.linalg.norm(exact.vertical - given / 9.81) < 1e-12 and exact.vertical_angle < 1e-12


def test_contradicted_vertical_is_no_success(rng):
    """g 10 degrees off, far beyond 1 degree of uncertainty: verticalInconsistent, a data
    outcome with the images' vertical, in Python's words; accepted with 5 degrees. A negated g
    never gives a success far from the truth."""
    for speed in (0.0, 0.2):
        g, R, w, t, C, X, u, _ = noisy_scene(rng, speed, points=120)
        given = tilted(rng, g, 10 * ONE_DEGREE)
        r = quorv.estimate_pose_ransac(given, X, u, 2e-3)
        assert not r.success and r.status == "verticalInconsistent"
        assert "world_vertical" in r.message and "worldVertical" not in r.message
        assert "vertical_sigma" in r.message and "Check the sign of g" in r.message
        assert np.isnan(r.R).all() and np.isnan(r.w).all() and not r.inliers.any()
        assert np.linalg.norm(r.vertical - g) < 0.5 * np.linalg.norm(given - g)
        assert r.vertical_angle > 5 * ONE_DEGREE
        loose = quorv.estimate_pose_ransac(given, X, u, 2e-3, vertical_sigma=5 * ONE_DEGREE)
        assert loose.success and abs(loose.vertical_angle - 10 * ONE_DEGREE) < 5e-3

        negated = quorv.estimate_pose_ransac(-g, X, u, 2e-3)
        assert not negated.success or np.linalg.norm(negated.R - R) < 0.01
        if not negated.success:
            assert negated.status in ("verticalInconsistent", "notSignificant", "noModel")


def test_new_fields_pickle(rng):
    g, R, w, t, C, X, u, _ = noisy_scene(rng, 0.0, points=60)
    still = quorv.estimate_pose_ransac(tilted(rng, g, ONE_DEGREE), X, u, 2e-3)
    failed = quorv.estimate_pose_ransac(g, X[:4], u[:4], 2e-3)
    assert still.success and still.motion_model == "none" and failed.status == "tooFewPoints"
    assert np.isnan(failed.vertical).all() and np.isnan(failed.vertical_angle)
    for r in (still, failed):
        back = pickle.loads(pickle.dumps(r))
        assert back.motion_model == r.motion_model and back.status == r.status
        assert back.vertical.tobytes() == r.vertical.tobytes()
        assert np.array_equal(back.vertical_angle, r.vertical_angle, equal_nan=True)
    # A state of before the vertical was reported has none; one with a misshapen vertical is
    # refused.
    state = still.__getstate__()
    old = quorv.RansacResult.__new__(quorv.RansacResult)
    old.__setstate__(state[:14])
    assert old.motion_model == "none" and np.isnan(old.vertical).all()
    assert old.vertical.shape == (3,) and np.isnan(old.vertical_angle)
    bad = quorv.RansacResult.__new__(quorv.RansacResult)
    with pytest.raises(ValueError, match="field 14"):
        bad.__setstate__(state[:14] + (np.zeros(2), 0.0))


def test_defaults_and_stub_have_the_new_options():
    defaults = quorv._quorv._ransac_defaults()
    assert defaults["vertical_sigma"] == ONE_DEGREE and defaults["scan_times"] is None
    assert defaults["motion_model"] == "exact"
    signature = quorv.estimate_pose_ransac.__doc__.splitlines()[0]
    assert signature.endswith(", vertical_sigma=0.017453292519943295, scan_times=None, "
                              "camera=None, readout=None, upright_proposals=True) "
                              "-> quorv.RansacResult")
    # The stub's result class has the properties of the real one, no more, no fewer.
    stub = ast.parse((Path(quorv.__file__).parent / "__init__.pyi").read_text())
    result = next(c for c in stub.body if isinstance(c, ast.ClassDef) and c.name == "RansacResult")
    stubbed = {f.name for f in result.body if isinstance(f, ast.FunctionDef)}
    real = {name for name, value in vars(quorv.RansacResult).items() if isinstance(value, property)}
    assert stubbed == real and {"vertical", "vertical_angle"} <= real
