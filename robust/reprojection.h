// Rolling-shutter reprojection: each point is projected with the pose of the scan line on which
// it was measured,
//   predicted_i = project(R(s_i) X_i + C(s_i)),
// with the first-order motion R(s) = (I + s [w]x) R, C(s) = C + s t of the minimal solver, or
// the exact one, R(s) = exp(s [w]x) R. The scan time s_i is the scan-line coordinate of the
// measured image point (v_i when shutterFlag is non-zero, u_i when it is zero) or given per
// point. Image points are calibrated coordinates.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "quorv/pose.h"
#include "quorv/ransac.h"

namespace quorv {

inline double scanLine(const double* u, int shutterFlag) { return shutterFlag != 0 ? u[1] : u[0]; }

// The correspondences an estimate is scored and refined on.
struct Observations {
  const double* X = nullptr;  // 3xN world points, column-major
  const double* u = nullptr;  // 2xN calibrated image points, column-major
  const double* s = nullptr;  // N scan times; null: the scan-line coordinates of u
  int shutterFlag = 1;
  MotionModel motion = MotionModel::linear;

  double scanTime(int i) const { return s != nullptr ? s[i] : scanLine(u + 2 * i, shutterFlag); }
};

// exp([v]x), by Rodrigues' formula, with the series of its coefficients near v = 0.
Eigen::Matrix3d rotationExponential(const Eigen::Vector3d& v);

// The point X (3 doubles) in camera coordinates at scan time s.
inline Eigen::Vector3d cameraPointAt(const RollingShutterPose& pose, const double* X, double s,
                                     MotionModel motion) {
  const Eigen::Vector3d RX = pose.R * Eigen::Map<const Eigen::Vector3d>(X);
  if (motion == MotionModel::exact)
    return rotationExponential(s * pose.w) * RX + pose.C + s * pose.t;
  return RX + s * (pose.w.cross(RX) + pose.t) + pose.C;
}

// The point X (3 doubles) in camera coordinates at the scan line of the image point u, first-order
// motion.
inline Eigen::Vector3d cameraPoint(const RollingShutterPose& pose, const double* X, const double* u,
                                   int shutterFlag) {
  return cameraPointAt(pose, X, scanLine(u, shutterFlag), MotionModel::linear);
}

// Squared distance between u (2 doubles) and the predicted image point of X at scan time s.
// Infinite when the point is not in front of the camera at its scan time or the error is not a
// number.
double squaredReprojectionErrorAt(const RollingShutterPose& pose, const double* X, const double* u,
                                  double s, MotionModel motion);

// The same for point i of the observations.
inline double squaredReprojectionError(const RollingShutterPose& pose, const Observations& o,
                                       int i) {
  return squaredReprojectionErrorAt(pose, o.X + 3 * i, o.u + 2 * i, o.scanTime(i), o.motion);
}

// At the scan line of u, first-order motion.
double squaredReprojectionError(const RollingShutterPose& pose, const double* X, const double* u,
                                int shutterFlag);

// Truncated (MSAC) score: the sum over the n points of min(e_i^2, threshold^2). Stops adding
// once the sum reaches bound and returns the partial sum, which is then >= bound.
double truncatedScore(const RollingShutterPose& pose, const Observations& o, int n,
                      double threshold, double bound);
double truncatedScore(const RollingShutterPose& pose, const double* X, const double* u, int n,
                      int shutterFlag, double threshold, double bound);

}  // namespace quorv
