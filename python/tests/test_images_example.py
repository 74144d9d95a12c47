"""The example from rendered rolling-shutter images to pose (python/examples/images_to_pose.py),
small and seeded: frames at 240x180 standing still and turning at 5 to 6 rad/s, SIFT matches
against a global-shutter reference view, quorv against OpenCV's solvePnPRansac + RefineLM."""

import sys
from pathlib import Path

import numpy as np
import pytest

from conftest import REPO

cv2 = pytest.importorskip("cv2")
sys.path.insert(0, str(REPO / "python" / "examples"))
import images_to_pose as example  # noqa: E402


@pytest.fixture(scope="module")
def frames():
    speeds = [0.0] * 4 + [5.9] * 6
    camera, results, _ = example.run(width=240, seed=3, speeds=speeds)
    return camera, results


def centre_errors(results, method, key, fast):
    sel = [r for r in results if (r.speed >= 5.0 if fast else r.speed < 0.25)]
    assert len(sel) >= 4
    table = getattr(sel[0], method)
    assert key in table
    return np.array([getattr(r, method)[key][1] for r in sel])


def test_the_frames_span_rest_to_fast_turns(frames):
    _, results = frames
    speeds = sorted(r.speed for r in results)
    assert speeds[0] < 0.25 and speeds[-1] > 5.5
    # Real matching: many matches, and not all of them right.
    assert all(r.matches >= 100 for r in results)
    assert any(r.correct < r.matches for r in results)


@pytest.mark.parametrize("fast, factor", [(True, 3.0), (False, 1.5)])
def test_quorv_against_opencv_with_an_exact_vertical(frames, fast, factor):
    """Turning fast, quorv's median centre error is at least 3x lower than OpenCV's at either
    threshold; standing still it is within 1.5x of the better one."""
    _, results = frames
    ours = np.median(centre_errors(results, "quorv", 0.0, fast))
    opencv = min(np.median(centre_errors(results, "opencv", th, fast)) for th in (2.0, 8.0))
    assert np.isfinite(ours) and np.isfinite(opencv)
    if fast:
        assert factor * ours <= opencv, (ours, opencv)
    else:
        assert ours <= factor * opencv, (ours, opencv)


def test_quorv_at_rest_with_an_imu_off_by_one_degree(frames):
    """Standing still with the IMU's vertical off by 1 degree, quorv's median centre error stays
    within 2x of OpenCV's better one: the images, not the IMU, fix the tilt (with g taken as
    exact, the centre would be off by about 1 degree times the scene's distance)."""
    _, results = frames
    ours = np.median(centre_errors(results, "quorv", 1.0, False))
    opencv = min(np.median(centre_errors(results, "opencv", th, False)) for th in (2.0, 8.0))
    assert np.isfinite(ours) and np.isfinite(opencv)
    assert ours <= 2.0 * opencv, (ours, opencv)


def test_successful_estimates_have_inliers_consistent_with_the_truth(frames):
    """Every inlier of every successful quorv estimate lies within twice the threshold (4 px) of
    its true projection, plus with an IMU off by e the image motion of a turn by e; every
    estimate of an exact vertical succeeds."""
    _, results = frames
    for r in results:
        assert r.quorv[0.0][0], r.speed
        for e in example.IMU_ERRORS_DEG:
            success, *_, consistent, worst = r.quorv[e]
            assert not success or consistent, (r.speed, e, worst)


def test_the_truth_reprojects_onto_an_exact_correspondence(frames):
    """The renderer and the truth agree: a world point seen by a rolling-shutter frame projects,
    through the pose at its own row, to where the frame's ray through that pixel met the room."""
    camera, _ = frames
    room = example.Room(np.random.default_rng(0))
    tau0 = example.times_for_speeds([5.9])[0]
    pixels = np.array([[10.5, 7.25], [120.0, 90.0], [230.75, 170.5]])
    X = []
    for p in pixels:
        tau = tau0 + p[1] * camera.line_time
        ray = np.append(camera.undistort(p[None])[0], 1.0) @ example.rotation(tau)
        X.append(room.intersect(example.centre(tau)[None], ray[None])[2][0])
    err = example.true_reprojection(camera, tau0, np.array(X), pixels)
    assert np.all(err < 1e-6), err


def test_the_command_writes_its_figures_and_table(tmp_path):
    """The example as a user runs it, small, from another directory with a relative --out: the
    figures, the table of every bin and IMU error and one CSV row per frame of the video, all in
    the --out folder and nowhere else, and last the absolute path of each file it wrote."""
    pytest.importorskip("matplotlib")
    import csv
    import subprocess

    run_dir = tmp_path / "cwd"
    run_dir.mkdir()
    out = run_dir / "results" / "out"
    written = ("errors.png", "vertical.png", "inliers.png", "table.md", "frames.csv")
    stdout = subprocess.run([sys.executable,
                             str(REPO / "python" / "examples" / "images_to_pose.py"),
                             "--width", "160", "--fps", "3", "--out", "results/out"],
                            check=True, capture_output=True, text=True, timeout=300,
                            cwd=run_dir).stdout
    assert sorted(p.name for p in out.iterdir()) == sorted(written)
    assert [p.name for p in run_dir.iterdir()] == ["results"]
    printed = [line.strip() for line in stdout.splitlines()[-len(written):]]
    assert sorted(printed) == sorted(str(out.resolve() / name) for name in written), stdout[-2000:]
    for path in printed:
        assert Path(path).is_absolute() and Path(path).is_file(), path
    for name in ("errors.png", "vertical.png", "inliers.png"):
        assert (out / name).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    rows = (out / "table.md").read_text().splitlines()
    for name, _, _ in example.BINS:
        methods = [r for r in rows if r.startswith(f"| {name} |")]
        assert len(methods) == len(example.IMU_ERRORS_DEG) + 2, name
    with open(out / "frames.csv") as f:
        frames = list(csv.DictReader(f))
    assert len(frames) == len(np.arange(0.0, example.DURATION, 1 / 3))
