// The estimator of ransacLoop.h for the five-point problem: models are rolling-shutter poses
// from a minimal solver with the layout of solvePose, proposed also as still upright poses of
// two correspondences (uprightPair.h, w = t = 0), scored by their truncated (MSAC)
// reprojection error over all points, each projected at its own scan time with the
// observations' motion model, and optimised locally by refinement (refine.h) on their inliers.
#pragma once

#include <Eigen/Core>
#include <vector>

#include "quorv/ransac.h"
#include "refine.h"
#include "reprojection.h"
#include "scanTimes.h"
#include "scorePoints.h"
#include "uprightPair.h"

namespace quorv {

class PoseEstimator {
 public:
  using Model = RollingShutterPose;
  static constexpr int kSampleSize = 5;
  static constexpr int kMaxModels = kMaxPoseSolutions;
  static constexpr int kProposalSize = 2;
  static constexpr int kMaxProposals = kMaxUprightPairPoses;

  // X 3xn and u 2xn, column-major, all finite; the arrays must outlive the estimator.
  PoseEstimator(const double* g, const double* X, const double* u, int n, int shutterFlag,
                const RansacOptions& options);
  // On observations with their scan times and motion model (the arrays must outlive the
  // estimator). With scanSolver, samples are solved at their scan times by it instead of by
  // options.minimalSolver.
  PoseEstimator(const double* g, const Observations& observations, int n,
                const RansacOptions& options, ScanTimeSolver scanSolver = nullptr);

  int pointCount() const { return n_; }
  // The finite solutions of the minimal solver on the sample, in its order.
  int fit(const int* sample, Model* models);
  // The upright poses of the pair without motion along the scan line.
  int propose(const int* pair, Model* models) const;
  double score(const Model& pose, double bound) const;
  // The pose refined on its inliers in a few short rounds (kLocalRounds, kLocalIterations).
  Model localOptimise(const Model& pose);
  // The points of pose below the threshold; their indices stay in inlierIndices().
  int inlierCount(const Model& pose);
  // The inliers of pose without motion along the scan line (w = t = 0), the proposals' model.
  int simplerInlierCount(const Model& pose);
  const std::vector<int>& inlierIndices() const { return inlierIndices_; }

  // The pose refined on the inliers of start, chosen anew after each round until they settle
  // or rounds is reached; each round of refinement counts as one more model examined.
  Model refineOnInliers(const Model& start, int rounds, int iterations);

  // Models refined so far: each is one more model whose consensus was examined.
  long refinements() const { return refinements_; }

 private:
  const double* g_;
  Observations o_;
  int n_;
  ScorePoints points_;  // the observations in blocks of four, for the score
  MinimalSolver minimalSolver_;
  ScanTimeSolver scanSolver_;
  double threshold_;
  Eigen::Matrix3d Ra_;
  RefineOptions refineOptions_;
  std::vector<int> inlierIndices_;
  long refinements_ = 0;
  // The sample and the solver's output, in the layout of solvePose.
  double sampleX_[3 * kSampleSize], sampleU_[2 * kSampleSize], sampleS_[kSampleSize];
  double C_[3 * kMaxModels], t_[3 * kMaxModels], R_[9 * kMaxModels], w_[3 * kMaxModels];
};

}  // namespace quorv
