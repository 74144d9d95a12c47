#include "quorv/ransac.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "alignmentRotation.h"
#include "consensus.h"
#include "refine.h"

namespace quorv {

namespace {

constexpr int kSampleSize = 5;
constexpr int kFinalRounds = 4;
constexpr int kLocalIterations = 10;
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

bool isFinite(const RollingShutterPose& p) {
  return p.R.allFinite() && p.w.allFinite() && p.t.allFinite() && p.C.allFinite();
}

bool validOptions(const RansacOptions& o) {
  return o.threshold > 0.0 && std::isfinite(o.threshold) && o.confidence > 0.0 &&
         o.confidence < 1.0 && o.maxIterations >= 1 && o.minIterations >= 0 &&
         o.minIterations <= o.maxIterations && o.lossScale >= 0.0 && std::isfinite(o.lossScale) &&
         o.minInliers >= kSampleSize && o.significance > 0.0 && o.significance <= 1.0 &&
         o.minimalSolver != nullptr;
}

// Samples needed so that, with the inlier share of the best model, an all-inlier sample has
// been drawn with the given confidence.
long samplesNeeded(int inliers, int n, double confidence, int maxIterations) {
  const double allInlier = std::pow(static_cast<double>(inliers) / n, kSampleSize);
  if (allInlier >= 1.0) return 0;
  if (allInlier <= 0.0) return maxIterations;
  const double k = std::ceil(std::log(1.0 - confidence) / std::log1p(-allInlier));
  return k < maxIterations ? static_cast<long>(k) : maxIterations;
}

class Estimator {
 public:
  Estimator(const double* g, const double* X, const double* u, int n, int shutterFlag,
            const RansacOptions& options)
      : X_(X),
        u_(u),
        n_(n),
        shutterFlag_(shutterFlag),
        options_(options),
        Ra_(computeAlignmentRotation(g)),
        threshold2_(options.threshold * options.threshold) {
    refineOptions_.lossScale = options.lossScale > 0.0 ? options.lossScale : options.threshold;
    inlierIndices_.reserve(n);
  }

  double score(const RollingShutterPose& pose, double bound) const {
    return truncatedScore(pose, X_, u_, n_, shutterFlag_, options_.threshold, bound);
  }

  // Collects the inliers of pose into inlierIndices_ and returns their number.
  int collectInliers(const RollingShutterPose& pose) {
    inlierIndices_.clear();
    for (int i = 0; i < n_; ++i)
      if (squaredReprojectionError(pose, X_ + 3 * i, u_ + 2 * i, shutterFlag_) < threshold2_)
        inlierIndices_.push_back(i);
    return static_cast<int>(inlierIndices_.size());
  }

  // The pose refined on the inliers of start, chosen anew after each round until they settle.
  RollingShutterPose refineOnInliers(const RollingShutterPose& start, int rounds, int iterations) {
    RefineOptions refineOptions = refineOptions_;
    refineOptions.maxIterations = iterations;
    RollingShutterPose pose = start;
    std::vector<int> previous;
    for (int round = 0; round < rounds; ++round) {
      if (collectInliers(pose) < kSampleSize) break;
      if (round > 0 && inlierIndices_ == previous) break;
      pose = refinePose(Ra_, pose, X_, u_, inlierIndices_.data(),
                        static_cast<int>(inlierIndices_.size()), shutterFlag_, refineOptions);
      ++refinements_;
      previous.swap(inlierIndices_);
    }
    return pose;
  }

  // Models refined so far: each is one more model whose consensus was examined.
  long refinements() const { return refinements_; }

 private:
  const double* X_;
  const double* u_;
  int n_;
  int shutterFlag_;
  const RansacOptions& options_;
  Eigen::Matrix3d Ra_;
  double threshold2_;
  RefineOptions refineOptions_;
  std::vector<int> inlierIndices_;
  long refinements_ = 0;
};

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

const char* statusName(RansacStatus status) {
  switch (status) {
    case RansacStatus::success:
      return "success";
    case RansacStatus::tooFewPoints:
      return "tooFewPoints";
    case RansacStatus::nonFiniteInput:
      return "nonFiniteInput";
    case RansacStatus::zeroVertical:
      return "zeroVertical";
    case RansacStatus::invalidOptions:
      return "invalidOptions";
    case RansacStatus::uncalibratedImagePoints:
      return "uncalibratedImagePoints";
    case RansacStatus::thresholdTooLarge:
      return "thresholdTooLarge";
    case RansacStatus::noModel:
      return "noModel";
    case RansacStatus::notSignificant:
      return "notSignificant";
  }
  return "unknown";
}

const char* statusMessage(RansacStatus status) {
  switch (status) {
    case RansacStatus::success:
      return "success";
    case RansacStatus::tooFewPoints:
      return "fewer than five correspondences with finite X and u";
    case RansacStatus::nonFiniteInput:
      return "g holds a NaN or an infinity";
    case RansacStatus::zeroVertical:
      return "g is zero and gives no vertical direction";
    case RansacStatus::invalidOptions:
      return "invalid options";
    case RansacStatus::thresholdTooLarge:
      return "the threshold makes nearly every image point an inlier: thresholds are in "
             "calibrated units, pixels divided by the focal length";
    case RansacStatus::uncalibratedImagePoints:
      return "half of the image points lie more than 10 units from the optical axis: image "
             "points are calibrated coordinates, pixels multiplied by the inverse of the camera "
             "matrix";
    case RansacStatus::noModel:
      return "no model with enough inliers";
    case RansacStatus::notSignificant:
      return "the best model's inliers could have arisen by chance";
  }
  return "unknown status";
}

RansacResult estimatePoseRansac(const double* g, const double* X, const double* u, int n,
                                int shutterFlag, const RansacOptions& options) {
  if (!validOptions(options)) return failure(RansacStatus::invalidOptions, n);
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

  Estimator estimator(g, X, u, m, shutterFlag, options);
  std::mt19937_64 rng(options.seed);
  std::vector<int> order(m);
  for (int i = 0; i < m; ++i) order[i] = i;

  RollingShutterPose best;
  double bestScore = std::numeric_limits<double>::infinity();
  long needed = options.maxIterations;
  long modelsScored = 0;
  int iterations = 0;
  double sampleX[3 * kSampleSize], sampleU[2 * kSampleSize];
  double C[3 * kMaxPoseSolutions], t[3 * kMaxPoseSolutions];
  double R[9 * kMaxPoseSolutions], w[3 * kMaxPoseSolutions];

  while (iterations < options.maxIterations &&
         (iterations < options.minIterations || iterations < needed)) {
    ++iterations;
    // Five distinct correspondences: the first five places of a partial shuffle.
    for (int k = 0; k < kSampleSize; ++k) {
      const int j = std::uniform_int_distribution<int>(k, m - 1)(rng);
      std::swap(order[k], order[j]);
      for (int c = 0; c < 3; ++c) sampleX[3 * k + c] = X[3 * order[k] + c];
      for (int c = 0; c < 2; ++c) sampleU[2 * k + c] = u[2 * order[k] + c];
    }
    const int solutions = options.minimalSolver(g, sampleX, sampleU, 0.0, shutterFlag, C, t, R, w);

    bool improved = false;
    for (int j = 0; j < solutions && j < kMaxPoseSolutions; ++j) {
      RollingShutterPose pose;
      pose.R = Eigen::Map<const Eigen::Matrix3d>(R + 9 * j);
      pose.w = Eigen::Map<const Eigen::Vector3d>(w + 3 * j);
      pose.t = Eigen::Map<const Eigen::Vector3d>(t + 3 * j);
      pose.C = Eigen::Map<const Eigen::Vector3d>(C + 3 * j);
      if (!isFinite(pose)) continue;
      ++modelsScored;
      const double s = estimator.score(pose, bestScore);
      if (s < bestScore) {
        bestScore = s;
        best = pose;
        improved = true;
      }
    }
    if (!improved) continue;

    if (options.localOptimisation) {
      const RollingShutterPose local = estimator.refineOnInliers(best, 2, kLocalIterations);
      const double s = estimator.score(local, bestScore);
      if (s < bestScore) {
        bestScore = s;
        best = local;
      }
    }
    needed =
        samplesNeeded(estimator.collectInliers(best), m, options.confidence, options.maxIterations);
  }

  if (!(bestScore < std::numeric_limits<double>::infinity()))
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
  result.models = modelsScored + estimator.refinements();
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
