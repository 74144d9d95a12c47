// Whether a consensus could have arisen by chance.
//
// A wrong model fitted to a sample of five correspondences explains those five exactly (five
// points give ten equations in its ten unknowns). Any further point i is its inlier by chance
// when the measured u_i happens to fall within the threshold of the model's prediction for X_i,
// with a probability p0 about the share of the image points that lie in a disc of the
// threshold's radius about a prediction. The inliers beyond the five are then
// Binomial(N - 5, p0), and over M scored models the chance that any of them collects k inliers
// is at most M P(Binomial(N - 5, p0) >= k - 5) (the union, or Bonferroni, bound).
#pragma once

#include "robust/reprojection.h"

namespace quorv {

// The box spanned by the image points, u 2xN column-major.
struct ImageExtent {
  double minU = 0.0, maxU = 0.0, minV = 0.0, maxV = 0.0;
  double area() const { return (maxU - minU) * (maxV - minV); }
  double diagonal() const;
};

ImageExtent imageExtent(const double* u, int n);

// p0 for the model pose on the first n observations: the larger of pi threshold^2 / (area of the
// box) and the share of the pairs of a point X_i and the image point u_j of another
// correspondence (j != i) that the pose explains within the threshold, with X_i projected at the
// scan time of u_j. The pairs are those of unrelated data, so their share follows clustered or
// peaked image points and models whose predictions follow the scan line; the box keeps few
// points from giving a share of zero. Every pair is tested for N up to 128; beyond, each of
// ceil(16384 / N) rounds pairs every i with j = (i + offset) mod N, the offsets spread evenly
// over 1 to N - 1. At most 1. The pairs are decided by the error of the observations alone,
// without a camera's check of the exact pixel error (Observations::camera), which could only
// make fewer of them near: the share is then at least the one the inliers' rule gives.
double chanceInlierProbability(const RollingShutterPose& pose, const Observations& o, int n,
                               double threshold, const ImageExtent& extent);

// log P(Binomial(trials, p) >= successes); 0 (probability 1) for successes <= 0.
double logBinomialTail(int trials, double p, int successes);

}  // namespace quorv
