// Robust pose of a rolling-shutter camera with a known vertical direction from N >= 5
// correspondences, some of them wrong.
//
// Model: lambda_i (u_i, v_i, 1) = (I + s_i [w]x) R X_i + C + s_i t, s_i = v_i when shutterFlag
// is non-zero and u_i when it is zero, R (0, 1, 0) = g / |g| (conventions of solvePose.h).
//
// Random samples of five correspondences go to the minimal solver; every solution it returns is
// scored over all points by its truncated (MSAC) rolling-shutter reprojection error, each point
// projected at its own measured scan line. Each new best model is optimised locally on its
// inliers; the number of samples follows the usual adaptive rule for the requested confidence;
// the best model is finally refined on its inliers (refine.h) and the inliers are chosen anew.
#pragma once

#include <cstdint>
#include <vector>

#include "quorv/export.h"
#include "quorv/pose.h"
#include "quorv/solvePose.h"

namespace quorv {

// A minimal solver with the signature and solution layout of solvePose.
using MinimalSolver = int (*)(const double* g, const double* X, const double* u, double scalar,
                              int shutterFlag, double* C, double* t, double* R, double* w);

struct RansacOptions {
  // A point is an inlier when its reprojection error, in calibrated image units, is below the
  // threshold: 2e-3 is 2 px at a focal length of 1000 px.
  double threshold = 2e-3;
  int maxIterations = 10000;
  int minIterations = 10;  // samples drawn at least (never more than maxIterations)
  // Probability of having drawn at least one all-inlier sample when the loop stops early.
  double confidence = 0.999;
  std::uint64_t seed = 0;
  bool localOptimisation = true;  // refine each new best model on its inliers
  bool refine = true;             // refine the final model on its inliers
  // Inliers the final model needs for success (at least 5). A model fitted to five points
  // explains those five exactly, so raise this to demand support beyond the sample.
  int minInliers = 5;
  // Huber scale of the refinement in calibrated units; 0 means the threshold, so that the
  // inliers of a model are fitted by least squares and points beyond it pull linearly.
  double lossScale = 0.0;
  // The five-point solver; the fast path returns the same solutions in another order.
  MinimalSolver minimalSolver = solvePoseFast;
};

enum class RansacStatus {
  success,
  tooFewPoints,    // fewer than five correspondences
  nonFiniteInput,  // a NaN or infinity in g, X or u
  zeroVertical,    // g = (0, 0, 0) carries no direction
  invalidOptions,  // threshold not positive, confidence outside (0, 1), no iterations,
                   // minInliers below 5
  noModel,         // no model with minInliers inliers
};

QUORV_API const char* statusMessage(RansacStatus status);

struct RansacResult {
  RansacStatus status = RansacStatus::noModel;
  bool success() const { return status == RansacStatus::success; }
  // The estimate; all NaN unless success().
  RollingShutterPose pose;
  std::vector<std::uint8_t> inliers;  // 1 for an inlier of the final model, N entries
  int inlierCount = 0;
  int iterations = 0;  // samples drawn
  double rms = 0.0;    // RMS reprojection error of the inliers, calibrated units
};

// g: 3 doubles. X: 3xN points, u: 2xN calibrated image points, both column-major.
QUORV_API RansacResult estimatePoseRansac(const double* g, const double* X, const double* u, int n,
                                          int shutterFlag, const RansacOptions& options = {});

}  // namespace quorv
