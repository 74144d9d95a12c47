"""quorv-pose: the pose of a rolling-shutter camera from a file of correspondences.

Also python -m quorv. main(argv) returns the exit status: 0 for an estimate, 1 when none
succeeded, 2 for bad input.
"""

import argparse
import csv
import json
import math
import sys

import numpy as np

PROGRAM = "quorv-pose"
COLUMNS = ("X", "Y", "Z", "u", "v")

DESCRIPTION = """\
Estimates the pose of a rolling-shutter camera with a known vertical direction from 2D-3D
correspondences (quorv.estimate_pose_ransac), and writes it as JSON.

INPUT is a CSV file (or - for standard input) whose header names the columns
  X, Y, Z   the world point
  u, v      its image point: calibrated (normalised) coordinates, or raw pixels with
            --camera or --K; v is the scan line for --shutter-flag 1
in any order (other columns are ignored), one correspondence a row; or a .npz file with the
arrays X (N, 3), u (N, 2) and optionally g (3,).
"""

EPILOG = """\
The JSON: success, status, message, R (3x3, world to camera), w, t, C (the pose at the
reference line), center (the camera centre -R^T C), inlier_count, inliers (0-based indices
of the inlier rows, the header not counted), iterations, rms, chance, motion_model, vertical
and vertical_angle; a number that is not one (a failed estimate's pose) is null. With
--all-solutions: count and solutions, each with R, w, t, C and center.

Exit status: 0 for an estimate, 1 when no estimate succeeded (the JSON is still written),
2 for bad input (a one-line message on standard error).

Example:
  quorv-pose points.csv --g 0.1,9.7,0.3 --threshold 2e-3
  quorv-pose pixels.csv --g 0,1,0 --camera "1 PINHOLE 1280 720 900 900 640 360" \\
      --line-time 2.8e-5 --threshold 2 --out pose.json
"""


class BadInput(Exception):
    """Input that quorv-pose cannot read: exit status 2."""


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise BadInput(message)


def _numbers(count):
    def parse(text):
        try:
            values = [float(x) for x in text.replace(" ", "").split(",")]
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a list of numbers") from None
        if count is not None and len(values) not in count:
            wanted = " or ".join(str(c) for c in count)
            raise argparse.ArgumentTypeError(
                f"{text!r} has {len(values)} number{'s' if len(values) != 1 else ''}, not {wanted}")
        return np.array(values)

    return parse


def parser():
    p = _Parser(prog=PROGRAM, description=DESCRIPTION, epilog=EPILOG,
                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("input", metavar="INPUT", help="CSV file, - for standard input, or .npz file")
    p.add_argument("--g", type=_numbers((3,)), metavar="GX,GY,GZ",
                   help="the vertical in camera coordinates (an accelerometer's reading); "
                        "default: the npz file's g")
    p.add_argument("--threshold", type=float,
                   help="inlier threshold on the reprojection error: calibrated units "
                        "(default 2e-3), pixels with --camera or --K (default 2)")
    p.add_argument("--shutter-flag", type=int, choices=(0, 1), default=1,
                   help="1: the scan line is v (rows, the default); 0: it is u (columns)")
    camera = p.add_argument_group("camera (u, v are then raw pixels)")
    camera.add_argument("--camera", metavar="LINE",
                        help='a line of COLMAP\'s cameras.txt, "ID MODEL WIDTH HEIGHT PARAMS..."')
    camera.add_argument("--K", type=_numbers((4, 9)), metavar="FX,FY,CX,CY",
                        help="the camera matrix as fx,fy,cx,cy or its 9 entries row by row "
                             "(OpenCV's model)")
    camera.add_argument("--distortion", type=_numbers((1, 2, 3, 4, 5)), metavar="K1,K2,...",
                        help="OpenCV's k1,k2,p1,p2,k3 (any prefix), with --K")
    camera.add_argument("--readout", choices=("top-to-bottom", "bottom-to-top",
                                              "left-to-right", "right-to-left"))
    camera.add_argument("--line-time", type=float, metavar="SECONDS",
                        help="seconds per pixel row (column): w in rad/s, t per second")
    camera.add_argument("--reference-line", type=float, metavar="ROW",
                        help="the pixel row (column) whose pose is returned (default cy)")
    estimate = p.add_argument_group("estimator")
    estimate.add_argument("--world-vertical", type=_numbers((3,)), metavar="X,Y,Z",
                          help="the world axis of g (default 0,1,0; 0,0,1 for z-up maps)")
    estimate.add_argument("--vertical-sigma", type=float, metavar="RADIANS",
                          help="standard deviation of g's direction (default 1 degree); 0 "
                               "takes g as exact")
    estimate.add_argument("--motion-model", choices=("exact", "linear", "none"),
                          help="the motion along the scan line (default exact)")
    estimate.add_argument("--seed", type=int, help="the sampler's seed (default 0)")
    estimate.add_argument("--max-iterations", type=int, metavar="N",
                          help="samples drawn at most (default 10000)")
    estimate.add_argument("--confidence", type=float, metavar="P",
                          help="of an all-inlier sample when the loop stops (default 0.999)")
    estimate.add_argument("--min-inliers", type=int, metavar="N",
                          help="inliers that success needs (default 5)")
    estimate.add_argument("--significance", type=float, metavar="P",
                          help="the largest chance of the consensus arising from unrelated "
                               "data that counts as success (default 1e-3)")
    p.add_argument("--all-solutions", action="store_true",
                   help="exactly five correspondences, calibrated: every solution of the "
                        "minimal problem (quorv.solve_pose) instead of an estimate")
    p.add_argument("--out", metavar="FILE", help="write the JSON to FILE, not standard output")
    return p


def read_csv(stream, name):
    rows = csv.reader(stream)
    header = [h.strip() for h in next(rows, [])]
    missing = [c for c in COLUMNS if c not in header]
    if missing:
        raise BadInput(f"{name}: no column {', '.join(missing)} in the header "
                       f"(it needs {', '.join(COLUMNS)})")
    at = [header.index(c) for c in COLUMNS]
    values = []
    for line, row in enumerate(rows, start=2):
        if not any(cell.strip() for cell in row):
            continue
        try:
            values.append([float(row[k]) for k in at])
        except (ValueError, IndexError):
            raise BadInput(f"{name}, line {line}: not a number in each of "
                           f"{', '.join(COLUMNS)}") from None
    data = np.array(values, dtype=np.float64).reshape(-1, 5)
    return data[:, :3], data[:, 3:], None


def read_npz(path):
    try:
        with np.load(path, allow_pickle=False) as f:
            arrays = {k: np.asarray(f[k], dtype=np.float64) for k in ("X", "u", "g") if k in f}
    except (OSError, ValueError) as e:
        raise BadInput(f"{path}: cannot read it as .npz ({e})") from None
    for k in ("X", "u"):
        if k not in arrays:
            raise BadInput(f"{path}: no array {k} (it needs X (N, 3) and u (N, 2))")
    return arrays["X"], arrays["u"], arrays.get("g")


def read_input(path):
    if path.endswith(".npz"):
        return read_npz(path)
    if path == "-":
        return read_csv(sys.stdin, "standard input")
    try:
        with open(path, newline="") as f:
            return read_csv(f, path)
    except (OSError, UnicodeDecodeError) as e:
        raise BadInput(f"{path}: cannot read it ({e.strerror if isinstance(e, OSError) else e})")


def _plain(value):
    """JSON-ready: arrays as lists, numbers that are not numbers as None."""
    if isinstance(value, np.ndarray):
        return [_plain(v) for v in value.tolist()]
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    if isinstance(value, (float, np.floating)):
        return float(value) if math.isfinite(value) else None
    if isinstance(value, np.integer):
        return int(value)
    return value


def _pose(p):
    return {name: _plain(getattr(p, name)) for name in ("R", "w", "t", "C", "center")}


def _options(args):
    names = ("K", "distortion", "readout", "line_time", "reference_line", "world_vertical",
             "vertical_sigma", "motion_model", "seed", "max_iterations", "confidence",
             "min_inliers", "significance")
    options = {n: getattr(args, n) for n in names if getattr(args, n) is not None}
    if "K" in options and len(options["K"]) == 9:
        options["K"] = options["K"].reshape(3, 3)
    if args.camera is not None:
        options["camera"] = args.camera
    return options


def run(args):
    import quorv

    X, u, g = read_input(args.input)
    if args.g is not None:
        g = args.g
    if g is None:
        raise BadInput("no vertical: give --g GX,GY,GZ (or an array g in the .npz file)")
    if g.shape != (3,):
        raise BadInput(f"g must have 3 entries, got shape {g.shape}")
    if not (np.isfinite(g).all() and g.any()):
        raise BadInput(f"g must be finite and not zero, got {','.join(map(repr, g.tolist()))}")
    if X.ndim != 2 or X.shape[1] != 3 or u.ndim != 2 or u.shape[1] != 2 or len(X) != len(u):
        raise BadInput(f"X must be (N, 3) and u (N, 2), got {X.shape} and {u.shape}")
    if len(X) < 5:
        raise BadInput(f"the pose needs at least five correspondences, got {len(X)}")
    if args.all_solutions:
        if len(X) != 5:
            raise BadInput(f"--all-solutions needs exactly five correspondences, got {len(X)}")
        if _options(args):
            raise BadInput("--all-solutions takes calibrated points and no estimator options")
        solutions = quorv.solve_pose(g, X, u, args.shutter_flag)
        return {"count": len(solutions), "solutions": [_pose(p) for p in solutions]}, len(
            solutions) > 0
    threshold = args.threshold
    if threshold is None:
        threshold = 2.0 if args.camera is not None or args.K is not None else 2e-3
    try:
        r = quorv.estimate_pose_ransac(g, X, u, threshold, args.shutter_flag, **_options(args))
    except (ValueError, TypeError) as e:
        raise BadInput(str(e).splitlines()[0]) from None
    out = {name: _plain(getattr(r, name)) for name in ("success", "status", "message")}
    out.update(_pose(r))
    out["inlier_count"] = int(r.inlier_count)
    out["inliers"] = np.flatnonzero(r.inliers).tolist()
    for name in ("iterations", "rms", "chance", "motion_model", "vertical", "vertical_angle"):
        out[name] = _plain(getattr(r, name))
    return out, bool(r.success)


# The options whose value may start with a minus sign, which argparse would take for an option.
_SIGNED = {"--g", "--K", "--distortion", "--world-vertical", "--reference-line", "--threshold",
           "--line-time", "--vertical-sigma"}


def _joined(argv):
    """argv with "--g -1,0,0" as "--g=-1,0,0"."""
    out = []
    for arg in argv:
        signed = len(arg) > 1 and arg[0] == "-" and arg[1] in "0123456789."
        if out and out[-1] in _SIGNED and signed:
            out[-1] = f"{out[-1]}={arg}"
        else:
            out.append(arg)
    return out


def _format(out):
    """The JSON with one key a line, and one line each for the solutions."""
    lines = []
    for key, value in out.items():
        if isinstance(value, list) and value and isinstance(value[0], dict):
            inner = ",\n".join("    " + json.dumps(v) for v in value)
            lines.append(f"  {json.dumps(key)}: [\n{inner}\n  ]")
        else:
            lines.append(f"  {json.dumps(key)}: {json.dumps(value)}")
    return "{\n" + ",\n".join(lines) + "\n}\n"


def main(argv=None):
    try:
        args = parser().parse_args(_joined(sys.argv[1:] if argv is None else argv))
        out, success = run(args)
    except BadInput as e:
        print(f"{PROGRAM}: error: {e}", file=sys.stderr)
        return 2
    text = _format(out)
    if args.out is not None:
        try:
            with open(args.out, "w") as f:
                f.write(text)
        except OSError as e:
            print(f"{PROGRAM}: error: {args.out}: cannot write it ({e.strerror})",
                  file=sys.stderr)
            return 2
    else:
        sys.stdout.write(text)
    if not success:
        print(f"{PROGRAM}: no estimate: {out.get('message', 'no solution')}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
