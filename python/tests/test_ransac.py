"""estimate_pose_ransac on noisy scenes with outliers; its statuses and options."""

import ast
import inspect
from pathlib import Path

import numpy as np
import pytest

import quorv
from conftest import camera_scene, make_scene


def noisy_scene(rng, shutter_flag, points=200, outliers=60, noise=0.5e-3):
    scene = make_scene(rng, shutter_flag, points=points)
    u = scene.u + rng.normal(scale=noise, size=scene.u.shape)
    wrong = rng.choice(points, size=outliers, replace=False)
    u[wrong] = rng.uniform(-0.6, 0.6, size=(outliers, 2))
    truth = np.ones(points, dtype=bool)
    truth[wrong] = False
    return scene, u, truth


@pytest.mark.parametrize("shutter_flag", [0, 1])
def test_recovers_the_pose_and_the_inliers(rng, shutter_flag):
    for _ in range(5):
        scene, u, truth = noisy_scene(rng, shutter_flag)
        u_before = u.copy()
        r = quorv.estimate_pose_ransac(scene.g, scene.X, u, 3e-3, shutter_flag, seed=3)
        assert np.array_equal(u, u_before)
        assert r.success and r.status == "success" and r.message == "success"
        assert r.inliers.dtype == np.bool_ and r.inliers.shape == (200,)
        assert r.inlier_count == r.inliers.sum()
        # Almost every true inlier is kept and almost no outlier (some fall near their point).
        assert (r.inliers & truth).sum() >= 0.95 * truth.sum()
        assert (r.inliers & ~truth).sum() <= 3
        assert np.linalg.norm(r.R - scene.R) < 2e-2
        assert np.linalg.norm(r.center + scene.R.T @ scene.C) < 0.1 * np.linalg.norm(scene.C)
        assert np.allclose(r.center, -r.R.T @ r.C, rtol=1e-14, atol=1e-14)
        assert 0 < r.rms < 3e-3 and r.iterations >= 10


def test_the_same_seed_gives_the_same_result(rng):
    scene, u, _ = noisy_scene(rng, 1)
    a = quorv.estimate_pose_ransac(scene.g, scene.X, u, 3e-3, seed=11)
    b = quorv.estimate_pose_ransac(scene.g, scene.X, u, 3e-3, seed=11)
    assert a.R.tobytes() == b.R.tobytes() and np.array_equal(a.inliers, b.inliers)
    assert a.iterations == b.iterations


@pytest.mark.parametrize("change, status", [
    (lambda g, X, u: (np.zeros(3), X, u), "zeroVertical"),
    (lambda g, X, u: (g, X[:4], u[:4]), "tooFewPoints"),
])
def test_data_without_an_estimate_give_a_status(rng, change, status):
    scene, u, _ = noisy_scene(rng, 1, points=20, outliers=0)
    r = quorv.estimate_pose_ransac(*change(scene.g, scene.X, u), 3e-3)
    assert not r.success and r.status == status and r.message
    assert np.isnan(r.R).all() and np.isnan(r.center).all() and not r.inliers.any()


def test_unrelated_data_are_no_consensus(rng):
    """X and u with no relation: whatever model collects a few points, it is chance. With g
    exact the best model's consensus is reported as notSignificant; with the default measured
    vertical the final model is the still pose, which may keep too few points for any model."""
    for _ in range(5):
        X = rng.normal(size=(100, 3)) + [0.0, 0.0, 5.0]
        u = rng.uniform(-0.5, 0.5, size=(100, 2))
        r = quorv.estimate_pose_ransac([0.0, 1.0, 0.0], X, u, 2e-3, vertical_sigma=0)
        assert not r.success and r.status == "notSignificant" and r.chance > 1e-3
        assert r.inlier_count >= 5 and np.isnan(r.R).all()
        measured = quorv.estimate_pose_ransac([0.0, 1.0, 0.0], X, u, 2e-3)
        assert not measured.success and measured.status in ("notSignificant", "noModel")
        assert np.isnan(measured.R).all() and np.isnan(measured.vertical).all()


def test_non_finite_correspondences_are_outliers(rng):
    scene, u, truth = noisy_scene(rng, 1, points=60, outliers=0)
    X = scene.X.copy()
    X[3, 1] = np.nan
    u[7, 0] = np.inf
    r = quorv.estimate_pose_ransac(scene.g, X, u, 3e-3, seed=2)
    assert r.success and r.chance <= 1e-3
    assert not r.inliers[3] and not r.inliers[7] and r.inlier_count >= 55


@pytest.mark.parametrize("options, error, text", [
    ({"max_iterations": 0}, ValueError, "max_iterations"),
    ({"max_iterations": 2.5}, TypeError, "max_iterations"),
    ({"min_iterations": -1}, ValueError, "min_iterations"),
    ({"confidence": 1.0}, ValueError, "confidence"),
    ({"confidence": 1j}, TypeError, "confidence"),
    ({"seed": -1}, ValueError, "seed"),
    ({"seed": 2**64}, ValueError, "seed"),
    ({"local_optimisation": "no"}, TypeError, "local_optimisation"),
    ({"refine": 1}, TypeError, "refine"),
    ({"upright_proposals": "yes"}, TypeError, "upright_proposals"),
    ({"loss_scale": -1.0}, ValueError, "loss_scale"),
    ({"loss_scale": float("inf")}, ValueError, "loss_scale"),
    ({"min_inliers": 4}, ValueError, "min_inliers"),
    ({"significance": 0.0}, ValueError, "significance"),
    ({"significance": 1.5}, ValueError, "significance"),
    ({"threshold": 0.0}, ValueError, "threshold"),
    ({"threshold": float("nan")}, ValueError, "threshold"),
    ({"threshold": None}, TypeError, "threshold"),
])
def test_refused_options_name_themselves(rng, options, error, text):
    scene, u, _ = noisy_scene(rng, 1, points=20, outliers=0)
    arguments = {"threshold": 3e-3, **options}
    with pytest.raises(error, match=text):
        quorv.estimate_pose_ransac(scene.g, scene.X, u, **arguments)


def test_upright_proposals_reach_the_estimator(rng):
    """On a still camera the pairs of upright poses need far fewer samples than samples of
    five; without them the estimate draws samples of five only, and finds the same inliers."""
    camera = quorv.Camera("PINHOLE", 1280, 720, [900, 900, 640, 360])
    scene = camera_scene(rng, camera, "top-to-bottom", points=200, noise=0.5, wrong=0.5)
    options = dict(camera=camera, line_time=0.03 / 1080, seed=1)
    pairs = quorv.estimate_pose_ransac(scene.g, scene.X, scene.pixels, 2.0, **options)
    fives = quorv.estimate_pose_ransac(scene.g, scene.X, scene.pixels, 2.0, **options,
                                       upright_proposals=False)
    assert pairs.success and fives.success
    assert 3 * pairs.iterations < fives.iterations
    assert (pairs.inliers == fives.inliers).mean() > 0.98


def test_defaults_are_those_of_the_cpp_options():
    """The stub and the docstring show the defaults RansacOptions has."""
    defaults = quorv._quorv._ransac_defaults()
    stub = ast.parse((Path(quorv.__file__).parent / "__init__.pyi").read_text())
    function = next(f for f in stub.body
                    if isinstance(f, ast.FunctionDef) and f.name == "estimate_pose_ransac")
    stubbed = {a.arg: ast.literal_eval(d)
               for a, d in zip(function.args.kwonlyargs, function.args.kw_defaults)}
    # Each alias beside its option, with its default.
    aliases = {alias: defaults[name] for alias, name in quorv._ALIASES.items()}
    assert aliases and stubbed == {**defaults, **aliases}
    signature = quorv.estimate_pose_ransac.__doc__.splitlines()[0]
    for name, value in defaults.items():
        assert f"{name}={value!r}" in signature
    shown = inspect.signature(quorv.estimate_pose_ransac).parameters
    assert {name: shown[name].default for name in defaults} == defaults
    assert {alias: shown[alias].default for alias in aliases} == aliases


def test_iteration_bounds_as_in_octave(rng):
    """A max_iterations below the default minimum lowers the minimum; a minimum given above the
    maximum is refused, naming both."""
    scene, u, _ = noisy_scene(rng, 1, points=40, outliers=0)
    r = quorv.estimate_pose_ransac(scene.g, scene.X, u, 3e-3, max_iterations=3, seed=1)
    assert r.iterations <= 3 and r.success
    with pytest.raises(ValueError, match="^min_iterations must not exceed max_iterations$"):
        quorv.estimate_pose_ransac(scene.g, scene.X, u, 3e-3, max_iterations=3, min_iterations=4)
