"""The front ends hold to the one option table (include/quorv/ransacOptionTable.h): the same
options under their names (Python's the snake_case of C++'s, Octave's the C++ names), the same
defaults, and the same refusals in the same words, Octave's under the Python names.

Octave runs quorv_ransac from QUORV_MEX_DIR, else from the repository's build/ directory."""

import math
import os
import re
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import quorv
from conftest import REPO, make_scene

MEX_DIR = Path(os.environ.get("QUORV_MEX_DIR", REPO / "build"))
OCTAVE = shutil.which("octave-cli")
needs_octave = pytest.mark.skipif(
    OCTAVE is None or not (MEX_DIR / "quorv_ransac.mex").exists(),
    reason=f"needs octave-cli and quorv_ransac.mex in {MEX_DIR} (set QUORV_MEX_DIR)",
)

# (C++ name, Python name, place in the Python signature, place among the fields of opts).
TABLE = quorv._quorv._ransac_table()
PYTHON = {name: py for name, py, _, _ in TABLE if py}


def octave(tmp_path, script):
    done = subprocess.run(
        [OCTAVE, "--no-history", "--norc", "--path", str(MEX_DIR), "--eval", script],
        cwd=tmp_path, check=True, timeout=300, capture_output=True, text=True,
    )
    return done.stdout.splitlines()


def snake(name):
    return re.sub(r"(?<!^)(?=[A-Z])", "_", name).lower()


def python_words(message):
    """An Octave message in Python's words: opts.minIterations is min_iterations."""
    message = message.removeprefix("quorv_ransac: ").replace("opts.", "")
    return re.sub(r"\b\w+\b", lambda m: PYTHON.get(m.group(0), m.group(0)), message)


def test_python_names_are_the_snake_case_of_the_cpp_names():
    keywords = sorted((rank, name, py) for name, py, rank, _ in TABLE if rank)
    assert [py for _, _, py in keywords] == list(quorv._quorv._ransac_defaults())
    for _, name, py in keywords:
        # K keeps its capital, and its snake_case is its alias.
        aliases = [alias for alias, target in quorv._ALIASES.items() if target == py]
        assert snake(name) in [py, *aliases], name
    # Every option of one front end is an option of the other.
    assert {name for name, _, py_rank, _ in TABLE if py_rank} == \
        {name for name, _, _, mex_rank in TABLE if mex_rank}


@needs_octave
def test_octave_fields_are_the_cpp_names_and_defaults_agree(tmp_path):
    lines = octave(tmp_path, r"""
try, quorv_ransac([0; 1; 0], zeros(3, 5), zeros(2, 5), 1, 1, struct('none', 1));
catch err, disp(err.message); end
d = quorv_ransac('defaults');
for f = fieldnames(d)'
  v = d.(f{1});
  if ischar(v), text = v; else, text = mat2str(v, 17); end
  printf('%s\t%s\t%s\n', f{1}, class(v), text);
end
""")
    known = re.search(r"\(known: (.*)\)$", lines[0]).group(1).split(", ")
    fields = sorted((rank, name) for name, _, _, rank in TABLE if rank)
    assert known == [name for _, name in fields]

    python = quorv._quorv._ransac_defaults()
    octave_defaults = {}
    for line in lines[1:]:
        name, kind, text = line.split("\t")
        if kind == "logical":
            value = text == "true"
        elif kind == "char":
            value = text
        else:
            value = [float(x) for x in re.split(r"[\s;]+", text.strip("[]"))]
            value = value[0] if len(value) == 1 else tuple(value)
        octave_defaults[PYTHON[name]] = value
    # An option none by default is absent from Octave's defaults and None in Python's.
    assert octave_defaults == {k: v for k, v in python.items() if v is not None}
    assert all(type(octave_defaults[k]) is type(v) or isinstance(v, (int, float))
               for k, v in octave_defaults.items() for v in [python[k]])


PINHOLE = {"model": "PINHOLE", "width": 640, "height": 480, "params": [500.0, 500.0, 320.0, 240.0]}
K4 = [1000.0, 1000.0, 320.0, 240.0]

# Refusals: options by their C++ names, the threshold, and whether u holds pixels.
REFUSALS = [
    ({"maxIterations": 0}, 2e-3, False),
    ({"minIterations": -1}, 2e-3, False),
    ({"minIterations": 2**31}, 2e-3, False),
    ({"maxIterations": 50, "minIterations": 51}, 2e-3, False),
    ({"confidence": 1.0}, 2e-3, False),
    ({"minInliers": 4}, 2e-3, False),
    ({"minInliers": 0}, 2e-3, False),
    ({"significance": 1.5}, 2e-3, False),
    ({"lossScale": -1.0}, 2e-3, False),
    ({"verticalSigma": -1e-3}, 2e-3, False),
    ({"verticalSigma": math.inf}, 2e-3, False),
    ({"worldVertical": [0.0, 0.0, 0.0]}, 2e-3, False),
    ({"motionModel": "nones"}, 2e-3, False),
    ({"readout": "sideways", "K": K4}, 2.0, True),
    ({}, 1.0, False),  # a threshold in pixels on calibrated points
    ({}, 2e-3, True),  # pixels given as calibrated points
    ({"K": K4}, 1000.0, True),  # a threshold too large with a camera
    ({"K": [[0.0] * 3] * 3}, 2.0, True),
    ({"distortion": [0.1]}, 2e-3, False),
    ({"lineTime": 1e-5}, 2e-3, False),
    ({"K": K4, "lineTime": 1e-5, "scanTimes": [0.0] * 40}, 2.0, True),
    ({"camera": PINHOLE}, 2e-3, False),  # calibrated points outside the camera's image
    ({"camera": PINHOLE, "K": K4}, 2.0, True),
]


def octave_value(v):
    if isinstance(v, dict):
        return "struct(" + ", ".join(f"'{k}', {octave_value(x)}" for k, x in v.items()) + ")"
    if isinstance(v, str):
        return f"'{v}'"
    if isinstance(v, list):
        rows = v if isinstance(v[0], list) else [v]
        return "[" + "; ".join(" ".join(octave_value(x) for x in r) for r in rows) + "]"
    return "Inf" if v == math.inf else repr(float(v))


def octave_call(options, threshold, pixels):
    opts = "struct(" + ", ".join(f"'{k}', {octave_value(v)}" for k, v in options.items()) + ")"
    return f"quorv_ransac(g, X, {'P' if pixels else 'u'}, {octave_value(threshold)}, 1, {opts})"


@needs_octave
def test_refusals_raise_in_python_with_octaves_words(tmp_path, rng):
    scene = make_scene(rng, 1, points=40)
    pixels = scene.u * 1000.0 + [320.0, 240.0]
    for name, a in (("g", scene.g), ("X", scene.X), ("u", scene.u), ("P", pixels)):
        np.asarray(a, dtype=np.float64).tofile(tmp_path / f"{name}.bin")
    script = "".join(f"{n} = fread(fopen('{n}.bin'), inf, 'double'); fclose('all');\n"
                     for n in "gXuP") + "X = reshape(X, 3, []); u = reshape(u, 2, []); " \
        "P = reshape(P, 2, []);\n"
    for k, case in enumerate(REFUSALS):
        script += (f"try, {octave_call(*case)}; printf('{k}\\tno error\\n'); "
                   f"catch err, printf('{k}\\t%s\\n', err.message); end\n")
    refused = dict(line.split("\t") for line in octave(tmp_path, script))

    for k, (options, threshold, given_pixels) in enumerate(REFUSALS):
        words = python_words(refused[str(k)])
        assert refused[str(k)] != "no error", options
        keywords = {PYTHON[name]: value for name, value in options.items()}
        with pytest.raises(ValueError) as error:
            quorv.estimate_pose_ransac(scene.g, scene.X, pixels if given_pixels else scene.u,
                                       threshold, **keywords)
        # Python may add the value it got.
        assert str(error.value) == words or str(error.value).startswith(words + ", got "), k


@needs_octave
def test_data_without_an_estimate_are_no_error_in_either(tmp_path, rng):
    """Data that give no estimate return success false with the same status in both."""
    scene = make_scene(rng, 1, points=40)
    X = scene.X.copy()
    X[:36] = np.nan
    unrelated = rng.uniform(-0.5, 0.5, size=(40, 2))
    cases = [(np.zeros(3), scene.X, scene.u), ([np.nan, 1.0, 0.0], scene.X, scene.u),
             (scene.g, X, scene.u), (scene.g, scene.X, unrelated)]
    script = ""
    for k, (g, Xk, u) in enumerate(cases):
        for name, a in (("g", g), ("X", Xk), ("u", u)):
            np.asarray(a, dtype=np.float64).tofile(tmp_path / f"{name}{k}.bin")
        script += (f"g = fread(fopen('g{k}.bin'), inf, 'double'); "
                   f"X = reshape(fread(fopen('X{k}.bin'), inf, 'double'), 3, []); "
                   f"u = reshape(fread(fopen('u{k}.bin'), inf, 'double'), 2, []); fclose('all');\n"
                   "[~, ~, ~, ~, ~, info] = quorv_ransac(g, X, u, 2e-3, 1, "
                   "struct('verticalSigma', 0));\n"
                   "printf('%d %s\\n', info.success, info.status);\n")
    statuses = octave(tmp_path, script)
    for (g, Xk, u), line in zip(cases, statuses):
        r = quorv.estimate_pose_ransac(g, Xk, u, 2e-3, vertical_sigma=0)
        assert line == f"0 {r.status}" and not r.success
    assert [s.split()[1] for s in statuses] == \
        ["zeroVertical", "nonFiniteInput", "tooFewPoints", "notSignificant"]
