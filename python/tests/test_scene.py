"""quorv.make_scene and quorv.random_scene: exact scenes of the model, solved to their truth."""

import numpy as np
import pytest

import quorv
from conftest import cross_matrix, truth_error

SCENES = 300


def model_gap(X, u, R, w, t, C, depth, shutter_flag):
    """Largest gap of depth_i (u_i, v_i, 1) = (I + s_i [w]x) R X_i + C + s_i t."""
    gaps = []
    for Xi, ui, d in zip(X, u, depth):
        s = ui[1] if shutter_flag else ui[0]
        Y = (np.eye(3) + s * cross_matrix(w)) @ R @ Xi + C + s * t
        gaps.append(np.abs(Y - d * np.array([ui[0], ui[1], 1.0])).max())
    return max(gaps)


def random_inputs(rng, n):
    """make_scene's inputs: any vertical (some exactly up or down), phi, velocities, points."""
    g = rng.normal(size=3) * rng.uniform(0.1, 10)
    if rng.uniform() < 0.1:
        g = np.array([0.0, rng.choice([-2.0, 2.0]), 0.0])
    return (g, rng.uniform(-np.pi, np.pi), rng.uniform(-0.3, 0.3, 3), rng.uniform(-0.3, 0.3, 3),
            rng.uniform(-2, 2, 3), rng.uniform(-0.6, 0.6, (n, 2)), rng.uniform(2, 8, n))


@pytest.mark.parametrize("shutter_flag", [0, 1])
def test_make_scene_holds_the_model_and_solves_to_its_truth(rng, shutter_flag):
    found = 0
    for _ in range(SCENES):
        g, phi, w, t, C, uv, depth = random_inputs(rng, 5)
        X, u, R = quorv.make_scene(g, phi, w, t, C, uv, depth, shutter_flag)
        assert X.shape == (5, 3) and u.shape == (5, 2) and R.shape == (3, 3)
        assert np.array_equal(u, uv) and u is not uv
        assert np.allclose(R @ R.T, np.eye(3), atol=1e-12) and np.linalg.det(R) > 0
        assert np.allclose(R @ [0.0, 1.0, 0.0], g / np.linalg.norm(g), atol=1e-12)
        assert model_gap(X, u, R, w, t, C, depth, shutter_flag) < 1e-12
        truth = type("Truth", (), dict(R=R, w=w, t=t, C=C))
        found += truth_error(truth, quorv.solve_pose(g, X, u, shutter_flag)) < 1e-6
    assert found >= 0.99 * SCENES


def test_make_scene_rotates_by_phi_about_the_vertical():
    for phi in (0.0, 0.4, -2.0):
        _, _, R = quorv.make_scene([0, 5, 0], phi, np.zeros(3), np.zeros(3), np.zeros(3),
                                   [[0.1, 0.2]], [3.0])
        c, s = np.cos(phi), np.sin(phi)
        assert np.allclose(R, [[c, 0, -s], [0, 1, 0], [s, 0, c]], atol=1e-15)
    _, _, R = quorv.make_scene([0, -1, 0], 0.0, np.zeros(3), np.zeros(3), np.zeros(3),
                               [[0.1, 0.2]], [3.0])
    assert np.array_equal(R, np.diag([1.0, -1.0, -1.0]))


@pytest.mark.parametrize("shutter_flag", [0, 1])
def test_random_scene_is_solved_to_its_truth(shutter_flag):
    found = 0
    for seed in range(SCENES):
        scene = quorv.random_scene(seed=seed, shutter_flag=shutter_flag)
        found += truth_error(scene, quorv.solve_pose(scene.g, scene.X, scene.u,
                                                     scene.shutter_flag)) < 1e-6
    assert found >= 0.99 * SCENES


def test_random_scene_is_plausible_and_repeatable():
    scene = quorv.random_scene(200, seed=3, speed=0.2, noise=1e-3, outlier_share=0.25)
    assert scene.X.shape == (200, 3) and scene.u.shape == (200, 2)
    assert scene.outliers.sum() == 50
    assert np.abs(scene.u[scene.outliers]).max() <= 0.5
    assert np.linalg.norm(scene.w) == pytest.approx(0.2) and np.linalg.norm(scene.t) == (
        pytest.approx(0.2))
    up = scene.g / np.linalg.norm(scene.g)
    assert np.allclose(scene.R @ [0, 1, 0], up) and up[1] > np.cos(np.radians(30))
    # Depth along the optical axis at each point's scan line: 2 to 8 in front.
    exact = ~scene.outliers
    Y = np.array([(np.eye(3) + v * cross_matrix(scene.w)) @ scene.R @ Xi + scene.C + v * scene.t
                  for v, Xi in zip(scene.u[exact, 1], scene.X[exact])])
    assert 1.99 <= Y[:, 2].min() and Y[:, 2].max() <= 8.01
    # The inliers carry the noise only; the seed repeats the scene.
    gap = np.abs(Y[:, :2] / Y[:, 2:] - scene.u[exact])
    assert 1e-5 < gap.max() < 6e-3
    again = quorv.random_scene(200, seed=3, speed=0.2, noise=1e-3, outlier_share=0.25)
    assert all(np.array_equal(getattr(scene, f), getattr(again, f))
               for f in ("g", "X", "u", "R", "w", "t", "C", "outliers"))
    r = quorv.estimate_pose_ransac(scene.g, scene.X, scene.u, 4e-3, vertical_sigma=0)
    assert r.success and not (r.inliers & scene.outliers).any()


@pytest.mark.parametrize("change, message", [
    (dict(g=[0, 0, 0]), "g must be a finite, non-zero vector"),
    (dict(g=[0, 1]), r"g must have shape \(3,\)"),
    (dict(w=[[0, 0, 0]]), r"w must have shape \(3,\)"),
    (dict(uv=np.zeros((2, 5))), r"uv must have shape \(N, 2\), got \(2, 5\)"),
    (dict(depth=np.ones(4)), r"depth must have shape \(5,\) to match uv"),
])
def test_make_scene_refuses_wrong_shapes(change, message):
    args = dict(g=[0, 1, 0], phi=0.0, w=np.zeros(3), t=np.zeros(3), C=np.zeros(3),
                uv=np.zeros((5, 2)), depth=np.ones(5))
    args.update(change)
    with pytest.raises(ValueError, match=message):
        quorv.make_scene(**args)
