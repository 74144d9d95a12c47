#include "quorv/ransac.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "consensus.h"
#include "poseEstimator.h"
#include "ransacLoop.h"
#include "reprojection.h"
#include "sampler.h"

namespace quorv {

namespace {

constexpr int kSampleSize = PoseEstimator::kSampleSize;
// The final refinement chooses the inliers anew at most this many times, stopping earlier once
// they no longer change.
constexpr int kFinalRounds = 4;
// A threshold of this share of the image points' diagonal or more makes nearly every point an
// inlier of any model.
constexpr double kLargestThresholdShare = 0.25;
// A calibrated image point (u, v) is the ray (u, v, 1): 10 is 84 degrees off the optical axis.
// Half of the image points beyond it is no camera's view but pixel coordinates.
constexpr double kLargestMedianCoordinate = 10.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool allFinite(const double* values, long count) {
  for (long k = 0; k < count; ++k)
    if (!std::isfinite(values[k])) return false;
  return true;
}

RollingShutterPose notAPose() {
  RollingShutterPose p;
  p.R.setConstant(kNaN);
  p.w.setConstant(kNaN);
  p.t.setConstant(kNaN);
  p.C.setConstant(kNaN);
  return p;
}

RansacResult failure(RansacStatus status, int n, int iterations = 0, int inlierCount = 0,
                     double chance = kNaN, long models = 0) {
  RansacResult result;
  result.status = status;
  result.pose = notAPose();
  result.inliers.assign(n > 0 ? n : 0, 0);
  result.inlierCount = inlierCount;
  result.iterations = iterations;
  result.rms = kNaN;
  result.chance = chance;
  result.models = models;
  return result;
}

}  // namespace

RansacOption invalidOption(const RansacOptions& o) {
  if (!(o.threshold > 0.0 && std::isfinite(o.threshold))) return RansacOption::threshold;
  if (!(o.maxIterations >= 1)) return RansacOption::maxIterations;
  if (!(o.minIterations >= 0)) return RansacOption::minIterations;
  if (!(o.minIterations <= o.maxIterations)) return RansacOption::minIterationsAboveMax;
  if (!(o.confidence > 0.0 && o.confidence < 1.0)) return RansacOption::confidence;
  if (!(o.minInliers >= kSampleSize)) return RansacOption::minInliers;
  if (!(o.significance > 0.0 && o.significance <= 1.0)) return RansacOption::significance;
  if (!(o.lossScale >= 0.0 && std::isfinite(o.lossScale))) return RansacOption::lossScale;
  if (o.minimalSolver == nullptr) return RansacOption::minimalSolver;
  return RansacOption::none;
}

RansacResult estimatePoseRansac(const double* g, const double* X, const double* u, int n,
                                int shutterFlag, const RansacOptions& options) {
  if (invalidOption(options) != RansacOption::none) return failure(RansacStatus::invalidOptions, n);
  if (n < kSampleSize) return failure(RansacStatus::tooFewPoints, n);
  if (!allFinite(g, 3)) return failure(RansacStatus::nonFiniteInput, n);
  if (g[0] == 0.0 && g[1] == 0.0 && g[2] == 0.0) return failure(RansacStatus::zeroVertical, n);

  // The correspondences with finite X and u, copied together; the others are outliers.
  std::vector<int> kept;
  kept.reserve(n);
  for (int i = 0; i < n; ++i)
    if (allFinite(X + 3L * i, 3) && allFinite(u + 2L * i, 2)) kept.push_back(i);
  const int m = static_cast<int>(kept.size());
  if (m < kSampleSize) return failure(RansacStatus::tooFewPoints, n);
  std::vector<double> keptX, keptU;
  if (m < n) {
    keptX.resize(3L * m);
    keptU.resize(2L * m);
    for (int k = 0; k < m; ++k) {
      for (int c = 0; c < 3; ++c) keptX[3L * k + c] = X[3L * kept[k] + c];
      for (int c = 0; c < 2; ++c) keptU[2L * k + c] = u[2L * kept[k] + c];
    }
    X = keptX.data();
    u = keptU.data();
  }

  std::vector<double> reach(m);
  for (int k = 0; k < m; ++k) reach[k] = std::max(std::abs(u[2 * k]), std::abs(u[2 * k + 1]));
  std::nth_element(reach.begin(), reach.begin() + m / 2, reach.end());
  if (reach[m / 2] > kLargestMedianCoordinate)
    return failure(RansacStatus::uncalibratedImagePoints, n);

  const ImageExtent extent = imageExtent(u, m);
  if (!(options.threshold < kLargestThresholdShare * extent.diagonal()))
    return failure(RansacStatus::thresholdTooLarge, n);

  PoseEstimator estimator(g, X, u, m, shutterFlag, options);
  UniformSampler sampler(m, options.seed);
  RansacLoopOptions loopOptions;
  loopOptions.maxIterations = options.maxIterations;
  loopOptions.minIterations = options.minIterations;
  loopOptions.confidence = options.confidence;
  loopOptions.localOptimisation = options.localOptimisation;
  const RansacLoopResult<RollingShutterPose> loop = ransacLoop(estimator, sampler, loopOptions);
  RollingShutterPose best = loop.best;
  const int iterations = loop.iterations;

  if (!(loop.bestScore < std::numeric_limits<double>::infinity()))
    return failure(RansacStatus::noModel, n, iterations);

  if (options.refine) {
    const RollingShutterPose refined =
        estimator.refineOnInliers(best, kFinalRounds, RefineOptions{}.maxIterations);
    // The bound of the loop's scores is the best score; compare full scores here.
    constexpr double kNoBound = std::numeric_limits<double>::infinity();
    if (estimator.score(refined, kNoBound) <= estimator.score(best, kNoBound)) best = refined;
  }

  RansacResult result;
  result.pose = best;
  result.iterations = iterations;
  result.inliers.assign(n, 0);
  double sum = 0.0;
  for (int k = 0; k < m; ++k) {
    const double e2 = squaredReprojectionError(best, X + 3 * k, u + 2 * k, shutterFlag);
    if (e2 < options.threshold * options.threshold) {
      result.inliers[kept[k]] = 1;
      ++result.inlierCount;
      sum += e2;
    }
  }

  // Every scored solution and every refined model is one model that could have collected its
  // inliers by chance.
  result.models = loop.modelsScored + estimator.refinements();
  const double models = static_cast<double>(result.models);
  const double p0 = chanceInlierProbability(best, X, u, m, shutterFlag, options.threshold, extent);
  const double logChance =
      std::min(0.0, std::log(models) +
                        logBinomialTail(m - kSampleSize, p0, result.inlierCount - kSampleSize));
  result.chance = std::exp(logChance);

  if (result.inlierCount < options.minInliers)
    return failure(RansacStatus::noModel, n, iterations, result.inlierCount, result.chance,
                   result.models);
  if (!(logChance <= std::log(options.significance)))
    return failure(RansacStatus::notSignificant, n, iterations, result.inlierCount, result.chance,
                   result.models);
  result.rms = std::sqrt(sum / result.inlierCount);
  result.status = RansacStatus::success;
  return result;
}

}  // namespace quorv
