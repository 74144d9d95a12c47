#include "quorv/ransac.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "camera/cameraOfOptions.h"
#include "quorv/ransacOptionInfo.h"
#include "robust/consensus.h"
#include "robust/poseEstimator.h"
#include "robust/ransacLoop.h"
#include "robust/reprojection.h"
#include "robust/sampler.h"
#include "robust/verticalCheck.h"
#include "solver/alignmentRotation.h"
#include "solver/scanTimes.h"

namespace quorv {

namespace {

constexpr int kSampleSize = PoseEstimator::kSampleSize;
// The final refinement chooses the inliers anew at most this many times, stopping earlier once
// they no longer change.
constexpr int kFinalRounds = 4;
// A threshold of this share of the image points' diagonal or more makes nearly every point an
// inlier of any model.
constexpr double kLargestThresholdShare = 0.25;
// The widened threshold of a measured vertical is at most this share of that diagonal.
constexpr double kWidestShare = 0.05;
// A calibrated image point (u, v) is the ray (u, v, 1): 10 is 84 degrees off the optical axis.
// Half of the image points beyond it is no camera's view but pixel coordinates.
constexpr double kLargestMedianCoordinate = 10.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A refined vertical this many of the vertical's standard deviations from the given one is not
// an error of the vertical's size: for a normal error in the two tilt angles, 5 sigma happens
// once in 270,000 estimates.
constexpr double kInconsistentVertical = 5.0;
// A consensus whose motion turns the camera by more than this, in radians, over the scan lines
// of its inliers is checked against the poses of a free vertical (a phone turned at 10 rad/s
// turns by 0.3 rad during a 30 ms readout; a wrong vertical absorbed into w turns it by tenths of
// a radian to many radians, and leaves a small consensus, checked too). The check draws enough
// samples of three to find the still pose of a consensus as large as this one with the
// estimate's confidence, at most kCheckSamples.
constexpr double kLargestTurn = 0.3;
// So is a consensus of less than this share of the finite correspondences: a wrong vertical,
// absorbed or not, leaves a band of the image at most.
constexpr double kSmallConsensus = 1.0 / 3.0;
constexpr int kCheckSamples = 1000;
constexpr int kCheckSampleSize = 3;
// Within the threshold, a point's error carried from the calibrated point to the image is taken
// to be its pixel error in the search where the two differ by at most this share of the
// threshold; the final inliers are checked against their pixel errors all the same.
constexpr double kCarriedErrorTolerance = 0.1;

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
                     double chance = kNaN, long models = 0,
                     MotionModel motion = MotionModel::linear) {
  RansacResult result;
  result.status = status;
  result.pose = notAPose();
  result.inliers.assign(n > 0 ? n : 0, 0);
  result.inlierCount = inlierCount;
  result.iterations = iterations;
  result.rms = kNaN;
  result.chance = chance;
  result.models = models;
  result.motionModel = motion;
  return result;
}

// The camera of the options, checked, with what the estimate needs of it: the focal length
// that converts pixels to calibrated units (1 without a camera), the scan line of the readout,
// the scan times' reference and scale, and the minimal solver that takes them.
struct CameraInput {
  RansacStatus status = RansacStatus::success;
  bool given = false;
  bool calibration = false;  // the camera of K and distortion
  Camera model;
  double focal = 1.0;      // sqrt(|fx fy|): pixels per calibrated unit of the threshold and rms
  int scanAxis = 1;        // the pixel coordinate of the scan line: 1 rows, 0 columns
  double scanSign = 1.0;   // -1 when the readout runs against it (bottom to top, right to left)
  double scanFocal = 1.0;  // fy (fx for columns): pixels per calibrated unit of scan line
  double referenceLine = 0.0;
  double timeScale = 1.0;  // w and t per second from w and t per calibrated unit of scan line
  ScanTimeSolver solver = nullptr;
};

// The form with per-point scan times of a built-in minimal solver; null for any other solver.
ScanTimeSolver builtInAtScanTimes(MinimalSolver solver) {
  if (solver == &::solvePoseFast) return solveFastAtScanTimes;
  if (solver == &::solvePose) return solveAtScanTimes;
  return nullptr;
}

CameraInput cameraInput(const RansacOptions& o, int shutterFlag) {
  CameraInput c;
  if (!o.worldVertical.allFinite() || o.worldVertical.isZero(0.0)) {
    c.status = RansacStatus::invalidWorldVertical;
    return c;
  }
  c.given = o.camera.has_value() || !o.K.empty();
  if (!c.given) {
    if (!o.distortion.empty()) c.status = RansacStatus::invalidDistortion;
    if (o.lineTime) c.status = RansacStatus::invalidLineTime;
    if (o.referenceLine) c.status = RansacStatus::invalidReferenceLine;
    if (o.readout) c.status = RansacStatus::invalidReadout;
    return c;
  }
  c.calibration = !o.camera;
  c.status = cameraOfOptions(o, c.model);
  if (c.status != RansacStatus::success) return c;
  const Readout readout = o.readout          ? *o.readout
                          : shutterFlag != 0 ? Readout::topToBottom
                                             : Readout::leftToRight;
  if (!(static_cast<int>(readout) >= 0 && static_cast<int>(readout) <= 3)) {
    c.status = RansacStatus::invalidReadout;
    return c;
  }
  // 0: a still camera, whose rows all see the same pose.
  if (o.lineTime && !(*o.lineTime >= 0.0 && std::isfinite(*o.lineTime))) {
    c.status = RansacStatus::invalidLineTime;
    return c;
  }
  if (o.referenceLine && !std::isfinite(*o.referenceLine)) {
    c.status = RansacStatus::invalidReferenceLine;
    return c;
  }
  // The built-in solvers take scan times; another minimal solver would not know them.
  c.solver = builtInAtScanTimes(o.minimalSolver);
  if (c.solver == nullptr) {
    c.status = RansacStatus::invalidOptions;
    return c;
  }
  const bool rows = readout == Readout::topToBottom || readout == Readout::bottomToTop;
  const bool reversed = readout == Readout::bottomToTop || readout == Readout::rightToLeft;
  c.focal = std::sqrt(std::abs(c.model.fx() * c.model.fy()));
  c.scanAxis = rows ? 1 : 0;
  c.scanSign = reversed ? -1.0 : 1.0;
  c.scanFocal = rows ? c.model.fy() : c.model.fx();
  c.referenceLine = o.referenceLine ? *o.referenceLine : rows ? c.model.cy() : c.model.cx();
  // s seconds = s calibrated * scanFocal * lineTime, and w s is the same angle in either unit.
  if (o.lineTime && *o.lineTime > 0.0) c.timeScale = 1.0 / (c.scanFocal * *o.lineTime);
  return c;
}

// The moving pose refined from best. With the exact motion, from best with the exact model,
// kept when it explains the data at least as well as best does to first order; far from the
// truth (a wrong model of unrelated data) the two differ, and the one that fits decides the
// inliers. Otherwise, or when it is not kept, to first order, the samples' model. chosen: the
// observations whose motion scores the result.
RollingShutterPose refineMoving(PoseEstimator& estimator, PoseEstimator& exactEstimator,
                                const Observations& firstOrder, const Observations& exact,
                                RollingShutterPose best, bool refine, MotionModel motion,
                                const Observations*& chosen) {
  chosen = &firstOrder;
  if (refine && motion == MotionModel::exact) {
    const RollingShutterPose refined =
        exactEstimator.refineOnInliers(best, kFinalRounds, RefineOptions{}.maxIterations);
    if (exactEstimator.thresholdScore(refined) <= estimator.thresholdScore(best)) {
      best = refined;
      chosen = &exact;
    }
  }
  if (refine && chosen == &firstOrder) {
    const RollingShutterPose refined =
        estimator.refineOnInliers(best, kFinalRounds, RefineOptions{}.maxIterations);
    // The bound of the loop's scores is the best score; compare full scores here.
    if (estimator.thresholdScore(refined) <= estimator.thresholdScore(best)) best = refined;
  }
  return best;
}

// The still pose (w = t = 0) at the reference time of best, refined when asked, and kept when
// it explains the data at least as well as before.
RollingShutterPose refineStill(PoseEstimator& estimator, const RollingShutterPose& best,
                               bool refine) {
  RollingShutterPose start = best;
  start.w.setZero();
  start.t.setZero();
  if (!refine) return start;
  const RollingShutterPose refined =
      estimator.refineOnInliers(start, kFinalRounds, RefineOptions{}.maxIterations, true);
  return estimator.thresholdScore(refined) <= estimator.thresholdScore(start) ? refined : start;
}

// The correspondences the estimate runs on: the finite ones (with a camera, those whose pixels
// undistort), as calibrated points with their scan times, in the frame X' = Rw^T X whose
// vertical is (0, 1, 0), with Rw (0, 1, 0) = worldVertical / |worldVertical|; R' found there is
// R Rw. The arrays are the caller's where nothing of them had to change.
struct PreparedObservations {
  PreparedObservations() = default;
  PreparedObservations(const PreparedObservations&) = delete;
  PreparedObservations& operator=(const PreparedObservations&) = delete;

  std::vector<int> kept;    // the caller's index of each observation
  int m = 0;                // their number
  bool givenTimes = false;  // scan times of the caller's own
  bool turned = false;      // a world vertical other than (0, 1, 0)
  Eigen::Matrix3d Rw;
  double timeScale = 1.0;  // the caller's w and t per w and t of the observations
  std::vector<double> X, u, scan, weights, scaledPixels;
  std::vector<std::uint8_t> uncertain;  // Observations::uncertain, with a distorted camera
  const double* imagePoints = nullptr;  // the image points in the units of the errors
  // The samples are solved to first order, and scored and optimised locally the same way; the
  // final refinement and the final inliers may use the exact motion.
  Observations firstOrder, exact;
};

// The options with thresholds in calibrated units, and a camera whose lines take no time still.
RansacOptions calibratedOptions(const RansacOptions& options, const CameraInput& camera) {
  RansacOptions calibrated = options;
  calibrated.threshold = options.threshold / camera.focal;
  calibrated.lossScale = options.lossScale / camera.focal;
  if (options.lineTime && *options.lineTime == 0.0) calibrated.motionModel = MotionModel::none;
  return calibrated;
}

// The estimate's input and what the steps after the preparation of the observations read.
struct Problem {
  Problem(const double* g, int n, const RansacOptions& options, const CameraInput& camera)
      : g(g),
        n(n),
        options(options),
        calibrated(calibratedOptions(options, camera)),
        focal(camera.focal) {}

  const double* g;
  int n;
  const RansacOptions& options;  // the caller's
  RansacOptions calibrated;      // thresholds in calibrated units, the motion of the camera
  double focal;                  // pixels per calibrated unit of the threshold and rms
  PreparedObservations points;
  ImageExtent extent;  // of the image points, in the units of the errors
};

// The correspondences with finite X and u (and scan time); the others are outliers.
std::vector<int> finiteCorrespondences(const double* X, const double* u, int n,
                                       const std::vector<double>& scanTimes) {
  std::vector<int> kept;
  kept.reserve(n);
  for (int i = 0; i < n; ++i)
    if (allFinite(X + 3L * i, 3) && allFinite(u + 2L * i, 2) &&
        (scanTimes.empty() || std::isfinite(scanTimes[i])))
      kept.push_back(i);
  return kept;
}

// The kept pixels u as calibrated points (the camera's normalised points) with their scan times;
// a pixel outside the camera's image, or whose unprojection fails, is an outlier too. Errors
// are measured in the image: an error e of the calibrated point is the pixel error D e, D the
// camera's derivative there, over the focal length (to first order in e, which is below the
// threshold for an inlier).
RansacStatus unprojectPixels(const double* u, const CameraInput& camera, PreparedObservations& p) {
  const Camera& model = camera.model;
  std::vector<int> unprojected;
  unprojected.reserve(p.m);
  p.u.reserve(2L * p.m);
  p.scan.reserve(p.m);
  p.weights.reserve(4L * p.m);
  p.scaledPixels.reserve(2L * p.m);
  long outside = 0;
  Eigen::Vector2d x;
  Eigen::Matrix2d D;
  for (int i : p.kept) {
    const Eigen::Vector2d pixel(u[2L * i], u[2L * i + 1]);
    const bool sized = model.width() > 0;
    if (sized && !(pixel.x() >= 0.0 && pixel.x() <= model.width() && pixel.y() >= 0.0 &&
                   pixel.y() <= model.height())) {
      ++outside;
      continue;
    }
    if (!model.unproject(pixel, x, &D)) continue;
    unprojected.push_back(i);
    p.u.push_back(x.x());
    p.u.push_back(x.y());
    p.scan.push_back(camera.scanSign * (pixel[camera.scanAxis] - camera.referenceLine) /
                     camera.scanFocal);
    const Eigen::Matrix2d W = D / camera.focal;
    p.weights.insert(p.weights.end(), W.data(), W.data() + 4);
    p.scaledPixels.push_back(pixel.x() / camera.focal);
    p.scaledPixels.push_back(pixel.y() / camera.focal);
  }
  if (2L * outside > p.m) return RansacStatus::pixelsOutsideImage;
  if (2L * static_cast<long>(unprojected.size()) < p.m)
    return camera.calibration ? RansacStatus::distortionTooStrong : RansacStatus::pixelsWithoutRay;
  // Where every W is the identity (no distortion, fx = fy, no skew), W e = e: the errors are
  // scored and refined as they are, the calibrated points' own, without the weights.
  bool identity = true;
  for (std::size_t k = 0; identity && k < p.weights.size(); k += 4)
    identity = p.weights[k] == 1.0 && p.weights[k + 1] == 0.0 && p.weights[k + 2] == 0.0 &&
               p.weights[k + 3] == 1.0;
  if (identity) p.weights.clear();
  p.kept.swap(unprojected);
  p.m = static_cast<int>(p.kept.size());
  return p.m < kSampleSize ? RansacStatus::tooFewPoints : RansacStatus::success;
}

// Flags the points whose error carried from the calibrated point to the image may be far from
// their exact pixel error within the threshold (pixels): the calibrated point moved towards the
// centre along the direction in which the camera's derivative D is weakest, until its carried
// error D e is the threshold, lands a pixel whose distance from the measured one differs from
// the threshold by more than kCarriedErrorTolerance of it.
void flagUncertainPoints(const Camera& camera, double focal, double threshold,
                         PreparedObservations& p) {
  p.uncertain.assign(p.m, 0);
  for (int k = 0; k < p.m; ++k) {
    const Eigen::Vector2d x(p.u[2L * k], p.u[2L * k + 1]);
    const Eigen::Vector2d pixel(focal * p.scaledPixels[2L * k], focal * p.scaledPixels[2L * k + 1]);
    const Eigen::Matrix2d D =
        p.weights.empty()
            ? Eigen::Matrix2d(focal * Eigen::Matrix2d::Identity())
            : Eigen::Matrix2d(focal * Eigen::Map<const Eigen::Matrix2d>(p.weights.data() + 4L * k));
    // The smallest eigenvalue of D^T D and its eigenvector.
    const Eigen::Matrix2d G = D.transpose() * D;
    const double half = 0.5 * (G(0, 0) - G(1, 1));
    const double smallest = 0.5 * (G(0, 0) + G(1, 1)) - std::hypot(half, G(0, 1));
    Eigen::Vector2d v = half > 0.0 ? Eigen::Vector2d(G(0, 1), smallest - G(0, 0))
                                   : Eigen::Vector2d(smallest - G(1, 1), G(0, 1));
    if (!(v.norm() > 0.0)) v = Eigen::Vector2d::UnitX();
    v.normalize();
    if (v.dot(x) > 0.0) v = -v;
    const double reach = threshold / std::sqrt(std::max(smallest, 0.0));
    Eigen::Vector2d moved;
    const Eigen::Vector2d m = x + reach * v;
    const bool near =
        camera.project(Eigen::Vector3d(m.x(), m.y(), 1.0), moved) &&
        std::abs((moved - pixel).norm() - threshold) <= kCarriedErrorTolerance * threshold;
    p.uncertain[k] = !near;
  }
}

// The kept points of X, in the frame whose vertical is (0, 1, 0).
const double* keptPoints(const double* X, int n, PreparedObservations& p) {
  if (p.m == n && !p.turned) return X;
  p.X.resize(3L * p.m);
  for (int k = 0; k < p.m; ++k) {
    const Eigen::Map<const Eigen::Vector3d> Xi(X + 3L * p.kept[k]);
    Eigen::Map<Eigen::Vector3d> Xk(p.X.data() + 3L * k);
    if (p.turned)
      Xk = p.Rw.transpose() * Xi;
    else
      Xk = Xi;
  }
  return p.X.data();
}

// The kept calibrated points of u.
const double* keptImagePoints(const double* u, int n, PreparedObservations& p) {
  if (p.m == n) return u;
  p.u.resize(2L * p.m);
  for (int k = 0; k < p.m; ++k)
    for (int c = 0; c < 2; ++c) p.u[2L * k + c] = u[2L * p.kept[k] + c];
  return p.u.data();
}

// The caller's scan times of the kept correspondences, in a unit that spans about the
// calibrated scan lines of an image (|s| up to 0.5), so that the solver's equations keep their
// scale whatever the unit of time; returns the caller's unit per that unit.
double scaledScanTimes(const std::vector<double>& scanTimes, PreparedObservations& p) {
  double largest = 0.0;
  for (int i : p.kept) largest = std::max(largest, std::abs(scanTimes[i]));
  const double unit = largest > 0.0 ? 2.0 * largest : 1.0;
  p.scan.resize(p.m);
  for (int k = 0; k < p.m; ++k) p.scan[k] = scanTimes[p.kept[k]] / unit;
  return 1.0 / unit;
}

// The observations of the correspondences (PreparedObservations), or why there are none to
// estimate from.
RansacStatus prepareObservations(const double* X, const double* u, int shutterFlag,
                                 const CameraInput& camera, Problem& problem) {
  const RansacOptions& options = problem.options;
  const double* g = problem.g;
  const int n = problem.n;
  PreparedObservations& p = problem.points;
  // Scan times of the caller's own: one per correspondence, and not beside the camera's.
  p.givenTimes = !options.scanTimes.empty();
  if (p.givenTimes && (static_cast<long>(options.scanTimes.size()) != n || options.lineTime ||
                       options.referenceLine))
    return RansacStatus::invalidScanTimes;
  if (n < kSampleSize) return RansacStatus::tooFewPoints;
  if (!allFinite(g, 3)) return RansacStatus::nonFiniteInput;
  if (g[0] == 0.0 && g[1] == 0.0 && g[2] == 0.0) return RansacStatus::zeroVertical;

  p.kept = finiteCorrespondences(X, u, n, options.scanTimes);
  p.m = static_cast<int>(p.kept.size());
  if (p.m < kSampleSize) return RansacStatus::tooFewPoints;
  if (camera.given) {
    const RansacStatus status = unprojectPixels(u, camera, p);
    if (status != RansacStatus::success) return status;
  }
  p.turned = options.worldVertical != Eigen::Vector3d::UnitY();
  p.Rw = computeAlignmentRotation(options.worldVertical.data());
  X = keptPoints(X, n, p);
  u = camera.given ? p.u.data() : keptImagePoints(u, n, p);
  p.timeScale = p.givenTimes ? scaledScanTimes(options.scanTimes, p) : camera.timeScale;
  p.imagePoints = camera.given ? p.scaledPixels.data() : u;

  p.firstOrder.X = X;
  p.firstOrder.u = u;
  p.firstOrder.s = camera.given || p.givenTimes ? p.scan.data() : nullptr;
  p.firstOrder.errorToImage = p.weights.empty() ? nullptr : p.weights.data();
  // A distorted camera's inliers are confirmed by their exact pixel errors: in the search,
  // those of the points whose carried error may be far from it; at the end, every one's.
  if (camera.given && !camera.model.distortionFree()) {
    flagUncertainPoints(camera.model, camera.focal, options.threshold, p);
    p.firstOrder.camera = &camera.model;
    p.firstOrder.pixels = p.scaledPixels.data();
    p.firstOrder.focal = camera.focal;
    p.firstOrder.uncertain = p.uncertain.data();
  }
  p.firstOrder.shutterFlag = shutterFlag;
  p.firstOrder.motion = MotionModel::linear;
  p.exact = p.firstOrder;
  p.exact.motion = MotionModel::exact;
  return RansacStatus::success;
}

// Refuses what no consensus could be tested on: pixels passed for calibrated points, whose
// models can follow the data's structure in the wrong units, and a threshold so large that
// nearly every point is an inlier of any model. Sets the image's extent.
RansacStatus checkUnits(bool cameraGiven, Problem& problem) {
  const PreparedObservations& p = problem.points;
  const int m = p.m;
  // Pixels are expected with a camera; without one, they are the wrong units.
  if (!cameraGiven) {
    const double* u = p.firstOrder.u;
    std::vector<double> reach(m);
    for (int k = 0; k < m; ++k) reach[k] = std::max(std::abs(u[2 * k]), std::abs(u[2 * k + 1]));
    std::nth_element(reach.begin(), reach.begin() + m / 2, reach.end());
    if (reach[m / 2] > kLargestMedianCoordinate) return RansacStatus::uncalibratedImagePoints;
  }
  // The image's extent in the units of the errors: pixels over the focal length with a camera.
  problem.extent = imageExtent(p.imagePoints, m);
  if (!(problem.calibrated.threshold < kLargestThresholdShare * problem.extent.diagonal()))
    return RansacStatus::thresholdTooLarge;
  return RansacStatus::success;
}

// The estimators of the observations: the samples' (first order), the exact motion's, and what
// another estimator of the same observations takes.
struct Estimators {
  Estimators(const Problem& problem, ScanTimeSolver scanSolver)
      : scanSolver(scanSolver),
        widest(kWidestShare * problem.extent.diagonal()),
        firstOrder(problem.g, problem.points.firstOrder, problem.points.m, problem.calibrated,
                   scanSolver, widest),
        exact(problem.g, problem.points.exact, problem.points.m, problem.calibrated, scanSolver) {}

  // The estimator of observations (firstOrder's or exact's).
  PoseEstimator& of(const Problem& problem, const Observations* observations) {
    return observations == &problem.points.exact ? exact : firstOrder;
  }

  ScanTimeSolver scanSolver;
  // A widened threshold of a large share of the image's extent would rank models by where they
  // put the points roughly (on a small board, any pose near the truth or its mirror image).
  double widest;
  PoseEstimator firstOrder, exact;
};

// The options of the samples' loop. A pose of the pair comes from no minimal solver: with
// another solver than the built-in ones, its caller expects the models from that solver alone.
// For a still pose, the pairs are the minimal problem itself.
RansacLoopOptions samplesLoopOptions(const Problem& problem) {
  const RansacOptions& options = problem.options;
  RansacLoopOptions loop = loopOptions(options);
  loop.proposals = options.uprightProposals && builtInAtScanTimes(options.minimalSolver) != nullptr;
  loop.proposalsOnly = loop.proposals && problem.calibrated.motionModel == MotionModel::none;
  return loop;
}

// The loop over the samples of the observations.
RansacLoopResult<RollingShutterPose> drawSamples(const Problem& problem, Estimators& estimators,
                                                 const RansacLoopOptions& loopOptions) {
  UniformSampler sampler(problem.points.m, problem.options.seed);
  return ransacLoop(estimators.firstOrder, sampler, loopOptions);
}

// The returned model: its pose, the observations whose motion scores it and that motion.
struct FinalModel {
  RollingShutterPose pose;
  const Observations* observations;
  MotionModel motion;
};

// With a measured vertical: the still pose, and the moving one only where the data show the
// motion. The loop's best model, optimised locally, is near its own optimum: where even it does
// not show the motion against the refined still pose, its final refinement could not either. A
// still best model is one whose moving form the local optimisation found no better.
FinalModel refineMeasured(const Problem& problem, Estimators& estimators,
                          const RollingShutterPose& best) {
  const bool refine = problem.options.refine;
  PoseEstimator& estimator = estimators.firstOrder;
  const PreparedObservations& p = problem.points;
  const RollingShutterPose still = refineStill(estimator, best, refine);
  if (!isStill(best)) {
    const double stillScore = estimator.thresholdScore(still);
    const auto shown = [&](PoseEstimator& e, const RollingShutterPose& moving) {
      return (stillScore - e.thresholdScore(moving)) / e.motionNoiseVariance(moving) >
             motionPenalty(e.gatherInliers(moving));
    };
    if (shown(estimator, best)) {
      const Observations* observations = &p.firstOrder;
      const RollingShutterPose moving =
          refineMoving(estimator, estimators.exact, p.firstOrder, p.exact, best, refine,
                       problem.calibrated.motionModel, observations);
      if (shown(estimators.of(problem, observations), moving))
        return {moving, observations, observations->motion};
    }
  }
  return {still, &p.firstOrder, MotionModel::none};
}

// The final refinement of the loop's best model, with the returned motion and the observations
// that score it. With a measured vertical, the vertical is free only where the images show it
// off: where its tilt is within its own uncertainty of g, the pose keeps g.
FinalModel finalRefinement(const Problem& problem, Estimators& estimators,
                           const RollingShutterPose& best) {
  const bool refine = problem.options.refine;
  const MotionModel motion = problem.calibrated.motionModel;
  PoseEstimator& estimator = estimators.firstOrder;
  const PreparedObservations& p = problem.points;
  FinalModel final{best, &p.firstOrder, MotionModel::linear};
  if (!estimator.freeRotation() && motion != MotionModel::none) {
    final.pose = refineMoving(estimator, estimators.exact, p.firstOrder, p.exact, best, refine,
                              motion, final.observations);
    final.motion = final.observations->motion;
  } else if (motion == MotionModel::none) {
    final.pose = refineStill(estimator, best, refine);
    final.motion = MotionModel::none;
  } else {
    final = refineMeasured(problem, estimators, best);
  }
  if (estimator.freeRotation() && refine) {
    RollingShutterPose kept;
    if (!estimators.of(problem, final.observations)
             .verticalOff(final.pose, final.motion == MotionModel::none, kept))
      final.pose = kept;
  }
  return final;
}

// The angle between the vertical v of a pose and the given one, radians.
double angleToGiven(const Problem& problem, const Eigen::Vector3d& v) {
  const Eigen::Vector3d given = Eigen::Map<const Eigen::Vector3d>(problem.g).normalized();
  return std::atan2(v.cross(given).norm(), v.dot(given));
}

// Whether a vertical far from g explains a consensus of a measured vertical far better, and
// that vertical. A consensus whose motion turns the camera by more than kLargestTurn over the
// scan lines of its inliers is no camera's motion but, likely, a wrong vertical absorbed into
// w; one of few of the points may be what a wrong vertical leaves. Either is held against the
// poses of a free vertical, which explain the data far better then.
bool otherVerticalExplains(const Problem& problem, Estimators& estimators, const FinalModel& final,
                           const RansacResult& result, const RansacLoopOptions& loopOptions,
                           Eigen::Vector3d& vertical) {
  const RansacOptions& options = problem.options;
  const RansacOptions& calibrated = problem.calibrated;
  const PreparedObservations& p = problem.points;
  const int m = p.m;
  double first = std::numeric_limits<double>::infinity(), last = -first;
  for (int k = 0; k < m; ++k) {
    if (!result.inliers[p.kept[k]]) continue;
    first = std::min(first, final.observations->scanTime(k));
    last = std::max(last, final.observations->scanTime(k));
  }
  const bool turning =
      final.motion != MotionModel::none && final.pose.w.norm() * (last - first) > kLargestTurn;
  if (!turning && !(result.inlierCount < kSmallConsensus * m)) return false;
  const double lossScale = calibrated.lossScale > 0.0 ? calibrated.lossScale : calibrated.threshold;
  // A consensus far better explained under another vertical is no smaller than this one.
  RansacLoopOptions checkOptions = loopOptions;
  checkOptions.maxIterations = static_cast<int>(
      std::max<long>(1, samplesNeeded(result.inlierCount, m, kCheckSampleSize, options.confidence,
                                      std::min(options.maxIterations, kCheckSamples))));
  checkOptions.minIterations = std::min(options.minIterations, checkOptions.maxIterations);
  checkOptions.localOptimisation = false;
  const FreeStillPose free = bestFreeStillPose(p.firstOrder, m, calibrated.threshold, lossScale,
                                               options.seed, checkOptions);
  const double farAngle = kInconsistentVertical * options.verticalSigma;
  if (!free.found || !(angleToGiven(problem, free.pose.R.col(1)) > farAngle)) return false;
  // Under the vertical of the free still pose, that pose optimised locally as the loop's models
  // are: with its motion where it leaves points unexplained.
  const Eigen::Vector3d otherVertical = free.pose.R.col(1);
  PoseEstimator other(otherVertical.data(), p.firstOrder, m, calibrated, estimators.scanSolver,
                      estimators.widest);
  const RollingShutterPose otherBest = other.localOptimise(free.pose);
  // Far better: by more than Schwarz's bound for six unknowns, so that the mirror image of a
  // plane, which explains it about as well, does not count.
  PoseEstimator& estimator = estimators.firstOrder;
  const double margin = motionPenalty(other.gatherInliers(otherBest)) * estimator.noiseVariance();
  if (!(other.thresholdScore(otherBest) < estimator.thresholdScore(final.pose) - margin &&
        angleToGiven(problem, otherBest.R.col(1)) > farAngle))
    return false;
  vertical = otherBest.R.col(1);
  return true;
}

// The final model's consensus: its inliers, and whether it succeeds (minInliers, the
// significance of its chance, and with a measured vertical, a vertical the images do not
// contradict).
RansacResult assessConsensus(const Problem& problem, Estimators& estimators,
                             const FinalModel& final,
                             const RansacLoopResult<RollingShutterPose>& loop,
                             const RansacLoopOptions& loopOptions) {
  const RansacOptions& options = problem.options;
  const PreparedObservations& p = problem.points;
  const int n = problem.n, m = p.m;
  RansacResult result;
  result.pose = final.pose;
  result.iterations = loop.iterations;
  result.motionModel = final.motion;
  result.inliers.assign(n, 0);
  double sum = 0.0;
  const double threshold = problem.calibrated.threshold;
  const double threshold2 = threshold * threshold;
  // Every inlier within the threshold in pixels.
  Observations confirmed = *final.observations;
  confirmed.uncertain = nullptr;
  forEachError(final.pose, confirmed, m, threshold2, [&](int k, double e2, double deciding) {
    if (deciding < threshold2) {
      result.inliers[p.kept[k]] = 1;
      ++result.inlierCount;
      sum += e2;
    }
  });

  // Every scored solution and every refined model is one model that could have collected its
  // inliers by chance.
  result.models =
      loop.modelsScored + estimators.firstOrder.refinements() + estimators.exact.refinements();
  const double models = static_cast<double>(result.models);
  const double p0 =
      chanceInlierProbability(final.pose, *final.observations, m, threshold, problem.extent);
  const double logChance =
      std::min(0.0, std::log(models) +
                        logBinomialTail(m - kSampleSize, p0, result.inlierCount - kSampleSize));
  result.chance = std::exp(logChance);

  const auto refused = [&](RansacStatus status) {
    return failure(status, n, result.iterations, result.inlierCount, result.chance, result.models,
                   final.motion);
  };
  if (result.inlierCount < options.minInliers) return refused(RansacStatus::noModel);
  if (!(logChance <= std::log(options.significance))) return refused(RansacStatus::notSignificant);

  // The vertical the images give, against the one given.
  const Eigen::Vector3d vertical = final.pose.R.col(1);
  const auto inconsistent = [&](const Eigen::Vector3d& v) {
    RansacResult r = refused(RansacStatus::verticalInconsistent);
    r.vertical = v;
    r.verticalAngle = angleToGiven(problem, v);
    return r;
  };
  const double angle = angleToGiven(problem, vertical);
  if (estimators.firstOrder.freeRotation()) {
    Eigen::Vector3d other;
    if (otherVerticalExplains(problem, estimators, final, result, loopOptions, other))
      return inconsistent(other);
    if (angle > kInconsistentVertical * options.verticalSigma) return inconsistent(vertical);
  }

  result.rms = std::sqrt(sum / result.inlierCount) * problem.focal;
  result.vertical = vertical;
  result.verticalAngle = angle;
  result.status = RansacStatus::success;
  return result;
}

// The pose of a successful result in the caller's world frame and unit of time.
void toCallersFrame(const PreparedObservations& p, RansacResult& result) {
  if (p.turned) result.pose.R = result.pose.R * p.Rw.transpose();
  result.pose.w *= p.timeScale;
  result.pose.t *= p.timeScale;
}

// The range checks of the option table (ransacOptionTable.h): a comparison for a number, not
// null for the solver.
template <class T>
bool inRange(const OptionRange& range, const T& value) {
  return range.contains(static_cast<double>(value));
}
bool inRange(const OptionRange&, MinimalSolver solver) { return solver != nullptr; }

// A final model needs at least the inliers of its sample.
static_assert(kRansacOptions[static_cast<std::size_t>(OptionIndex::minInliers)].range.low ==
                  kSampleSize,
              "minInliers starts at a sample");

// The checks of an option against another, right after its own.
RansacOption relation(const RansacOptions& o, RansacOption checked) {
  if (checked == RansacOption::minIterations && !(o.minIterations <= o.maxIterations))
    return RansacOption::minIterationsAboveMax;
  return RansacOption::none;
}

}  // namespace

RansacOption invalidOption(const RansacOptions& o) {
#define QUORV_CHECK_OPTION(Type, name, pyName, kind, range, ...)                      \
  QUORV_IF_CHECKED_##kind(if (!inRange(range, o.name)) return RansacOption::name;     \
                          if (const RansacOption r = relation(o, RansacOption::name); \
                              r != RansacOption::none) return r;)
  QUORV_RANSAC_OPTIONS(QUORV_CHECK_OPTION)
#undef QUORV_CHECK_OPTION
  return RansacOption::none;
}

RansacResult estimatePoseRansac(const double* g, const double* X, const double* u, int n,
                                int shutterFlag, const RansacOptions& options) {
  if (const RansacOption bad = invalidOption(options); bad != RansacOption::none)
    return failure(RansacStatus::invalidOptions, n);
  const CameraInput camera = cameraInput(options, shutterFlag);
  if (camera.status != RansacStatus::success) return failure(camera.status, n);
  Problem problem(g, n, options, camera);
  RansacStatus status = prepareObservations(X, u, shutterFlag, camera, problem);
  if (status == RansacStatus::success) status = checkUnits(camera.given, problem);
  if (status != RansacStatus::success) return failure(status, n);

  // The samples take the scan times with the built-in solvers; another solver has none to take.
  const ScanTimeSolver scanSolver = camera.given || problem.points.givenTimes
                                        ? builtInAtScanTimes(options.minimalSolver)
                                        : nullptr;
  if (problem.points.givenTimes && scanSolver == nullptr)
    return failure(RansacStatus::invalidOptions, n);
  Estimators estimators(problem, scanSolver);
  const RansacLoopOptions loopOptions = samplesLoopOptions(problem);
  const RansacLoopResult<RollingShutterPose> loop = drawSamples(problem, estimators, loopOptions);
  if (!(loop.bestScore < std::numeric_limits<double>::infinity()))
    return failure(RansacStatus::noModel, n, loop.iterations);

  const FinalModel final = finalRefinement(problem, estimators, loop.best);
  RansacResult result = assessConsensus(problem, estimators, final, loop, loopOptions);
  if (result.success()) toCallersFrame(problem.points, result);
  return result;
}

}  // namespace quorv
