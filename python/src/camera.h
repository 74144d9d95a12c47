// The camera class of the Python module, quorv.Camera, and the camera and readout arguments of
// estimate_pose_ransac.
#pragma once

#include <pybind11/pybind11.h>

#include "quorv/camera.h"

namespace quorv::python {

namespace py = pybind11;

void defineCamera(py::module_& m);

// camera: a quorv.Camera, its dict {"model", "width", "height", "params"} or a line of COLMAP's
// cameras.txt; TypeError for another type, ValueError for a camera that cannot be made.
Camera cameraArgument(py::handle h);
// readout: 'top-to-bottom', 'bottom-to-top', 'left-to-right' or 'right-to-left'.
Readout readoutArgument(py::handle h);

}  // namespace quorv::python
