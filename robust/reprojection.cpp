#include "robust/reprojection.h"

#include <cmath>
#include <limits>

#include "quorv/camera.h"
#include "robust/loss.h"
#include "robust/plainObservations.h"

namespace quorv {

namespace {

// The truncated score, each point's error checked against its exact one with confirmed.
template <bool confirmed>
double truncatedScoreOf(const RollingShutterPose& pose, const Observations& o, int n,
                        const TruncatedLoss& loss, double bound) {
  double score = 0.0;
  for (int i = 0; i < n; ++i) {
    score += loss.cost(confirmed ? confirmedSquaredError(pose, o, i, loss.threshold2)
                                 : squaredReprojectionError(pose, o, i));
    if (score >= bound) break;
  }
  return score;
}

}  // namespace

double squaredReprojectionError(const RollingShutterPose& pose, const double* X, const double* u,
                                int shutterFlag) {
  return squaredReprojectionErrorAt(pose, X, u, scanLine(u, shutterFlag), MotionModel::linear);
}

double exactSquaredImageError(const Observations& o, int i, const Vec3<double>& Y) {
  Eigen::Vector2d pixel;
  if (!o.camera->project(toEigen(Y), pixel)) return std::numeric_limits<double>::infinity();
  const double du = pixel.x() / o.focal - o.pixels[2 * i];
  const double dv = pixel.y() / o.focal - o.pixels[2 * i + 1];
  const double e2 = du * du + dv * dv;
  return e2 == e2 ? e2 : std::numeric_limits<double>::infinity();
}

double truncatedScore(const RollingShutterPose& pose, const Observations& o, int n,
                      double threshold, double bound) {
  const TruncatedLoss loss(threshold);
  return o.camera != nullptr ? truncatedScoreOf<true>(pose, o, n, loss, bound)
                             : truncatedScoreOf<false>(pose, o, n, loss, bound);
}

double truncatedScore(const RollingShutterPose& pose, const double* X, const double* u, int n,
                      int shutterFlag, double threshold, double bound) {
  return truncatedScore(pose, plainObservations(X, u, shutterFlag), n, threshold, bound);
}

}  // namespace quorv
