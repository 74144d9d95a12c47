"""Runs the methods on the frames and writes frames.csv, table.md, verticals.md and the figures."""

import csv
import math
from collections import OrderedDict, defaultdict
from pathlib import Path

import numpy as np

from .geometry import angle_deg, rotation_angle_deg

REFERENCE = "opencv"  # the method every other one is compared with
DATASET_TITLES = {"euroc": "EuRoC V1_01 (global shutter)", "aria": "Aria ADT sample (rolling shutter, fisheye)"}

CSV_FIELDS = ["dataset", "frame", "frame_index", "vertical_source", "method", "status", "success",
              "centre_error_m", "rotation_error_deg", "vertical_error_deg", "motion", "w_rad_s",
              "w_scanline", "w_true_rad_s", "inliers", "points", "time_ms"]


def evaluate(frames, methods, log=print):
    """One row per frame, vertical source and method; a method that does not use the vertical
    runs once per frame and its result is reported under every source. Also returns each
    frame's estimated rotations by method (the first source's), for the verticals report."""
    rows, rotations = [], {}
    for frame in frames:
        first = len(rows)
        sources = list(frame.verticals)
        for method in methods:
            if not method.applies(frame):
                continue
            if method.uses_vertical:
                runs = []
                for source in sources:
                    g = method.vertical(frame, source)
                    if g is not None:
                        runs.append(([source], method.run(frame, g)))
            else:
                runs = [(sources, method.run(frame, None))]
            for run_sources, result in runs:
                rotations.setdefault((frame.dataset, frame.name), {}).setdefault(
                    method.name, result.R)
                if method.name == "quorv" and result.vertical is not None:
                    for source in run_sources:
                        rotations[(frame.dataset, frame.name)][("vertical", source)] = \
                            result.vertical
                for source in run_sources:
                    rows.append(_row(frame, source, method, result))
        log(f"{frame.dataset} {frame.name}: {len(frame.X)} correspondences, " + ", ".join(
            f"{r['method']}/{r['vertical_source']}: {_short(r)}" for r in rows[first:]
            if not r["misuse"]))
    return rows, rotations


def _short(row):
    if not row["success"]:
        return row["status"]
    return f"{row['centre_error_m'] * 1e3:.1f} mm {row['rotation_error_deg']:.3f} deg"


def _row(frame, source, method, result):
    ok = bool(result.success)
    # The vertical of the estimate against the ground truth's: quorv's refined one (also where
    # it refused the input as verticalInconsistent), that of the rotation for the others.
    up = frame.R_gt @ frame.world_vertical
    if result.vertical is not None:
        vertical_error = angle_deg(result.vertical, up)
    elif ok:
        vertical_error = angle_deg(result.R @ frame.world_vertical, up)
    else:
        vertical_error = math.nan
    return {
        "dataset": frame.dataset, "frame": frame.name,
        "frame_index": frame.notes.get("frame_index", ""),
        "vertical_source": source, "method": method.name, "status": result.status,
        "success": ok,
        "centre_error_m": float(np.linalg.norm(result.centre - frame.centre_gt)) if ok else math.nan,
        "rotation_error_deg": rotation_angle_deg(result.R, frame.R_gt) if ok else math.nan,
        "vertical_error_deg": vertical_error,
        "motion": result.motion if ok and result.motion is not None else "",
        "w_rad_s": result.w_rad_s if ok and result.w_rad_s is not None else math.nan,
        "w_scanline": result.w_scanline if ok and result.w_scanline is not None else math.nan,
        "w_true_rad_s": frame.notes.get("w_true_rad_s", math.nan),
        "inliers": result.inliers, "points": len(frame.X), "time_ms": result.time_s * 1e3,
        "misuse": method.misuse, "uses_vertical": method.uses_vertical,
        "in_figure": method.in_figure, "sweep": method.sweep, "route": method.route,
        "lens": frame.lens is not None,
    }


def write_csv(rows, path):
    with open(path, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=CSV_FIELDS, extrasaction="ignore")
        w.writeheader()
        for r in rows:
            out = dict(r)
            for k in ("centre_error_m", "rotation_error_deg", "vertical_error_deg", "w_rad_s",
                      "w_scanline", "w_true_rad_s"):
                out[k] = "" if math.isnan(out[k]) else f"{out[k]:.6g}"
            out["time_ms"] = f"{out['time_ms']:.3f}"
            out["success"] = int(out["success"])
            w.writerow(out)


def _median(values):
    values = [v for v in values if not math.isnan(v)]
    return float(np.median(values)) if values else math.nan


def _percentile(values, q):
    values = [v for v in values if not math.isnan(v)]
    return float(np.percentile(values, q)) if values else math.nan


def _fmt(v, digits=3):
    if v is None or (isinstance(v, float) and math.isnan(v)):
        return "–"
    if abs(v) >= 100:
        return f"{v:.0f}"
    return f"{v:.{digits}g}"


def _ratio(v):
    """A ratio to OpenCV, to three decimals (so that 1.004 does not read as 1)."""
    return "–" if v is None or math.isnan(v) else f"{v:.3f}"


def _w_text(rows):
    """Median |w| of rows, in rad/s where they have it, else per unit of scan line."""
    key = "w_rad_s" if any(not math.isnan(r["w_rad_s"]) for r in rows) else "w_scanline"
    w = _median([r[key] for r in rows])
    if math.isnan(w):
        return "–"
    return f"{w:.3g} rad/s" if key == "w_rad_s" else f"{w:.3g} /line"


def _groups(rows):
    """rows grouped by (dataset, vertical source, method), in the order they first appear."""
    groups = OrderedDict()
    for r in rows:
        groups.setdefault((r["dataset"], r["vertical_source"], r["method"]), []).append(r)
    return groups


def write_table(rows, frames, stats, path, descriptions):
    groups = _groups(rows)
    lines = ["# Real recordings: medians per data set, vertical source and method", "",
             "Generated by `reports/eval_real_data.py`. Errors against the ground truth: the "
             "camera centre's distance (mm) and the angle of R·R_trueᵀ (degrees); medians over "
             "the frames where the method succeeded. *× OpenCV* is the method's median divided "
             "by OpenCV's median on the same frames (those where both succeeded): below 1 is "
             "better than OpenCV. OpenCV does not use the vertical; its row repeats under each "
             "source. *Vertical error*: the angle between the ground truth's vertical and the "
             "estimate's (quorv's refined vertical, R·world up for OpenCV). *Still*: the frames "
             "where quorv returned a still pose (w = t = 0). |w| is in rad/s where the shutter "
             "has a readout time (Aria: with scan times exactly, from calibrated points converted "
             "at the image centre, f·lineTime seconds per unit of v), per unit of calibrated scan "
             "line on the global-shutter EuRoC frames (where any w is spurious).", ""]
    lines += ["| data set | vertical | method | frames | succeeded | centre (mm) | × OpenCV "
              "| rotation (°) | × OpenCV | vertical error (°) | still | \\|w\\| | inliers "
              "| time (ms) | × OpenCV |",
              "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    misuse_names = {r["method"] for r in rows if r["misuse"]}
    sweep_names = {r["method"] for r in rows if r["sweep"]}
    for (ds, src, name), rs in groups.items():
        if name in misuse_names or name in sweep_names:
            continue
        ref = {r["frame"]: r for r in groups.get((ds, src, REFERENCE), [])}
        both = [r for r in rs if r["success"] and r["frame"] in ref and ref[r["frame"]]["success"]]

        def ratio(key):
            m, o = _median([r[key] for r in both]), _median([ref[r["frame"]][key] for r in both])
            return m / o if o and not math.isnan(o) else math.nan
        ok = [r for r in rs if r["success"]]
        w_text = _w_text(ok)
        lines.append(
            f"| {ds} | {src} | {name} | {len(rs)} | {len(ok)} "
            f"| {_fmt(_median([r['centre_error_m'] * 1e3 for r in ok]))} "
            f"| {_ratio(ratio('centre_error_m'))} "
            f"| {_fmt(_median([r['rotation_error_deg'] for r in ok]))} "
            f"| {_ratio(ratio('rotation_error_deg'))} "
            f"| {_fmt(_median([r['vertical_error_deg'] for r in ok]))} "
            f"| {sum(r['motion'] == 'none' for r in ok) if any(r['motion'] for r in ok) else '–'} "
            f"| {w_text} "
            f"| {_fmt(_median([float(r['inliers']) for r in ok]))} "
            f"| {_fmt(_median([r['time_ms'] for r in rs]))} | {_ratio(ratio('time_ms'))} |")

    if sweep_names:
        lines += ["", "## Choosing verticalSigma", "",
                  "The defaults (1 degree) against other values of vertical_sigma on the same "
                  "frames: median errors and their ratio to OpenCV's, and the frames where the "
                  "estimate failed (verticalInconsistent where the input's error exceeds five "
                  "vertical_sigma).", "",
                  "| data set | vertical | vertical_sigma | succeeded | centre (mm) | × OpenCV "
                  "| rotation (°) | × OpenCV | failures |",
                  "|---|---|---:|---:|---:|---:|---:|---:|---|"]
        for (ds, src, name), rs in groups.items():
            if name != "quorv" and name not in sweep_names:
                continue
            ref = {r["frame"]: r for r in groups.get((ds, src, REFERENCE), [])}
            ok = [r for r in rs if r["success"]]
            both = [r for r in ok if r["frame"] in ref and ref[r["frame"]]["success"]]

            def sratio(key):
                m = _median([r[key] for r in both])
                o = _median([ref[r["frame"]][key] for r in both])
                return m / o if o and not math.isnan(o) else math.nan
            counts = defaultdict(int)
            for r in rs:
                if not r["success"]:
                    counts[r["status"]] += 1
            sigma = "1 (default)" if name == "quorv" else name.split()[-2]
            lines.append(f"| {ds} | {src} | {sigma} | {len(ok)} of {len(rs)} "
                         f"| {_fmt(_median([r['centre_error_m'] * 1e3 for r in ok]))} "
                         f"| {_ratio(sratio('centre_error_m'))} "
                         f"| {_fmt(_median([r['rotation_error_deg'] for r in ok]))} "
                         f"| {_ratio(sratio('rotation_error_deg'))} | "
                         + (", ".join(f"{k} {v}" for k, v in sorted(counts.items())) or "–")
                         + " |")

    lines += _routes_table(groups)

    if misuse_names:
        lines += ["", "## Mistakes with the vertical", "",
                  "quorv with its defaults, and with the vertical taken as exact "
                  "(vertical_sigma=0, the estimator before the vertical was a measurement), "
                  "given a wrong vertical input. *Statuses* counts the "
                  "estimator's answers over the frames; where it claimed success, the rotation "
                  "error says whether the answer is usable.", "",
                  "| data set | vertical | case | statuses | rotation error of the successes, "
                  "median (max) (°) | centre error of the successes, median (mm) | \\|w\\| of the "
                  "successes, median | inliers, median (quorv with this source) |",
                  "|---|---|---|---|---:|---:|---:|---:|"]
        for (ds, src, name), rs in groups.items():
            if name not in misuse_names:
                continue
            counts = defaultdict(int)
            for r in rs:
                counts[r["status"]] += 1
            ok = [r for r in rs if r["success"]]
            rot = [r["rotation_error_deg"] for r in ok]
            rot_text = f"{_fmt(_median(rot))} ({_fmt(max(rot))})" if rot else "–"
            plain = [float(r["inliers"]) for r in groups.get((ds, src, "quorv"), [])
                     if r["success"]]
            lines.append(f"| {ds} | {src} | {name} | "
                         + ", ".join(f"{k} {v}" for k, v in sorted(counts.items()))
                         + f" | {rot_text} | {_fmt(_median([r['centre_error_m'] * 1e3 for r in ok]))}"
                         + f" | {_w_text(ok)}"
                         + f" | {_fmt(_median([float(r['inliers']) for r in rs]))}"
                         + f" ({_fmt(_median(plain))}) |")

    lines += ["", "## Methods", ""]
    lines += [f"- `{name}`: {text}" for name, text in descriptions.items()]

    lines += ["", "## Correspondences", ""]
    for ds in _datasets(frames):
        fs = [f for f in frames if f.dataset == ds]
        n = [len(f.X) for f in fs]
        e = [f.notes["median_gt_error_px"] for f in fs]
        lines.append(f"- {ds}: {len(fs)} frames, {min(n)}–{max(n)} correspondences per frame "
                     f"(median {np.median(n):.0f}), wrong matches kept; median reprojection "
                     f"error under the ground truth per frame {min(e):.2f}–{max(e):.2f} px "
                     f"(median {np.median(e):.2f} px).")
        wt = [f.notes["w_true_rad_s"] for f in fs if "w_true_rad_s" in f.notes]
        if wt:
            lines.append(f"  - ground-truth angular speed at the frames: {min(wt):.3f}–"
                         f"{max(wt):.3f} rad/s")
        for k, v in stats.get(ds, {}).items():
            lines.append(f"  - {k}: {_fmt(v, 3) if isinstance(v, float) else v}")
    Path(path).write_text("\n".join(lines) + "\n")


def _routes_table(groups):
    """The ways of giving the frames' lens to an estimator, side by side, on the data sets whose
    frames carry their lens as a camera model: the median and 90th percentile (linear between
    frames) of both errors."""
    routed = [(key, rs) for key, rs in groups.items() if rs[0]["route"] and rs[0]["lens"]]
    if not routed:
        return []
    lines = ["", "## The lens: undistorted points or the camera model", "",
             "The same correspondences given to the estimators in different forms: points "
             "undistorted by the evaluation through the lens model (the only way for OpenCV's "
             "PnP, and for quorv before it took camera models), or the raw pixels with the lens "
             "as a camera. Errors over the frames where the method succeeded: median and 90th "
             "percentile (linear between the frames' values).", "",
             "| data set | vertical | method | image points and lens | succeeded | centre (mm), "
             "median | 90th percentile | rotation (°), median | 90th percentile | inliers |",
             "|---|---|---|---|---:|---:|---:|---:|---:|---:|"]
    for (ds, src, name), rs in routed:
        ok = [r for r in rs if r["success"]]
        centre = [r["centre_error_m"] * 1e3 for r in ok]
        rotation = [r["rotation_error_deg"] for r in ok]
        lines.append(f"| {ds} | {src} | {name} | {rs[0]['route']} | {len(ok)} of {len(rs)} "
                     f"| {_fmt(_median(centre))} | {_fmt(_percentile(centre, 90))} "
                     f"| {_fmt(_median(rotation))} | {_fmt(_percentile(rotation, 90))} "
                     f"| {_fmt(_median([float(r['inliers']) for r in ok]))} |")
    return lines


def vertical_angles(frames, rotations):
    """Per frame: the angle (deg) between the ground truth's vertical and every other vertical
    of the frame, and that of OpenCV's estimated rotation (R_opencv · world up)."""
    table = []
    for f in frames:
        gt = f.verticals["ground truth"]
        row = OrderedDict()
        for src, g in list(f.verticals.items()) + list(f.vertical_checks.items()):
            if src != "ground truth":
                row[src] = angle_deg(gt, g)
        R = rotations.get((f.dataset, f.name), {}).get(REFERENCE)
        row["OpenCV's rotation"] = (angle_deg(gt, R @ f.world_vertical)
                                    if R is not None and np.all(np.isfinite(R)) else math.nan)
        for src in f.verticals:
            v = rotations.get((f.dataset, f.name), {}).get(("vertical", src))
            row[f"quorv's, g from {src}"] = angle_deg(gt, v) if v is not None else math.nan
        table.append((f, row))
    return table


def write_verticals(frames, rotations, path, windows):
    table = vertical_angles(frames, rotations)
    lines = ["# Verticals against the ground truth's", "",
             "Generated by `reports/eval_real_data.py`. Angle (degrees) between the ground "
             "truth's vertical in camera coordinates, R_true · world up, and each other "
             "vertical of the frame: the accelerometers' mean specific force around the frame's "
             "timestamp rotated into the camera, the vertical of OpenCV's estimated rotation "
             "(which never sees the accelerometer), and the vertical quorv's defaults return "
             "(`result.vertical`) from each source's g."]
    for ds, text in windows.items():
        lines.append(f"- {ds}: {text}")
    for ds in _datasets([f for f, _ in table]):
        rs = [(f, row) for f, row in table if f.dataset == ds]
        cols = list(rs[0][1])
        lines += ["", f"## {DATASET_TITLES.get(ds, ds)}", "",
                  "| frame | " + " | ".join(cols) + " |",
                  "|---|" + "---:|" * len(cols)]
        for f, row in rs:
            lines.append(f"| {f.name} | " + " | ".join(f"{row[c]:.3f}" for c in cols) + " |")
        summary = []
        for c in cols:
            v = np.array([row[c] for _, row in rs])
            v = v[np.isfinite(v)]
            if len(v):
                summary.append(f"{v.min():.2f}–{v.max():.2f} (median {np.median(v):.2f})")
            else:
                summary.append("–")
        lines.append("| **range** | " + " | ".join(summary) + " |")
    Path(path).write_text("\n".join(lines) + "\n")
    return table


# --- Figures -----------------------------------------------------------------------------------

METHOD_COLOURS = ["#d84315", "#6a1b9a", "#2e7d32", "#1565c0", "#f9a825", "#00838f", "#5d4037",
                  "#ad1457", "#9e9d24", "#283593"]
SOURCE_STYLES = [("-", "o"), ("--", "s"), (":", "^"), ("-.", "D")]


def _frame_axis(frames_of_ds):
    labels = [f.name.split(" (")[0] for f in frames_of_ds]
    return list(range(len(labels))), labels


FRAME_AXIS = {"euroc": "cam0 frame after the stereo reference frame",
              "aria": "depth frame whose points are matched -> RGB frame evaluated"}


def _datasets(frames):
    present = {f.dataset for f in frames}
    return [d for d in ("euroc", "aria") if d in present] + sorted(present - {"euroc", "aria"})


def _ticks(ax, xs, labels, most=25):
    step = max(1, int(math.ceil(len(xs) / most)))  # a long sequence: every step-th frame
    ax.set_xticks(xs[::step])
    many = len(xs) > 6
    ax.set_xticklabels(labels[::step], rotation=45 if many else 0,
                       ha="right" if many else "center", fontsize=8)


def figure_errors(rows, frames, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    datasets = _datasets(frames)
    methods = list(OrderedDict.fromkeys(r["method"] for r in rows if r["in_figure"]))
    colour = {m: METHOD_COLOURS[i % len(METHOD_COLOURS)] for i, m in enumerate(methods)}
    fig, axes = plt.subplots(2, len(datasets), figsize=(7.5 * len(datasets), 9), squeeze=False)
    for col, ds in enumerate(datasets):
        fs = [f for f in frames if f.dataset == ds]
        xs, labels = _frame_axis(fs)
        pos = {f.name: x for f, x in zip(fs, xs)}
        sources = list(fs[0].verticals)
        for row_i, (key, scale, ylabel) in enumerate(
                [("centre_error_m", 1e3, "camera-centre error (mm, log scale)"),
                 ("rotation_error_deg", 1.0, "rotation error (degrees, log scale)")]):
            ax = axes[row_i][col]
            failures = []
            for m in methods:
                rs = [r for r in rows if r["dataset"] == ds and r["method"] == m]
                if not rs:  # a method that does not apply to this data set's frames
                    continue
                once = not rs[0]["uses_vertical"]
                for si, src in enumerate(sources[:1] if once else sources):
                    sel = [r for r in rs if r["vertical_source"] == src]
                    x = [pos[r["frame"]] for r in sel]
                    y = [r[key] * scale if r["success"] else np.nan for r in sel]
                    ls, mk = (("-", "o") if m == REFERENCE else ("-.", "d")) if once else \
                        SOURCE_STYLES[si % len(SOURCE_STYLES)]
                    label = m if once else f"{m}, g from {src}"
                    ax.plot(x, y, ls=ls, marker=mk, ms=4, lw=1.3, color=colour[m], label=label)
                    failures += [(xi, colour[m]) for xi, r in zip(x, sel) if not r["success"]]
            ax.set_yscale("log")
            lo, hi = ax.get_ylim()
            ax.set_ylim(lo, hi * (hi / lo) ** 0.4)  # room for the legend above the lines
            for xi, c in failures:
                ax.plot([xi], [hi], "x", color=c, ms=8)
            ax.set_ylabel(ylabel)
            _ticks(ax, xs, labels)
            ax.set_xlabel(FRAME_AXIS.get(ds, "frame"))
            ax.grid(True, which="both", alpha=0.3)
            ax.set_title(f"{DATASET_TITLES.get(ds, ds)}: "
                         f"{'camera centre' if row_i == 0 else 'rotation'}")
            ax.legend(fontsize=8 if len(ax.get_lines()) <= 8 else 6.5, loc="upper left",
                      ncol=2)
    fig.suptitle("Pose error per frame against the ground truth, 2 px threshold: lower is better"
                 " (an x marks a failure)")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def figure_verticals(vertical_table, path, windows=None):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    windows = windows or {}
    datasets = _datasets([f for f, _ in vertical_table])
    fig, axes = plt.subplots(1, len(datasets), figsize=(7.5 * len(datasets), 5), squeeze=False)
    for col, ds in enumerate(datasets):
        rs = [(f, row) for f, row in vertical_table if f.dataset == ds]
        xs, labels = _frame_axis([f for f, _ in rs])
        ax = axes[0][col]
        for i, c in enumerate(rs[0][1]):
            ls, mk = SOURCE_STYLES[i % len(SOURCE_STYLES)]
            colour = "#616161" if c == "OpenCV's rotation" else METHOD_COLOURS[(i + 2) % len(METHOD_COLOURS)]
            ax.plot(xs, [row[c] for _, row in rs], ls=ls, marker=mk, ms=4, lw=1.3, color=colour,
                    label=c if c != "OpenCV's rotation" else "OpenCV's estimated rotation (no IMU)")
        _ticks(ax, xs, labels)
        ax.set_ylabel("angle to the ground truth's vertical (degrees, log scale)")
        ax.set_xlabel(FRAME_AXIS.get(ds, "frame"))
        ax.set_yscale("log")
        ax.grid(True, alpha=0.3)
        ax.set_title(DATASET_TITLES.get(ds, ds) + (f"\n{windows[ds]}" if ds in windows else ""),
                     fontsize=10)
        ax.legend(fontsize=8, loc="best")
    fig.suptitle("Vertical error of each source and of the vertical quorv returns from it, per frame "
                 "(lower is closer to the ground truth)")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
