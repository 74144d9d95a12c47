"""quorv.Camera in every model: made from its arguments, pycolmap's dict and a line of
cameras.txt, its projection, its refusals; and estimate_pose_ransac through each model on
scenes of a true rolling shutter rendered with the camera's own unprojection, in every readout
direction."""

import pickle

import numpy as np
import pytest

import quorv
from conftest import CAMERAS, READOUTS, REPO, camera_scene, doc_block

MODELS = [case[0] for case in CAMERAS]


def camera_of(case):
    return quorv.Camera(*case)


@pytest.mark.parametrize("case", CAMERAS, ids=MODELS)
def test_camera_of_arguments_dict_and_line_is_the_same(case):
    model, width, height, params = case
    camera = camera_of(case)
    assert (camera.model, camera.width, camera.height) == (model, width, height)
    assert camera.params.dtype == np.float64 and camera.params.tolist() == params
    assert len(quorv.Camera.param_names(model)) == len(params)
    # pycolmap's dict form, other keys ignored, numpy parameters and sizes accepted.
    d = camera.todict()
    assert d == {"model": model, "width": width, "height": height, "params": params}
    assert quorv.Camera.from_dict(dict(d, camera_id=3, has_prior_focal_length=False)) == camera
    assert quorv.Camera.from_dict({"model": model, "width": np.int64(width),
                                   "height": np.int32(height),
                                   "params": np.array(params, dtype=np.float32)}).model == model
    # A line of cameras.txt, its parameters to the bit.
    line = camera.colmap_line(7)
    assert line.split()[:4] == ["7", model, str(width), str(height)]
    assert [float(p) for p in line.split()[4:]] == params
    assert quorv.Camera.from_colmap_line(line) == camera
    assert quorv.Camera.from_colmap_line("  12\t" + " ".join(line.split()[1:]) + "\r\n") == camera
    assert eval(repr(camera), {"quorv": quorv}) == camera
    assert pickle.loads(pickle.dumps(camera)) == camera
    other = list(params)
    other[-1] += 1e-3
    assert quorv.Camera(model, width, height, other) != camera
    # Against another type == is False, as in Python, not an error.
    assert camera not in (None, d, line, 1.0)


def test_models_are_colmaps_twelve():
    assert quorv.Camera.models() == MODELS
    assert quorv.Camera.param_names("OPENCV") == ["fx", "fy", "cx", "cy", "k1", "k2", "p1", "p2"]
    assert quorv.Camera.param_names("SIMPLE_RADIAL") == ["f", "cx", "cy", "k"]


@pytest.mark.parametrize("case", CAMERAS, ids=MODELS)
def test_project_and_unproject_are_inverse(rng, case):
    camera = camera_of(case)
    size = np.array([camera.width, camera.height])
    pixels = rng.uniform(0, size, size=(500, 2))
    rays = camera.unproject(pixels)
    seen = np.isfinite(rays[:, 0])
    # The image is seen, up to its corners beyond a fisheye's or a strong lens's domain.
    assert seen.mean() > 0.7 and seen[np.linalg.norm(pixels - size / 2, axis=1) < size[1] / 3].all()
    assert np.allclose(np.linalg.norm(rays[seen], axis=1), 1, atol=1e-12)
    back = camera.project(rays[seen] * rng.uniform(0.5, 20, size=(seen.sum(), 1)))
    assert np.abs(back - pixels[seen]).max() < 1e-6
    # One point as a (3,) row, and no pixel for a point behind a perspective camera.
    axis = camera.project([0.0, 0.0, 2.0])
    assert axis.shape == (2,) and np.allclose(axis, camera.project([[0.0, 0.0, 1.0]])[0])
    assert camera.unproject(axis).shape == (3,)
    if "FISHEYE" not in case[0]:
        assert np.isnan(camera.project([0.1, 0.2, -1.0])).all()
    assert np.isnan(camera.unproject([[-1.0, 10.0], [10.0, camera.height + 1.0]])).all()


PINHOLE = ("PINHOLE", 1280, 720, [905, 895, 641.5, 358.2])


@pytest.mark.parametrize("make, error, text", [
    (lambda: quorv.Camera("PINHOLES", 1280, 720, [900, 900, 640, 360]), ValueError,
     "^unknown camera model 'PINHOLES'; the models are SIMPLE_PINHOLE, PINHOLE, "),
    (lambda: quorv.Camera("pinhole", 1280, 720, [900, 900, 640, 360]), ValueError,
     "^unknown camera model 'pinhole'"),
    (lambda: quorv.Camera("PINHOLE", 1280, 720, [900, 640, 360]), ValueError,
     r"^camera model PINHOLE takes 4 parameters \(fx, fy, cx, cy\), got 3$"),
    (lambda: quorv.Camera("OPENCV", 1280, 720, np.zeros(17)), ValueError,
     "^camera model OPENCV takes 8 parameters .*, got 17$"),
    (lambda: quorv.Camera("PINHOLE", 1280, 720, [900, 900, np.nan, 360]), ValueError,
     "^parameter cx of camera model PINHOLE is not finite$"),
    (lambda: quorv.Camera("SIMPLE_RADIAL", 1280, 720, [900, 640, 360, np.inf]), ValueError,
     "^parameter k of camera model SIMPLE_RADIAL is not finite$"),
    (lambda: quorv.Camera("PINHOLE", 1280, 720, [900, 0, 640, 360]), ValueError,
     "^focal length fy of camera model PINHOLE must be positive$"),
    (lambda: quorv.Camera("SIMPLE_PINHOLE", 1280, 720, [-900, 640, 360]), ValueError,
     "^focal length f of camera model SIMPLE_PINHOLE must be positive$"),
    (lambda: quorv.Camera("PINHOLE", 0, 720, PINHOLE[3]), ValueError,
     "^width must be an integer from 1 to 1073741824, got 0$"),
    (lambda: quorv.Camera("PINHOLE", 1280, 2 ** 31, PINHOLE[3]), ValueError,
     "^height must be an integer from 1 to 1073741824"),
    (lambda: quorv.Camera("PINHOLE", 1280.0, 720, PINHOLE[3]), TypeError, "^width must be"),
    (lambda: quorv.Camera(4, 1280, 720, PINHOLE[3]), TypeError,
     r"^model must be a camera model's name \(str\), got int$"),
    (lambda: quorv.Camera("PINHOLE", 1280, 720, "900 900 640 360"), TypeError,
     "^params must hold real numbers"),
    (lambda: quorv.Camera("PINHOLE", 1280, 720, np.eye(2)), ValueError,
     r"^params must have shape \(m,\), got \(2, 2\)"),
    (lambda: quorv.Camera.from_dict({"model": "PINHOLE", "width": 1280, "params": PINHOLE[3]}),
     ValueError, r"^a camera's dict needs the key 'height' \(model, width, height, params\)$"),
    (lambda: quorv.Camera.from_dict([("model", "PINHOLE")]), TypeError,
     "^from_dict takes a dict, got list$"),
    (lambda: quorv.Camera.from_colmap_line(b"1 PINHOLE 1280 720 905 895 641.5 358.2"), TypeError,
     "^from_colmap_line takes a str, got bytes$"),
    (lambda: quorv.Camera.from_colmap_line("1 PINHOLE 1280 720 905 895 641.5 358,2"), ValueError,
     "^the parameter '358,2' is not a number; a camera line reads 'CAMERA_ID MODEL WIDTH HEIGHT "
     "PARAMS...', got '1 PINHOLE 1280 720 905 895 641.5 358,2'$"),
    (lambda: quorv.Camera.from_colmap_line("# Camera list with one line of data per camera:"),
     ValueError, "^a camera line reads 'CAMERA_ID MODEL WIDTH HEIGHT PARAMS...'"),
    (lambda: quorv.Camera.from_colmap_line("1 PINHOLE 1280.5 720 905 895 641.5 358.2"),
     ValueError, "^a camera line reads"),
    (lambda: quorv.Camera.from_colmap_line(""), ValueError, "^a camera line reads"),
    (lambda: quorv.Camera.from_colmap_line("1 PINHOLE 1280 -720 905 895 641.5 358.2"),
     ValueError, "^the image size must be positive, got 1280x-720$"),
    (lambda: quorv.Camera.from_colmap_line("1 PINHOLE 1280 720 905 895 641.5"), ValueError,
     "^camera model PINHOLE takes 4 parameters"),
    (lambda: quorv.Camera.from_colmap_line("1 FISHEYE 1280 720 905 895 641.5 358.2"),
     ValueError, "^unknown camera model 'FISHEYE'"),
    (lambda: quorv.Camera.param_names("FISHEYE"), ValueError, "^unknown camera model 'FISHEYE'"),
    (lambda: camera_of(PINHOLE).project(np.zeros((4, 2))), ValueError,
     r"^points must have shape \(N, 3\) or \(3,\), got \(4, 2\)"),
    (lambda: camera_of(PINHOLE).unproject(np.zeros(3)), ValueError,
     r"^pixels must have shape \(N, 2\) or \(2,\), got \(3,\)"),
])
def test_refused_cameras_say_why(make, error, text):
    with pytest.raises(error, match=text):
        make()


# ---- The estimator through each model -------------------------------------------------------

LINE_TIME = 0.030 / 1080


def centre_error(scene, r):
    return np.linalg.norm(r.center + scene.R.T @ scene.C)


def estimate(scene, camera, readout, **options):
    # shutter_flag is not read beside a readout: 0 here, though the readout may be by rows.
    return quorv.estimate_pose_ransac(scene.g, scene.X, scene.pixels, options.pop("threshold", 2.0),
                                      0, camera=camera, readout=readout, line_time=LINE_TIME,
                                      **options)


@pytest.mark.parametrize("case", CAMERAS, ids=MODELS)
def test_exact_pixels_give_the_truth_in_every_readout(rng, case):
    camera = camera_of(case)
    for k, readout in enumerate(READOUTS):
        scene = camera_scene(rng, camera, readout, LINE_TIME, points=60, speed=4.0)
        # The camera as a Camera, as pycolmap's dict and as a line of cameras.txt.
        given = (camera, camera.todict(), camera.colmap_line(1))[k % 3]
        r = estimate(scene, given, readout, threshold=0.5, vertical_sigma=0.0)
        assert r.success, (readout, r.message)
        assert r.inlier_count == 60
        assert centre_error(scene, r) < 1e-7, readout
        assert np.linalg.norm(r.R - scene.R) < 1e-8, readout
        assert np.linalg.norm(r.w - scene.w) < 1e-6, readout
        assert np.linalg.norm(r.t - scene.t) < 1e-6, readout
        assert r.rms < 1e-6


@pytest.mark.parametrize("case", CAMERAS, ids=MODELS)
@pytest.mark.parametrize("speed", [0.0, 4.0])
def test_noisy_pixels_with_wrong_ones_come_close(rng, case, speed):
    """0.5 px of noise, a quarter wrong: the wrong ones found, the pose near the truth; read in
    the opposite order the same lines are the same times of the other sign: the motion
    reverses."""
    camera = camera_of(case)
    for readout, opposite in (("top-to-bottom", "bottom-to-top"),
                              ("right-to-left", "left-to-right")):
        scene = camera_scene(rng, camera, readout, LINE_TIME, speed=speed, noise=0.5, wrong=0.25)
        r = estimate(scene, camera, readout)
        assert r.success, (readout, r.message)
        assert not (r.inliers & scene.wrong).any(), readout
        assert r.inlier_count > 0.65 * len(scene.X)
        assert centre_error(scene, r) < 0.05, readout
        assert 0.2 < r.rms < 1.0
        if speed == 0.0:
            continue
        assert r.motion_model != "none"
        assert np.linalg.norm(r.w - scene.w) < 0.5, readout
        back = estimate(scene, camera, opposite)
        assert back.success and np.linalg.norm(back.w + r.w) < 1e-3 * np.linalg.norm(r.w)


def test_readout_decides_over_shutter_flag_and_defaults_to_it(rng):
    camera = camera_of(CAMERAS[4])
    scene = camera_scene(rng, camera, "left-to-right", LINE_TIME, points=80, speed=4.0)
    by_flag = quorv.estimate_pose_ransac(scene.g, scene.X, scene.pixels, 0.5, 0, camera=camera,
                                         line_time=LINE_TIME, vertical_sigma=0.0)
    by_readout = quorv.estimate_pose_ransac(scene.g, scene.X, scene.pixels, 0.5, 1,
                                            camera=camera, line_time=LINE_TIME,
                                            readout="left-to-right", vertical_sigma=0.0)
    assert by_flag.success and np.linalg.norm(by_flag.w - scene.w) < 1e-6
    assert by_readout.R.tobytes() == by_flag.R.tobytes()
    assert np.array_equal(by_readout.w, by_flag.w)
    rows = quorv.estimate_pose_ransac(scene.g, scene.X, scene.pixels, 0.5, 1, camera=camera,
                                      line_time=LINE_TIME, vertical_sigma=0.0)
    assert not (rows.success and np.linalg.norm(rows.w - scene.w) < 1e-3)


def test_k_and_its_alias(rng):
    """K is the camera matrix's keyword and k its alias: the same estimate, the same as the
    OPENCV camera of the same numbers, in a readout from the bottom up; both at once are
    refused."""
    fx, fy, cx, cy = 905.0, 898.0, 642.0, 361.0
    distortion = [-0.25, 0.07, 1e-3, -6e-4]
    camera = quorv.Camera("OPENCV", 1280, 720, [fx, fy, cx, cy] + distortion)
    scene = camera_scene(rng, camera, "bottom-to-top", LINE_TIME, speed=2.0, noise=0.5,
                         wrong=0.25)
    K = np.array([[fx, 0, cx], [0, fy, cy], [0, 0, 1]])
    options = dict(distortion=distortion, line_time=LINE_TIME, readout="bottom-to-top")
    upper = quorv.estimate_pose_ransac(scene.g, scene.X, scene.pixels, 2.0, K=K, **options)
    lower = quorv.estimate_pose_ransac(scene.g, scene.X, scene.pixels, 2.0, k=K, **options)
    through = quorv.estimate_pose_ransac(scene.g, scene.X, scene.pixels, 2.0, 1, camera=camera,
                                         line_time=LINE_TIME, readout="bottom-to-top")
    assert upper.success and centre_error(scene, upper) < 0.05
    assert np.linalg.norm(upper.w - scene.w) < 0.5
    for other in (lower, through):
        assert other.R.tobytes() == upper.R.tobytes() and other.C.tobytes() == upper.C.tobytes()
        assert np.array_equal(other.inliers, upper.inliers)
    with pytest.raises(TypeError, match="^estimate_pose_ransac.. takes K or its alias k, not both"):
        quorv.estimate_pose_ransac(scene.g, scene.X, scene.pixels, 2.0, K=K, k=K)
    with pytest.raises(TypeError, match="^estimate_pose_ransac.. got an unexpected keyword "
                       "argument 'kk'; did you mean 'k'\\?$"):
        quorv.estimate_pose_ransac(scene.g, scene.X, scene.pixels, 2.0, kk=K)


@pytest.mark.parametrize("options, error, text", [
    ({"camera": 5}, TypeError,
     r"^camera must be a quorv.Camera, a dict \{'model', 'width', 'height', 'params'\} or a line "
     "of COLMAP's cameras.txt, got int$"),
    ({"camera": ["OPENCV", 1280, 720]}, TypeError, "^camera must be a quorv.Camera"),
    ({"camera": {"model": "OPENCV", "width": 1280, "height": 720}}, ValueError,
     "^a camera's dict needs the key 'params'"),
    ({"camera": {"model": "OPENCV", "width": 1280, "height": 720, "params": [900] * 4}},
     ValueError, "^camera model OPENCV takes 8 parameters"),
    ({"camera": "1 OPENCV 1280 720 905 898"}, ValueError, "^camera model OPENCV takes 8"),
    ({"camera": "OPENCV 1280 720 905 898 642 361 0 0 0 0"}, ValueError, "^a camera line reads"),
    ({"camera": "1 PINHOLES 1280 720 905 898 642 361"}, ValueError, "^unknown camera model"),
    ({"readout": "top-down"}, ValueError,
     "^readout must be 'top-to-bottom', 'bottom-to-top', 'left-to-right' or 'right-to-left', "
     "got 'top-down'$"),
    ({"readout": "Top-to-bottom"}, ValueError, "^readout must be 'top-to-bottom'"),
    ({"readout": 0}, TypeError, "^readout must be 'top-to-bottom', .*, got int$"),
    ({"readout": b"top-to-bottom"}, TypeError, "^readout must be 'top-to-bottom', .*, got bytes$"),
    ({"K": np.eye(3) * 900}, ValueError, "^camera must be a camera of a model .*, and cannot be "
     "combined with K or distortion$"),
    ({"distortion": [-0.1]}, ValueError, "^camera .* cannot be combined with K or distortion$"),
])
def test_refused_camera_arguments_name_themselves(rng, options, error, text):
    camera = camera_of(CAMERAS[4])
    scene = camera_scene(rng, camera, "top-to-bottom", points=30)
    options = {"camera": camera, **options}
    with pytest.raises(error, match=text):
        quorv.estimate_pose_ransac(scene.g, scene.X, scene.pixels, 2.0, **options)


def test_readout_without_a_camera_is_refused(rng):
    camera = camera_of(CAMERAS[0])
    scene = camera_scene(rng, camera, "top-to-bottom", points=30)
    with pytest.raises(ValueError, match="^readout must be .* and needs K or a camera$"):
        quorv.estimate_pose_ransac(scene.g, scene.X, scene.pixels / 900, 2e-3,
                                   readout="top-to-bottom")


def test_pixels_outside_the_image(rng):
    """Outside the image a pixel is an outlier; half of them outside means pixels of another
    image size."""
    camera = camera_of(CAMERAS[2])
    scene = camera_scene(rng, camera, "top-to-bottom", points=100, noise=0.5)
    scene.pixels[:20, 0] += camera.width
    r = estimate(scene, camera, "top-to-bottom")
    assert r.success and not r.inliers[:20].any() and r.inliers[20:].mean() > 0.95
    scene.pixels[:60, 0] += camera.width
    with pytest.raises(ValueError, match=r"^camera sees half of the image points outside its "
                       r"image, \[0, width\] x \[0, height\]: pixels of another image size"):
        estimate(scene, camera, "top-to-bottom")


def test_pixels_without_a_ray(rng):
    """Pixels beyond where the camera's distortion folds are outliers; half of them is the
    camera's refusal (the same pixels through K and distortion are the distortion's)."""
    camera = quorv.Camera("SIMPLE_RADIAL", 1280, 720, [900, 640, 360, -0.5])
    scene = camera_scene(rng, camera, "top-to-bottom", points=100, noise=0.5)
    corner = np.column_stack([5.0 + np.arange(60), 3.0 + np.arange(60) % 7])
    scene.pixels[:20] = corner[:20]
    r = estimate(scene, camera, "top-to-bottom")
    assert r.success and not r.inliers[:20].any()
    scene.pixels[:60] = corner
    with pytest.raises(ValueError, match=r"^camera has no ray for half of the image points"):
        estimate(scene, camera, "top-to-bottom")
    with pytest.raises(ValueError, match=r"^distortion is too strong"):
        quorv.estimate_pose_ransac(scene.g, scene.X, scene.pixels, 2.0, K=[900, 900, 640, 360],
                                   distortion=[-0.5])


def test_docs_camera_example_runs(capsys):
    namespace = {}
    exec(doc_block("docs/camera_models.md", "<!-- run by python/tests/test_camera_models.py -->"),
         namespace)
    r, camera = namespace["r"], namespace["camera"]
    assert r.success and r.inlier_count == 100 and np.linalg.norm(r.center) < 1e-9
    assert quorv.Camera.from_colmap_line(camera.colmap_line(1)) == camera
    assert capsys.readouterr().out.startswith("True [")


def test_octave_help_lists_every_model_with_its_parameters():
    help_text = " ".join(line.lstrip("%").strip()
                         for line in (REPO / "matlab" / "quorv_ransac.m").read_text().splitlines())
    for model in quorv.Camera.models():
        assert f"{model} {' '.join(quorv.Camera.param_names(model))}" in help_text, model
