#include "reprojection.h"

#include <cmath>
#include <limits>

#include "loss.h"

namespace quorv {

double squaredReprojectionErrorAt(const RollingShutterPose& pose, const double* X, const double* u,
                                  double s, MotionModel motion, const double* W) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const Eigen::Vector3d Y = cameraPointAt(pose, X, s, motion);
  if (!(Y.z() > 0.0)) return kInfinity;
  double du = Y.x() / Y.z() - u[0];
  double dv = Y.y() / Y.z() - u[1];
  if (W != nullptr) {
    const double a = W[0] * du + W[2] * dv;
    dv = W[1] * du + W[3] * dv;
    du = a;
  }
  const double e2 = du * du + dv * dv;
  return e2 == e2 ? e2 : kInfinity;
}

double squaredReprojectionError(const RollingShutterPose& pose, const double* X, const double* u,
                                int shutterFlag) {
  return squaredReprojectionErrorAt(pose, X, u, scanLine(u, shutterFlag), MotionModel::linear);
}

double truncatedScore(const RollingShutterPose& pose, const Observations& o, int n,
                      double threshold, double bound) {
  const TruncatedLoss loss(threshold);
  double score = 0.0;
  for (int i = 0; i < n; ++i) {
    score += loss.cost(squaredReprojectionError(pose, o, i));
    if (score >= bound) break;
  }
  return score;
}

double truncatedScore(const RollingShutterPose& pose, const double* X, const double* u, int n,
                      int shutterFlag, double threshold, double bound) {
  Observations o;
  o.X = X;
  o.u = u;
  o.shutterFlag = shutterFlag;
  return truncatedScore(pose, o, n, threshold, bound);
}

}  // namespace quorv
