"""Agreement with the C++ core as the Octave modules call it: quorv_mex (solvePose) and
quorv_ransac (estimatePoseRansac) run in a real octave-cli on the scenes the package solves,
among them raw pixels through a camera of every model, the numbers passed both ways as raw
doubles.

The modules are looked for in QUORV_MEX_DIR, else in the repository's build/ directory."""

import os
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import quorv
from conftest import CAMERAS, READOUTS, REPO, camera_scene, make_scene

MEX_DIR = Path(os.environ.get("QUORV_MEX_DIR", REPO / "build"))
OCTAVE = shutil.which("octave-cli")

pytestmark = pytest.mark.skipif(
    OCTAVE is None or not (MEX_DIR / "quorv_mex.mex").exists(),
    reason=f"needs octave-cli and quorv_mex.mex in {MEX_DIR} (set QUORV_MEX_DIR)",
)


def octave(tmp_path, script):
    subprocess.run(
        [OCTAVE, "--no-history", "--norc", "--path", str(MEX_DIR), "--eval", script],
        cwd=tmp_path, check=True, timeout=300, capture_output=True,
    )


def read_doubles(path):
    return np.fromfile(path, dtype=np.float64)


# Octave reads problem k as g (3), X (15: the (5, 3) rows, i.e. the 3x5 columns), u (10), flag.
SOLVE_SCRIPT = """
p = fread(fopen('problems.bin'), inf, 'double'); fclose('all');
p = reshape(p, 29, []);
out = fopen('solutions.bin', 'w');
for k = 1:columns(p)
  [R, w, t, C] = quorv_mex(p(1:3, k), reshape(p(4:18, k), 3, 5), reshape(p(19:28, k), 2, 5), ...
                           0, p(29, k));
  fwrite(out, [columns(R); R(:); w(:); t(:); C(:)], 'double');
end
fclose(out);
"""


def test_solve_pose_equals_quorv_mex_to_the_bit(tmp_path, rng):
    scenes = [make_scene(rng, k % 2) for k in range(200)]
    problems = np.array(
        [np.concatenate([s.g, s.X.ravel(), s.u.ravel(), [s.shutter_flag]]) for s in scenes]
    )
    problems.tofile(tmp_path / "problems.bin")
    octave(tmp_path, SOLVE_SCRIPT)
    mex = read_doubles(tmp_path / "solutions.bin")

    at = total = matched = 0
    for s in scenes:
        n = int(mex[at])
        R = mex[at + 1 : at + 1 + 9 * n].reshape(n, 3, 3).transpose(0, 2, 1)  # columns of 9
        w, t, C = (mex[at + 1 + 9 * n + 3 * n * i : at + 1 + 9 * n + 3 * n * (i + 1)]
                   .reshape(n, 3) for i in range(3))
        at += 1 + 18 * n
        ours = quorv.solve_pose(s.g, s.X, s.u, shutter_flag=s.shutter_flag)
        assert len(ours) == n
        # Bit for bit and in the same order (NaN, should any appear, compares equal to itself).
        for a, b in ((ours.R, R), (ours.w, w), (ours.t, t), (ours.C, C)):
            assert a.tobytes() == b.tobytes()
        # The fast path gives the same solutions up to rounding, in some order.
        fast = quorv.solve_pose(s.g, s.X, s.u, shutter_flag=s.shutter_flag, fast=True)
        for j in range(n):
            total += 1
            gaps = [max(np.linalg.norm(R[j] - fast.R[i]),
                        np.linalg.norm(C[j] - fast.C[i]) / np.linalg.norm(C[j]))
                    for i in range(len(fast))]
            matched += min(gaps, default=np.inf) < 1e-6
    assert at == len(mex)
    assert total > len(scenes) and matched >= 0.99 * total


RANSAC_SCRIPT = """
p = fread(fopen('ransac.bin'), inf, 'double'); fclose('all');
n = p(1); threshold = p(2); flag = p(3); seed = p(4);
g = p(5:7); X = reshape(p(8:7 + 3 * n), 3, n); u = reshape(p(8 + 3 * n:7 + 5 * n), 2, n);
opts = struct('seed', seed, 'maxIterations', 500);
[R, w, t, C, inliers, info] = quorv_ransac(g, X, u, threshold, flag, opts);
out = fopen('ransac_out.bin', 'w');
fwrite(out, [R(:); w; t; C; double(inliers(:)); info.inlierCount; info.iterations; info.rms], ...
       'double');
fclose(out);
"""


@pytest.mark.parametrize("shutter_flag", [0, 1])
def test_estimate_pose_ransac_equals_quorv_ransac(tmp_path, rng, shutter_flag):
    scene = make_scene(rng, shutter_flag, points=80)
    u = scene.u + rng.normal(scale=0.5e-3, size=scene.u.shape)
    u[:20] = rng.uniform(-0.6, 0.6, size=(20, 2))
    threshold, seed = 3e-3, 7
    n = len(u)
    np.concatenate([[n, threshold, shutter_flag, seed], scene.g, scene.X.ravel(),
                    u.ravel()]).tofile(tmp_path / "ransac.bin")
    octave(tmp_path, RANSAC_SCRIPT)
    mex = read_doubles(tmp_path / "ransac_out.bin")

    r = quorv.estimate_pose_ransac(scene.g, scene.X, u, threshold, shutter_flag, seed=seed,
                                   max_iterations=500)
    assert r.success
    assert r.R.tobytes() == mex[:9].reshape(3, 3).T.tobytes()
    assert np.concatenate([r.w, r.t, r.C]).tobytes() == mex[9:18].tobytes()
    assert np.array_equal(r.inliers, mex[18 : 18 + n] != 0)
    assert [r.inlier_count, r.iterations, r.rms] == list(mex[18 + n :])


# Scene k: its camera's line in cameras_k.txt (read as a struct or as the line itself), and in
# camera_k.bin n, threshold, line time, seed, readout (1 to 4), g (3), X (3n), u (2n).
CAMERA_SCRIPT = """
readouts = {'top-to-bottom', 'bottom-to-top', 'left-to-right', 'right-to-left'};
out = fopen('camera_out.bin', 'w');
for k = 1:%d
  line = strtrim(fileread(sprintf('camera_%%d.txt', k)));
  in = fopen(sprintf('camera_%%d.bin', k));
  p = fread(in, inf, 'double');
  fclose(in);
  n = p(1);
  o = struct('lineTime', p(3), 'seed', p(4), 'readout', readouts{p(5)}, 'maxIterations', 500);
  if mod(k, 2) == 1
    o.camera = line;
  else
    f = strsplit(line);
    o.camera = struct('model', f{2}, 'width', str2double(f{3}), 'height', str2double(f{4}), ...
                      'params', str2double(f(5:end)));
  end
  g = p(6:8); X = reshape(p(9:8 + 3 * n), 3, n); u = reshape(p(9 + 3 * n:8 + 5 * n), 2, n);
  [R, w, t, C, inliers, info] = quorv_ransac(g, X, u, p(2), 1, o);
  fwrite(out, [R(:); w; t; C; double(inliers(:)); info.inlierCount; info.iterations; ...
               info.rms], 'double');
end
fclose(out);
"""


def test_estimate_through_every_camera_model_equals_quorv_ransac(tmp_path, rng):
    """A scene through each model, rendered here, estimated by quorv_ransac with opts.camera
    (the line of cameras.txt and the struct by turns) and opts.readout: Python's estimate with
    the same seed, to the bit."""
    threshold, line_time, seed, n = 2.0, 0.030 / 1080, 11, 120
    estimates = []
    for k, case in enumerate(CAMERAS):
        camera = quorv.Camera(*case)
        readout = READOUTS[k % 4]
        scene = camera_scene(rng, camera, readout, line_time, points=n, speed=3.0, noise=0.5,
                             wrong=0.25)
        (tmp_path / f"camera_{k + 1}.txt").write_text(camera.colmap_line(k + 1) + "\n")
        np.concatenate([[n, threshold, line_time, seed, READOUTS.index(readout) + 1], scene.g,
                        scene.X.ravel(), scene.pixels.ravel()]).tofile(
                            tmp_path / f"camera_{k + 1}.bin")
        r = quorv.estimate_pose_ransac(scene.g, scene.X, scene.pixels, threshold, camera=camera,
                                       readout=readout, line_time=line_time, seed=seed,
                                       max_iterations=500)
        assert r.success and not (r.inliers & scene.wrong).any(), (case[0], r.message)
        estimates.append(r)
    octave(tmp_path, CAMERA_SCRIPT % len(CAMERAS))
    mex = read_doubles(tmp_path / "camera_out.bin").reshape(len(CAMERAS), -1)
    for case, r, m in zip(CAMERAS, estimates, mex):
        assert r.R.tobytes() == m[:9].reshape(3, 3).T.tobytes(), case[0]
        assert np.concatenate([r.w, r.t, r.C]).tobytes() == m[9:18].tobytes(), case[0]
        assert np.array_equal(r.inliers, m[18 : 18 + n] != 0), case[0]
        assert [r.inlier_count, r.iterations, r.rms] == list(m[18 + n :]), case[0]


# Scene k of scenes.bin: g (3), phi, w, t, C (3 each), flag, uv (2n), depth (n).
MAKE_SCENE_SCRIPT = """
addpath('%s');
p = reshape(fread(fopen('scenes.bin'), inf, 'double'), %d, []); fclose('all');
out = fopen('scenes_out.bin', 'w');
for k = 1:columns(p)
  q = p(:, k);
  [X, u, R] = quorv_make_scene(q(1:3), q(4), q(5:7), q(8:10), q(11:13), ...
                               reshape(q(15:24), 2, 5), q(25:29)', q(14));
  fwrite(out, [X(:); u(:); R(:)], 'double');
end
fclose(out);
"""


def test_make_scene_equals_quorv_make_scene(tmp_path, rng):
    """quorv.make_scene and Octave's quorv_make_scene build the same scene, to rounding."""
    inputs = []
    for k in range(40):
        g = rng.normal(size=3) if k % 8 else np.array([0.0, -3.0 if k % 16 else 2.0, 0.0])
        inputs.append((g, rng.uniform(-3, 3), rng.uniform(-0.3, 0.3, 3),
                       rng.uniform(-0.3, 0.3, 3), rng.uniform(-2, 2, 3), k % 2,
                       rng.uniform(-0.6, 0.6, (5, 2)), rng.uniform(2, 8, 5)))
    np.array([np.concatenate([g, [phi], w, t, C, [flag], uv.ravel(), depth])
              for g, phi, w, t, C, flag, uv, depth in inputs]).tofile(tmp_path / "scenes.bin")
    octave(tmp_path, MAKE_SCENE_SCRIPT % (REPO / "matlab", 29))
    theirs = read_doubles(tmp_path / "scenes_out.bin").reshape(len(inputs), 34)
    for (g, phi, w, t, C, flag, uv, depth), m in zip(inputs, theirs):
        X, u, R = quorv.make_scene(g, phi, w, t, C, uv, depth, flag)
        assert np.allclose(X, m[:15].reshape(5, 3), rtol=1e-13, atol=1e-13)
        assert np.array_equal(u, m[15:25].reshape(5, 2))
        assert np.abs(R - m[25:].reshape(3, 3).T).max() < 1e-14
