// The robust losses of the estimator, as functions of a point's squared error e^2.
#pragma once

#include <cmath>

namespace quorv {

// Truncated quadratic (MSAC): e^2 below the threshold, threshold^2 beyond, so that every
// outlier costs the same whatever its error.
struct TruncatedLoss {
  explicit TruncatedLoss(double threshold) : threshold2(threshold * threshold) {}
  double cost(double e2) const { return e2 < threshold2 ? e2 : threshold2; }
  double threshold2;
};

// Huber's loss of the error norm e, scaled by 2 so that it is e^2 on the quadratic part and
// 2 scale e - scale^2 beyond the scale. weight(e) is the weight of a point in the normal
// equations of iteratively reweighted least squares: 1 on the quadratic part, scale / e beyond.
struct HuberLoss {
  explicit HuberLoss(double s) : scale(s) {}
  double cost(double e2) const {
    if (e2 <= scale * scale) return e2;
    return 2.0 * scale * std::sqrt(e2) - scale * scale;
  }
  double weight(double e) const { return e <= scale ? 1.0 : scale / e; }
  double scale;
};

}  // namespace quorv
