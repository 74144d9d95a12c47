"""The Aria Digital Twin sample, converted to plain files (rgb/, depth/, calibration.json,
aria_trajectory.csv, imu-left.csv, imu-right.csv), and the 2D-3D correspondences built from it.

Each depth frame's SIFT points are lifted to 3D through its z-depth and ground-truth pose, then
matched (ratio test) into every other RGB frame; the matched keypoints' raw pixels are
undistorted through the fisheye model into normalised coordinates (x/z, y/z), which is what the
estimators get, and are also kept raw with the fisheye as COLMAP's RAD_TAN_THIN_PRISM_FISHEYE
camera (the frame's `lens`), for an estimator that takes the camera itself.

Pixel coordinates: OpenCV's keypoints and the sample's calibration put the first pixel's centre
at (0, 0) (the calibration's principal point scales as (c + 0.5) s - 0.5); COLMAP's convention,
which quorv.Camera takes, puts it at (0.5, 0.5). The lens camera's principal point and pixels
are therefore both those of the calibration plus COLMAP_OFFSET.
"""

import json
from pathlib import Path

import cv2
import numpy as np

from .frame import Frame, LensCamera
from .geometry import interpolate_pose, mean_in_window, pose_matrix, quat_wxyz_to_matrix
from . import matching

WORLD_UP = np.array([0.0, 1.0, 0.0])  # gravity is (0, -9.81, 0) in the trajectory's world
IMAGE_SIZE = 1408                     # the frames' width and height
CALIBRATION_SIZE = 2880               # the size the calibration is given for
READOUT_S = 5e-3                      # whole-frame readout, rows top to bottom
READOUT = "top-to-bottom"
COLMAP_OFFSET = 0.5                   # COLMAP's pixel coordinates minus the calibration's
LENS_TOLERANCE_PX = 1e-6              # quorv.Camera against the model here: the same lens
# The accelerometer's mean over +-10 ms around each frame. The sample's IMU records cover only
# about 100 ms (the frames lie 28 ms from their start and 3 ms from their end), so a wider window
# would be cut off on one side and its mean would no longer be centred on the frame. The +-50 ms
# mean is still compared with the ground truth in verticals.md.
IMU_HALF_WINDOW_MS = 10.0
DEPTH_EDGE = 0.05                     # depth varying more than this fraction in 3x3: an edge


class FisheyeRadTanThinPrism:
    """Aria's fisheye camera model (COLMAP's RAD_TAN_THIN_PRISM_FISHEYE) with fx = fy = f.

    A point (x, y, z) has the angle theta = atan2(sqrt(x^2 + y^2), z) to the optical axis; the
    radial term maps it to u_r = theta (1 + k0 theta^2 + ... + k5 theta^12) (x, y) / |(x, y)|;
    with r2 = |u_r|^2 the distorted point is
        u_d = u_r + [p0 (r2 + 2 x_r^2) + 2 p1 x_r y_r + s0 r2 + s1 r2^2,
                     p1 (r2 + 2 y_r^2) + 2 p0 x_r y_r + s2 r2 + s3 r2^2]
    and the pixel f u_d + (cx, cy).
    """

    def __init__(self, params, scale=1.0):
        params = np.asarray(params, dtype=float)
        if len(params) != 15:
            raise ValueError("FisheyeRadTanThinPrism takes 15 parameters (f, cx, cy, k0..k5, "
                             "p0, p1, s0..s3)")
        self.f = params[0] * scale
        # Pixel centres: a coordinate c of the full-size image is (c + 0.5) s - 0.5 here.
        self.c = (params[1:3] + 0.5) * scale - 0.5
        self.k = params[3:9]
        self.p = params[9:11]
        self.s = params[11:15]

    def colmap_params(self):
        """The 16 parameters of COLMAP's RAD_TAN_THIN_PRISM_FISHEYE (fx, fy, cx, cy, k0..k5,
        p0, p1, s0..s3) for this camera, the principal point in COLMAP's pixel coordinates."""
        return np.r_[self.f, self.f, self.c + COLMAP_OFFSET, self.k, self.p, self.s]

    def _radial(self, theta):
        t2 = theta * theta
        poly = np.ones_like(theta)
        power = np.ones_like(theta)
        for k in self.k:
            power = power * t2
            poly = poly + k * power
        return theta * poly

    def _radial_derivative(self, theta):
        t2 = theta * theta
        d = np.ones_like(theta)
        power = np.ones_like(theta)
        for i, k in enumerate(self.k, start=1):
            power = power * t2
            d = d + (2 * i + 1) * k * power
        return d

    def _tangential_prism(self, ur):
        x, y = ur[:, 0], ur[:, 1]
        r2 = x * x + y * y
        p0, p1 = self.p
        s0, s1, s2, s3 = self.s
        dx = p0 * (r2 + 2 * x * x) + 2 * p1 * x * y + s0 * r2 + s1 * r2 * r2
        dy = p1 * (r2 + 2 * y * y) + 2 * p0 * x * y + s2 * r2 + s3 * r2 * r2
        return ur + np.c_[dx, dy]

    def _tangential_prism_jacobian(self, ur):
        x, y = ur[:, 0], ur[:, 1]
        r2 = x * x + y * y
        p0, p1 = self.p
        s0, s1, s2, s3 = self.s
        J = np.empty((len(ur), 2, 2))
        J[:, 0, 0] = 1 + 6 * p0 * x + 2 * p1 * y + 2 * s0 * x + 4 * s1 * r2 * x
        J[:, 0, 1] = 2 * p0 * y + 2 * p1 * x + 2 * s0 * y + 4 * s1 * r2 * y
        J[:, 1, 0] = 2 * p1 * x + 2 * p0 * y + 2 * s2 * x + 4 * s3 * r2 * x
        J[:, 1, 1] = 1 + 6 * p1 * y + 2 * p0 * x + 2 * s2 * y + 4 * s3 * r2 * y
        return J

    def project(self, P):
        """Pixels (N, 2) of camera-frame points P (N, 3)."""
        P = np.atleast_2d(np.asarray(P, dtype=float))
        rho = np.hypot(P[:, 0], P[:, 1])
        theta = np.arctan2(rho, P[:, 2])
        with np.errstate(invalid="ignore", divide="ignore"):
            scale = np.where(rho > 1e-15, self._radial(theta) / rho, 1.0 / P[:, 2])
        ur = P[:, :2] * scale[:, None]
        return self.f * self._tangential_prism(ur) + self.c

    def unproject(self, pixels, iterations=30, tolerance=1e-12):
        """Normalised coordinates (x/z, y/z) (N, 2) of raw pixels, and a bool array saying
        which converged (to a point in front of the camera)."""
        ud = (np.atleast_2d(np.asarray(pixels, dtype=float)) - self.c) / self.f
        # Newton on the tangential and thin-prism terms: u_r with D(u_r) = u_d.
        ur = ud.copy()
        for _ in range(iterations):
            res = self._tangential_prism(ur) - ud
            step = np.linalg.solve(self._tangential_prism_jacobian(ur), res[:, :, None])[:, :, 0]
            ur -= step
            if np.all(np.abs(step) < tolerance):
                break
        ok = np.linalg.norm(self._tangential_prism(ur) - ud, axis=1) < 1e-10
        # Newton on the radial polynomial: theta with radial(theta) = |u_r|.
        rd = np.linalg.norm(ur, axis=1)
        theta = rd.copy()
        for _ in range(iterations):
            step = (self._radial(theta) - rd) / self._radial_derivative(theta)
            theta -= step
            if np.all(np.abs(step) < tolerance):
                break
        ok &= (np.abs(self._radial(theta) - rd) < 1e-10) & (theta >= 0) & (theta < np.pi / 2 - 1e-6)
        with np.errstate(invalid="ignore", divide="ignore"):
            scale = np.where(rd > 1e-15, np.tan(theta) / rd, 1.0)
        xy = ur * scale[:, None]
        xy[~ok] = np.nan
        return xy, ok


def _transform(entry):
    """4x4 pose from a calibration entry {Translation, UnitQuaternion [w, [x, y, z]]}."""
    w, (x, y, z) = entry["UnitQuaternion"]
    return pose_matrix(quat_wxyz_to_matrix([w, x, y, z]), np.array(entry["Translation"], float))


def _read_csv(path):
    rows = []
    for line in Path(path).read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            rows.append(line.strip().split(","))
    return rows


class AriaSample:
    def __init__(self, root):
        root = Path(root)
        self.root = root
        cal = json.loads((root / "calibration.json").read_text())
        rgb = cal["camera-rgb"]
        if rgb["Projection"]["Name"] != "FisheyeRadTanThinPrism":
            raise ValueError(f"camera-rgb model {rgb['Projection']['Name']} is not supported")
        self.camera = FisheyeRadTanThinPrism(rgb["Projection"]["Params"],
                                             IMAGE_SIZE / CALIBRATION_SIZE)
        self.T_DC = _transform(rgb["T_Device_Camera"])
        self.imus = {}
        for imu in cal["imus"]:
            acc = imu["Accelerometer"]
            data = np.array([[float(v) for v in r[:4]]
                             for r in _read_csv(root / f"{imu['Label']}.csv")])
            self.imus[imu["Label"]] = {
                "T_DI": _transform(imu["T_Device_Imu"]),
                "M": np.array(acc["Model"]["RectificationMatrix"], float),
                "bias": np.array(acc["Bias"]["Offset"], float),
                "t": data[:, 0].astype(np.int64), "acc": data[:, 1:4]}
        rows = [r for r in _read_csv(root / "aria_trajectory.csv") if r[0] != "graph_uid"]
        self.traj_t = np.array([int(r[1]) * 1000 for r in rows], dtype=np.int64)  # us -> ns
        self.traj_p = np.array([[float(v) for v in r[3:6]] for r in rows])
        q_xyzw = np.array([[float(v) for v in r[6:10]] for r in rows])
        self.traj_q = q_xyzw[:, [3, 0, 1, 2]]
        self.traj_w = np.array([[float(v) for v in r[13:16]] for r in rows])  # rad/s, device
        self.rgb = [(int(r[0]), root / "rgb" / r[2]) for r in _read_csv(root / "rgb.csv")]
        self.depth = [(int(r[0]), root / "depth" / r[1]) for r in _read_csv(root / "depth.csv")]

    def camera_pose(self, t):
        """T_world_camera at time t (ns)."""
        R, p = interpolate_pose(self.traj_t, self.traj_p, self.traj_q, t)
        return pose_matrix(R, p) @ self.T_DC

    def angular_speed(self, t):
        """|angular velocity| of the ground truth at time t (ns), rad/s (linear interpolation)."""
        w = [np.interp(t, self.traj_t, self.traj_w[:, i]) for i in range(3)]
        return float(np.linalg.norm(w))

    def accelerometer(self, label, t, rectified=True, half_window_ms=IMU_HALF_WINDOW_MS):
        """Mean accelerometer reading over +-half_window_ms around t in the IMU's frame
        (rectified: M^-1 (raw - bias)), the same in the camera frame, and the sample count."""
        imu = self.imus[label]
        raw, n = mean_in_window(imu["t"], imu["acc"], t, half_window_ms * 1e6)
        a = np.linalg.solve(imu["M"], raw - imu["bias"]) if rectified else raw
        R_CI = self.T_DC[:3, :3].T @ imu["T_DI"][:3, :3]
        return a, R_CI @ a, n


def _depth_at(depth_mm, pixels):
    """z-depth (m) at the nearest pixel, NaN where it is missing or on a depth edge."""
    h, w = depth_mm.shape
    c = np.clip(np.rint(pixels[:, 0]).astype(int), 1, w - 2)
    r = np.clip(np.rint(pixels[:, 1]).astype(int), 1, h - 2)
    z = depth_mm[r, c].astype(float)
    patch = np.stack([depth_mm[r + dr, c + dc] for dr in (-1, 0, 1) for dc in (-1, 0, 1)])
    patch = patch.astype(float)
    edge = (patch.max(axis=0) - patch.min(axis=0)) > DEPTH_EDGE * np.maximum(z, 1.0)
    z[(z <= 0) | edge | (patch.min(axis=0) <= 0)] = np.nan
    return z / 1000.0


def round_trip_error(camera, step=16):
    """Largest pixel error of project(unproject(p)) over a grid of the image's pixels where the
    unprojection converges, the largest normalised error of unproject(project(P)) for the same
    rays, and how many grid pixels did not converge."""
    g = np.arange(0, IMAGE_SIZE, step, dtype=float)
    pix = np.stack(np.meshgrid(g, g), axis=-1).reshape(-1, 2)
    xy, ok = camera.unproject(pix)
    back = camera.project(np.c_[xy[ok], np.ones(ok.sum())])
    px_err = float(np.max(np.linalg.norm(back - pix[ok], axis=1)))
    xy2, ok2 = camera.unproject(back)
    n_err = float(np.nanmax(np.linalg.norm(xy2[ok2] - xy[ok][ok2], axis=1)))
    return px_err, n_err, int((~ok).sum()), len(pix)


def lens_agreement(camera, step=16):
    """Largest pixel distance, over a grid of the image's pixels whose unprojection converges,
    between this module's projection of their rays and quorv.Camera's of the same rays through
    colmap_params() (less COLMAP_OFFSET), and that of quorv.Camera's round trip on those
    pixels."""
    import quorv

    lens = quorv.Camera("RAD_TAN_THIN_PRISM_FISHEYE", IMAGE_SIZE, IMAGE_SIZE,
                        list(camera.colmap_params()))
    g = np.arange(0, IMAGE_SIZE, step, dtype=float)
    pix = np.stack(np.meshgrid(g, g), axis=-1).reshape(-1, 2)
    xy, ok = camera.unproject(pix)
    rays = np.c_[xy[ok], np.ones(ok.sum())]
    ours = camera.project(rays)
    theirs = np.asarray(lens.project(rays)) - COLMAP_OFFSET
    back = np.asarray(lens.project(np.asarray(lens.unproject(pix[ok] + COLMAP_OFFSET))))
    return (float(np.max(np.linalg.norm(theirs - ours, axis=1))),
            float(np.max(np.linalg.norm(back - COLMAP_OFFSET - pix[ok], axis=1))))


def load_frames(root, imu_half_window_ms=IMU_HALF_WINDOW_MS, log=print):
    """Frames of the Aria sample: each depth frame's lifted points matched into each RGB frame
    other than the depth frame's own."""
    sample = AriaSample(root)
    cam = sample.camera
    rgb_times = np.array([t for t, _ in sample.rgb])
    features = {t: matching.sift(matching.read_gray(p)) for t, p in sample.rgb}
    px_err, n_err, n_bad, n_grid = round_trip_error(cam)
    stats = {f"fisheye round trip over a 16 px grid of the image ({n_grid} pixels): largest "
             f"error of project(unproject(p)), px": px_err,
             "the same of unproject(project(ray)), normalised units": n_err,
             "grid pixels whose unprojection did not converge": n_bad}
    log(f"aria: fisheye round trip over {n_grid} pixels: max {px_err:.2e} px, "
        f"{n_err:.2e} normalised; {n_bad} did not converge (outside the field of view)")
    agree, lens_trip = lens_agreement(cam)
    if not agree < LENS_TOLERANCE_PX:
        raise RuntimeError(f"quorv.Camera('RAD_TAN_THIN_PRISM_FISHEYE') projects the sample's "
                           f"rays {agree:.3g} px from the fisheye model here: the parameters "
                           "do not map onto the camera's")
    stats["quorv.Camera('RAD_TAN_THIN_PRISM_FISHEYE') against the fisheye above, the same rays: "
          "largest pixel difference"] = agree
    stats["quorv.Camera's round trip project(unproject(p)) on those pixels: largest error, px"] = \
        lens_trip
    log(f"aria: quorv.Camera against the fisheye: max {agree:.2e} px; its round trip max "
        f"{lens_trip:.2e} px")
    lens_params = cam.colmap_params()

    frames = []
    for di, (t_depth, depth_path) in enumerate(sample.depth):
        # The RGB frame the depth belongs to: the nearest in time. Its pose is taken at the
        # depth's own timestamp, the trajectory sample the depth was rendered from.
        own = int(np.argmin(np.abs(rgb_times - t_depth)))
        pts, desc = features[rgb_times[own]]
        depth = cv2.imread(str(depth_path), cv2.IMREAD_UNCHANGED)
        z = _depth_at(depth, pts)
        xy, ok = cam.unproject(pts)
        lift = ok & np.isfinite(z)
        P_cam = np.c_[xy[lift], np.ones(lift.sum())] * z[lift, None]
        T_WC_depth = sample.camera_pose(t_depth)
        X_all = P_cam @ T_WC_depth[:3, :3].T + T_WC_depth[:3, 3]
        desc_lift = desc[lift]
        log(f"aria: depth {di} ({t_depth}) with rgb {own} ({rgb_times[own]}, "
            f"{(rgb_times[own] - t_depth) / 1e3:+.0f} us): {len(pts)} SIFT points, "
            f"{int(lift.sum())} lifted")
        stats[f"depth {di}: paired with rgb {own}, {(rgb_times[own] - t_depth) / 1e3:+.0f} us "
              f"away; SIFT points, lifted through the depth"] = f"{len(pts)}, {int(lift.sum())}"
        for ri, (t_rgb, _) in enumerate(sample.rgb):
            if ri == own:
                continue
            tpts, tdesc = features[t_rgb]
            iq, it = matching.ratio_matches(desc_lift, tdesc)
            pixels = tpts[it]
            u, ok_u = cam.unproject(pixels)
            iq, pixels, u = iq[ok_u], pixels[ok_u], u[ok_u]
            T_WC = sample.camera_pose(t_rgb)
            R_CW = T_WC[:3, :3].T
            X = X_all[iq]
            hw = imu_half_window_ms
            a_left, g_left, n_left = sample.accelerometer("imu-left", t_rgb, half_window_ms=hw)
            a_right, g_right, n_right = sample.accelerometer("imu-right", t_rgb, rectified=False,
                                                             half_window_ms=hw)
            _, g_left50, _ = sample.accelerometer("imu-left", t_rgb, half_window_ms=50)
            _, g_right50, _ = sample.accelerometer("imu-right", t_rgb, rectified=False,
                                                   half_window_ms=50)
            frame = Frame(
                dataset="aria", name=f"depth {di} -> rgb {ri}", X=X, pixels=pixels, u=u,
                R_gt=R_CW, centre_gt=T_WC[:3, 3].copy(), world_vertical=WORLD_UP.copy(),
                focal=cam.f, line_time=READOUT_S / IMAGE_SIZE, reference_row=IMAGE_SIZE / 2,
                lens=LensCamera("RAD_TAN_THIN_PRISM_FISHEYE", IMAGE_SIZE, IMAGE_SIZE,
                                lens_params, pixels + COLMAP_OFFSET, READOUT,
                                IMAGE_SIZE / 2 + COLMAP_OFFSET),
                verticals={"ground truth": R_CW @ WORLD_UP,
                           "imu-left rectified": g_left,
                           "imu-right raw": g_right},
                sensor_readings={"imu-left rectified": a_left, "imu-right raw": a_right},
                vertical_checks={"imu-left rectified, ±50 ms (cut off)": g_left50,
                                 "imu-right raw, ±50 ms (cut off)": g_right50},
                notes={"matches": len(iq), "imu_left_samples": n_left,
                       "imu_right_samples": n_right, "timestamp_ns": t_rgb,
                       "depth_timestamp_ns": t_depth, "frame_index": ri,
                       "w_true_rad_s": sample.angular_speed(t_rgb)})
            proj = cam.project((X - T_WC[:3, 3]) @ T_WC[:3, :3])
            frame.notes["median_gt_error_px"] = float(
                np.median(np.linalg.norm(proj - pixels, axis=1))) if len(X) else float("nan")
            frames.append(frame)
    return frames, stats
