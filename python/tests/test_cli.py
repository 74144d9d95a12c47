"""quorv-pose as a user runs it: python -m quorv, and the installed script where it stands beside
the interpreter, on CSV and .npz files of scenes from quorv.random_scene and through a camera."""

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import quorv
from conftest import CAMERAS, camera_scene, truth_error

SCRIPT = shutil.which("quorv-pose", path=str(Path(sys.executable).parent))
RUNNERS = [pytest.param([sys.executable, "-m", "quorv"], id="module"),
           pytest.param([SCRIPT], id="script", marks=pytest.mark.skipif(
               SCRIPT is None, reason="no quorv-pose beside sys.executable"))]
ENV = dict(os.environ, PYTHONPATH=os.pathsep.join(
    [str(Path(quorv.__file__).parents[1])] + os.environ.get("PYTHONPATH", "").split(os.pathsep)))


def run(runner, *args, stdin=None):
    return subprocess.run(runner + [str(a) for a in args], capture_output=True, text=True,
                          env=ENV, input=stdin, timeout=120)


def write_csv(path, X, u, extra=True):
    header = "v,Z,name,u,X,Y" if extra else "X,Y,Z,u,v"
    with open(path, "w") as f:
        f.write(header + "\n")
        for (x, y, z), (a, b) in zip(X, u):
            row = dict(X=x, Y=y, Z=z, u=a, v=b, name="p")
            f.write(",".join(repr(row[c]) if c != "name" else "p" for c in header.split(","))
                    + "\n")
    return path


def assert_truth(out, scene, tolerance):
    assert out["success"] and out["status"] == "success"
    pose = type("Pose", (), {k: np.array(out[k]) for k in ("R", "w", "t", "C")})
    assert truth_error(scene, [pose]) < tolerance
    assert np.allclose(out["center"], -np.array(out["R"]).T @ out["C"])


@pytest.fixture(scope="module")
def scene():
    return quorv.random_scene(60, seed=5, speed=0.2, outlier_share=0.2)


@pytest.mark.parametrize("runner", RUNNERS)
def test_csv_and_npz_give_the_truth(tmp_path, runner, scene):
    g = ",".join(repr(x) for x in scene.g)
    csv = write_csv(tmp_path / "points.csv", scene.X, scene.u)
    np.savez(tmp_path / "with_g.npz", X=scene.X, u=scene.u, g=scene.g)
    np.savez(tmp_path / "without_g.npz", X=scene.X, u=scene.u)
    outputs = []
    for args in ([csv, "--g", g], [tmp_path / "with_g.npz"], [tmp_path / "without_g.npz", "--g", g],
                 [csv, "--g", g, "--out", tmp_path / "pose.json"]):
        r = run(runner, *args, "--vertical-sigma", 0, "--threshold", 1e-3)
        assert r.returncode == 0 and r.stderr == "", r.stderr
        outputs.append(json.loads(r.stdout or (tmp_path / "pose.json").read_text()))
    assert all(out == outputs[0] for out in outputs)
    out = outputs[0]
    assert_truth(out, scene, 1e-8)
    assert out["inliers"] == np.flatnonzero(~scene.outliers).tolist()
    assert out["inlier_count"] == len(out["inliers"]) == 48


def test_the_estimate_is_estimate_pose_ransacs(tmp_path, scene):
    csv = write_csv(tmp_path / "points.csv", scene.X, scene.u, extra=False)
    options = ["--g=" + ",".join(map(repr, scene.g)), "--seed", 3, "--max-iterations", 200,
               "--motion-model", "linear"]
    out = json.loads(run(RUNNERS[0].values[0], csv, *options).stdout)
    # The same file on standard input.
    assert json.loads(run(RUNNERS[0].values[0], "-", *options, stdin=csv.read_text()).stdout) == out
    ours = quorv.estimate_pose_ransac(scene.g, scene.X, scene.u, 2e-3, seed=3,
                                      max_iterations=200, motion_model="linear")
    for name in ("R", "w", "t", "C", "center", "vertical"):
        assert np.array_equal(out[name], getattr(ours, name)), name
    assert [out[k] for k in ("iterations", "rms", "motion_model", "status")] == [
        ours.iterations, ours.rms, ours.motion_model, ours.status]


def test_pixels_through_a_camera(tmp_path):
    rng = np.random.default_rng(8)
    camera = quorv.Camera(*CAMERAS[4])
    line_time = 0.03 / 1080
    s = camera_scene(rng, camera, "bottom-to-top", line_time, points=80, speed=3.0, wrong=0.2)
    csv = write_csv(tmp_path / "pixels.csv", s.X, s.pixels)
    r = run(RUNNERS[0].values[0], csv, "--g", ",".join(map(repr, s.g)), "--camera",
            camera.colmap_line(1), "--readout", "bottom-to-top", "--line-time", line_time,
            "--vertical-sigma", 0)
    assert r.returncode == 0, r.stderr
    out = json.loads(r.stdout)
    assert_truth(out, s, 1e-6)
    assert out["inliers"] == np.flatnonzero(~s.wrong).tolist()


def test_all_solutions_of_five_points(tmp_path):
    five = quorv.random_scene(5, seed=2)
    np.savez(tmp_path / "five.npz", X=five.X, u=five.u, g=five.g)
    r = run(RUNNERS[0].values[0], tmp_path / "five.npz", "--all-solutions")
    assert r.returncode == 0, r.stderr
    out = json.loads(r.stdout)
    assert out["count"] == len(out["solutions"]) == len(quorv.solve_pose(five.g, five.X, five.u))
    poses = [type("Pose", (), {k: np.array(p[k]) for k in ("R", "w", "t", "C")})
             for p in out["solutions"]]
    assert truth_error(five, poses) < 1e-8


def test_no_estimate_exits_1_with_the_json(tmp_path):
    rng = np.random.default_rng(1)
    np.savez(tmp_path / "unrelated.npz", X=rng.uniform(-1, 1, (40, 3)) + [0, 0, 5],
             u=rng.uniform(-0.5, 0.5, (40, 2)), g=[0.0, 1.0, 0.0])
    r = run(RUNNERS[0].values[0], tmp_path / "unrelated.npz")
    assert r.returncode == 1
    out = json.loads(r.stdout)
    assert out["success"] is False and out["status"] != "success"
    assert out["R"] == [[None] * 3] * 3 and out["inliers"] == []
    assert r.stderr.startswith("quorv-pose: no estimate: ") and r.stderr.count("\n") == 1


BAD = [
    ("missing.csv", [], "missing.csv: cannot read it"),
    ("no_v.csv", [], "no column v in the header"),
    ("word.csv", [], "line 3: not a number"),
    ("points.csv", [], "no vertical: give --g"),
    ("points.csv", ["--g", "1,2"], "has 2 numbers, not 3"),
    ("points.csv", ["--g", "nan,1,0"], "g must be finite and not zero, got nan,1.0,0.0"),
    ("points.csv", ["--g", "0,0,0"], "g must be finite and not zero"),
    ("few.csv", ["--g", "0,1,0"], "at least five correspondences, got 2"),
    ("points.csv", ["--g", "0,1,0", "--threshold", "-1"], "threshold must be"),
    ("points.csv", ["--g", "0,1,0", "--readout", "up"], "invalid choice: 'up'"),
    ("points.csv", ["--g", "0,1,0", "--all-solutions"], "exactly five correspondences, got 6"),
    ("points.csv", ["--g", "0,1,0", "--camera", "1 PINHOLE 640"], "camera"),
    ("columns.npz", [], "X must be (N, 3) and u (N, 2), got (6, 3) and (2, 6)"),
    ("no_u.npz", [], "no array u"),
    ("broken.npz", [], "cannot read it as .npz"),
]


@pytest.mark.parametrize("name, args, message", BAD, ids=[f"{b[0]} {' '.join(b[1])}" for b in BAD])
def test_bad_input_exits_2_with_one_line(tmp_path, name, args, message):
    X, u = np.ones((6, 3)), np.zeros((6, 2))
    write_csv(tmp_path / "points.csv", X, u, extra=False)
    (tmp_path / "no_v.csv").write_text("X,Y,Z,u\n1,2,3,4\n")
    (tmp_path / "few.csv").write_text("X,Y,Z,u,v\n1,2,3,4,5\n\n1,2,3,4,5\n")
    (tmp_path / "word.csv").write_text("X,Y,Z,u,v\n1,2,3,4,5\n1,2,three,4,5\n")
    np.savez(tmp_path / "columns.npz", X=X, u=u.T, g=[0, 1, 0])
    np.savez(tmp_path / "no_u.npz", X=X, g=[0, 1, 0])
    (tmp_path / "broken.npz").write_bytes(b"not a zip file")
    r = run(RUNNERS[0].values[0], tmp_path / name, *args)
    assert r.returncode == 2 and r.stdout == ""
    assert r.stderr.startswith("quorv-pose: error: ") and r.stderr.count("\n") == 1, r.stderr
    assert message in r.stderr
