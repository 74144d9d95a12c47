"""The model through the installed package: exact scenes with a known pose, solved, the truth
found among the solutions, in both shutter directions and on both paths."""

import numpy as np
import pytest

import quorv
from conftest import make_scene, truth_error

SCENES = 1000


@pytest.mark.parametrize("fast", [False, True])
@pytest.mark.parametrize("shutter_flag", [0, 1])
def test_finds_the_generating_pose(rng, shutter_flag, fast):
    found = 0
    for _ in range(SCENES):
        scene = make_scene(rng, shutter_flag)
        s = quorv.solve_pose(scene.g, scene.X, scene.u, shutter_flag=shutter_flag, fast=fast)
        n = len(s)
        assert 0 <= n <= 8
        assert s.R.shape == (n, 3, 3)
        for field in (s.w, s.t, s.C, s.center):
            assert field.shape == (n, 3)
        if truth_error(scene, s) < 1e-6:
            found += 1
        vertical = scene.g / np.linalg.norm(scene.g)
        for j, pose in enumerate(s):
            # Every solution is a rotation keeping the vertical; the centre is -R^T C.
            assert np.allclose(pose.R.T @ pose.R, np.eye(3), atol=1e-12)
            assert np.linalg.det(pose.R) == pytest.approx(1.0, abs=1e-12)
            assert np.allclose(pose.R @ [0.0, 1.0, 0.0], vertical, atol=1e-11)
            assert np.allclose(pose.center, -pose.R.T @ pose.C, rtol=1e-14, atol=1e-14)
            for name in ("R", "w", "t", "C", "center"):
                assert np.array_equal(getattr(pose, name), getattr(s, name)[j])
    assert found >= 0.99 * SCENES


def test_points_are_rows(rng):
    """The same scene given with its points as columns is refused, not misread."""
    scene = make_scene(rng, 1)
    with pytest.raises(ValueError, match=r"X must have shape \(5, 3\), got \(3, 5\)"):
        quorv.solve_pose(scene.g, scene.X.T, scene.u)
    with pytest.raises(ValueError, match=r"u must have shape \(5, 2\), got \(2, 5\)"):
        quorv.solve_pose(scene.g, scene.X, scene.u.T)


def test_solutions_index_like_a_sequence(rng):
    scene = make_scene(rng, 1)
    s = quorv.solve_pose(scene.g, scene.X, scene.u)
    assert len(s) > 0
    assert np.array_equal(s[-1].R, s.R[len(s) - 1])
    with pytest.raises(IndexError):
        s[len(s)]
