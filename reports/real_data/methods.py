"""The methods the evaluation runs, as one table.

A method is a name and a function (frame, g) -> Result, where g is the vertical in camera
coordinates from one vertical source (None for a method that does not use it). A new estimator
variant is one entry in METHODS; for quorv with other options, `quorv_method` builds it:

    quorv_method("quorv linear", "exact refinement off", motion_model="linear")

Options given as callables are called with the frame, for options that depend on the data set
(e.g. `line_time=lambda f: f.line_time`).
"""

import time
from dataclasses import dataclass, field
from typing import Callable, Optional

import cv2
import numpy as np

THRESHOLD_PX = 2.0


@dataclass
class Result:
    status: str
    success: bool
    R: np.ndarray = field(default_factory=lambda: np.full((3, 3), np.nan))  # world to camera
    centre: np.ndarray = field(default_factory=lambda: np.full(3, np.nan))
    w_rad_s: Optional[float] = None    # |w| in rad/s, where the method estimates it in time
    w_scanline: Optional[float] = None  # |w| per unit of calibrated scan line, as estimated
    inliers: int = 0
    time_s: float = float("nan")
    # quorv: the vertical the estimate gives (camera coordinates; also on verticalInconsistent)
    # and the motion it returned ('none' for a still pose).
    vertical: Optional[np.ndarray] = None
    motion: Optional[str] = None


def _from_vertical(frame, source):
    return frame.verticals.get(source)


def _from_sensor(frame, source):
    return frame.sensor_readings.get(source)


@dataclass
class Method:
    name: str
    run: Callable            # (frame, g) -> Result
    description: str
    uses_vertical: bool = True
    misuse: bool = False     # a deliberate mistake, reported apart
    # The vertical the method gets for a source: frame.verticals[source] unless told otherwise;
    # None means the method does not run for that source.
    vertical: Callable = _from_vertical
    # Whether the method runs on a frame at all (e.g. scan times need a rolling shutter).
    applies: Callable = lambda frame: True
    in_figure: bool = False  # drawn in the per-frame figure
    sweep: bool = False      # one of the verticalSigma sweep, reported apart
    # How the image points and the lens reach the estimator, for the table that compares these
    # routes on the data sets whose lens the frames carry as a camera model (Aria's fisheye).
    route: Optional[str] = None


# --- quorv -------------------------------------------------------------------------------------

def run_quorv(frame, g, lens=False, pixel_shift=0.0, **options):
    """quorv.estimate_pose_ransac on a frame with a 2 px threshold: raw pixels with the camera
    model where the frame has one, its calibrated points and 2 px / f otherwise. With lens, the
    raw pixels of the frame's lens camera, moved by pixel_shift, with that camera (quorv.Camera),
    its line time, readout and reference line. world_vertical is the frame's unless given;
    world_vertical=None leaves it to the estimator's default."""
    import quorv

    options = {k: (v(frame) if callable(v) else v) for k, v in options.items()}
    if "world_vertical" not in options:
        options["world_vertical"] = tuple(frame.world_vertical)
    elif options["world_vertical"] is None:
        del options["world_vertical"]
    u = frame.u
    if lens:
        options["camera"] = frame.lens.quorv_camera()
        options.setdefault("readout", frame.lens.readout)
        options.setdefault("reference_line", frame.lens.reference_line)
        if frame.line_time is not None:
            options.setdefault("line_time", frame.line_time)
        u = frame.lens.pixels + pixel_shift
        threshold = THRESHOLD_PX
    elif frame.k is not None:
        options.setdefault("k", frame.k)
        if frame.distortion is not None:
            options.setdefault("distortion", frame.distortion)
        threshold = THRESHOLD_PX
    else:
        threshold = THRESHOLD_PX / frame.focal
    X = np.ascontiguousarray(frame.X, dtype=float)
    u = np.ascontiguousarray(u, dtype=float)
    g = np.asarray(g, dtype=float)
    start = time.perf_counter()
    try:
        r = quorv.estimate_pose_ransac(g, X, u, threshold, **options)
    except (ValueError, TypeError) as e:
        return Result(status=f"refused: {e}", success=False,
                      time_s=time.perf_counter() - start)
    elapsed = time.perf_counter() - start
    vertical = np.array(r.vertical) if np.all(np.isfinite(r.vertical)) else None
    if not r.success:
        return Result(status=r.status, success=False, inliers=int(r.inlier_count),
                      time_s=elapsed, vertical=vertical)
    w = float(np.linalg.norm(r.w))
    if options.get("line_time") is not None or options.get("scan_times") is not None:
        w_rad_s, w_scanline = w, None
    elif frame.line_time is not None and frame.k is None:
        # Calibrated input: w is per unit of the normalised v. Near the image centre a unit
        # of v is f rows, read in f * line_time seconds (approximate for a fisheye, whose rows
        # are not lines of constant v).
        w_rad_s, w_scanline = w / (frame.focal * frame.line_time), w
    else:  # a global shutter: w has no time scale
        w_rad_s, w_scanline = None, w
    return Result(status=r.status, success=True, R=np.array(r.R), centre=np.array(r.center),
                  w_rad_s=w_rad_s, w_scanline=w_scanline, inliers=int(r.inlier_count),
                  time_s=elapsed, vertical=vertical, motion=r.motion_model)


def quorv_method(name, description, transform=None, misuse=False, vertical=_from_vertical,
                 applies=lambda frame: True, in_figure=False, sweep=False, route=None,
                 **options):
    """A quorv entry: estimate_pose_ransac with `options`, the vertical passed through
    `transform` (e.g. negated) when one is given."""
    def run(frame, g):
        return run_quorv(frame, g if transform is None else transform(frame, g), **options)
    return Method(name, run, description, misuse=misuse, vertical=vertical, applies=applies,
                  in_figure=in_figure, sweep=sweep, route=route)


def _other_world_axis(frame):
    """The wrong world axis for the frame's map: the estimator's default (0, 1, 0) on a z-up
    map, (0, 0, 1) on a y-up one."""
    if np.allclose(frame.world_vertical, (0, 1, 0)):
        return (0.0, 0.0, 1.0)
    return None  # the estimator's default, (0, 1, 0)


# --- OpenCV ------------------------------------------------------------------------------------

def run_opencv(frame, g=None):
    """cv2.solvePnPRansac (SQPnP, 2 px, confidence 0.999, 2000 iterations), then
    cv2.solvePnPRefineLM on its inliers. Raw pixels with K and distortion where the frame has a
    camera model; calibrated points through the pinhole of focal length f centred in the image
    otherwise."""
    if frame.k is not None:
        fx, fy, cx, cy = frame.k
        K = np.array([[fx, 0, cx], [0, fy, cy], [0, 0, 1.0]])
        dist = np.asarray(frame.distortion, float) if frame.distortion is not None else None
        pts = frame.u
    else:
        c = frame.reference_row if frame.reference_row is not None else 0.0
        K = np.array([[frame.focal, 0, c], [0, frame.focal, c], [0, 0, 1.0]])
        dist = None
        pts = frame.u * frame.focal + c
    X = np.ascontiguousarray(frame.X, dtype=np.float64).reshape(-1, 1, 3)
    x = np.ascontiguousarray(pts, dtype=np.float64).reshape(-1, 1, 2)
    cv2.setRNGSeed(0)
    start = time.perf_counter()
    try:
        ok, rvec, tvec, inliers = cv2.solvePnPRansac(
            X, x, K, dist, flags=cv2.SOLVEPNP_SQPNP, reprojectionError=THRESHOLD_PX,
            confidence=0.999, iterationsCount=2000)
        if ok and inliers is not None and len(inliers) >= 3:
            idx = inliers.ravel()
            rvec, tvec = cv2.solvePnPRefineLM(X[idx], x[idx], K, dist, rvec, tvec)
    except cv2.error as e:
        return Result(status=f"error: {e.msg}", success=False,
                      time_s=time.perf_counter() - start)
    elapsed = time.perf_counter() - start
    if not ok or inliers is None:
        return Result(status="failure", success=False, time_s=elapsed)
    R, _ = cv2.Rodrigues(rvec)
    return Result(status="success", success=True, R=R, centre=(-R.T @ tvec).ravel(),
                  inliers=len(inliers), time_s=elapsed)


# --- The table ---------------------------------------------------------------------------------

def _rolling_shutter(frame):
    return frame.line_time is not None


def _has_lens(frame):
    return frame.lens is not None


METHODS = [
    Method("opencv", run_opencv, "cv2.solvePnPRansac (SQPnP, 2 px) + solvePnPRefineLM; no "
           "vertical", uses_vertical=False, in_figure=True,
           route="undistorted points in OpenCV's pinhole of focal length f; the error in "
                 "its pixels"),
    quorv_method("quorv", "quorv.estimate_pose_ransac with its defaults, 2 px: the vertical as a "
                 "measurement of 1 degree, the still pose unless the data show the motion",
                 in_figure=True,
                 route="undistorted points, 2 px / f; line_time converted at the image "
                       "centre"),
    quorv_method("quorv, vertical taken as exact", "the same with vertical_sigma=0: g exact and "
                 "the motion always fitted, as the estimator was before the vertical was a "
                 "measurement", in_figure=True, vertical_sigma=0.0),
    quorv_method("quorv, still", "the same with motion_model='none': a still pose forced",
                 motion_model="none"),
    quorv_method("quorv, scan times", "the same with each point's time from its raw row, "
                 "scan_times=(row - 704) * 5 ms / 1408 (the rolling shutter's readout)",
                 applies=_rolling_shutter, scan_times=lambda f: f.scan_times(),
                 route="undistorted points, 2 px / f; scan_times from the raw rows"),
    quorv_method("quorv, fisheye camera", "the same on the raw pixels with the fisheye as "
                 "camera=quorv.Camera('RAD_TAN_THIN_PRISM_FISHEYE', 1408, 1408, params) "
                 "(COLMAP's pixel convention: pixels and principal point + 0.5), 2 px in the "
                 "image, line_time=5 ms / 1408, readout='top-to-bottom', reference_line=704.5 "
                 "(the instant of the scan times above); the camera is made once, outside "
                 "the timed call", applies=_has_lens, in_figure=True,
                 lens=True,
                 route="raw pixels with camera=quorv.Camera, 2 px in the image; the "
                       "raw rows' times from line_time and readout"),
    quorv_method("quorv, fisheye camera, pixels as OpenCV numbers them", "the same with the "
                 "pixels' 0.5 forgotten: OpenCV's keypoints (the first pixel's centre at (0, 0)) "
                 "with the camera of COLMAP's convention, every pixel half a pixel up and left "
                 "of where the camera expects it", applies=_has_lens, lens=True,
                 pixel_shift=-0.5,
                 route="as above, the pixels without COLMAP's 0.5 (a mistake)"),
    # The default verticalSigma against others, on the same frames: what it was chosen by.
    *[quorv_method(f"quorv, vertical_sigma {d:g} deg", f"the defaults with vertical_sigma of {d:g} "
                   "degrees", sweep=True, vertical_sigma=float(np.radians(d)))
      for d in (0.25, 0.5, 2.0, 4.0)],
    # Mistakes a user can make with the vertical. The estimator should refuse them
    # (verticalInconsistent) or fail; they are reported apart.
    quorv_method("quorv g negated", "g pointing down instead of up", misuse=True,
                 transform=lambda frame, g: -np.asarray(g)),
    quorv_method("quorv wrong world axis", "world_vertical of the other convention: the "
                 "default (0, 1, 0) on a z-up map, (0, 0, 1) on a y-up one", misuse=True,
                 world_vertical=_other_world_axis),
    quorv_method("quorv unrotated accelerometer", "the accelerometer's reading in its own "
                 "frame, not rotated into the camera", misuse=True, vertical=_from_sensor),
    # The same mistakes with the vertical taken as exact, as the estimator was before.
    quorv_method("quorv g negated, vertical taken as exact", "the same with vertical_sigma=0",
                 misuse=True, transform=lambda frame, g: -np.asarray(g), vertical_sigma=0.0),
    quorv_method("quorv wrong world axis, vertical taken as exact",
                 "the same with vertical_sigma=0", misuse=True, world_vertical=_other_world_axis,
                 vertical_sigma=0.0),
    quorv_method("quorv unrotated accelerometer, vertical taken as exact",
                 "the same with vertical_sigma=0", misuse=True, vertical=_from_sensor,
                 vertical_sigma=0.0),
]


def select(names=None):
    """The methods named (comma-separated names or a list), all of them by default."""
    if not names:
        return list(METHODS)
    if isinstance(names, str):
        names = [n.strip() for n in names.split(",") if n.strip()]
    by_name = {m.name: m for m in METHODS}
    unknown = [n for n in names if n not in by_name]
    if unknown:
        raise ValueError(f"unknown methods {unknown}; known: {list(by_name)}")
    return [by_name[n] for n in names]
