"""quorv.project and quorv.residuals: exact scenes project onto their image points, in
calibrated units and through a camera of every model; the estimator's inliers have residuals
below its threshold."""

import numpy as np
import pytest

import quorv
from conftest import CAMERAS, READOUTS, camera_scene, expm_cross, principal_point


def linear_scene(rng, shutter_flag, n=40, speed=0.3):
    g = rng.normal(size=3)
    w, t = rng.uniform(-speed, speed, 3), rng.uniform(-speed, speed, 3)
    C, uv = rng.uniform(-2, 2, 3), rng.uniform(-0.6, 0.6, (n, 2))
    X, u, R = quorv.make_scene(g, rng.uniform(-3, 3), w, t, C, uv, rng.uniform(2, 8, n),
                               shutter_flag)
    return (R, w, t, C), X, u


@pytest.mark.parametrize("shutter_flag", [0, 1])
def test_project_gives_make_scenes_image_points(rng, shutter_flag):
    for _ in range(50):
        pose, X, u = linear_scene(rng, shutter_flag)
        assert np.abs(quorv.project(pose, X, shutter_flag) - u).max() < 1e-10
        assert np.abs(quorv.residuals(pose, X, u, shutter_flag)).max() < 1e-12


def test_project_takes_the_poses_of_the_package(rng):
    scene = quorv.random_scene(5, seed=4, speed=0.2)
    solutions = quorv.solve_pose(scene.g, scene.X, scene.u)
    for pose in (scene, solutions[int(np.argmin([np.abs(p.C - scene.C).max()
                                                 for p in solutions]))]):
        assert np.abs(quorv.project(pose, scene.X) - scene.u).max() < 1e-9
    # The still pose of the same R, C (motion 'none') is another projection.
    still = quorv.project(scene, scene.X, motion="none")
    assert np.abs(still - scene.u).max() > 1e-3
    assert np.allclose(still, quorv.project((scene.R, 0 * scene.w, 0 * scene.t, scene.C),
                                            scene.X), rtol=0, atol=1e-15)


@pytest.mark.parametrize("shutter_flag", [0, 1])
def test_project_with_the_exact_motion(rng, shutter_flag):
    pose, _, uv = linear_scene(rng, shutter_flag, speed=0.6)
    R, w, t, C = pose
    s = uv[:, 1] if shutter_flag else uv[:, 0]
    depth = rng.uniform(2, 8, len(uv))
    X = np.array([(expm_cross(si * w) @ R).T @ (d * np.array([p[0], p[1], 1.0]) - C - si * t)
                  for si, d, p in zip(s, depth, uv)])
    assert np.abs(quorv.project(pose, X, shutter_flag, motion="exact") - uv).max() < 1e-10
    assert quorv.residuals(pose, X, uv, shutter_flag, motion="exact").max() < 1e-12
    # The linear motion is another model of the same pose.
    assert quorv.residuals(pose, X, uv, shutter_flag).max() > 1e-4


@pytest.mark.parametrize("k", range(len(CAMERAS)))
def test_project_through_a_camera_gives_its_pixels(rng, k):
    camera, readout, line_time = quorv.Camera(*CAMERAS[k]), READOUTS[k % 4], 0.03 / 1080
    scene = camera_scene(rng, camera, readout, line_time, points=60, speed=3.0)
    pose = (scene.R, scene.w, scene.t, scene.C)
    options = dict(camera=camera, readout=readout, motion="exact")
    pixels = quorv.project(pose, scene.X, line_time=line_time, **options)
    assert np.abs(pixels - scene.pixels).max() < 1e-6
    assert quorv.residuals(pose, scene.X, scene.pixels, line_time=line_time,
                           **options).max() < 1e-6
    # Without line_time the velocities are per calibrated unit of scan line, rows over fy
    # (columns over fx).
    names = camera.param_names(camera.model)
    focal = camera.params[names.index("fy" if "fy" in names else "f")] if READOUTS.index(
        readout) < 2 else camera.params[names.index("fx" if "fx" in names else "f")]
    per_line = (scene.R, scene.w * focal * line_time, scene.t * focal * line_time, scene.C)
    assert np.abs(quorv.project(per_line, scene.X, **options) - scene.pixels).max() < 1e-6
    # The still pose's pixels are off: the motion is seen.
    assert np.abs(quorv.project(pose, scene.X, camera=camera, motion="none")
                  - scene.pixels).max() > 1


def test_points_without_an_image():
    R, w, t, C = np.eye(3), np.array([0.0, 0.0, 0.1]), np.zeros(3), np.zeros(3)
    X = np.array([[0.1, 0.2, 4.0], [0.0, 0.0, -3.0], [np.nan, 0.0, 1.0], [0.1, 0.0, 0.0]])
    u = quorv.project((R, w, t, C), X)
    assert np.isfinite(u[0]).all() and np.isnan(u[1:]).all()
    e = quorv.residuals((R, w, t, C), X, np.zeros((4, 2)))
    assert np.isfinite(e[0]) and np.isinf(e[1]) and np.isnan(e[2])
    camera = quorv.Camera(*CAMERAS[0])
    pixels = quorv.project((R, w, t, C), X, camera=camera, line_time=1e-5)
    assert np.isfinite(pixels[0]).all() and np.isnan(pixels[1:3]).all()


@pytest.mark.parametrize("shutter_flag", [0, 1])
def test_residuals_of_the_estimate_on_its_inliers_are_below_the_threshold(shutter_flag):
    threshold = 3e-3
    for seed in range(10):
        scene = quorv.random_scene(100, seed=seed, shutter_flag=shutter_flag, speed=0.3,
                                   noise=7e-4, outlier_share=0.3)
        for sigma in (0.0, np.radians(1)):
            r = quorv.estimate_pose_ransac(scene.g, scene.X, scene.u, threshold, shutter_flag,
                                           vertical_sigma=sigma)
            assert r.success, r.message
            e = quorv.residuals(r, scene.X, scene.u, shutter_flag)
            assert e[r.inliers].max() < threshold and (e[~r.inliers] >= threshold).all()
            assert np.sqrt(np.mean(e[r.inliers] ** 2)) == pytest.approx(r.rms, rel=1e-6)


def test_residuals_through_a_camera_are_pixels_below_the_threshold(rng):
    threshold, line_time = 2.0, 0.03 / 1080
    for k, case in enumerate(CAMERAS):
        camera, readout = quorv.Camera(*case), READOUTS[k % 4]
        scene = camera_scene(rng, camera, readout, line_time, points=120, speed=3.0, noise=0.5,
                             wrong=0.25)
        options = dict(camera=camera, readout=readout, line_time=line_time)
        r = quorv.estimate_pose_ransac(scene.g, scene.X, scene.pixels, threshold, **options)
        assert r.success, (case[0], r.message)
        e = quorv.residuals(r, scene.X, scene.pixels, **options)
        # The estimator measures an error to first order, through the camera's derivative at
        # the pixel: at a pixel whose ray is near 90 degrees off the axis that may take a wrong
        # pixel far from its prediction for an inlier; the distance here does not.
        assert (e[scene.wrong] > threshold).all(), case[0]
        assert np.array_equal(r.inliers & ~scene.wrong, e < threshold), case[0]


@pytest.mark.parametrize("call, error, message", [
    (lambda X: quorv.project(np.eye(3), X), TypeError, "pose must be"),
    (lambda X: quorv.project((np.eye(3), 0, 0, 0), X), ValueError, "w, t, C of shape"),
    (lambda X: quorv.project(POSE, X.T), ValueError, r"X must have shape \(N, 3\)"),
    (lambda X: quorv.residuals(POSE, X, np.zeros((3, 2))), ValueError,
     r"u must have shape \(4, 2\)"),
    (lambda X: quorv.project(POSE, X, motion="cubic"), ValueError, "motion must be"),
    (lambda X: quorv.project(POSE, X, readout="top-to-bottom"), ValueError,
     "readout needs a camera"),
    (lambda X: quorv.project(POSE, X, line_time=1e-5), ValueError, "line_time needs a camera"),
    (lambda X: quorv.project(POSE, X, camera=quorv.Camera(*CAMERAS[0]), readout="up"),
     ValueError, "readout must be"),
    (lambda X: quorv.project(POSE, X, camera=quorv.Camera(*CAMERAS[0]), line_time=-1.0),
     ValueError, "line_time must be"),
    (lambda X: quorv.project(POSE, X, camera=3), TypeError, "camera must be"),
])
def test_bad_arguments(call, error, message):
    with pytest.raises(error, match=message):
        call(np.ones((4, 3)))


POSE = (np.eye(3), np.zeros(3), np.zeros(3), np.zeros(3))
