#include "camera/cameraOfOptions.h"

#include <cmath>

namespace quorv {

namespace {

bool allFinite(const std::vector<double>& v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

}  // namespace

RansacStatus cameraOfOptions(const RansacOptions& o, Camera& camera) {
  if (o.camera) {
    if (!o.K.empty() || !o.distortion.empty() || !o.camera->valid())
      return RansacStatus::invalidCamera;
    camera = *o.camera;
    return RansacStatus::success;
  }
  const std::vector<double>& K = o.K;
  if (K.empty()) return RansacStatus::invalidDistortion;
  double fx, fy, cx, cy, skew = 0.0;
  if (K.size() == 4) {
    if (!allFinite(K)) return RansacStatus::invalidCameraMatrix;
    fx = K[0];
    fy = K[1];
    cx = K[2];
    cy = K[3];
  } else if (K.size() == 9) {
    // Column-major: K[1] = K(2, 1), K[2] = K(3, 1), K[5] = K(3, 2) must be 0 and K[8] = K(3, 3) 1.
    if (!allFinite(K) || K[1] != 0.0 || K[2] != 0.0 || K[5] != 0.0 || K[8] != 1.0)
      return RansacStatus::invalidCameraMatrix;
    fx = K[0];
    skew = K[3];
    fy = K[4];
    cx = K[6];
    cy = K[7];
  } else {
    return RansacStatus::invalidCameraMatrix;
  }
  // Invertible, and the inverse finite.
  if (!(fx != 0.0 && fy != 0.0 && std::isfinite(1.0 / (fx * fy))))
    return RansacStatus::invalidCameraMatrix;
  const std::vector<double>& d = o.distortion;
  if (d.size() > 5 || !allFinite(d)) return RansacStatus::invalidDistortion;
  CameraResult made =
      Camera::fromOpenCv(fx, fy, cx, cy, skew, d.data(), static_cast<int>(d.size()));
  // Distortion that folds at the image centre undistorts no pixel.
  if (!made.ok()) return RansacStatus::distortionTooStrong;
  camera = made.camera;
  return RansacStatus::success;
}

}  // namespace quorv
