#include "robust/verticalCheck.h"

#include <limits>
#include <vector>

#include "robust/refine.h"
#include "robust/sampler.h"
#include "robust/scorePoints.h"
#include "solver/p3p.h"

namespace quorv {

namespace {

// Local optimisation and final refinement as for the estimator's models.
constexpr int kLocalRounds = 2;
constexpr int kLocalIterations = 10;
constexpr int kFinalRounds = 4;
constexpr int kFinalIterations = 50;

// The estimator of ransacLoop.h for still poses with a free rotation.
class FreeStillEstimator {
 public:
  using Model = RollingShutterPose;
  static constexpr int kSampleSize = 3;
  static constexpr int kMaxModels = kMaxP3PPoses;
  static constexpr int kProposalSize = 0;
  static constexpr int kMaxProposals = 0;

  FreeStillEstimator(const Observations& o, int n, double threshold, double lossScale)
      : o_(o), n_(n), points_(still(o), n), threshold_(threshold) {
    refineOptions_.lossScale = lossScale;
    refineOptions_.freeRotation = true;
    refineOptions_.verticalWeight = 0.0;
    refineOptions_.still = true;
    inliers_.reserve(n);
  }

  int pointCount() const { return n_; }

  int fit(const int* sample, Model* models) const {
    double X[9], u[6];
    for (int k = 0; k < kSampleSize; ++k) {
      for (int c = 0; c < 3; ++c) X[3 * k + c] = o_.X[3 * sample[k] + c];
      for (int c = 0; c < 2; ++c) u[2 * k + c] = o_.u[2 * sample[k] + c];
    }
    return solveP3P(X, u, models);
  }

  double score(const Model& pose, double bound) const {
    return truncatedScore(pose, points_, threshold_, bound);
  }

  int gatherInliers(const Model& pose) {
    const double threshold2 = threshold_ * threshold_;
    inliers_.clear();
    forEachError(pose, o_, n_, threshold2, [&](int i, double, double e2) {
      if (e2 < threshold2) inliers_.push_back(i);
    });
    return static_cast<int>(inliers_.size());
  }

  Model refineOnInliers(const Model& start, int rounds, int iterations) {
    RefineOptions options = refineOptions_;
    options.maxIterations = iterations;
    Model pose = start;
    std::vector<int> previous;
    for (int round = 0; round < rounds; ++round) {
      if (gatherInliers(pose) < kSampleSize + 1) break;
      if (round > 0 && inliers_ == previous) break;
      pose = refinePose(Eigen::Matrix3d::Identity(), pose, o_, inliers_.data(),
                        static_cast<int>(inliers_.size()), options);
      previous.swap(inliers_);
    }
    return pose;
  }

  Model localOptimise(const Model& pose) {
    return refineOnInliers(pose, kLocalRounds, kLocalIterations);
  }

 private:
  // The observations scored to first order: a still pose has no motion to score otherwise.
  static Observations still(Observations o) {
    o.motion = MotionModel::linear;
    return o;
  }

  Observations o_;
  int n_;
  PointBlocks points_;
  double threshold_;
  RefineOptions refineOptions_;
  std::vector<int> inliers_;
};

}  // namespace

FreeStillPose bestFreeStillPose(const Observations& observations, int n, double threshold,
                                double lossScale, std::uint64_t seed,
                                const RansacLoopOptions& loopOptions) {
  FreeStillEstimator estimator(observations, n, threshold, lossScale);
  UniformSampler sampler(n, seed);
  RansacLoopOptions options = loopOptions;
  options.proposals = false;
  const RansacLoopResult<RollingShutterPose> loop = ransacLoop(estimator, sampler, options);
  FreeStillPose result;
  if (!(loop.bestScore < std::numeric_limits<double>::infinity())) return result;
  const RollingShutterPose refined =
      estimator.refineOnInliers(loop.best, kFinalRounds, kFinalIterations);
  const double bound = std::numeric_limits<double>::infinity();
  const double refinedScore = estimator.score(refined, bound);
  result.found = true;
  result.pose = refinedScore <= loop.bestScore ? refined : loop.best;
  result.score = std::min(refinedScore, loop.bestScore);
  return result;
}

}  // namespace quorv
