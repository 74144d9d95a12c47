#include "poseEstimator.h"

#include "alignmentRotation.h"
#include "reprojection.h"

namespace quorv {

namespace {

// Local optimisation refines each new best model briefly: two rounds of inliers, each of at
// most ten steps, are enough to settle a sample's model near its consensus.
constexpr int kLocalRounds = 2;
constexpr int kLocalIterations = 10;

bool isFinite(const RollingShutterPose& p) {
  return p.R.allFinite() && p.w.allFinite() && p.t.allFinite() && p.C.allFinite();
}

}  // namespace

namespace {

Observations plainObservations(const double* X, const double* u, int shutterFlag) {
  Observations o;
  o.X = X;
  o.u = u;
  o.shutterFlag = shutterFlag;
  return o;
}

}  // namespace

PoseEstimator::PoseEstimator(const double* g, const double* X, const double* u, int n,
                             int shutterFlag, const RansacOptions& options)
    : PoseEstimator(g, plainObservations(X, u, shutterFlag), n, options) {}

PoseEstimator::PoseEstimator(const double* g, const Observations& observations, int n,
                             const RansacOptions& options, ScanTimeSolver scanSolver)
    : g_(g),
      o_(observations),
      n_(n),
      points_(observations, n),
      minimalSolver_(options.minimalSolver),
      scanSolver_(scanSolver),
      threshold_(options.threshold),
      Ra_(computeAlignmentRotation(g)) {
  refineOptions_.lossScale = options.lossScale > 0.0 ? options.lossScale : options.threshold;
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
  return truncatedScore(pose, points_, threshold_, bound);
}

PoseEstimator::Model PoseEstimator::localOptimise(const Model& pose) {
  return refineOnInliers(pose, kLocalRounds, kLocalIterations);
}

int PoseEstimator::inlierCount(const Model& pose) {
  const double threshold2 = threshold_ * threshold_;
  inlierIndices_.clear();
  for (int i = 0; i < n_; ++i)
    if (squaredReprojectionError(pose, o_, i) < threshold2) inlierIndices_.push_back(i);
  return static_cast<int>(inlierIndices_.size());
}

int PoseEstimator::simplerInlierCount(const Model& pose) {
  Model still = pose;
  still.w.setZero();
  still.t.setZero();
  return inlierCount(still);
}

PoseEstimator::Model PoseEstimator::refineOnInliers(const Model& start, int rounds,
                                                    int iterations) {
  RefineOptions refineOptions = refineOptions_;
  refineOptions.maxIterations = iterations;
  Model pose = start;
  std::vector<int> previous;
  for (int round = 0; round < rounds; ++round) {
    if (inlierCount(pose) < kSampleSize) break;
    if (round > 0 && inlierIndices_ == previous) break;
    pose = refinePose(Ra_, pose, o_, inlierIndices_.data(), static_cast<int>(inlierIndices_.size()),
                      refineOptions);
    ++refinements_;
    previous.swap(inlierIndices_);
  }
  return pose;
}

}  // namespace quorv
