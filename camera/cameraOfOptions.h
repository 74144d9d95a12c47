// The camera of the estimator's options: the camera itself, or OpenCV's calibration (K and
// distortion) as the OPENCV or FULL_OPENCV camera it describes.
#pragma once

#include "quorv/camera.h"
#include "quorv/ransac.h"

namespace quorv {

// The camera of the options, checked: success, invalidCamera (a camera that is no model's, or
// one given beside K or distortion), invalidCameraMatrix (K not of 4 or 9 finite numbers of the
// form [fx s cx; 0 fy cy; 0 0 1] with a non-zero fx and fy) or invalidDistortion (more than five
// coefficients, a non-finite one, or distortion without K).
RansacStatus cameraOfOptions(const RansacOptions& options, Camera& camera);

}  // namespace quorv
