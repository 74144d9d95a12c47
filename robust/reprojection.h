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
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "misc/portability.h"
#include "misc/projection.h"
#include "quorv/pose.h"
#include "quorv/ransac.h"

namespace quorv {

class Camera;

inline double scanLine(const double* u, int shutterFlag) { return shutterFlag != 0 ? u[1] : u[0]; }

// The correspondences an estimate is scored and refined on.
struct Observations {
  const double* X = nullptr;  // 3xN world points, column-major
  const double* u = nullptr;  // 2xN calibrated image points, column-major
  const double* s = nullptr;  // N scan times; null: the scan-line coordinates of u
  // N 2x2 matrices (column-major) that carry a point's error in calibrated coordinates to its
  // image: for a distorted camera, the distortion's derivative at the point times the camera
  // matrix's, over the focal length, so that errors are pixels over the focal length; null:
  // the identity.
  const double* errorToImage = nullptr;
  // A camera whose pixels are no affine function of the calibrated points, and the N measured
  // pixels over the focal length (2xN, column-major). Where the camera's derivative nearly
  // vanishes (a fisheye's rays near 90 degrees), the error carried by errorToImage is small for
  // a prediction far from the pixel: a point lies within a threshold only when its exact pixel
  // error, through the camera, does too (squaredErrors). Null: the carried error is exact.
  const Camera* camera = nullptr;
  const double* pixels = nullptr;
  double focal = 1.0;  // pixels is the measured pixels over it
  // N flags, 1 for a point whose carried error may be far from its exact one within a
  // threshold: with them, only those points are checked against their exact error, as the
  // search's scores do; null: every point is, as the final inliers are.
  const std::uint8_t* uncertain = nullptr;

  bool confirms(int i) const {
    return camera != nullptr && (uncertain == nullptr || uncertain[i] != 0);
  }
  int shutterFlag = 1;
  MotionModel motion = MotionModel::linear;

  double scanTime(int i) const { return s != nullptr ? s[i] : scanLine(u + 2 * i, shutterFlag); }
  const double* weight(int i) const {
    return errorToImage != nullptr ? errorToImage + 4 * i : nullptr;
  }
};

// The point X (3 doubles) in camera coordinates at scan time s (projection.h).
QUORV_ALWAYS_INLINE Vec3<double> cameraCoordinates(const RollingShutterPose& pose, const double* X,
                                                   double s, MotionModel motion) {
  const Vec3<double> Xi{X[0], X[1], X[2]};
  if (motion == MotionModel::exact) {
    const Eigen::Vector3d v = s * pose.w;
    const RotationCoefficients c(v.squaredNorm());
    return exactPointAt(rotatedByExponential(vec3(v), c.A, c.B, rotated(pose.R, Xi)), vec3(pose.C),
                        vec3(s * pose.t));
  }
  return firstOrderPoint(pose.R, Xi, s, vec3(pose.w), vec3(pose.t), vec3(pose.C));
}

// The same as an Eigen vector.
inline Eigen::Vector3d cameraPointAt(const RollingShutterPose& pose, const double* X, double s,
                                     MotionModel motion) {
  return toEigen(cameraCoordinates(pose, X, s, motion));
}

// The point X (3 doubles) in camera coordinates at the scan line of the image point u, first-order
// motion.
inline Eigen::Vector3d cameraPoint(const RollingShutterPose& pose, const double* X, const double* u,
                                   int shutterFlag) {
  return cameraPointAt(pose, X, scanLine(u, shutterFlag), MotionModel::linear);
}

// Squared distance between u (2 doubles) and the image of the camera point Y, the difference
// carried by W (4 doubles, column-major) when it is given. Infinite when Y is not in front of
// the camera or the error is not a number.
QUORV_ALWAYS_INLINE double squaredImageError(const Vec3<double>& Y, const double* u,
                                             const double* W = nullptr) {
  if (!(Y.z > 0.0)) return std::numeric_limits<double>::infinity();
  ImageDifference<double> d(Y, u[0], u[1]);
  if (W != nullptr) d.carry(W[0], W[1], W[2], W[3]);
  const double e2 = d.squaredNorm();
  return e2 == e2 ? e2 : std::numeric_limits<double>::infinity();
}

// The same for the predicted image point of X at scan time s: infinite when the point is not in
// front of the camera at its scan time.
// Inline: the score calls it for every point of every model.
QUORV_ALWAYS_INLINE double squaredReprojectionErrorAt(const RollingShutterPose& pose,
                                                      const double* X, const double* u, double s,
                                                      MotionModel motion,
                                                      const double* W = nullptr) {
  return squaredImageError(cameraCoordinates(pose, X, s, motion), u, W);
}

// The same for point i of the observations.
QUORV_ALWAYS_INLINE double squaredReprojectionError(const RollingShutterPose& pose,
                                                    const Observations& o, int i) {
  return squaredReprojectionErrorAt(pose, o.X + 3 * i, o.u + 2 * i, o.scanTime(i), o.motion,
                                    o.weight(i));
}

// The squared distance, in pixels over the focal length, between the measured pixel of point i
// and the camera's pixel of its camera point Y (o.camera not null); infinite where the camera
// does not project Y.
double exactSquaredImageError(const Observations& o, int i, const Vec3<double>& Y);

// squaredReprojectionError(pose, o, i), returned, and in deciding the squared error that decides
// whether point i lies within a threshold of at most sqrt(reach2): the same, or where it is
// below reach2 and o confirms the point, the larger of it and the exact pixel error.
QUORV_ALWAYS_INLINE double squaredErrors(const RollingShutterPose& pose, const Observations& o,
                                         int i, double reach2, double& deciding) {
  const Vec3<double> Y = cameraCoordinates(pose, o.X + 3 * i, o.scanTime(i), o.motion);
  const double e2 = squaredImageError(Y, o.u + 2 * i, o.weight(i));
  deciding = e2;
  if (e2 < reach2 && o.confirms(i)) deciding = std::max(e2, exactSquaredImageError(o, i, Y));
  return e2;
}

// squaredReprojectionError(pose, o, i), or infinity where it is below t2 but the exact pixel
// error is not: the error by which point i is within sqrt(t2) or not, and its cost in a score.
QUORV_ALWAYS_INLINE double confirmedSquaredError(const RollingShutterPose& pose,
                                                 const Observations& o, int i, double t2) {
  double deciding;
  const double e2 = squaredErrors(pose, o, i, t2, deciding);
  return e2 < t2 && !(deciding < t2) ? std::numeric_limits<double>::infinity() : e2;
}

// f(i, e2, deciding) for the first n points, in order, with e2 and deciding of squaredErrors at
// reach2; without a camera the loop has no check of its own (deciding is e2).
template <class F>
QUORV_ALWAYS_INLINE void forEachError(const RollingShutterPose& pose, const Observations& o, int n,
                                      double reach2, F&& f) {
  if (o.camera == nullptr) {
    for (int i = 0; i < n; ++i) {
      const double e2 = squaredReprojectionError(pose, o, i);
      f(i, e2, e2);
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    double deciding;
    const double e2 = squaredErrors(pose, o, i, reach2, deciding);
    f(i, e2, deciding);
  }
}

// At the scan line of u, first-order motion.
double squaredReprojectionError(const RollingShutterPose& pose, const double* X, const double* u,
                                int shutterFlag);

// Truncated (MSAC) score: the sum over the n points of min(e_i^2, threshold^2), e_i^2 the
// confirmedSquaredError at threshold^2. Stops adding once the sum reaches bound and returns the
// partial sum, which is then >= bound.
double truncatedScore(const RollingShutterPose& pose, const Observations& o, int n,
                      double threshold, double bound);
double truncatedScore(const RollingShutterPose& pose, const double* X, const double* u, int n,
                      int shutterFlag, double threshold, double bound);

}  // namespace quorv
