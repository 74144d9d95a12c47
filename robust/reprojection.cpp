#include "reprojection.h"

#include <limits>

#include "loss.h"

namespace quorv {

double squaredReprojectionError(const RollingShutterPose& pose, const double* X, const double* u,
                                int shutterFlag) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const Eigen::Vector3d Y = cameraPoint(pose, X, u, shutterFlag);
  if (!(Y.z() > 0.0)) return kInfinity;
  const double du = Y.x() / Y.z() - u[0];
  const double dv = Y.y() / Y.z() - u[1];
  const double e2 = du * du + dv * dv;
  return e2 == e2 ? e2 : kInfinity;
}

double truncatedScore(const RollingShutterPose& pose, const double* X, const double* u, int n,
                      int shutterFlag, double threshold, double bound) {
  const TruncatedLoss loss(threshold);
  double score = 0.0;
  for (int i = 0; i < n; ++i) {
    score += loss.cost(squaredReprojectionError(pose, X + 3 * i, u + 2 * i, shutterFlag));
    if (score >= bound) break;
  }
  return score;
}

}  // namespace quorv
