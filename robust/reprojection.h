// Rolling-shutter reprojection: each point is projected with the pose of the scan line on which
// it was measured,
//   predicted_i = project((I + s_i [w]x) R X_i + C + s_i t),
// s_i = v_i when shutterFlag is non-zero and u_i when it is zero, taken from the measured image
// point. Image points are calibrated coordinates.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "quorv/pose.h"

namespace quorv {

inline double scanLine(const double* u, int shutterFlag) { return shutterFlag != 0 ? u[1] : u[0]; }

// The point X (3 doubles) in camera coordinates at the scan line of the image point u.
inline Eigen::Vector3d cameraPoint(const RollingShutterPose& pose, const double* X, const double* u,
                                   int shutterFlag) {
  const double s = scanLine(u, shutterFlag);
  const Eigen::Vector3d RX = pose.R * Eigen::Map<const Eigen::Vector3d>(X);
  return RX + s * (pose.w.cross(RX) + pose.t) + pose.C;
}

// Squared distance between u (2 doubles) and the predicted image point of X. Infinite when the
// point is not in front of the camera at its scan line or the error is not a number.
double squaredReprojectionError(const RollingShutterPose& pose, const double* X, const double* u,
                                int shutterFlag);

// Truncated (MSAC) score: the sum over the n points of min(e_i^2, threshold^2). Stops adding
// once the sum reaches bound and returns the partial sum, which is then >= bound.
double truncatedScore(const RollingShutterPose& pose, const double* X, const double* u, int n,
                      int shutterFlag, double threshold, double bound);

}  // namespace quorv
