#include "robust/poseEstimator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "robust/ransacLoop.h"
#include "robust/reprojection.h"
#include "solver/alignmentRotation.h"

namespace quorv {

namespace {

// Local optimisation refines each new best model briefly: two rounds of inliers, each of at
// most ten steps, are enough to settle a sample's model near its consensus.
constexpr int kLocalRounds = 2;
constexpr int kLocalIterations = 10;
// The local optimisation of a measured vertical refines on at most this many of a model's
// inliers (spread over them): it brings the model to its consensus, which the final refinement
// then fits on all of them.
constexpr int kLocalPoints = 100;
// A round at a widened threshold only brings the model nearer its inliers: a few steps.
constexpr int kWideIterations = 4;
// The fewest inliers a still pose of a free rotation is refined on: four points give eight
// equations for its six unknowns, and the tilt prior two more.
constexpr int kFewestStill = 4;
// Fewer points than twice a moving pose's twelve unknowns determine its motion poorly.
constexpr int kFewPoints = 24;

}  // namespace

namespace {

// Schwarz's criterion for this many more unknowns over the 2 k residuals of k inliers.
double schwarzPenalty(int unknowns, int inliers) {
  return unknowns * std::log(2.0 * std::max(inliers, 1));
}

}  // namespace

namespace {

// At most most of indices, evenly spread over them.
void thin(std::vector<int>& indices, int most) {
  const int n = static_cast<int>(indices.size());
  if (most <= 0 || n <= most) return;
  for (int k = 0; k < most; ++k) indices[k] = indices[static_cast<long>(k) * n / most];
  indices.resize(most);
}

}  // namespace

double motionPenalty(int inliers) { return schwarzPenalty(6, inliers); }
double tiltPenalty(int inliers) { return schwarzPenalty(2, inliers); }

namespace {

bool isFinite(const RollingShutterPose& p) {
  return p.R.allFinite() && p.w.allFinite() && p.t.allFinite() && p.C.allFinite();
}

}  // namespace

PoseEstimator::PoseEstimator(const double* g, const Observations& observations, int n,
                             const RansacOptions& options, ScanTimeSolver scanSolver, double widest)
    : g_(g),
      o_(observations),
      n_(n),
      points_(observations, n),
      minimalSolver_(options.minimalSolver),
      scanSolver_(scanSolver),
      threshold_(options.threshold),
      scoreThreshold_(options.threshold),
      Ra_(computeAlignmentRotation(g)) {
  refineOptions_.lossScale = options.lossScale > 0.0 ? options.lossScale : options.threshold;
  const double noise = options.threshold / kThresholdInNoiseSigmas;
  noiseVariance_ = noise * noise;
  if (options.verticalSigma > 0.0) {
    refineOptions_.freeRotation = true;
    refineOptions_.verticalWeight = noise / options.verticalSigma;
    refineOptions_.convergence = kMeasuredConvergence;
    scoreThreshold_ = std::max(
        options.threshold, std::min(options.threshold + kWidening * options.verticalSigma, widest));
  }
  stillOnly_ = options.motionModel == MotionModel::none;
  inlierIndices_.reserve(n);
}

int PoseEstimator::fit(const int* sample, Model* models) {
  for (int k = 0; k < kSampleSize; ++k) {
    for (int c = 0; c < 3; ++c) sampleX_[3 * k + c] = o_.X[3 * sample[k] + c];
    for (int c = 0; c < 2; ++c) sampleU_[2 * k + c] = o_.u[2 * sample[k] + c];
    sampleS_[k] = o_.scanTime(sample[k]);
  }
  const int solutions =
      scanSolver_ != nullptr
          ? scanSolver_(g_, sampleX_, sampleU_, sampleS_, o_.shutterFlag, C_, t_, R_, w_)
          : minimalSolver_(g_, sampleX_, sampleU_, 0.0, o_.shutterFlag, C_, t_, R_, w_);
  int count = 0;
  for (int j = 0; j < solutions && j < kMaxModels; ++j) {
    Model& pose = models[count];
    pose.R = Eigen::Map<const Eigen::Matrix3d>(R_ + 9 * j);
    pose.w = Eigen::Map<const Eigen::Vector3d>(w_ + 3 * j);
    pose.t = Eigen::Map<const Eigen::Vector3d>(t_ + 3 * j);
    pose.C = Eigen::Map<const Eigen::Vector3d>(C_ + 3 * j);
    if (isFinite(pose)) ++count;
  }
  return count;
}

int PoseEstimator::propose(const int* pair, Model* models) const {
  return solveUprightPair(Ra_, o_.X + 3 * pair[0], o_.u + 2 * pair[0], o_.X + 3 * pair[1],
                          o_.u + 2 * pair[1], models);
}

double PoseEstimator::score(const Model& pose, double bound) const {
  return truncatedScore(pose, points_, scoreThreshold_, bound);
}

double PoseEstimator::thresholdScore(const Model& pose) const {
  return truncatedScore(pose, points_, threshold_, std::numeric_limits<double>::infinity());
}

PoseEstimator::Model PoseEstimator::localOptimise(const Model& pose) {
  // A vertical taken as exact refines every model with its motion, as before the still poses.
  if (!refineOptions_.freeRotation)
    return refineOnInliers(pose, kLocalRounds, kLocalIterations, stillOnly_);
  const bool still = stillOnly_ || isStill(pose);
  // The points a moving model of few points explains roughly, before its optimisation.
  const bool few = !still && n_ < 2 * kFewPoints;
  const int explained = few ? collect(pose, scoreThreshold_, nullptr) : 0;
  if (few) rough_ = inlierIndices_;
  Model local = shrinkingRefinement(pose, still);
  // A still model may be the still part of a moving camera (a band of its image): its moving
  // form, optimised the same way, is kept where it shows the motion.
  if (still && !stillOnly_) {
    const Model moving = shrinkingRefinement(local, false);
    if (motionEvidence(local, moving) > motionPenalty(gatherInliers(moving))) local = moving;
  }
  // A moving model that explains most of few points roughly, and whose optimisation leaves some
  // of them unexplained, may be a still camera whose tilt the motion absorbed: a sample's motion
  // fits a vertical some degrees off to its five points, and the optimisation of twelve
  // unknowns on a few more finds no better. The still pose of those points, optimised as a
  // still model is, is kept where it scores better.
  if (few && explained >= kFewestStill && explained < kFewPoints && 2 * explained > n_ &&
      gatherInliers(local) < explained) {
    Model stillForm = pose;
    stillForm.w.setZero();
    stillForm.t.setZero();
    RefineOptions options = refineOptions_;
    options.maxIterations = kLocalIterations;
    options.still = true;
    options.lossScale = scoreThreshold_;
    stillForm = refinePose(Ra_, stillForm, o_, rough_.data(), explained, options);
    ++refinements_;
    const Model alternative = localOptimise(stillForm);
    const double unbounded = std::numeric_limits<double>::infinity();
    if (score(alternative, unbounded) < score(local, unbounded)) local = alternative;
  }
  return local;
}

bool PoseEstimator::unexplainedStructure(int wide, int narrow) {
  return wide > narrow + kStructureShare * narrow + kStructureMinimum;
}

int PoseEstimator::collect(const Model& pose, double t, int* narrow) {
  const double t2 = t * t, threshold2 = threshold_ * threshold_;
  const double reach2 = std::max(t2, threshold2);
  inlierIndices_.clear();
  int within = 0;
  forEachError(pose, o_, n_, reach2, [&](int i, double, double e2) {
    if (e2 < t2) inlierIndices_.push_back(i);
    within += e2 < threshold2;
  });
  if (narrow != nullptr) *narrow = within;
  return static_cast<int>(inlierIndices_.size());
}

PoseEstimator::Model PoseEstimator::shrinkingRefinement(const Model& start, bool still) {
  // From a widened threshold down: a model of a vertical off by some degrees explains the bulk
  // of its inliers only roughly, and each round brings it nearer. The rounds start at the
  // narrowest threshold of the schedule that holds what the widened one does, so a model that
  // misses its inliers by little starts near the threshold, and one that misses nothing (no
  // more points within the widened threshold than unexplainedStructure allows) has only the
  // rounds at the threshold.
  constexpr int kMaxSteps = 8;
  double thresholds[kMaxSteps];
  int steps = 0;
  for (double t = scoreThreshold_; t > threshold_ && steps < kMaxSteps; t /= kWideningStep)
    thresholds[steps++] = t;
  Model pose = start;
  if (steps > 0) {
    int counts[kMaxSteps] = {};
    const double threshold2 = threshold_ * threshold_;
    int narrow = 0;
    forEachError(pose, o_, n_, thresholds[0] * thresholds[0], [&](int, double, double e2) {
      narrow += e2 < threshold2;
      for (int k = 0; k < steps && e2 < thresholds[k] * thresholds[k]; ++k) ++counts[k];
    });
    int first = steps;  // none
    if (unexplainedStructure(counts[0], narrow)) {
      first = 0;
      while (first + 1 < steps && !unexplainedStructure(counts[0], counts[first + 1])) ++first;
    }
    RefineOptions wide = refineOptions_;
    wide.maxIterations = kWideIterations;
    wide.still = still;
    int rounds = 0;
    for (int k = first; k < steps; ++k) {
      if (collect(pose, thresholds[k], nullptr) < (still ? kFewestStill : kSampleSize + 1)) break;
      thin(inlierIndices_, kLocalPoints);
      wide.lossScale = thresholds[k];
      pose = refinePose(Ra_, pose, o_, inlierIndices_.data(),
                        static_cast<int>(inlierIndices_.size()), wide);
      ++refinements_;
      ++rounds;
    }
    // The widened rounds have brought the model to its inliers: one round at the threshold.
    if (rounds > 0) return refineOnInliers(pose, 1, kLocalIterations, still, kLocalPoints);
  }
  return refineOnInliers(pose, kLocalRounds, kLocalIterations, still, kLocalPoints);
}

int PoseEstimator::gatherInliers(const Model& pose) {
  collectInliers(pose, points_, threshold_, inlierIndices_);
  return static_cast<int>(inlierIndices_.size());
}

int PoseEstimator::simplerInlierCount(const Model& pose) {
  Model still = pose;
  still.w.setZero();
  still.t.setZero();
  return gatherInliers(still);
}

bool PoseEstimator::simplerModelHolds(const Model& best, int inliers, int simplerInliers) {
  if (!refineOptions_.freeRotation) return simplerInliers >= kShareKeptBySimplerModel * inliers;
  if (stillOnly_ || isStill(best)) return true;
  Model still = best;
  still.w.setZero();
  still.t.setZero();
  return !(motionEvidence(still, best) > motionPenalty(inliers));
}

double PoseEstimator::motionEvidence(const Model& still, const Model& moving) {
  return (thresholdScore(still) - thresholdScore(moving)) / motionNoiseVariance(moving);
}

double PoseEstimator::motionNoiseVariance(const Model& moving) {
  constexpr int kMovingUnknowns = 12;
  const int k = gatherInliers(moving);
  if (2 * k <= kMovingUnknowns) return noiseVariance_;
  double sum = 0.0;
  for (int i : inlierIndices_) sum += squaredReprojectionError(moving, o_, i);
  return std::max(noiseVariance_, sum / (2 * k - kMovingUnknowns));
}

bool PoseEstimator::verticalOff(const Model& pose, bool still, Model& kept) {
  const int k = gatherInliers(pose);
  const int unknowns = still ? 6 : 12;
  if (k * 2 <= unknowns) return true;
  double sum = 0.0;
  for (int i : inlierIndices_) sum += squaredReprojectionError(pose, o_, i);
  // The variance of each coordinate's noise from the inliers' residuals, left by the fit.
  const double variance = sum / (2 * k - unknowns);
  if (!(variance > 0.0)) return true;
  const TiltTest test =
      tiltTest(Ra_, pose, o_, inlierIndices_.data(), k, refineOptions_.lossScale, still);
  if (test.statistic / variance > tiltPenalty(k)) return true;
  kept = test.kept;
  return false;
}

PoseEstimator::Model PoseEstimator::refineOnInliers(const Model& start, int rounds, int iterations,
                                                    bool still, int most) {
  RefineOptions refineOptions = refineOptions_;
  refineOptions.maxIterations = iterations;
  refineOptions.still = still;
  Model pose = start;
  const int fewest = refineOptions_.freeRotation && still ? kFewestStill : kSampleSize;
  std::vector<int> previous, used;
  for (int round = 0; round < rounds; ++round) {
    if (gatherInliers(pose) < fewest) break;
    if (round > 0 && inlierIndices_ == previous) break;
    used = inlierIndices_;
    thin(used, most);
    pose = refinePose(Ra_, pose, o_, used.data(), static_cast<int>(used.size()), refineOptions);
    ++refinements_;
    previous.swap(inlierIndices_);
  }
  return pose;
}

}  // namespace quorv
