"""Image points of world points under a rolling-shutter pose, and reprojection errors.

The camera point of X at scan time s is

    Y(s) = M(s) R X + C + s t,  M(s) = I + s [w]x (linear motion) or expm(s [w]x) (exact),

and its image is Y's normalised point (calibrated) or its pixel through a camera. Each image
point is seen at its own scan line, so a projection solves for s: the scan-line coordinate of
the image point must be s itself (v for shutter_flag non-zero, u for 0), or, with a camera, s
must be the scan time of the pixel's row (column) as estimate_pose_ransac reads it.
"""

import numpy as np

from ._quorv import Camera
from .scene import _skew

_READOUTS = {
    "top-to-bottom": (1, 1.0),
    "bottom-to-top": (1, -1.0),
    "left-to-right": (0, 1.0),
    "right-to-left": (0, -1.0),
}
_MOTIONS = ("linear", "exact", "none")
_MAX_STEPS = 60


def _pose_parts(pose):
    """R (3, 3), w, t, C (3,) and the pose's motion model (None when it has none) of a Pose, a
    RansacResult, a Scene or a sequence (R, w, t, C)."""
    if all(hasattr(pose, name) for name in ("R", "w", "t", "C")):
        parts, motion = (pose.R, pose.w, pose.t, pose.C), getattr(pose, "motion_model", None)
    else:
        try:
            parts, motion = tuple(pose), None
        except TypeError:
            parts = ()
        if len(parts) != 4:
            raise TypeError("pose must be a quorv.Pose, a RansacResult or a sequence (R, w, t, C)")
    R, w, t, C = (np.asarray(p, dtype=np.float64) for p in parts)
    if R.shape != (3, 3) or w.shape != (3,) or t.shape != (3,) or C.shape != (3,):
        raise ValueError("the pose needs R of shape (3, 3) and w, t, C of shape (3,)")
    return R, w, t, C, motion


def _points(X):
    X = np.asarray(X, dtype=np.float64)
    if X.ndim != 2 or X.shape[1] != 3:
        raise ValueError(f"X must have shape (N, 3), got {X.shape}")
    return X


class _Model:
    """The pose, its motion along the scan line and the image's scan times."""

    def __init__(self, pose, shutter_flag, motion, camera, readout, line_time, reference_line):
        R, w, t, C, own = _pose_parts(pose)
        motion = motion if motion is not None else own if own is not None else "linear"
        if motion not in _MOTIONS:
            raise ValueError(f"motion must be 'linear', 'exact' or 'none', got {motion!r}")
        if motion == "none":
            w, t = np.zeros(3), np.zeros(3)
        self.R, self.w, self.t, self.C, self.exact = R, w, t, C, motion == "exact"
        self.camera = _camera(camera)
        if self.camera is None:
            for name, value in (("readout", readout), ("line_time", line_time),
                                ("reference_line", reference_line)):
                if value is not None:
                    raise ValueError(f"{name} needs a camera")
            self.axis, self.sign = (1 if shutter_flag != 0 else 0), 1.0
            return
        if readout is None:
            readout = "top-to-bottom" if shutter_flag != 0 else "left-to-right"
        if readout not in _READOUTS:
            raise ValueError("readout must be 'top-to-bottom', 'bottom-to-top', "
                             f"'left-to-right' or 'right-to-left', got {readout!r}")
        self.axis, self.sign = _READOUTS[readout]
        focal, centre = _intrinsics(self.camera)
        self.reference = centre[self.axis] if reference_line is None else float(reference_line)
        if line_time is None:
            self.scale = 1.0 / focal[self.axis]  # calibrated units of scan line per pixel
        elif np.isfinite(line_time) and line_time >= 0:
            self.scale = float(line_time)  # seconds per pixel line
        else:
            raise ValueError(f"line_time must be a finite number of seconds, at least 0, got "
                             f"{line_time!r}")

    def camera_points(self, X, s):
        """Y(s) for each row of X at its scan time s: (N, 3)."""
        P = X @ self.R.T
        v = s[:, None] * self.w
        if self.exact:
            # Rodrigues' formula with its series near 0.
            a2 = np.einsum("ij,ij->i", v, v)
            a = np.sqrt(a2)
            small = a2 < 1e-8
            safe = np.where(small, 1.0, a)
            A = np.where(small, 1 - a2 / 6, np.sin(safe) / safe)
            B = np.where(small, 0.5 - a2 / 24, (1 - np.cos(safe)) / safe**2)
            vxP = np.cross(v, P)
            moved = P + A[:, None] * vxP + B[:, None] * np.cross(v, vxP)
        else:
            moved = P + np.cross(v, P)
        return moved + self.C + s[:, None] * self.t

    def image(self, Y):
        """Calibrated points (NaN behind the camera) or pixels (NaN where none): (N, 2)."""
        if self.camera is not None:
            return self.camera.project(Y)
        with np.errstate(divide="ignore", invalid="ignore"):
            u = Y[:, :2] / Y[:, 2:]
        u[~(Y[:, 2] > 0)] = np.nan
        return u

    def scan_time(self, u):
        """The scan time of each image point (N, 2)."""
        if self.camera is None:
            return u[:, self.axis].copy()
        return self.sign * (u[:, self.axis] - self.reference) * self.scale


def _camera(camera):
    if camera is None or isinstance(camera, Camera):
        return camera
    if isinstance(camera, dict):
        return Camera.from_dict(camera)
    if isinstance(camera, str):
        return Camera.from_colmap_line(camera)
    raise TypeError("camera must be a quorv.Camera, its dict or a line of cameras.txt")


def _intrinsics(camera):
    """(fx, fy) and (cx, cy) of a camera."""
    p = dict(zip(Camera.param_names(camera.model), camera.params))
    f = p.get("f")
    return (p.get("fx", f), p.get("fy", f)), (p["cx"], p["cy"])


def _linear_scan_times(m, X):
    """The scan times of the linear motion in calibrated units, where the scan-line coordinate
    of Y(s) is s: B_z s^2 + (A_z - B_a) s - A_a = 0 with Y(s) = A + s B. Of two roots whose
    points are in front, the one nearer the image of the pose at s = 0; NaN where there is
    none."""
    P = X @ m.R.T
    A, B = P + m.C, np.cross(m.w, P) + m.t
    a, b, c = B[:, 2], A[:, 2] - B[:, m.axis], -A[:, m.axis]
    with np.errstate(divide="ignore", invalid="ignore"):
        root = np.sqrt(b * b - 4 * a * c)
        q = -0.5 * (b + np.copysign(root, b))
        roots = np.stack([c / q, q / a])  # the stable pair of the quadratic formula
        still = A[:, m.axis] / A[:, 2]
        valid = np.isfinite(roots) & (A[:, 2] + roots * B[:, 2] > 0)
        gap = np.where(valid, np.abs(roots - np.where(np.isfinite(still), still, 0.0)), np.inf)
    pick = np.argmin(gap, axis=0)
    s = roots[pick, np.arange(len(X))]
    s[~valid[pick, np.arange(len(X))]] = np.nan
    return s


def _solve_scan_times(m, X, s):
    """Newton's method on f(s) = s - T(s), T(s) the scan time of Y(s)'s image, from s, its
    derivative by a central difference; NaN where it does not converge."""
    # A thousandth of a millionth of a pixel (of a calibrated unit without a camera).
    unit = m.scale if m.camera is not None else 1.0
    tolerance = 1e-9 * unit if m.camera is not None else 1e-13
    done = np.zeros(len(X), dtype=bool)
    s = s.copy()
    for _ in range(_MAX_STEPS):
        active = ~done & np.isfinite(s)
        if not active.any():
            break
        x, sa = X[active], s[active]
        f = sa - m.scan_time(m.image(m.camera_points(x, sa)))
        h = 1e-6 * np.maximum(np.abs(sa), 1e-3 * unit)
        up = m.scan_time(m.image(m.camera_points(x, sa + h)))
        down = m.scan_time(m.image(m.camera_points(x, sa - h)))
        with np.errstate(divide="ignore", invalid="ignore"):
            slope = 1 - (up - down) / (2 * h)
            step = np.where(np.isfinite(slope) & (slope != 0), f / slope, f)
        s[active] = sa - step
        done[active] = np.abs(step) <= tolerance
    s[~done] = np.nan
    return s


def project(pose, X, shutter_flag=1, *, motion=None, camera=None, readout=None, line_time=None,
            reference_line=None):
    """The image points (N, 2) of the world points X (N, 3) under a rolling-shutter pose.

    pose: a quorv.Pose, a RansacResult (or anything with R, w, t, C) or a sequence (R, w, t, C).
    Each point is imaged from the pose of its own scan line,

        lambda (u, v, 1) = M(s) R X + C + s t,  M(s) = I + s [w]x, or expm(s [w]x) for
        motion='exact',

    with s = v (shutter_flag non-zero) or u, so s is solved for: in closed form for the linear
    motion (a quadratic in s; of two roots the one nearer the image of the pose at s = 0), by
    Newton's method from there otherwise. motion: 'linear', 'exact' or 'none' (w = t = 0);
    default the pose's motion_model where it has one (a RansacResult), else 'linear'.

    With camera (a quorv.Camera, its dict or a line of cameras.txt), readout, line_time and
    reference_line as estimate_pose_ransac reads them, the points are the camera's pixels and
    s is the scan time of the pixel's row (column): (row - reference_line) * line_time seconds
    in the order of the readout, or (row - reference_line) / fy without line_time.

    A row is NaN where the point has no image: behind the camera (or where the camera's model
    has no pixel for it), no scan time that sees it, or no convergence."""
    X = _points(X)
    m = _Model(pose, shutter_flag, motion, camera, readout, line_time, reference_line)
    if m.camera is None:
        s = _linear_scan_times(m, X)
    else:
        s = m.scan_time(m.image(m.camera_points(X, np.zeros(len(X)))))
    if m.exact or m.camera is not None:
        s = _solve_scan_times(m, X, s)
    u = m.image(m.camera_points(X, np.nan_to_num(s)))
    u[~np.isfinite(s)] = np.nan
    return u


def residuals(pose, X, u, shutter_flag=1, *, motion=None, camera=None, readout=None,
              line_time=None, reference_line=None):
    """The reprojection error (N,) of each correspondence in the units of u: the distance from
    u to the image of X under the pose of u's own scan line, as estimate_pose_ransac scores
    its points (calibrated units, or pixels with a camera). The arguments are project's;
    u (N, 2) holds calibrated points, or pixels with camera.

    Infinite where the point has no image (behind the camera, or no pixel of the camera's
    model), NaN where X or u is not finite. The estimator measures a pixel error through the
    camera's derivative at the pixel, and takes a pixel outside the image for an outlier; this
    is the distance itself, the same to first order near the prediction."""
    X = _points(X)
    u = np.asarray(u, dtype=np.float64)
    if u.shape != (len(X), 2):
        raise ValueError(f"u must have shape ({len(X)}, 2) to match X, got {u.shape}")
    m = _Model(pose, shutter_flag, motion, camera, readout, line_time, reference_line)
    with np.errstate(invalid="ignore"):
        e = np.linalg.norm(m.image(m.camera_points(X, m.scan_time(u))) - u, axis=1)
    finite = np.isfinite(X).all(axis=1) & np.isfinite(u).all(axis=1)
    e[finite & np.isnan(e)] = np.inf
    e[~finite] = np.nan
    return e
