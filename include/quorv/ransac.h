// Robust pose of a rolling-shutter camera with a known vertical direction from N >= 5
// correspondences, some of them wrong.
//
// Model: lambda_i (u_i, v_i, 1) = (I + s_i [w]x) R X_i + C + s_i t, s_i = v_i when shutterFlag
// is non-zero and u_i when it is zero (conventions of solvePose.h), with R (0, 1, 0) near g / |g|:
// the vertical is a measurement (verticalSigma, below), or exact (verticalSigma = 0).
//
// Random samples of five correspondences go to the minimal solver; every solution it returns is
// scored over all points by its truncated (MSAC) rolling-shutter reprojection error, each point
// projected at its own measured scan line. Each new best model is optimised locally on its
// inliers; the number of samples follows the usual adaptive rule for the requested confidence;
// the best model is finally refined on its inliers (refine.h) and the inliers are chosen anew.
//
// Upright proposals (uprightProposals, with the built-in solvers). After one five-point
// sample, random pairs give the poses of a camera that does not move along the scan line
// (w = t = 0: four unknowns, which two correspondences fix), scored and optimised locally like
// the solver's. On a still camera a pair is far more often all inliers than a sample of five
// (25 % against 3 % at half the points wrong), so far fewer samples reach the same confidence.
// The pairs' rule is trusted only where such a pose is sound: the best model found, with its
// motion removed, must still explain 80 % of its inliers. Otherwise (a moving camera), or once
// pairs would need more than three times as many draws as samples of five, or when the pairs'
// budget (the pairs that find an all-inlier pair at the smallest inlier share that samples of
// five can handle within maxIterations) passes without a consensus, the five-point samples
// take over with their own rule, counted from their first sample. iterations counts both
// kinds; every pose of a pair is one more model M of the success rule.
//
// The vertical as a measurement (verticalSigma > 0, the default 1 degree). No IMU gives the
// vertical exactly: an accelerometer's is off by some tenths of a degree to a few degrees, and a
// rotation off by e moves the image by about e times the focal length. The samples still take g
// as exact, but the loop scores them at the threshold widened by 1.5 verticalSigma, each new best
// model is optimised locally from that widened threshold down, and every refinement gives the
// rotation its three degrees of freedom with a tilt prior: the two components of the predicted
// up R (0, 1, 0) across g, weighted by the noise the threshold stands for over verticalSigma
// (1 / verticalSigma^2 against the image's 1 / noise^2). A vertical off by a few degrees then
// costs the estimate nothing; the returned pose keeps g exactly only where the images do not
// show its tilt off (the tilt's Wald statistic at the inliers' own noise below Schwarz's bound
// for two unknowns, 2 ln 2k for k inliers). result.vertical and verticalAngle report what the
// images give, to feed back to the filter that gave g.
//
// The motion only where the data show it. With a measured vertical the estimate is a still pose
// (w = t = 0, motionModel none) unless the moving pose lowers the truncated cost over all points
// by more than Schwarz's bound for its six more unknowns, 6 ln 2k noise variances, the noise
// being the threshold's (threshold / 2.5 in each coordinate) or the inliers' own if larger; the
// pairs' rule of the upright proposals holds on the same evidence (the best model's motion not
// shown against its still form). motionModel none forces a still pose; so does lineTime = 0.
//
// A vertical the images contradict is verticalInconsistent, not success: where the refined
// vertical is more than 5 verticalSigma from g, or where a consensus that needs the camera to
// turn by more than 0.3 rad during its scan lines, or that holds less than a third of the
// points, is explained better (by more than Schwarz's bound for six unknowns) by the poses of a
// free vertical (a robust still pose from samples of three, optimised locally under its own
// vertical) whose vertical is that far from g. The common causes: g negated, worldVertical of
// another axis, the IMU's reading not turned into the camera.
//
// verticalSigma = 0 takes g as exact: every pose keeps it, the motion is fitted as motionModel
// says, and the estimate is the one of versions before the vertical was a measurement, to the
// bit.
//
// A correspondence with a NaN or an infinity in X or u (or its scan time) is an outlier: it is
// never sampled, scored or refined on, and its inlier flag is 0.
//
// Success. The estimate succeeds only when its consensus is very unlikely to have arisen by
// chance (consensus.h). With N' finite correspondences, k inliers of the final model, M models
// examined (every finite solution of every sample, and every local or final refinement) and p0
// the chance that a point falls within the threshold of a wrong model's prediction,
//
//   chance = min(1, M P(Binomial(N' - 5, p0) >= k - 5)) <= significance   (default 1e-3),
//
// and k >= minInliers. p0 is the larger of pi threshold^2 / (area of the box spanned by the
// finite image points) and the share of the mismatched pairs (X_i, u_j), j != i, that the final
// model explains, so that clustered image points, a larger threshold and fewer points all ask
// for more inliers. Unrelated X and u then fail as notSignificant, while a true scene with a
// handful of inliers beyond the five passes; five correspondences alone never do. Raise
// significance towards 1 to accept weaker consensus (1 accepts any model with minInliers
// inliers); lower it to demand more. reports/eval_significance.cpp measures how often unrelated
// data and true scenes succeed (its figures: docs/robust_estimation.md).
//
// Refused before sampling: a threshold of a quarter of the box's diagonal or more, where nearly
// every point is an inlier of any model (a threshold in pixels on calibrated points:
// thresholdTooLarge), and pixel coordinates passed for calibrated ones, recognised by half of the
// finite image points having a coordinate beyond 10 (uncalibratedImagePoints); there a model can
// follow the data's structure in the wrong units well enough to pass the test.
//
// A real camera (options camera, or K and distortion; lineTime, referenceLine, readout): u holds
// raw pixels, unprojected before sampling through the camera's model (camera.h: COLMAP's models
// by name; K and distortion are OpenCV's model, the OPENCV or FULL_OPENCV camera); each point's
// scan time is its raw pixel row's (column's) distance from the reference line in the order of
// the readout, and its error is measured in the image, in pixels (to first order in the error,
// through the camera's derivative at the point). With a camera that has distortion, an inlier's
// predicted pixel, through the camera itself, lies within the threshold of its pixel as well:
// where the derivative nearly vanishes (a fisheye's rays near 90 degrees), a prediction far away
// can have a small first-order error. A pixel outside the camera's image, or one that does not
// unproject, is an outlier. The rule above then reads the threshold and the box in
// pixels, and pixels are not refused as uncalibratedImagePoints. worldVertical names the world
// axis of g; motionModel the motion of the final refinement. scanTimes gives each point's time
// itself, in seconds, with or without a camera.
#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "quorv/camera.h"
#include "quorv/export.h"
#include "quorv/pose.h"
#include "quorv/ransacOptionTable.h"
#include "quorv/solvePose.h"

namespace quorv {

// A minimal solver with the signature and solution layout of solvePose.
using MinimalSolver = PoseSolver;

// The default significance: by the bound, at most about one estimate in a thousand on unrelated
// data succeeds.
constexpr double kDefaultSignificance = 1e-3;

// How the pose moves along the scan line in the local optimisation, the final refinement and the
// final inliers: first order, R(s) = (I + s [w]x) R as in the minimal solver, or exactly,
// R(s) = exp(s [w]x) R; C(s) = C + s t in both; or not at all, a still pose (w = t = 0). The
// minimal solver is always first order.
enum class MotionModel { linear, exact, none };

// The default standard deviation of the given vertical's direction error, radians (see
// RansacOptions::verticalSigma).
constexpr double kDefaultVerticalSigma = 1.0 * 3.14159265358979323846 / 180.0;

// The options, their defaults and their ranges: one row each in ransacOptionTable.h, which
// documents them (and says how to add one).
struct RansacOptions {
#define QUORV_OPTION_MEMBER(Type, name, pyName, kind, range, defaultValue, ...) \
  Type name = defaultValue;
  QUORV_RANSAC_OPTIONS(QUORV_OPTION_MEMBER)
#undef QUORV_OPTION_MEMBER
};

enum class RansacStatus {
  success,
  tooFewPoints,    // fewer than five correspondences with finite X and u
  nonFiniteInput,  // a NaN or infinity in g
  zeroVertical,    // g = (0, 0, 0) carries no direction
  invalidOptions,  // threshold not positive, confidence outside (0, 1), no iterations,
                   // minIterations above maxIterations, minInliers below 5, significance
                   // outside (0, 1], no minimal solver
  // Half of the finite image points with a coordinate beyond 10 (84 degrees off the optical
  // axis): pixel coordinates, not calibrated ones.
  uncalibratedImagePoints,
  thresholdTooLarge,     // threshold of a quarter of the image points' diagonal or more
  noModel,               // no model with minInliers inliers
  notSignificant,        // the best model's consensus could have arisen by chance
  invalidCameraMatrix,   // K not finite, not invertible or not of the form above
  invalidDistortion,     // more than five coefficients, a non-finite one, or no K
  distortionTooStrong,   // half of the finite image points beyond where distortion folds
  invalidLineTime,       // lineTime negative or not finite, or no K
  invalidReferenceLine,  // referenceLine not finite, or no K
  invalidWorldVertical,  // worldVertical zero or not finite
  // The data contradict g: the refined vertical departs from it by far more than verticalSigma
  // allows, or a vertical far from g explains the consensus far better (a sign, worldVertical
  // or the camera-IMU rotation gone wrong).
  verticalInconsistent,
  invalidScanTimes,  // scanTimes not of n values, or given with lineTime or referenceLine
  invalidCamera,     // a camera that is no model's (default-constructed), or given with K
  invalidReadout,    // a readout that is none of the four, or one without K or a camera
  // Half of the finite image points outside the camera's image, [0, width] x [0, height]
  pixelsOutsideImage,
  // Half of the finite image points inside the image without a ray of the camera (beyond where
  // its distortion folds the image, or 90 degrees or more off the axis); distortionTooStrong
  // for the camera of K and distortion
  pixelsWithoutRay,
};

// The option ranges of RansacOptions, for callers that word their own messages: the first
// option outside its range (ransacOptionTable.h), in the order of the struct, or none.
// estimatePoseRansac refuses exactly these as invalidOptions. minIterations is out of range below
// 0 (minIterations) and above maxIterations (minIterationsAboveMax); minimalSolver when null.
enum class RansacOption {
  none,
#define QUORV_OPTION_ENUMERATOR(Type, name, pyName, kind, range, defaultValue, pyRank, mexRank, \
                                relation, ...)                                                  \
  QUORV_IF_CHECKED_##kind(name, ) QUORV_OPTION_RELATION relation
  QUORV_RANSAC_OPTIONS(QUORV_OPTION_ENUMERATOR)
#undef QUORV_OPTION_ENUMERATOR
};
QUORV_API RansacOption invalidOption(const RansacOptions& options);

// The status as a name (the enumerator: "success", "notSignificant", ...) and in words.
QUORV_API const char* statusName(RansacStatus status);
QUORV_API const char* statusMessage(RansacStatus status);
// The option a refused status is about (its C++ name, which starts statusMessage), or nullptr:
// "K" for invalidCameraMatrix, "distortion" for invalidDistortion and distortionTooStrong, ...
QUORV_API const char* statusOption(RansacStatus status);

// A motion model's name ("exact", "linear", "none"), and the model of a name: false for another.
QUORV_API const char* motionModelName(MotionModel model);
QUORV_API bool motionModelFromName(const char* name, MotionModel& model);

struct RansacResult {
  RansacStatus status = RansacStatus::noModel;
  bool success() const { return status == RansacStatus::success; }
  // The estimate; all NaN unless success().
  RollingShutterPose pose;
  std::vector<std::uint8_t> inliers;  // 1 for an inlier of the final model, N entries; all 0
                                      // unless success()
  // Inliers of the final model, also on noModel, notSignificant and verticalInconsistent (0
  // when no model was found or the call was refused before sampling); with a measured vertical,
  // the final model of data without a pose is often a still pose of fewer than the five inliers
  // its samples had.
  int inlierCount = 0;
  int iterations = 0;  // samples drawn: pairs and samples of five
  double rms = 0.0;    // RMS reprojection error of the inliers, calibrated units (pixels with
                       // a camera); NaN unless success()
  // The chance of the final consensus compared with significance, and the number M of models
  // examined that enters it; NaN and 0 when no model was found.
  double chance = 0.0;
  long models = 0;
  // The motion along the scan line of the returned model, its inliers, rms and chance: none for
  // a still pose (w = t = 0: motionModel none, lineTime 0, or a measured vertical where the data
  // do not show the motion); otherwise exact when options.motionModel is exact and the exact
  // refinement explains the inliers at least as well as the first-order model of the samples,
  // linear otherwise.
  MotionModel motionModel = MotionModel::linear;
  // The vertical of the returned pose, in camera coordinates at the reference time (unit
  // length: R worldVertical / |worldVertical|), and its angle to the given g, radians: what the
  // images say of the vertical, to feed back to the filter that gave g. Also on
  // verticalInconsistent; NaN otherwise.
  Eigen::Vector3d vertical = Eigen::Vector3d::Constant(std::numeric_limits<double>::quiet_NaN());
  double verticalAngle = std::numeric_limits<double>::quiet_NaN();
};

// g: 3 doubles. X: 3xN points, u: 2xN calibrated image points (raw pixels with options.camera
// or options.K), both column-major. shutterFlag picks the scan line of calibrated points, and
// the readout of a camera when options.readout is unset (non-zero: top to bottom, 0: left to
// right).
QUORV_API RansacResult estimatePoseRansac(const double* g, const double* X, const double* u, int n,
                                          int shutterFlag, const RansacOptions& options = {});

}  // namespace quorv
