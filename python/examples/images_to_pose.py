"""From images to pose: rendered rolling-shutter video, real feature matching, an imperfect IMU.

A camera moves through a textured room (six planes with procedural textures), turning faster and
faster: its angular speed sweeps from 0 to about 6 rad/s while it sways at walking pace. Every
image row is rendered at its own time (a 30 ms readout, top row first), through a known K and a
mild radial distortion. One global-shutter reference view is rendered with its depth.

Each frame is matched against the reference view with SIFT and Lowe's ratio test; the reference
keypoints are lifted to 3D through the reference depth, which gives 2D-3D correspondences with
the outliers that matching really makes. The IMU's vertical is the true one at the frame's
middle row, turned by 0, 0.2, 0.5, 1, 2 or 3 degrees about a random axis. Each frame's pose
comes from

  - quorv.estimate_pose_ransac in pixels, with k, distortion and line_time (w in rad/s), with
    its defaults (the vertical a measurement of 1 degree standard deviation, a still pose unless
    the images show the motion) and with vertical_sigma=0 (g taken as exact, the motion always
    fitted), on the same data;
  - cv2.solvePnPRansac (SQPnP) then cv2.solvePnPRefineLM on its inliers, with the same K and
    distortion, at a threshold of 2 px and at OpenCV's default of 8 px.

Errors are against the truth at the middle row (the reference line of both methods): camera
centre |c - c_true| in scene units (metres), rotation angle of R R_true^T in degrees, for quorv
|w - w_true| in rad/s (w = 0 for a still pose) and the angle between the returned vertical and
the true one, in degrees.

    .venv/bin/python python/examples/images_to_pose.py [--fps 30] [--width 640] [--seed 1] [--out DIR]

with quorv installed in a venv (docs/python.md), or PYTHONPATH=build/python /usr/bin/python3
after a CMake build. It writes errors.png, vertical.png, inliers.png, table.md and frames.csv to
DIR (default: images_to_pose_out in the current directory, made if missing), prints the table
and, last, the absolute path of every file it wrote. It needs numpy, OpenCV (cv2) and matplotlib
(Debian: python3-numpy, python3-opencv, python3-matplotlib).
"""

import argparse
import csv
import math
from dataclasses import dataclass, field
from typing import NamedTuple
from pathlib import Path

import cv2
import numpy as np

import quorv

READOUT = 0.030  # seconds from the first row to the last
DURATION = 4.0  # seconds of trajectory
IMU_ERRORS_DEG = (0.0, 0.2, 0.5, 1.0, 2.0, 3.0)
# The axes of these IMU errors are drawn from the generator that renders the frames, whose stream
# also gives the sensor noise of every later frame; those of the others from a generator of
# their own. A further IMU error thus leaves the frames, the matches and these verticals as
# they are.
FRAME_STREAM_IMU_ERRORS_DEG = (0.0, 0.2, 0.5, 1.0, 2.0)
# The estimators of quorv on the same data: its defaults (the vertical a measurement, the motion
# fitted only where the images show it) and with g taken as exact (vertical_sigma=0: the
# rotation keeps g, the motion is always fitted); and its defaults at OpenCV's default threshold
# of 8 px, which tells the threshold's share of a difference to OpenCV at 8 px from the model's.
QUORV_METHODS = {"quorv": {}, "quorv_exact_g": {"vertical_sigma": 0.0},
                 "quorv_8px": {"threshold": 8.0}}
QUORV_NAMES = {"quorv": "quorv (defaults)", "quorv_exact_g": "quorv, vertical_sigma=0",
               "quorv_8px": "quorv (defaults), 8 px"}
# The methods of the table and the figures.
MAIN_METHODS = ("quorv", "quorv_exact_g")
OPENCV_THRESHOLDS_PX = (2.0, 8.0)
DISTORTION = np.array([-0.06, 0.015, 0.0, 0.0, 0.0])
# The room, world y pointing down (gravity), so a level camera has g = (0, 1, 0).
ROOM_LO = np.array([-3.0, -1.3, -5.0])
ROOM_HI = np.array([3.0, 1.5, 4.0])
TEXELS_PER_METRE = 100
# An inlier is consistent with the truth when its true reprojection error, at its own row, is
# below twice the estimator's threshold (4 px at 2 px), plus, with an IMU off by e, the image
# motion of a turn by e (e f pixels): a solver that takes g as exact fits a model turned by up to
# e, and its inliers sit within the threshold of that model, not of the truth (with the vertical
# measured the bound is loose). Wrong matches are mostly tens of pixels off.
CONSISTENT_PX = 4.0


def consistent_px(camera, imu_error_deg, threshold=2.0):
    return CONSISTENT_PX * threshold / 2.0 + math.radians(imu_error_deg) * camera.K[0, 0]


# --------------------------------------------------------------------------------------------
# The trajectory: R(tau) rotates world into camera coordinates, c(tau) is the camera centre.


def rot_x(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[1, 0, 0], [0, c, -s], [0, s, c]])


def rot_y(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, 0, s], [0, 1, 0], [-s, 0, c]])


def rot_z(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, -s, 0], [s, c, 0], [0, 0, 1]])


def envelope(tau, rise=DURATION - 0.5):
    """0 for the first half second (the camera stands still), then rising linearly to 1 in
    `rise` seconds."""
    return float(np.clip((tau - 0.5) / rise, 0.0, 1.0))


def rotation(tau):
    e = envelope(tau)
    yaw = 0.45 * e * math.sin(2 * math.pi * 2.1 * tau)
    pitch = 0.12 * e * math.sin(2 * math.pi * 3.0 * tau + 0.7)
    roll = 0.05 * e * math.sin(2 * math.pi * 1.3 * tau + 2.0)
    return rot_z(roll) @ rot_x(pitch) @ rot_y(yaw)


def centre(tau):
    """Swaying at walking pace (up to about 1.4 m/s) once the camera starts to move."""
    e = envelope(tau, 1.0)
    return np.array([0.35 * e * math.sin(2 * math.pi * 0.6 * tau),
                     0.03 * e * math.sin(2 * math.pi * 1.8 * tau),
                     -1.5 + 0.25 * e * math.sin(2 * math.pi * 0.4 * tau + 1.0)])


def angular_velocity(tau, h=1e-5):
    """w with R(tau + s) = exp(s [w]x) R(tau) to first order: the camera-frame angular velocity."""
    W = (rotation(tau + h) - rotation(tau - h)) @ rotation(tau).T / (2 * h)
    return 0.5 * np.array([W[2, 1] - W[1, 2], W[0, 2] - W[2, 0], W[1, 0] - W[0, 1]])


def times_for_speeds(speeds, separation=0.04):
    """Trajectory times whose angular speeds are nearest the given ones, no two closer than
    `separation` seconds."""
    grid = np.linspace(0.0, DURATION, 8001)
    speed = np.array([np.linalg.norm(angular_velocity(t)) for t in grid])
    chosen = []
    for target in speeds:
        for i in np.argsort(np.abs(speed - target)):
            if all(abs(grid[i] - c) >= separation for c in chosen):
                chosen.append(grid[i])
                break
    return np.array(chosen)


# --------------------------------------------------------------------------------------------
# The camera and the renderer.


@dataclass
class Camera:
    width: int
    height: int
    K: np.ndarray
    distortion: np.ndarray
    line_time: float
    rays: np.ndarray = field(init=False)  # (H, W, 3): undistorted (x, y, 1) of every pixel

    def __post_init__(self):
        cols, rows = np.meshgrid(np.arange(self.width), np.arange(self.height))
        self.rays = np.dstack([*self.undistort(np.dstack([cols, rows]).reshape(-1, 2)).T,
                               np.ones(cols.size)]).reshape(self.height, self.width, 3)

    @staticmethod
    def make(width, distortion=DISTORTION):
        height = width * 3 // 4
        f = 0.8 * width  # about 64 degrees across
        K = np.array([[f, 0, (width - 1) / 2], [0, f, (height - 1) / 2], [0, 0, 1.0]])
        return Camera(width, height, K, np.asarray(distortion, float), READOUT / (height - 1))

    def undistort(self, pixels):
        """Normalised undistorted coordinates (N, 2) of raw pixels (N, 2)."""
        criteria = (cv2.TERM_CRITERIA_COUNT | cv2.TERM_CRITERIA_EPS, 100, 1e-14)
        return cv2.undistortPointsIter(np.asarray(pixels, np.float64).reshape(-1, 1, 2), self.K,
                                       self.distortion, None, None, criteria).reshape(-1, 2)

    def distort(self, xy):
        """Raw pixels (N, 2) of normalised undistorted coordinates (N, 2) (OpenCV's model)."""
        k1, k2, p1, p2, k3 = self.distortion
        x, y = xy[:, 0], xy[:, 1]
        r2 = x * x + y * y
        radial = 1 + r2 * (k1 + r2 * (k2 + r2 * k3))
        xd = x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x)
        yd = y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y
        return np.column_stack([self.K[0, 0] * xd + self.K[0, 2], self.K[1, 1] * yd + self.K[1, 2]])

    @property
    def middle_row(self):
        return self.K[1, 2]


class Room:
    """A box seen from inside: the first surface a ray meets is where it leaves the box. Each
    face carries its own procedural texture, all of them in one atlas sampled by cv2.remap."""

    def __init__(self, rng):
        extent = ROOM_HI - ROOM_LO
        self.faces = []  # (axis, side, the two in-face axes, row offset in the atlas)
        textures, offset = [], 0
        for axis in range(3):
            a, b = [k for k in range(3) if k != axis]
            size = (int(extent[b] * TEXELS_PER_METRE) + 2, int(extent[a] * TEXELS_PER_METRE) + 2)
            for side in range(2):
                textures.append(texture(rng, *size))
                self.faces.append((axis, side, a, b, offset))
                offset += size[0]
        width = max(t.shape[1] for t in textures)
        self.atlas = np.vstack([np.pad(t, ((0, 0), (0, width - t.shape[1])), mode="edge")
                                for t in textures]).astype(np.float32)

    def intersect(self, origins, directions):
        """Distance along each ray (N,) to the box, the face hit (N,) and the point (N, 3)."""
        with np.errstate(divide="ignore", invalid="ignore"):
            bound = np.where(directions > 0, ROOM_HI, ROOM_LO)
            t = (bound - origins) / directions
        t = np.where(np.isfinite(t) & (t > 0), t, np.inf)
        axis = np.argmin(t, axis=1)
        distance = t[np.arange(len(t)), axis]
        side = (directions[np.arange(len(t)), axis] > 0).astype(int)
        return distance, 2 * axis + side, origins + distance[:, None] * directions

    def shade(self, face, points):
        """Texture values at points (N, 3) on the faces (N,)."""
        mx = np.empty(len(points), np.float32)
        my = np.empty(len(points), np.float32)
        for i, (axis, side, a, b, offset) in enumerate(self.faces):
            on = face == i
            mx[on] = (points[on, a] - ROOM_LO[a]) * TEXELS_PER_METRE
            my[on] = (points[on, b] - ROOM_LO[b]) * TEXELS_PER_METRE + offset
        return sample(self.atlas, mx, my)


def sample(image, x, y):
    """Bilinear samples of image at (x, y) (N,): cv2.remap, whose maps are at most 32767 on a
    side, on the points laid out in rows of 1024."""
    n = len(x)
    pad = -n % 1024
    maps = [np.pad(np.asarray(m, np.float32), (0, pad)).reshape(-1, 1024) for m in (x, y)]
    out = cv2.remap(image, *maps, cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)
    return out.ravel()[:n]


def texture(rng, rows, cols):
    """Band-limited value noise of several octaves (4 cm to 1 m) with sharp-edged blobs: corners
    and blobs at every scale, nothing finer than a few texels."""
    img = np.zeros((rows, cols), np.float32)
    for cell, weight in ((100, 1.0), (40, 0.8), (16, 0.7), (8, 0.5), (4, 0.35)):
        grid = rng.standard_normal((rows // cell + 2, cols // cell + 2)).astype(np.float32)
        up = cv2.resize(grid, ((cols // cell + 2) * cell, (rows // cell + 2) * cell),
                        interpolation=cv2.INTER_CUBIC)
        img += weight * up[:rows, :cols]
    coarse = cv2.resize(rng.standard_normal((rows // 12 + 2, cols // 12 + 2)).astype(np.float32),
                        (cols, rows), interpolation=cv2.INTER_CUBIC)
    img += 1.5 * np.tanh(4 * coarse)  # sharp edges
    img = cv2.GaussianBlur(img, (0, 0), 1.0)
    img = (img - img.mean()) / img.std()
    return np.clip(128 + 45 * img, 0, 255)


def render(room, camera, rotations, centres):
    """The image (H, W) uint8 whose row r is seen from rotations[r], centres[r], and the
    distance along each pixel's z axis (H, W)."""
    H, W = camera.height, camera.width
    Rt = np.transpose(rotations, (0, 2, 1))  # camera into world, per row
    origins = np.repeat(centres, W, axis=0)
    directions = np.einsum("rij,rcj->rci", Rt, camera.rays).reshape(-1, 3)
    distance, face, points = room.intersect(origins, directions)
    image = room.shade(face, points).reshape(H, W)
    return np.clip(image + 0.5, 0, 255).astype(np.uint8), distance.reshape(H, W)


# --------------------------------------------------------------------------------------------
# Matching and lifting.


def render_frame(room, camera, tau0, rng, noise=2.0):
    """The rolling-shutter frame whose row r is seen at time tau0 + r line_time, with Gaussian
    sensor noise of `noise` grey levels."""
    rows = tau0 + np.arange(camera.height) * camera.line_time
    image = render(room, camera, np.stack([rotation(t) for t in rows]),
                   np.stack([centre(t) for t in rows]))[0]
    return np.clip(image + rng.normal(0.0, noise, image.shape), 0, 255).astype(np.uint8)


def lift(camera, R, c, depth, pixels):
    """3D points of reference pixels (N, 2): along each pixel's exact ray, at the depth
    interpolated bilinearly in inverse depth (exact inside a plane; mixed across an edge, as a
    real depth map is)."""
    inv = sample((1.0 / depth).astype(np.float32), pixels[:, 0], pixels[:, 1])
    rays = np.column_stack([camera.undistort(pixels), np.ones(len(pixels))])
    return c + (rays / inv[:, None]) @ R


def match(sift, reference, frame, ratio=0.8):
    """SIFT keypoints matched frame -> reference with Lowe's ratio test: (frame px, ref px)."""
    kr, dr = reference
    kf, df = sift.detectAndCompute(frame, None)
    if df is None or len(kf) < 2:
        return np.empty((0, 2)), np.empty((0, 2))
    pairs = cv2.BFMatcher(cv2.NORM_L2).knnMatch(df, dr, k=2)
    good = [p[0] for p in pairs if len(p) == 2 and p[0].distance < ratio * p[1].distance]
    u = np.array([kf[m.queryIdx].pt for m in good]).reshape(-1, 2)
    ref = np.array([kr[m.trainIdx].pt for m in good]).reshape(-1, 2)
    return u, ref


# --------------------------------------------------------------------------------------------
# The truth, the IMU and the estimators.


def true_pose(camera, tau0):
    """R, camera centre and w at the middle row (the reference line) of the frame at tau0."""
    tau = tau0 + camera.middle_row * camera.line_time
    return rotation(tau), centre(tau), angular_velocity(tau)


def true_reprojection(camera, tau0, X, u):
    """Pixel distance between u (N, 2) and X (N, 3) projected through the true pose at u's own
    row: how far each correspondence is from the truth."""
    err = np.empty(len(X))
    for i, (x, p) in enumerate(zip(X, u)):
        tau = tau0 + p[1] * camera.line_time
        q = rotation(tau) @ (x - centre(tau))
        err[i] = np.linalg.norm(camera.distort((q[:2] / q[2])[None])[0] - p) if q[2] > 0 \
            else np.inf
    return err


def imu_vertical(R, error_deg, rng):
    """The true vertical in camera coordinates, R (0, 1, 0), turned by error_deg about a random
    axis perpendicular to it."""
    g = R[:, 1]
    axis = np.cross(g, rng.standard_normal(3))
    axis /= np.linalg.norm(axis)
    return cv2.Rodrigues(axis * math.radians(error_deg))[0] @ g


def rotation_error_deg(R, R_true):
    return math.degrees(math.acos(np.clip((np.trace(R @ R_true.T) - 1) / 2, -1.0, 1.0)))


def angle_deg(a, b):
    """The angle between two directions, degrees."""
    a, b = np.asarray(a, float), np.asarray(b, float)
    return math.degrees(math.atan2(np.linalg.norm(np.cross(a, b)), float(a @ b)))


def estimate_quorv(camera, g, X, u, threshold=2.0, seed=0, **options):
    return quorv.estimate_pose_ransac(g, X, u, threshold, K=camera.K,
                                      distortion=camera.distortion, line_time=camera.line_time,
                                      max_iterations=2000, seed=seed, **options)


def estimate_opencv(camera, X, u, threshold):
    """solvePnPRansac (SQPnP), then solvePnPRefineLM on its inliers: R, centre, inlier mask,
    or None."""
    ok, rvec, tvec, idx = cv2.solvePnPRansac(X, u, camera.K, camera.distortion,
                                             iterationsCount=2000, reprojectionError=threshold,
                                             confidence=0.999, flags=cv2.SOLVEPNP_SQPNP)
    if not ok or idx is None or len(idx) < 6:
        return None
    idx = idx.ravel()
    rvec, tvec = cv2.solvePnPRefineLM(X[idx], u[idx], camera.K, camera.distortion, rvec, tvec)
    R = cv2.Rodrigues(rvec)[0]
    inliers = np.zeros(len(X), bool)
    inliers[idx] = True
    return R, -R.T @ tvec.ravel(), inliers


class QuorvError(NamedTuple):
    """One quorv estimate against the truth; a failed one has infinite errors."""
    success: bool
    centre: float  # |c - c_true|, m
    rotation: float  # angle of R R_true^T, degrees
    w: float  # |w - w_true|, rad/s (w = 0 for a still pose)
    vertical: float  # angle between the returned vertical and the true one, degrees
    still: bool  # the still pose (motion_model 'none') was returned
    status: str
    consistent: bool  # every inlier within consistent_px of its true projection
    worst: float  # the largest true reprojection error of an inlier, px


def quorv_error(camera, result, R, c, w, truth_err, imu_error_deg, threshold):
    if not result.success:
        return QuorvError(False, math.inf, math.inf, math.inf, math.nan, False,
                          str(result.status), True, math.nan)
    worst = float(np.max(truth_err[result.inliers]))
    bound = consistent_px(camera, imu_error_deg, threshold)
    return QuorvError(True, float(np.linalg.norm(result.center - c)),
                      rotation_error_deg(result.R, R), float(np.linalg.norm(result.w - w)),
                      angle_deg(result.vertical, R[:, 1]), result.motion_model == "none",
                      str(result.status), worst < bound, worst)


# --------------------------------------------------------------------------------------------
# The experiment.

# The frame drawn in inliers.png shows quorv's inliers with its defaults and an IMU this far off.
DRAWN_IMU_ERROR_DEG = 1.0


@dataclass
class FrameResult:
    tau: float
    speed: float
    matches: int
    correct: int  # matches within 2 px of the truth
    quorv: dict  # IMU error (deg) -> QuorvError of quorv with its defaults
    quorv_exact_g: dict  # the same with vertical_sigma=0
    quorv_8px: dict  # quorv's defaults at a threshold of 8 px
    opencv: dict  # threshold (px) -> (success, centre err, rotation err deg)

    def method(self, name):
        return getattr(self, name)


def run(fps=30.0, width=640, seed=1, speeds=None, keep=None):
    """Renders and estimates the video's frames at `fps` (or, given `speeds`, the frames whose
    angular speeds are nearest those); returns the camera, the results and, for the frame index
    `keep`, what is needed to draw it."""
    rng = np.random.default_rng(seed)
    imu_rng = np.random.default_rng([seed, 1])
    room = Room(rng)
    camera = Camera.make(width)
    sift = cv2.SIFT_create(nfeatures=4 * width)
    # The reference view: a global shutter, half a metre behind and to the left of where the
    # video starts, turned a little.
    R_ref, c_ref = rot_x(-0.05) @ rot_y(0.12), centre(0.0) + np.array([-0.3, -0.1, -0.5])
    ref_image, ref_depth = render(room, camera, np.repeat(R_ref[None], camera.height, axis=0),
                                  np.repeat(c_ref[None], camera.height, axis=0))
    kr, dr = sift.detectAndCompute(ref_image, None)
    taus = np.arange(0.0, DURATION, 1.0 / fps) if speeds is None else times_for_speeds(speeds)
    results, drawn = [], None
    for n, tau0 in enumerate(taus):
        image = render_frame(room, camera, tau0, rng)
        u, ref_px = match(sift, (kr, dr), image)
        X = lift(camera, R_ref, c_ref, ref_depth, ref_px)
        R, c, w = true_pose(camera, tau0)
        truth_err = true_reprojection(camera, tau0, X, u)
        q = {name: {} for name in QUORV_METHODS}
        for e in IMU_ERRORS_DEG:
            g = imu_vertical(R, e, rng if e in FRAME_STREAM_IMU_ERRORS_DEG else imu_rng)
            for name, options in QUORV_METHODS.items():
                r = estimate_quorv(camera, g, X, u, **options)
                q[name][e] = quorv_error(camera, r, R, c, w, truth_err, e,
                                         options.get("threshold", 2.0))
                if n == keep and name == "quorv" and e == DRAWN_IMU_ERROR_DEG:
                    drawn = {"image": image, "u": u, "speed": float(np.linalg.norm(w)),
                             "frame": n, "frames": len(taus), "tau": float(tau0),
                             "quorv": r.inliers.copy() if r.success else np.zeros(len(u), bool)}
        o = {}
        for th in OPENCV_THRESHOLDS_PX:
            est = estimate_opencv(camera, X, u, th) if len(u) >= 6 else None
            o[th] = (True, np.linalg.norm(est[1] - c), rotation_error_deg(est[0], R)) if est \
                else (False, math.inf, math.inf)
            if n == keep and th == 8.0:
                drawn["opencv"] = est[2] if est else np.zeros(len(u), bool)
        results.append(FrameResult(tau0, float(np.linalg.norm(w)), len(u),
                                   int(np.sum(truth_err < 2.0)), q["quorv"], q["quorv_exact_g"],
                                   q["quorv_8px"], o))
    return camera, results, drawn


# --------------------------------------------------------------------------------------------
# Medians, targets and tables.

BINS = (("at rest", 0.0, 0.25), ("2 rad/s", 1.5, 2.5), ("4 rad/s", 3.5, 4.5),
        ("5-6 rad/s", 5.0, 6.5))
MOVING_BINS = BINS[1:]  # the bins from 2 rad/s up
AT_REST, MOVING_FROM = 0.25, 0.25  # rad/s: below, at rest; from, in motion


def select(results, lo, hi):
    return [r for r in results if lo <= r.speed < hi]


def median(values):
    return float(np.median(values)) if len(values) else math.nan


def medians(results, lo, hi):
    """Median errors of the frames with angular speed in [lo, hi): for each quorv method and IMU
    error (centre, rotation, w, vertical) and for each OpenCV threshold (centre, rotation)."""
    sel = select(results, lo, hi)
    out = {"frames": len(sel)}
    for name in QUORV_METHODS:
        for e in IMU_ERRORS_DEG:
            out[(name, e)] = tuple(median([getattr(r.method(name)[e], k) for r in sel])
                                   for k in ("centre", "rotation", "w", "vertical"))
            out[("still", name, e)] = sum(r.method(name)[e].still for r in sel)
    for th in OPENCV_THRESHOLDS_PX:
        out[("opencv", th)] = tuple(median([r.opencv[th][k] for r in sel]) for k in (1, 2))
    return out


def best_opencv(m, k):
    """OpenCV's better threshold by the median of error k (0 centre, 1 rotation): (value, px)."""
    return min((m[("opencv", th)][k], th) for th in OPENCV_THRESHOLDS_PX)


def table(results):
    lines = ["| angular speed | frames | method | centre error (m) | centre, vertical_sigma=0 (m) "
             "| rotation error (°) | rotation, vertical_sigma=0 (°) | w error (rad/s) "
             "| w, vertical_sigma=0 (rad/s) | vertical error (°) | still poses |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    for name, lo, hi in BINS:
        m = medians(results, lo, hi)
        for e in IMU_ERRORS_DEG:
            c, r, w, v = m[("quorv", e)]
            c0, r0, w0, _ = m[("quorv_exact_g", e)]
            lines.append(f"| {name} | {m['frames']} | quorv, IMU off by {e:g}° | {c:.4f} | "
                         f"{c0:.4f} | {r:.3f} | {r0:.3f} | {w:.3f} | {w0:.3f} | {v:.3f} | "
                         f"{m[('still', 'quorv', e)]} of {m['frames']} |")
        for th in OPENCV_THRESHOLDS_PX:
            c, r = m[("opencv", th)]
            lines.append(f"| {name} | {m['frames']} | OpenCV, {th:g} px | {c:.4f} | — | {r:.3f} "
                         "| — | — | — | — | — |")
    return "\n".join(lines)


def targets(results):
    """The accuracy targets of quorv's defaults against OpenCV's better threshold (by each
    median), measured: a markdown table and whether all are met."""
    lines = ["| target | IMU error | angular speed | error | quorv (defaults) | OpenCV's better "
             "| ratio | met |", "|---|---|---|---|---|---|---|---|"]
    met_all = True

    def row(what, e, bin_name, error, ours, theirs, ratio, ok):
        nonlocal met_all
        met_all &= bool(ok)
        lines.append(f"| {what} | {e:g}° | {bin_name} | {error} | {ours} | {theirs} | "
                     f"{ratio} | {'yes' if ok else '**no**'} |")

    rest = medians(results, *BINS[0][1:])
    for e in IMU_ERRORS_DEG:
        for k, error, unit in ((0, "centre", "m"), (1, "rotation", "°")):
            ours, (theirs, th) = rest[("quorv", e)][k], best_opencv(rest, k)
            ratio = ours / theirs
            row("at rest, within 1.2× of OpenCV", e, BINS[0][0], error,
                f"{ours:.4f} {unit}", f"{theirs:.4f} {unit} ({th:g} px)", f"{ratio:.2f}×",
                ratio <= 1.2)
    for bin_name, lo, hi in MOVING_BINS:
        m = medians(results, lo, hi)
        for e in IMU_ERRORS_DEG:
            need = 10.0 if e <= 2.0 else 3.0
            for k, error, unit in ((0, "centre", "m"), (1, "rotation", "°")):
                ours, (theirs, th) = m[("quorv", e)][k], best_opencv(m, k)
                gain = theirs / ours
                row(f"from 2 rad/s, {need:g}× better than OpenCV", e, bin_name, error,
                    f"{ours:.4f} {unit}", f"{theirs:.4f} {unit} ({th:g} px)",
                    f"{gain:.1f}× better", gain >= need)
    for e in IMU_ERRORS_DEG:
        if e >= 0.5:
            ours = rest[("quorv", e)][1]
            row("at rest, rotation at most 0.25 e", e, BINS[0][0], "rotation", f"{ours:.4f} °",
                "— (bound " f"{0.25 * e:.3f} °)", f"{ours / e:.3f} e", ours <= 0.25 * e)
    return "\n".join(lines), met_all


def equal_thresholds(results):
    """At rest, quorv's defaults against OpenCV at the same threshold (2 px and 8 px): the
    medians and their ratios, by IMU error."""
    rest = medians(results, *BINS[0][1:])
    lines = ["| IMU error | threshold | centre, quorv / OpenCV (m) | ratio | rotation, quorv / "
             "OpenCV (°) | ratio |", "|---|---|---|---|---|---|"]
    for e in IMU_ERRORS_DEG:
        for th, name in ((2.0, "quorv"), (8.0, "quorv_8px")):
            (c, r, *_), (cc, rc) = rest[(name, e)], rest[("opencv", th)]
            lines.append(f"| {e:g}° | {th:g} px | {c:.4f} / {cc:.4f} | {c / cc:.2f}× | "
                         f"{r:.4f} / {rc:.4f} | {r / rc:.2f}× |")
    return "\n".join(lines)


def vertical_table(results):
    """The returned vertical's error against the IMU's, and how often the still pose came back,
    at rest and in motion (quorv's defaults; vertical_sigma=0 keeps g, whose error is the
    IMU's)."""
    rest = select(results, 0.0, AT_REST)
    still = [r for r in rest if r.tau < 0.5]  # the first half second: w = t = 0 exactly
    moving = select(results, MOVING_FROM, math.inf)
    lines = ["| IMU error | vertical error at rest, median / max (°) | in motion, median / max "
             "(°) | vertical_sigma=0, median (°) | still poses: camera standing still | at rest "
             "(below 0.25 rad/s) | in motion (from 0.25 rad/s) | failures |",
             "|---|---|---|---|---|---|---|---|"]
    for e in IMU_ERRORS_DEG:
        def stats(sel):
            v = [r.quorv[e].vertical for r in sel if r.quorv[e].success]
            return f"{median(v):.3f} / {max(v):.3f}" if v else "—"

        def share(sel):
            return f"{sum(r.quorv[e].still for r in sel)} of {len(sel)}"

        exact = median([r.quorv_exact_g[e].vertical for r in results if r.quorv_exact_g[e].success])
        fails = {}
        for name in QUORV_METHODS:
            for r in results:
                if not r.method(name)[e].success:
                    key = (QUORV_NAMES[name], r.method(name)[e].status)
                    fails[key] = fails.get(key, 0) + 1
        failures = ", ".join(f"{n}: {k[0]} {k[1]}" for k, n in fails.items()) or "none"
        lines.append(f"| {e:g}° | {stats(rest)} | {stats(moving)} | {exact:.3f} | {share(still)} "
                     f"| {share(rest)} | {share(moving)} | {failures} |")
    return "\n".join(lines)


def break_even(results, width=0.5):
    """For each quorv method and IMU error, OpenCV's better median centre error divided by
    quorv's, in bins of angular speed `width` rad/s wide: above 1, the rolling-shutter model pays
    for what the vertical's error costs."""
    edges = np.arange(0.0, 6.0 + width, width)
    bins = [(lo, hi, medians(results, lo, hi)) for lo, hi in zip(edges[:-1], edges[1:])]
    bins = [b for b in bins if b[2]["frames"]]
    lines = []
    for name in MAIN_METHODS:
        lines += [f"{QUORV_NAMES[name]}:", "",
                  "| IMU error | " + " | ".join(f"{lo:g}–{hi:g}" for lo, hi, _ in bins) + " |",
                  "|---|" + "---|" * len(bins)]
        for e in IMU_ERRORS_DEG:
            cells = []
            for _, _, m in bins:
                ratio = best_opencv(m, 0)[0] / m[(name, e)][0]
                text = f"{ratio:.0f}" if ratio >= 10 else f"{ratio:.2g}"
                cells.append(f"**{text}**" if ratio < 1 else text)
            lines.append(f"| {e:g}° | " + " | ".join(cells) + " |")
        lines.append("")
    return "\n".join(lines)


# --------------------------------------------------------------------------------------------
# Figures.

FLOOR = {"centre": 1e-4, "rotation": 1e-3, "w": 1e-3, "vertical": 1e-3}


def figures(results, drawn, out, camera):
    """Draws errors.png, vertical.png and, given a drawn frame, inliers.png into `out`; returns
    the paths written."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    speed = np.array([r.speed for r in results])
    order = np.argsort(speed)
    colours = plt.cm.viridis(np.linspace(0, 0.9, len(IMU_ERRORS_DEG)))
    panels = (("centre", "camera-centre error (m)", 1), ("rotation", "rotation error (°)", 2),
              ("w", "angular-velocity error (rad/s)", None))
    fig, axes = plt.subplots(2, 3, figsize=(16, 9.5), sharex=True, sharey="col")
    for row, name in zip(axes, MAIN_METHODS):
        for ax, (key, label, cv_index) in zip(row, panels):
            for e, col in zip(IMU_ERRORS_DEG, colours):
                y = [max(getattr(results[i].method(name)[e], key), FLOOR[key]) for i in order]
                ax.semilogy(speed[order], y, ".", color=col, ms=4,
                            label=f"quorv, IMU off by {e:g}°")
            if cv_index is not None:
                # Apart from viridis's blues, greens and yellows, and from each other in grey.
                for th, style, col in ((2.0, "x", "tab:red"), (8.0, "+", "black")):
                    ax.semilogy(speed[order], [results[i].opencv[th][cv_index] for i in order],
                                style, color=col, ms=5, label=f"OpenCV, {th:g} px (no g)")
            ax.set_title(f"{QUORV_NAMES[name]}: {label.split(' (')[0]}", fontsize=10)
            ax.set_ylabel(label)
            ax.grid(True, which="both", alpha=0.3)
    for ax in axes[1]:
        ax.set_xlabel("angular speed (rad/s)")
    handles, labels = axes[0, 0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=8, fontsize=9, markerscale=2)
    fig.suptitle("Rendered rolling-shutter video: pose error of each frame against its angular "
                 "speed; top: quorv's defaults, bottom: vertical_sigma=0 (g taken as exact)\n"
                 "Lower is better (centre in m, rotation in °, w in rad/s). Errors below the "
                 "axes' floor are drawn on it (a still pose of a standing camera has w error 0).",
                 fontsize=11)
    fig.tight_layout(rect=(0, 0.05, 1, 1))
    written = [out / "errors.png"]
    fig.savefig(written[-1], dpi=100)
    plt.close(fig)

    fig, (ax, bx) = plt.subplots(1, 2, figsize=(14, 5))
    for e, col in zip(IMU_ERRORS_DEG, colours):
        y = [max(results[i].quorv[e].vertical, FLOOR["vertical"]) for i in order]
        ax.semilogy(speed[order], y, ".", color=col, ms=4,
                    label=f"IMU off by {e:g}°")
        if e > 0:
            ax.axhline(e, color=col, ls="--", lw=0.8)
    ax.set_xlabel("angular speed (rad/s)")
    ax.set_ylabel("error of the returned vertical (°)")
    ax.set_title("quorv (defaults), each frame; dashed: the IMU's error (what vertical_sigma=0 "
                 "keeps);\nerrors below 0.001° (g kept as given, IMU off by 0°) drawn at 0.001°",
                 fontsize=10)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=7, ncol=2, loc="lower right")
    es = np.array(IMU_ERRORS_DEG)
    for (lo, hi, label, style) in ((0.0, AT_REST, "at rest (below 0.25 rad/s)", "o-"),
                                   (MOVING_FROM, math.inf, "in motion (from 0.25 rad/s)", "s-")):
        sel = select(results, lo, hi)
        bx.plot(es, [median([r.quorv[e].vertical for r in sel if r.quorv[e].success])
                     for e in IMU_ERRORS_DEG], style, label=f"quorv (defaults), {label}, median")
    bx.plot(es, es, "k--", lw=1, label="the IMU's vertical (vertical_sigma=0)")
    bx.set_xlabel("IMU error (°)")
    bx.set_ylabel("error of the returned vertical (°)")
    bx.set_title("Median error of the returned vertical against the IMU's", fontsize=10)
    bx.grid(True, alpha=0.3)
    bx.legend(fontsize=8)
    fig.suptitle("The vertical the images give back, against the true vertical at the middle row "
                 "(lower is better)", fontsize=11)
    fig.tight_layout()
    written.append(out / "vertical.png")
    fig.savefig(written[-1], dpi=100)
    plt.close(fig)

    if drawn is None:
        return written
    u, in_q, in_cv = drawn["u"], drawn["quorv"], drawn["opencv"]
    fig, ax = plt.subplots(figsize=(camera.width / 80 + 1, camera.height / 80 + 1.5))
    ax.imshow(drawn["image"], cmap="gray", vmin=0, vmax=255)
    for sel, col, label in ((in_q, "limegreen", "quorv's inliers (defaults, IMU off by "
                                                f"{DRAWN_IMU_ERROR_DEG:g}°)"),
                            (~in_q & in_cv, "orange", "OpenCV's inliers (8 px) that quorv "
                                                      "rejects"),
                            (~in_q & ~in_cv, "red", "inliers of neither")):
        ax.scatter(u[sel, 0], u[sel, 1], s=14, facecolors="none", edgecolors=col, lw=0.8,
                   label=f"{label}: {int(np.sum(sel))}")
    ax.set_xlabel("image column (px)")
    ax.set_ylabel("image row (px)")
    ax.set_title(f"Frame {drawn['frame'] + 1} of {drawn['frames']} (τ = {drawn['tau']:.2f} s), "
                 f"the camera turning at {drawn['speed']:.1f} rad/s: its {len(u)} SIFT matches\n"
                 "Green is good: quorv's inliers, the matches within its 2 px threshold of the "
                 "estimated pose;\norange and red: the matches it rejects as outliers",
                 fontsize=10)
    ax.legend(fontsize=8, loc="lower left", framealpha=0.85)
    fig.tight_layout()
    written.append(out / "inliers.png")
    fig.savefig(written[-1], dpi=100)
    plt.close(fig)
    return written


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--fps", type=float, default=30.0)
    parser.add_argument("--width", type=int, default=640)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", type=Path, default=Path("images_to_pose_out"),
                        help="the folder to write into, made if missing (default: "
                             "images_to_pose_out in the current directory)")
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    taus = np.arange(0.0, DURATION, 1.0 / args.fps)
    speeds = [np.linalg.norm(angular_velocity(t)) for t in taus]
    keep = int(np.argmin(np.abs(np.array(speeds) - 4.0)))
    camera, results, drawn = run(args.fps, args.width, args.seed, keep=keep)
    fields = ("success", "centre", "rotation", "w", "vertical", "still", "status", "worst")
    written = [args.out / "frames.csv", args.out / "table.md"]
    with open(written[0], "w", newline="") as f:
        wr = csv.writer(f)
        wr.writerow(["tau", "speed", "matches", "correct"] +
                    [f"{name}{e:g}_{k}" for name in QUORV_METHODS for e in IMU_ERRORS_DEG
                     for k in fields] +
                    [f"opencv{th:g}_{k}" for th in OPENCV_THRESHOLDS_PX
                     for k in ("success", "centre", "rotation")])
        for r in results:
            wr.writerow([f"{r.tau:.4f}", f"{r.speed:.3f}", r.matches, r.correct] +
                        [getattr(r.method(name)[e], k) for name in QUORV_METHODS
                         for e in IMU_ERRORS_DEG for k in fields] +
                        [v for th in OPENCV_THRESHOLDS_PX for v in r.opencv[th]])
    target_text, met = targets(results)
    text = "\n\n".join([
        table(results),
        "Targets of quorv's defaults against OpenCV's better threshold (by each median):",
        target_text,
        f"All targets met: {'yes' if met else 'no'}.",
        f"At rest ({medians(results, *BINS[0][1:])['frames']} frames), quorv's defaults against "
        "OpenCV at the same threshold (medians):", equal_thresholds(results),
        "The returned vertical and the still pose (quorv's defaults):", vertical_table(results),
        "Median centre error of OpenCV's better threshold divided by quorv's, by angular speed "
        "(rad/s; bold: OpenCV is better):", break_even(results)])
    written[1].write_text(text + "\n")
    written += figures(results, drawn, args.out, camera)
    share = np.median([r.correct / max(r.matches, 1) for r in results])
    print(f"{camera.width}x{camera.height}, f = {camera.K[0, 0]:g} px, {len(results)} frames, "
          f"matches per frame {np.median([r.matches for r in results]):.0f} (median), of them "
          f"within 2 px of the truth {share:.0%}")
    print(text)
    for name, options in QUORV_METHODS.items():
        threshold = options.get("threshold", 2.0)
        bad = sum(1 for r in results for e in IMU_ERRORS_DEG
                  if r.method(name)[e].success and not r.method(name)[e].consistent)
        print(f"{QUORV_NAMES[name]}: successful estimates with an inlier off the truth by more "
              f"than twice the threshold + the IMU error times f: {bad} of "
              f"{len(results) * len(IMU_ERRORS_DEG)}")
        for e in IMU_ERRORS_DEG:
            worst = max((r.method(name)[e].worst for r in results if r.method(name)[e].success),
                        default=math.nan)
            print(f"  IMU off by {e:g}°: the worst inlier is {worst:.1f} px from the truth "
                  f"(bound {consistent_px(camera, e, threshold):.1f} px)")

    print("Wrote:")
    for path in written:
        print(f"  {path.resolve()}")


if __name__ == "__main__":
    main()
