"""Absolute pose of a rolling-shutter camera with a known vertical direction."""

from typing import Any, Dict, Iterator, List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

_ArrayLike = npt.ArrayLike
_Float = npt.NDArray[np.float64]

class Pose:
    """One solution: R (3, 3), w, t, C and center (3,)."""

    @property
    def R(self) -> _Float: ...
    @property
    def w(self) -> _Float: ...
    @property
    def t(self) -> _Float: ...
    @property
    def C(self) -> _Float: ...
    @property
    def center(self) -> _Float: ...

class Solutions:
    """Every real solution of one problem: R (N, 3, 3); w, t, C and center (N, 3)."""

    @property
    def R(self) -> _Float: ...
    @property
    def w(self) -> _Float: ...
    @property
    def t(self) -> _Float: ...
    @property
    def C(self) -> _Float: ...
    @property
    def center(self) -> _Float: ...
    def __len__(self) -> int: ...
    def __getitem__(self, j: int) -> Pose: ...
    def __iter__(self) -> Iterator[Pose]: ...

class BatchSolutions:
    """Solutions of K problems: count (K,), R (K, 8, 3, 3), w, t, C (K, 8, 3), NaN beyond count."""

    @property
    def count(self) -> npt.NDArray[np.int64]: ...
    @property
    def R(self) -> _Float: ...
    @property
    def w(self) -> _Float: ...
    @property
    def t(self) -> _Float: ...
    @property
    def C(self) -> _Float: ...
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[npt.NDArray[np.generic]]: ...

class RansacResult:
    """The outcome of estimate_pose_ransac."""

    @property
    def success(self) -> bool: ...
    @property
    def status(self) -> str: ...
    @property
    def message(self) -> str: ...
    @property
    def R(self) -> _Float: ...
    @property
    def w(self) -> _Float: ...
    @property
    def t(self) -> _Float: ...
    @property
    def C(self) -> _Float: ...
    @property
    def center(self) -> _Float: ...
    @property
    def inliers(self) -> npt.NDArray[np.bool_]: ...
    @property
    def inlier_count(self) -> int: ...
    @property
    def iterations(self) -> int: ...
    @property
    def rms(self) -> float: ...
    @property
    def chance(self) -> float: ...
    @property
    def motion_model(self) -> str: ...
    @property
    def vertical(self) -> _Float: ...
    @property
    def vertical_angle(self) -> float: ...

class Camera:
    """A camera of one of COLMAP's twelve models: Camera(model, width, height, params).

    Pixels as COLMAP's: the image spans [0, width] x [0, height]. Also Camera.from_dict(d)
    (pycolmap's dict form) and Camera.from_colmap_line(line) (a line of cameras.txt).
    ValueError for an unknown model, a wrong number of parameters, a non-finite one or a focal
    length that is not positive."""

    def __init__(self, model: str, width: int, height: int, params: _ArrayLike) -> None: ...
    @staticmethod
    def from_dict(d: Dict[str, Any]) -> "Camera":
        """pycolmap's dict {"model", "width", "height", "params"}; other keys are ignored."""
    @staticmethod
    def from_colmap_line(line: str) -> "Camera":
        """A line of COLMAP's cameras.txt: "CAMERA_ID MODEL WIDTH HEIGHT PARAMS..."."""
    @staticmethod
    def param_names(model: str) -> List[str]:
        """The names of a model's parameters, in their order."""
    @staticmethod
    def models() -> List[str]:
        """The twelve models' names."""
    @property
    def model(self) -> str: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def params(self) -> _Float: ...
    def todict(self) -> Dict[str, Any]:
        """pycolmap's dict form: {"model", "width", "height", "params"}."""
    def colmap_line(self, camera_id: int = 1) -> str:
        """The line of cameras.txt for this camera."""
    def project(self, points: _ArrayLike) -> _Float:
        """Pixels (N, 2) of points (N, 3) in camera coordinates; NaN where a point has none."""
    def unproject(self, pixels: _ArrayLike) -> _Float:
        """Unit rays (N, 3) of pixels (N, 2); NaN for a pixel outside the image or one that
        cannot be unprojected."""
    def __eq__(self, other: object) -> bool: ...

class Scene:
    """A random scene (random_scene): g, X (N, 3), u (N, 2), the truth R, w, t, C, the shutter
    flag and outliers (N,), True where u was replaced by a random point."""

    g: _Float
    X: _Float
    u: _Float
    R: _Float
    w: _Float
    t: _Float
    C: _Float
    shutter_flag: int
    outliers: npt.NDArray[np.bool_]
    def __init__(
        self,
        g: _Float,
        X: _Float,
        u: _Float,
        R: _Float,
        w: _Float,
        t: _Float,
        C: _Float,
        shutter_flag: int,
        outliers: npt.NDArray[np.bool_],
    ) -> None: ...

def make_scene(
    g: _ArrayLike,
    phi: float,
    w: _ArrayLike,
    t: _ArrayLike,
    C: _ArrayLike,
    uv: _ArrayLike,
    depth: _ArrayLike,
    shutter_flag: int = 1,
) -> Tuple[_Float, _Float, _Float]:
    """(X (N, 3), u (N, 2), R (3, 3)): world points the pose R = Ra(g) Ry(phi), w, t, C sees at
    the calibrated image points uv (N, 2) at the given depths (N,)."""

def random_scene(
    n: int = 5,
    seed: Union[int, np.random.Generator, None] = None,
    shutter_flag: int = 1,
    *,
    speed: float = 0.1,
    tilt: float = 0.5235987755982988,
    fov: float = 0.5,
    noise: float = 0.0,
    outlier_share: float = 0.0,
) -> Scene:
    """A random scene of n correspondences with its truth: a plausible moving camera, points 2
    to 8 units in front, image points within [-fov, fov]^2."""

def solve_pose(
    g: _ArrayLike,
    X: _ArrayLike,
    u: _ArrayLike,
    shutter_flag: int = 1,
    fast: bool = False,
    world_vertical: Optional[_ArrayLike] = None,
) -> Solutions:
    """Every real pose from five correspondences: g (3,), X (5, 3), u (5, 2)."""

def solve_pose_batch(
    g: _ArrayLike,
    X: _ArrayLike,
    u: _ArrayLike,
    shutter_flag: int = 1,
    fast: bool = True,
    threads: Optional[int] = None,
) -> BatchSolutions:
    """K problems on native threads: g (3,) or (K, 3), X (K, 5, 3), u (K, 5, 2)."""

def estimate_pose_ransac(
    g: _ArrayLike,
    X: _ArrayLike,
    u: _ArrayLike,
    threshold: float,
    shutter_flag: int = 1,
    *,
    max_iterations: int = 10000,
    min_iterations: int = 10,
    confidence: float = 0.999,
    seed: int = 0,
    local_optimisation: bool = True,
    refine: bool = True,
    loss_scale: float = 0.0,
    min_inliers: int = 5,
    significance: float = 0.001,
    K: Optional[_ArrayLike] = None,
    k: Optional[_ArrayLike] = None,  # alias of K
    distortion: Optional[_ArrayLike] = None,
    line_time: Optional[float] = None,
    reference_line: Optional[float] = None,
    world_vertical: _ArrayLike = (0.0, 1.0, 0.0),
    motion_model: str = "exact",
    vertical_sigma: float = 0.017453292519943295,
    scan_times: Optional[_ArrayLike] = None,
    camera: Union[Camera, dict, str, None] = None,
    readout: Optional[str] = None,
    upright_proposals: bool = True,
) -> RansacResult:
    """Robust pose from N >= 5 correspondences, some wrong: g (3,), X (N, 3), u (N, 2).

    u holds calibrated points, or raw pixels with a camera: camera (a Camera, its dict or a line
    of cameras.txt, of any model) or K with distortion (OpenCV's model; k is K's earlier name,
    an alias); readout sets the rolling shutter's direction and line_time its seconds per
    pixel line. help(quorv.estimate_pose_ransac) describes every option."""
