"""One evaluated image: its 2D-3D correspondences, its camera, its ground truth and its verticals."""

from dataclasses import dataclass, field
from typing import Dict, Optional

import numpy as np


@dataclass
class LensCamera:
    """The frame's lens as one of COLMAP's camera models, for an estimator that takes the raw
    pixels with their camera (quorv's `camera=`). Pixels here are COLMAP's: the image spans
    [0, width] x [0, height] and the first pixel's centre is (0.5, 0.5)."""
    model: str              # COLMAP's name, e.g. "RAD_TAN_THIN_PRISM_FISHEYE"
    width: int
    height: int
    params: np.ndarray      # in the model's order (quorv.Camera.param_names(model))
    pixels: np.ndarray      # (N, 2) the frame's raw pixels in this convention
    readout: str            # the rolling shutter's direction, e.g. "top-to-bottom"
    reference_line: float   # the scan line (row for a readout by rows) of the frame's pose

    _camera: object = field(default=None, init=False, repr=False, compare=False)

    def as_dict(self):
        return {"model": self.model, "width": self.width, "height": self.height,
                "params": [float(v) for v in self.params]}

    def quorv_camera(self):
        """quorv.Camera of this lens, made once (as a user makes it once per camera)."""
        if self._camera is None:
            import quorv
            self._camera = quorv.Camera.from_dict(self.as_dict())
        return self._camera


@dataclass
class Frame:
    dataset: str            # "euroc" or "aria"
    name: str               # unique within the dataset, e.g. "cam0 3" or "depth 0 -> rgb 2"
    X: np.ndarray           # (N, 3) world points
    pixels: np.ndarray      # (N, 2) raw pixels (column, row) where each point was seen
    # The image points handed to the estimators: raw pixels with a camera model (k, distortion)
    # on EuRoC, undistorted normalised coordinates (x/z, y/z) on Aria.
    u: np.ndarray
    R_gt: np.ndarray        # (3, 3) ground truth, world to camera
    centre_gt: np.ndarray   # (3,) ground-truth camera centre in the world
    world_vertical: np.ndarray  # the world's up axis
    # Camera: k = (fx, fy, cx, cy) and OpenCV distortion when u holds raw pixels; with calibrated
    # u, focal is the focal length (px) that converts pixel thresholds into calibrated units.
    focal: float
    k: Optional[np.ndarray] = None
    distortion: Optional[np.ndarray] = None
    # Rolling shutter: seconds per row and the row the frame's timestamp and pose refer to.
    # None for a global shutter.
    line_time: Optional[float] = None
    reference_row: Optional[float] = None
    # The lens as a camera model of the raw pixels, where the data set's lens is one of COLMAP's
    # models (Aria's fisheye); None otherwise.
    lens: Optional[LensCamera] = None
    # The verticals in camera coordinates, by source name ("ground truth", "accelerometer", ...).
    verticals: Dict[str, np.ndarray] = field(default_factory=dict)
    # For the sources that come from an accelerometer: the same reading in the sensor's own
    # frame, before it is rotated into the camera (to show what happens when that is forgotten).
    sensor_readings: Dict[str, np.ndarray] = field(default_factory=dict)
    # Further verticals (camera coordinates) that are only compared with the ground truth's,
    # not given to the estimators.
    vertical_checks: Dict[str, np.ndarray] = field(default_factory=dict)
    # Anything else worth printing (match counts, errors under the ground truth, ...).
    notes: Dict[str, float] = field(default_factory=dict)

    @property
    def rows(self):
        """Raw pixel row of each correspondence."""
        return self.pixels[:, 1]

    def scan_times(self):
        """Each point's capture time relative to the frame's pose, seconds (rows top to bottom)."""
        if self.line_time is None:
            return np.zeros(len(self.pixels))
        return (self.rows - self.reference_row) * self.line_time
