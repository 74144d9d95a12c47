#!/usr/bin/env python3
"""quorv on still images: a global-shutter camera at rest, where no motion should be fitted,
against OpenCV, on a planar board and on a few general points.

    python3 reports/eval_still_images.py --out OUTDIR [--scenes 500] [--seed 1]

Settings (every one seeded, the same scenes for every method and every error of g):

  - Planar board: 9 x 6 points 4 cm apart, seen whole from 0.4 to 1.5 m, up to 60 degrees off
    its normal, the camera rolled by up to 30 degrees; f = 800 px, 640 x 480, Gaussian noise of
    0.2 px; no wrong correspondences, or 20 % of them replaced by points anywhere in the image
    (at least 10 px from the true one). The board stands upright (the world's vertical along its
    six-point axis) or lies flat (the vertical perpendicular to it).
  - Few points: 10, 21 or 40 points anywhere in the image at depths of 1 to 5 m, the camera
    tilted by up to 30 degrees; the same camera, 0.5 px noise; 0 or 20 % wrong.
  - The vertical g given to quorv: the true one, or turned by 0.5 or 2 degrees about a random
    axis.

Methods, on the same data: quorv.estimate_pose_ransac on pixels with k = K and a threshold of
2 px, with its defaults, with vertical_sigma=0 (g exact, the motion always fitted) and with
motion_model='none' (a still pose forced) and with vertical_sigma of 2 degrees (an IMU
trusted less than by default); cv2.solvePnPRansac (SQPnP, 2 px, 1000 iterations,
confidence 0.999) then cv2.solvePnPRefineLM on its inliers; and, without wrong
correspondences, cv2.solvePnP (SQPnP) then cv2.solvePnPRefineLM on all points ("OpenCV's
LM"). OpenCV does not know g, so it runs once per scene.

Writes into OUTDIR: table.md (every setting and method), targets.md (quorv's defaults against
OpenCV's LM, or against OpenCV's RANSAC with wrong correspondences), rotation_error.png and
scenes.csv (every scene's errors). quorv must be importable (e.g. PYTHONPATH=build/python after
a CMake build); without it the program tries build/python below the repository. Needs numpy,
OpenCV and matplotlib.
"""

import argparse
import csv
import math
import sys
import time
from dataclasses import dataclass
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent

F_PX = 800.0
WIDTH, HEIGHT = 640, 480
K = np.array([[F_PX, 0.0, (WIDTH - 1) / 2], [0.0, F_PX, (HEIGHT - 1) / 2], [0.0, 0.0, 1.0]])
THRESHOLD_PX = 2.0
WRONG_MIN_PX = 10.0  # a wrong correspondence lies at least this far from the true one
G_ERRORS_DEG = (0.0, 0.5, 2.0)
WORLD_VERTICAL = np.array([0.0, 1.0, 0.0])  # world y points down, along gravity
TARGET_RATIO = 1.5  # quorv's defaults: median rotation error within this of the baseline's
QUORV_METHODS = {"quorv": {}, "quorv_exact_g": {"vertical_sigma": 0.0},
                 "quorv_still": {"motion_model": "none"},
                 "quorv_sigma2": {"vertical_sigma": math.radians(2.0)}}
NAMES = {"quorv": "quorv (defaults)", "quorv_exact_g": "quorv, vertical_sigma=0",
         "quorv_still": "quorv, motion_model='none'",
         "quorv_sigma2": "quorv, vertical_sigma=2°",
         "opencv_ransac": "OpenCV RANSAC (SQPnP, 2 px) + RefineLM",
         "opencv_lm": "OpenCV's LM (SQPnP + RefineLM, all points)"}


def _import_quorv():
    try:
        import quorv
    except ImportError:
        sys.path.insert(0, str(HERE.parent / "build" / "python"))
        import quorv
    return quorv


# --------------------------------------------------------------------------------------------
# Scenes.


@dataclass
class Setting:
    key: str
    label: str
    kind: str  # "upright", "flat" or "points"
    points: int
    noise_px: float
    wrong: float  # share of wrong correspondences


def settings():
    out = []
    for wrong in (0.0, 0.2):
        w = f"{wrong:.0%} wrong"
        out.append(Setting(f"board_upright_{wrong:.0%}", f"board upright (g in its plane), {w}",
                           "upright", 54, 0.2, wrong))
        out.append(Setting(f"board_flat_{wrong:.0%}", f"board flat (g along its normal), {w}",
                           "flat", 54, 0.2, wrong))
        for n in (10, 21, 40):
            out.append(Setting(f"points{n}_{wrong:.0%}", f"{n} points, {w}", "points", n, 0.5,
                               wrong))
    return out


def rotation_about(axis, angle):
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    A = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + math.sin(angle) * A + (1 - math.cos(angle)) * A @ A


def project(R, c, X):
    """Pixels (N, 2) and depths (N,) of world points X (N, 3) seen from rotation R (world to
    camera) and centre c."""
    q = (X - c) @ R.T
    return (q[:, :2] / q[:, 2:3]) * F_PX + K[:2, 2], q[:, 2]


def look_at(c, target, down, rng):
    """World-to-camera rotation of a camera at c looking at target, its image rows along the
    world direction `down` as far as the view allows, then rolled by up to 30 degrees."""
    z = target - c
    z /= np.linalg.norm(z)
    y = down - (down @ z) * z
    if np.linalg.norm(y) < 0.2:  # looking almost along `down`: the rows follow the board's x
        y = np.array([1.0, 0.0, 0.0]) - z[0] * z
    y /= np.linalg.norm(y)
    R = np.vstack([np.cross(y, z), y, z])
    return rotation_about([0, 0, 1], math.radians(rng.uniform(-30, 30))) @ R


def board_points(kind):
    """The 9 x 6 board, 4 cm apart, centred on the origin: upright in the world's x-y plane (its
    six-point axis along the vertical y), or flat in the x-z plane."""
    i, j = np.meshgrid(np.arange(9) - 4.0, np.arange(6) - 2.5)
    a, b = 0.04 * i.ravel(), 0.04 * j.ravel()
    zero = np.zeros_like(a)
    return np.column_stack([a, b, zero]) if kind == "upright" else np.column_stack([a, zero, b])


def board_view(kind, rng):
    """A camera from which the whole board is in the image: 0.4 to 1.5 m from its centre, up to
    60 degrees off its normal (towards -z for the upright board, upwards, -y, for the flat one)."""
    X = board_points(kind)
    normal = np.array([0.0, 0.0, -1.0]) if kind == "upright" else np.array([0.0, -1.0, 0.0])
    in_plane = (np.array([1.0, 0.0, 0.0]), np.array([0.0, 1.0, 0.0]) if kind == "upright"
                else np.array([0.0, 0.0, 1.0]))
    while True:
        phi = rng.uniform(0, 2 * math.pi)
        axis = math.cos(phi) * in_plane[0] + math.sin(phi) * in_plane[1]
        direction = rotation_about(axis, math.radians(rng.uniform(0, 60))) @ normal
        c = rng.uniform(0.4, 1.5) * direction
        target = rng.uniform(-0.05, 0.05) * in_plane[0] + rng.uniform(-0.05, 0.05) * in_plane[1]
        R = look_at(c, target, WORLD_VERTICAL, rng)
        px, depth = project(R, c, X)
        if np.all(depth > 0) and np.all((px >= 0) & (px <= [WIDTH - 1, HEIGHT - 1])):
            return R, c, X


def points_view(n, rng):
    """A camera tilted by up to 30 degrees, any heading, and n points anywhere in its image at
    depths of 1 to 5 m."""
    tilt = rotation_about([math.cos(a := rng.uniform(0, 2 * math.pi)), 0.0, math.sin(a)],
                          math.radians(rng.uniform(0, 30)))
    R = tilt @ rotation_about([0, 1, 0], rng.uniform(-math.pi, math.pi))
    c = rng.normal(0.0, 1.0, 3)
    px = rng.uniform([0, 0], [WIDTH - 1, HEIGHT - 1], (n, 2))
    rays = np.column_stack([(px - K[:2, 2]) / F_PX, np.ones(n)])
    X = c + (rays * rng.uniform(1.0, 5.0, (n, 1))) @ R
    return R, c, X


def make_scene(setting, rng):
    """R, c, X, the observed pixels u and the wrong-correspondence mask."""
    if setting.kind == "points":
        R, c, X = points_view(setting.points, rng)
    else:
        R, c, X = board_view(setting.kind, rng)
    px = project(R, c, X)[0]
    u = px + rng.normal(0.0, setting.noise_px, px.shape)
    wrong = np.zeros(len(X), bool)
    wrong[rng.choice(len(X), int(round(setting.wrong * len(X))), replace=False)] = True
    for i in np.flatnonzero(wrong):
        while True:
            p = rng.uniform([0, 0], [WIDTH - 1, HEIGHT - 1])
            if np.linalg.norm(p - px[i]) >= WRONG_MIN_PX:
                u[i] = p
                break
    return R, c, X, u, wrong


def imu_vertical(R, error_deg, rng):
    """The true vertical in camera coordinates turned by error_deg about a random axis
    perpendicular to it."""
    g = R @ WORLD_VERTICAL
    axis = np.cross(g, rng.standard_normal(3))
    return rotation_about(axis, math.radians(error_deg)) @ g


# --------------------------------------------------------------------------------------------
# Estimators and errors.


def rotation_error_deg(R, R_true):
    return math.degrees(math.acos(np.clip((np.trace(R @ R_true.T) - 1) / 2, -1.0, 1.0)))


FAILED = {"success": False, "rotation": math.inf, "centre": math.inf, "still": False,
          "status": ""}


def opencv_pose(cv2, rvec, tvec):
    R = cv2.Rodrigues(rvec)[0]
    return R, -R.T @ tvec.ravel()


def run_opencv_ransac(cv2, X, u, seed):
    """solvePnPRansac then solvePnPRefineLM on its inliers: R, c; None when it finds no pose;
    "exception" when OpenCV raises (SQPnP asserts on some samples of a plane)."""
    cv2.setRNGSeed(seed)
    try:
        ok, rvec, tvec, idx = cv2.solvePnPRansac(X, u, K, None, iterationsCount=1000,
                                                 reprojectionError=THRESHOLD_PX,
                                                 confidence=0.999, flags=cv2.SOLVEPNP_SQPNP)
    except cv2.error:
        return "exception"
    if not ok or idx is None or len(idx) < 6:
        return None
    idx = idx.ravel()
    rvec, tvec = cv2.solvePnPRefineLM(X[idx], u[idx], K, None, rvec, tvec)
    return opencv_pose(cv2, rvec, tvec)


def run_opencv_lm(cv2, X, u):
    try:
        ok, rvec, tvec = cv2.solvePnP(X, u, K, None, flags=cv2.SOLVEPNP_SQPNP)
    except cv2.error:
        return "exception"
    if not ok:
        return None
    rvec, tvec = cv2.solvePnPRefineLM(X, u, K, None, rvec, tvec)
    return opencv_pose(cv2, rvec, tvec)


def errors_of(pose, R_true, c_true):
    """Rotation error (degrees), centre error and the error of the pose's vertical R
    (0, 1, 0) (degrees) of a pose (R, c), R from world to camera coordinates."""
    if pose is None or isinstance(pose, str):
        return dict(FAILED, vertical=math.nan,
                    status="no pose" if pose is None else "OpenCV exception")
    R, c = pose
    return {"success": True, "rotation": rotation_error_deg(R, R_true),
            "centre": float(np.linalg.norm(c - c_true)), "still": False, "status": "success",
            "vertical": math.degrees(math.acos(np.clip((R @ WORLD_VERTICAL) @
                                                       (R_true @ WORLD_VERTICAL), -1.0, 1.0)))}


def run_quorv(quorv, g, X, u, seed, options):
    return quorv.estimate_pose_ransac(g, X, u, THRESHOLD_PX, K=K, seed=seed, **options)


def evaluate(quorv, cv2, setting, index, scenes, seed):
    """Every method on every scene of one setting: a list of rows (dicts)."""
    rows = []
    for s in range(scenes):
        rng = np.random.default_rng([seed, index, s])
        R, c, X, u, wrong = make_scene(setting, rng)
        base = {"setting": setting.key, "scene": s}
        rows.append(dict(base, g_error=math.nan, method="opencv_ransac",
                         **errors_of(run_opencv_ransac(cv2, X, u, s), R, c)))
        if setting.wrong == 0:
            rows.append(dict(base, g_error=math.nan, method="opencv_lm",
                             **errors_of(run_opencv_lm(cv2, X, u), R, c)))
        for e in G_ERRORS_DEG:
            g = imu_vertical(R, e, rng)
            for name, options in QUORV_METHODS.items():
                r = run_quorv(quorv, g, X, u, s, options)
                if r.success:  # r.vertical is r.R (0, 1, 0)
                    err = errors_of((r.R, r.center), R, c)
                    err["still"] = r.motion_model == "none"
                    err["moving"] = not err["still"]
                    err["g_kept"] = bool(r.vertical_angle < 1e-9)  # the returned vertical is g
                else:
                    err = dict(FAILED, vertical=math.nan)
                err["status"] = str(r.status)
                rows.append(dict(base, g_error=e, method=name, **err))
    return rows


# --------------------------------------------------------------------------------------------
# Tables and the figure.


def summary(rows):
    """Median (failures as infinite) and largest finite rotation error, median centre error,
    still poses and failures of a list of rows of one method."""
    rot = np.array([r["rotation"] for r in rows])
    centre = np.array([r["centre"] for r in rows])
    ok = np.isfinite(rot)
    statuses = {}
    for r in rows:
        if not r["success"]:
            statuses[r["status"]] = statuses.get(r["status"], 0) + 1
    return {"n": len(rows), "rot_median": float(np.median(rot)),
            "rot_max": float(np.max(rot[ok])) if ok.any() else math.inf,
            "centre_median": float(np.median(centre)),
            "vertical_median": float(np.median([r.get("vertical", math.nan) for r in rows
                                                if r["success"]] or [math.nan])),
            "still": sum(r["still"] for r in rows),
            "moving": sum(r.get("moving", False) for r in rows),
            "g_kept": sum(r.get("g_kept", False) for r in rows), "failures": statuses}


def baseline_of(setting):
    return "opencv_lm" if setting.wrong == 0 else "opencv_ransac"


def group(rows, setting, method, g_error=None):
    return [r for r in rows if r["setting"] == setting.key and r["method"] == method
            and (g_error is None or r["g_error"] == g_error)]


def fmt_failures(failures):
    return ", ".join(f"{n} {k}" for k, n in sorted(failures.items())) or "0"


def tables(rows, all_settings):
    table = ["| setting | g error | method | median rotation (°) | max rotation (°) | median "
             "centre (mm) | rotation ratio to the baseline | vertical error, median (°) | g kept "
             "| still poses | moving poses | failures |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    targets = ["| setting | g error | quorv (defaults), median rotation (°) | baseline | "
               "baseline's median rotation (°) | ratio | met (≤ 1.5×) | still poses | moving "
               "poses | failures |", "|---|---|---|---|---|---|---|---|---|---|"]
    met_all = True
    for st in all_settings:
        base_key = baseline_of(st)
        base = summary(group(rows, st, base_key))
        for key in ("opencv_lm", "opencv_ransac"):
            if st.wrong and key == "opencv_lm":
                continue
            s = summary(group(rows, st, key))
            table.append(f"| {st.label} | — | {NAMES[key]} | {s['rot_median']:.4f} | "
                         f"{s['rot_max']:.4f} | {1e3 * s['centre_median']:.2f} | "
                         f"{s['rot_median'] / base['rot_median']:.2f}× | "
                         f"{s['vertical_median']:.3f} | — | — | — | "
                         f"{fmt_failures(s['failures'])} |")
        for e in G_ERRORS_DEG:
            for name in QUORV_METHODS:
                s = summary(group(rows, st, name, e))
                ratio = s["rot_median"] / base["rot_median"]
                table.append(f"| {st.label} | {e:g}° | {NAMES[name]} | {s['rot_median']:.4f} | "
                             f"{s['rot_max']:.4f} | {1e3 * s['centre_median']:.2f} | "
                             f"{ratio:.2f}× | {s['vertical_median']:.3f} | {s['g_kept']} | "
                             f"{s['still']} of {s['n']} | {s['moving']} | "
                             f"{fmt_failures(s['failures'])} |")
                if name == "quorv":
                    ok = ratio <= TARGET_RATIO
                    met_all &= ok
                    targets.append(f"| {st.label} | {e:g}° | {s['rot_median']:.4f} | "
                                   f"{NAMES[base_key]} | {base['rot_median']:.4f} | "
                                   f"{ratio:.2f}× | {'yes' if ok else '**no**'} | "
                                   f"{s['still']} of {s['n']} | {s['moving']} | "
                                   f"{sum(s['failures'].values())} |")
    return "\n".join(table), "\n".join(targets), met_all


FAILED_Y = 20.0  # where a median that is a failure is drawn, degrees


def figure(rows, all_settings, out, scenes):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    kinds = [s for s in all_settings if s.wrong == 0]
    fig, axes = plt.subplots(2, len(kinds), figsize=(4 * len(kinds), 8), sharey=True)
    styles = {"quorv": ("o-", "#6a1b9a"), "quorv_exact_g": ("s--", "#2e7d32"),
              "quorv_still": ("^:", "#ab47bc"), "quorv_sigma2": ("D-.", "#f9a825")}
    for row, wrong in zip(axes, (0.0, 0.2)):
        for ax, proto in zip(row, kinds):
            st = next(s for s in all_settings if s.kind == proto.kind and
                      s.points == proto.points and s.wrong == wrong)
            for name, (style, colour) in styles.items():
                med = np.array([summary(group(rows, st, name, e))["rot_median"]
                                for e in G_ERRORS_DEG])
                ax.semilogy(G_ERRORS_DEG, np.where(np.isfinite(med), med, np.nan), style,
                            color=colour, label=NAMES[name], ms=5)
                for e in np.array(G_ERRORS_DEG)[~np.isfinite(med)]:
                    ax.plot([e], [FAILED_Y], "v", color=colour, ms=8)
                    ax.annotate("median: failed", (e, FAILED_Y), textcoords="offset points",
                                xytext=(-70, -4), fontsize=7, color=colour)
            for key, colour in (("opencv_lm", "#1565c0"), ("opencv_ransac", "#d84315")):
                if wrong and key == "opencv_lm":
                    continue
                ax.axhline(summary(group(rows, st, key))["rot_median"], color=colour, lw=1.5,
                           label=f"{NAMES[key]} (no g)")
            ax.set_title(st.label, fontsize=9)
            ax.set_xlabel("error of the given vertical g (°)")
            ax.set_xticks(G_ERRORS_DEG)
            ax.grid(True, which="both", alpha=0.3)
        row[0].set_ylabel("median rotation error (°)")
    axes[0, 0].set_ylim(3e-3, 2 * FAILED_Y)
    handles, labels = axes[0, 0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=5, fontsize=9)
    fig.suptitle("Still global-shutter images: median rotation error over "
                 f"{scenes} scenes per setting (lower is better); top: no wrong "
                 "correspondences, bottom: 20 % wrong;\nOpenCV does not use g (horizontal "
                 "lines); a triangle at the top: more than half of the estimates failed",
                 fontsize=11)
    fig.tight_layout(rect=(0, 0.06, 1, 0.96))
    fig.savefig(out / "rotation_error.png", dpi=100)
    plt.close(fig)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--out", type=Path, required=True, help="output folder")
    p.add_argument("--scenes", type=int, default=500, help="scenes per setting (default 500)")
    p.add_argument("--seed", type=int, default=1)
    args = p.parse_args(argv)
    start = time.perf_counter()
    quorv = _import_quorv()
    import cv2

    cv2.setNumThreads(1)
    args.out.mkdir(parents=True, exist_ok=True)
    all_settings = settings()
    rows = []
    for index, st in enumerate(all_settings):
        t = time.perf_counter()
        rows += evaluate(quorv, cv2, st, index, args.scenes, args.seed)
        print(f"{st.label}: {time.perf_counter() - t:.1f} s", file=sys.stderr)
    table, targets, met = tables(rows, all_settings)
    fields = ("setting", "scene", "g_error", "method", "success", "status", "rotation", "centre",
              "still", "moving", "g_kept", "vertical")
    with open(args.out / "scenes.csv", "w", newline="") as f:
        w = csv.DictWriter(f, fields, extrasaction="ignore")
        w.writeheader()
        w.writerows(rows)
    seconds = time.perf_counter() - start
    head = (f"{args.scenes} scenes per setting, seed {args.seed}; f = {F_PX:g} px, "
            f"{WIDTH}x{HEIGHT}; quorv on pixels with k = K and a threshold of "
            f"{THRESHOLD_PX:g} px. The baseline is OpenCV's LM without wrong correspondences and "
            "OpenCV's RANSAC + RefineLM with them, on the same scenes in the same run. Medians "
            "count a failure as an infinite error; the largest error is over the successful "
            "estimates. The vertical error is the angle between the estimate's R (0, 1, 0) "
            "and the true vertical; g kept counts the estimates whose vertical is the given g.")
    (args.out / "table.md").write_text(head + "\n\n" + table + "\n")
    (args.out / "targets.md").write_text(
        f"quorv's defaults against the baseline, median rotation error ({args.scenes} scenes per "
        "setting, the same scenes in the same run):\n\n" + targets +
        f"\n\nAll met: {'yes' if met else 'no'}.\n")
    figure(rows, all_settings, args.out, args.scenes)
    print(head + "\n\n" + table + "\n\n" + targets + f"\n\nall met: {met}; {seconds:.0f} s")


if __name__ == "__main__":
    main()
