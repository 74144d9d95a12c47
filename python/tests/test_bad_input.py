"""Refused arguments raise ValueError or TypeError naming the argument and its shape; accepted
ones are converted and never written to; non-finite numbers reach the C++ core as they are."""

import numpy as np
import pytest

import quorv
from conftest import make_scene


@pytest.fixture
def scene(rng):
    return make_scene(rng, 1)


@pytest.mark.parametrize("argument, value, error, text", [
    ("X", lambda s: s.X.T, ValueError, r"X must have shape \(5, 3\), got \(3, 5\)"),
    ("X", lambda s: s.X[:4], ValueError, r"X must have shape \(5, 3\), got \(4, 3\)"),
    ("X", lambda s: s.X.ravel(), ValueError, r"X must have shape \(5, 3\), got \(15,\)"),
    ("u", lambda s: s.u[None], ValueError, r"u must have shape \(5, 2\), got \(1, 5, 2\)"),
    ("g", lambda s: s.g[:2], ValueError, r"g must have shape \(3,\), got \(2,\)"),
    ("g", lambda s: 1.0, ValueError, r"g must have shape \(3,\), got \(\)"),
    ("X", lambda s: s.X.astype(complex), TypeError, "X must hold real numbers, got dtype complex"),
    ("u", lambda s: s.u.astype(object), TypeError, "u must hold real numbers, got dtype object"),
    ("g", lambda s: "up", TypeError, "g must hold real numbers"),
    ("g", lambda s: None, TypeError, "g must hold real numbers"),
    ("X", lambda s: [[1, 2, 3]] * 4 + [[1, 2]], ValueError, r"X must be an array of shape \(5, 3\)"),
    ("shutter_flag", lambda s: 0.5, TypeError, "shutter_flag must be an integer"),
    ("fast", lambda s: "yes", TypeError, "fast must be True or False"),
])
def test_refused_arguments_name_themselves(scene, argument, value, error, text):
    arguments = {"g": scene.g, "X": scene.X, "u": scene.u}
    arguments[argument] = value(scene)
    with pytest.raises(error, match=text):
        quorv.solve_pose(**arguments)


@pytest.mark.parametrize("convert", [
    lambda a: a.astype(np.float32),
    lambda a: np.round(a * 1000).astype(np.int32),
    lambda a: np.round(a * 1000).astype(np.uint64),
    lambda a: np.asfortranarray(a),
    lambda a: np.repeat(a, 2, axis=-1)[..., ::2],
    lambda a: a.tolist(),
])
def test_converted_arguments(scene, convert):
    """Any real dtype and layout gives the solutions of its float64 contiguous copy."""
    inputs = [convert(a) for a in (scene.g, scene.X, scene.u)]
    before = [np.array(a, copy=True) for a in inputs]
    got = quorv.solve_pose(*inputs)
    expected = quorv.solve_pose(*(np.ascontiguousarray(a, dtype=np.float64) for a in inputs))
    assert got.R.tobytes() == expected.R.tobytes() and got.C.tobytes() == expected.C.tobytes()
    for a, b in zip(inputs, before):
        assert np.array_equal(np.asarray(a), b)


@pytest.mark.parametrize("fast", [False, True])
def test_non_finite_input_reaches_the_core(scene, fast):
    """NaN and infinity are not refused; they give what the C++ core returns, NaN solutions
    included, through both entries alike."""
    for bad in (np.nan, np.inf, -np.inf):
        X = scene.X.copy()
        X[2, 1] = bad
        s = quorv.solve_pose(scene.g, X, scene.u, fast=fast)
        b = quorv.solve_pose_batch(scene.g, X[None], scene.u[None], fast=fast)
        assert b.count[0] == len(s)
        assert b.R[0, : len(s)].tobytes() == s.R.tobytes()


DTYPES = [np.float64, np.float32, np.float16, np.int8, np.int64, np.uint16, np.bool_,
          np.complex128, np.complex64, object, "U3", "S2", "M8[s]", "m8[s]", "V8"]
VALUES = [0.0, 1.0, -1.0, np.nan, np.inf, -np.inf, 1e308, -1e308, 5e-324, 1e-300, 2.0**62]


def random_array(rng, expected_shape):
    """Mostly the right shape, often a wrong one; any dtype; ordinary and extreme values."""
    roll = rng.uniform()
    if roll < 0.75:
        shape = expected_shape
    elif roll < 0.9:
        shape = tuple(max(0, d + int(rng.integers(-2, 3))) for d in expected_shape)
    else:
        shape = tuple(int(d) for d in rng.integers(0, 7, size=rng.integers(0, 5)))
    values = rng.normal(scale=10.0 ** rng.integers(-3, 4), size=shape)
    mask = rng.uniform(size=shape) < 0.1
    values[mask] = rng.choice(VALUES, size=mask.sum())
    dtype = DTYPES[rng.integers(len(DTYPES))] if rng.uniform() < 0.25 else np.float64
    with np.errstate(all="ignore"):
        try:
            a = values.astype(dtype)
        except (TypeError, ValueError, OverflowError):
            a = values
    if a.ndim > 0 and rng.uniform() < 0.2:
        a = np.flip(a, axis=0)
    if rng.uniform() < 0.1:
        return a.tolist()
    return a


SCALARS = [0, 1, -3, 2**40, True, 1.5, np.nan, None, "1", np.int64(2), np.float32(1e-3), 1j]


def test_fuzz_every_call_returns_or_raises_a_named_error(rng):
    entries = [
        (quorv.solve_pose, [(3,), (5, 3), (5, 2)], ["shutter_flag", "fast"]),
        (quorv.solve_pose_batch, [(4, 3), (4, 5, 3), (4, 5, 2)], ["shutter_flag", "fast",
                                                                   "threads"]),
        (quorv.estimate_pose_ransac, [(3,), (12, 3), (12, 2)], ["threshold", "shutter_flag",
                                                                "max_iterations", "confidence",
                                                                "seed", "min_inliers",
                                                                "loss_scale", "refine"]),
    ]
    outcomes = {"returned": 0, "refused": 0}
    for _ in range(3000):
        entry, shapes, options = entries[rng.integers(len(entries))]
        arrays = [random_array(rng, shape) for shape in shapes]
        copies = [np.array(a, copy=True) if isinstance(a, np.ndarray) else a for a in arrays]
        keywords = {"threshold": 1e-2} if entry is quorv.estimate_pose_ransac else {}
        for name in options:
            if rng.uniform() < 0.15:
                keywords[name] = SCALARS[rng.integers(len(SCALARS))]
        if "max_iterations" in keywords or entry is quorv.estimate_pose_ransac:
            keywords.setdefault("max_iterations", 50)
        try:
            entry(*arrays, **keywords)
            outcomes["returned"] += 1
        except (ValueError, TypeError) as e:
            assert str(e), "a refusal says what is wrong"
            outcomes["refused"] += 1
        for a, b in zip(arrays, copies):
            if isinstance(a, np.ndarray):
                assert a.dtype == b.dtype and a.tobytes() == b.tobytes()
    # The fuzz reaches the solvers as well as the checks.
    assert outcomes["returned"] > 200 and outcomes["refused"] > 200


@pytest.mark.parametrize("entry, keyword, near", [
    (quorv.estimate_pose_ransac, "max_iter", "max_iterations"),
    (quorv.estimate_pose_ransac, "worldvertical", "world_vertical"),
    (quorv.estimate_pose_ransac, "kk", "k"),
    (quorv.estimate_pose_ransac, "shutterflag", "shutter_flag"),
    (quorv.solve_pose, "fats", "fast"),
    (quorv.solve_pose, "world_verticle", "world_vertical"),
    (quorv.solve_pose_batch, "thread", "threads"),
    (quorv.solve_pose_batch, "world_vertcal", "world_vertical"),
    (quorv.solve_pose_batch, "zzz", None),
])
def test_a_mistyped_keyword_names_the_nearest_one(rng, entry, keyword, near):
    """One line, without the arrays: the keyword, and the valid one nearest to it (aliases
    among them)."""
    scene = make_scene(rng, 1, points=12)
    if entry is quorv.solve_pose_batch:
        arguments = (scene.g, scene.X[None, :5], scene.u[None, :5])
    elif entry is quorv.solve_pose:
        arguments = (scene.g, scene.X[:5], scene.u[:5])
    else:
        arguments = (scene.g, scene.X, scene.u, 1e-2)
    with pytest.raises(TypeError) as error:
        entry(*arguments, **{keyword: 1})
    hint = f"; did you mean '{near}'?" if near else ""
    assert str(error.value) == (f"{entry.__name__}() got an unexpected keyword argument "
                                f"'{keyword}'{hint}")
