#include "quorv/ransac.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "alignmentRotation.h"
#include "camera.h"
#include "consensus.h"
#include "refine.h"
#include "scanTimes.h"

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
  Estimator(const double* g, const Observations& observations, int n, const RansacOptions& options)
      : o_(observations),
        n_(n),
        options_(options),
        Ra_(computeAlignmentRotation(g)),
        threshold2_(options.threshold * options.threshold) {
    refineOptions_.lossScale = options.lossScale > 0.0 ? options.lossScale : options.threshold;
    inlierIndices_.reserve(n);
  }

  double score(const RollingShutterPose& pose, double bound) const {
    return truncatedScore(pose, o_, n_, options_.threshold, bound);
  }

  // Collects the inliers of pose into inlierIndices_ and returns their number.
  int collectInliers(const RollingShutterPose& pose) {
    inlierIndices_.clear();
    for (int i = 0; i < n_; ++i)
      if (squaredReprojectionError(pose, o_, i) < threshold2_) inlierIndices_.push_back(i);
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
      pose = refinePose(Ra_, pose, o_, inlierIndices_.data(),
                        static_cast<int>(inlierIndices_.size()), refineOptions);
      ++refinements_;
      previous.swap(inlierIndices_);
    }
    return pose;
  }

  // Models refined so far: each is one more model whose consensus was examined.
  long refinements() const { return refinements_; }

 private:
  const Observations& o_;
  int n_;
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
// that converts pixels to calibrated units (1 without a camera), the scan times' reference and
// scale, and the minimal solver that takes them.
struct CameraInput {
  RansacStatus status = RansacStatus::success;
  bool given = false;
  Camera model;
  double focal = 1.0;      // sqrt(|fx fy|): pixels per calibrated unit of the threshold and rms
  double scanFocal = 1.0;  // fy (fx for shutterFlag 0): pixels per calibrated unit of scan line
  double referenceLine = 0.0;
  double timeScale = 1.0;  // w and t per second from w and t per calibrated unit of scan line
  int (*solver)(const double*, const double*, const double*, const double*, int, double*, double*,
                double*, double*) = nullptr;
};

CameraInput cameraInput(const RansacOptions& o, int shutterFlag) {
  CameraInput c;
  if (!o.worldVertical.allFinite() || o.worldVertical.isZero(0.0)) {
    c.status = RansacStatus::invalidWorldVertical;
    return c;
  }
  c.given = !o.K.empty();
  if (!c.given) {
    if (!o.distortion.empty()) c.status = RansacStatus::invalidDistortion;
    if (o.lineTime) c.status = RansacStatus::invalidLineTime;
    if (o.referenceLine) c.status = RansacStatus::invalidReferenceLine;
    return c;
  }
  c.status = makeCamera(o, c.model);
  if (c.status != RansacStatus::success) return c;
  if (o.lineTime && !(*o.lineTime > 0.0 && std::isfinite(*o.lineTime))) {
    c.status = RansacStatus::invalidLineTime;
    return c;
  }
  if (o.referenceLine && !std::isfinite(*o.referenceLine)) {
    c.status = RansacStatus::invalidReferenceLine;
    return c;
  }
  if (o.minimalSolver == &::solvePoseFast) {
    c.solver = solveFastAtScanTimes;
  } else if (o.minimalSolver == &::solvePose) {
    c.solver = solveAtScanTimes;
  } else {
    c.status = RansacStatus::invalidOptions;
    return c;
  }
  const bool rows = shutterFlag != 0;
  c.focal = std::sqrt(std::abs(c.model.fx * c.model.fy));
  c.scanFocal = rows ? c.model.fy : c.model.fx;
  c.referenceLine = o.referenceLine ? *o.referenceLine : rows ? c.model.cy : c.model.cx;
  // s seconds = s calibrated * scanFocal * lineTime, and w s is the same angle in either unit.
  if (o.lineTime) c.timeScale = 1.0 / (c.scanFocal * *o.lineTime);
  return c;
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
    case RansacStatus::invalidCameraMatrix:
      return "invalidCameraMatrix";
    case RansacStatus::invalidDistortion:
      return "invalidDistortion";
    case RansacStatus::distortionTooStrong:
      return "distortionTooStrong";
    case RansacStatus::invalidLineTime:
      return "invalidLineTime";
    case RansacStatus::invalidReferenceLine:
      return "invalidReferenceLine";
    case RansacStatus::invalidWorldVertical:
      return "invalidWorldVertical";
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
    case RansacStatus::invalidCameraMatrix:
      return "K must be finite and invertible: fx, fy, cx, cy or the 3x3 matrix "
             "[fx s cx; 0 fy cy; 0 0 1]";
    case RansacStatus::invalidDistortion:
      return "distortion must be at most five finite coefficients k1 k2 p1 p2 k3, and needs K";
    case RansacStatus::distortionTooStrong:
      return "distortion is too strong to invert over the image points: half of them lie beyond "
             "where it folds the image";
    case RansacStatus::invalidLineTime:
      return "lineTime must be a positive, finite number of seconds per pixel row, and needs K";
    case RansacStatus::invalidReferenceLine:
      return "referenceLine must be a finite pixel row, and needs K";
    case RansacStatus::invalidWorldVertical:
      return "worldVertical must be three finite numbers, not all zero";
  }
  return "unknown status";
}

RansacResult estimatePoseRansac(const double* g, const double* X, const double* u, int n,
                                int shutterFlag, const RansacOptions& options) {
  if (!validOptions(options)) return failure(RansacStatus::invalidOptions, n);
  const CameraInput camera = cameraInput(options, shutterFlag);
  if (camera.status != RansacStatus::success) return failure(camera.status, n);
  if (n < kSampleSize) return failure(RansacStatus::tooFewPoints, n);
  if (!allFinite(g, 3)) return failure(RansacStatus::nonFiniteInput, n);
  if (g[0] == 0.0 && g[1] == 0.0 && g[2] == 0.0) return failure(RansacStatus::zeroVertical, n);

  // The correspondences with finite X and u, copied together; the others are outliers. With a
  // camera, the pixels become undistorted calibrated points with their scan times, and a pixel
  // whose undistortion fails is an outlier too. In a world frame whose vertical is not
  // (0, 1, 0), the points are turned into the frame X' = Rw^T X whose vertical is, with
  // Rw (0, 1, 0) = worldVertical / |worldVertical|, and R' found there is R Rw.
  const bool turned = options.worldVertical != Eigen::Vector3d::UnitY();
  const Eigen::Matrix3d Rw = computeAlignmentRotation(options.worldVertical.data());
  std::vector<int> kept;
  kept.reserve(n);
  for (int i = 0; i < n; ++i)
    if (allFinite(X + 3L * i, 3) && allFinite(u + 2L * i, 2)) kept.push_back(i);
  int m = static_cast<int>(kept.size());
  if (m < kSampleSize) return failure(RansacStatus::tooFewPoints, n);
  std::vector<double> keptX, keptU, scan;
  if (camera.given) {
    std::vector<int> undistorted;
    undistorted.reserve(m);
    keptU.reserve(2L * m);
    scan.reserve(m);
    Eigen::Vector2d x;
    for (int i : kept) {
      const double* pixel = u + 2L * i;
      if (!camera.model.undistort(pixel, x)) continue;
      undistorted.push_back(i);
      keptU.push_back(x.x());
      keptU.push_back(x.y());
      scan.push_back((pixel[shutterFlag != 0 ? 1 : 0] - camera.referenceLine) / camera.scanFocal);
    }
    if (2L * static_cast<long>(undistorted.size()) < m)
      return failure(RansacStatus::distortionTooStrong, n);
    kept.swap(undistorted);
    m = static_cast<int>(kept.size());
    if (m < kSampleSize) return failure(RansacStatus::tooFewPoints, n);
    u = keptU.data();
  }
  if (m < n || turned) {
    keptX.resize(3L * m);
    for (int k = 0; k < m; ++k) {
      const Eigen::Map<const Eigen::Vector3d> Xi(X + 3L * kept[k]);
      Eigen::Map<Eigen::Vector3d> Xk(keptX.data() + 3L * k);
      if (turned)
        Xk = Rw.transpose() * Xi;
      else
        Xk = Xi;
    }
    X = keptX.data();
  }
  if (m < n && !camera.given) {
    keptU.resize(2L * m);
    for (int k = 0; k < m; ++k)
      for (int c = 0; c < 2; ++c) keptU[2L * k + c] = u[2L * kept[k] + c];
    u = keptU.data();
  }

  // Thresholds in calibrated units from here on.
  RansacOptions calibrated = options;
  calibrated.threshold = options.threshold / camera.focal;
  calibrated.lossScale = options.lossScale / camera.focal;

  // Pixels are expected with a camera; without one, they are the wrong units.
  if (!camera.given) {
    std::vector<double> reach(m);
    for (int k = 0; k < m; ++k) reach[k] = std::max(std::abs(u[2 * k]), std::abs(u[2 * k + 1]));
    std::nth_element(reach.begin(), reach.begin() + m / 2, reach.end());
    if (reach[m / 2] > kLargestMedianCoordinate)
      return failure(RansacStatus::uncalibratedImagePoints, n);
  }

  const ImageExtent extent = imageExtent(u, m);
  if (!(calibrated.threshold < kLargestThresholdShare * extent.diagonal()))
    return failure(RansacStatus::thresholdTooLarge, n);

  Observations observations;
  observations.X = X;
  observations.u = u;
  observations.s = camera.given ? scan.data() : nullptr;
  observations.shutterFlag = shutterFlag;
  observations.motion = options.motionModel;
  // The samples are solved to first order, and scored and optimised locally the same way; the
  // final refinement and the final inliers use the chosen motion model.
  Observations firstOrder = observations;
  firstOrder.motion = MotionModel::linear;

  Estimator sampling(g, firstOrder, m, calibrated);
  Estimator estimator(g, observations, m, calibrated);
  std::mt19937_64 rng(options.seed);
  std::vector<int> order(m);
  for (int i = 0; i < m; ++i) order[i] = i;

  RollingShutterPose best;
  double bestScore = std::numeric_limits<double>::infinity();
  long needed = options.maxIterations;
  long modelsScored = 0;
  int iterations = 0;
  double sampleX[3 * kSampleSize], sampleU[2 * kSampleSize], sampleS[kSampleSize];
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
      sampleS[k] = observations.scanTime(order[k]);
    }
    const int solutions =
        camera.given ? camera.solver(g, sampleX, sampleU, sampleS, shutterFlag, C, t, R, w)
                     : options.minimalSolver(g, sampleX, sampleU, 0.0, shutterFlag, C, t, R, w);

    bool improved = false;
    for (int j = 0; j < solutions && j < kMaxPoseSolutions; ++j) {
      RollingShutterPose pose;
      pose.R = Eigen::Map<const Eigen::Matrix3d>(R + 9 * j);
      pose.w = Eigen::Map<const Eigen::Vector3d>(w + 3 * j);
      pose.t = Eigen::Map<const Eigen::Vector3d>(t + 3 * j);
      pose.C = Eigen::Map<const Eigen::Vector3d>(C + 3 * j);
      if (!isFinite(pose)) continue;
      ++modelsScored;
      const double s = sampling.score(pose, bestScore);
      if (s < bestScore) {
        bestScore = s;
        best = pose;
        improved = true;
      }
    }
    if (!improved) continue;

    if (options.localOptimisation) {
      const RollingShutterPose local = sampling.refineOnInliers(best, 2, kLocalIterations);
      const double s = sampling.score(local, bestScore);
      if (s < bestScore) {
        bestScore = s;
        best = local;
      }
    }
    needed =
        samplesNeeded(sampling.collectInliers(best), m, options.confidence, options.maxIterations);
  }

  if (!(bestScore < std::numeric_limits<double>::infinity()))
    return failure(RansacStatus::noModel, n, iterations);

  // The final refinement to first order, the model of the samples; then, for the exact motion,
  // from there on the exact model, kept when it explains the data at least as well. Far from
  // the truth (a wrong model of unrelated data, fast motion read to first order) the two differ,
  // and the one that fits decides the inliers.
  constexpr double kNoBound = std::numeric_limits<double>::infinity();
  if (options.refine) {
    const RollingShutterPose refined =
        sampling.refineOnInliers(best, kFinalRounds, RefineOptions{}.maxIterations);
    // The bound of the loop's scores is the best score; compare full scores here.
    if (sampling.score(refined, kNoBound) <= sampling.score(best, kNoBound)) best = refined;
  }
  Observations chosen = firstOrder;
  if (options.refine && options.motionModel == MotionModel::exact) {
    const RollingShutterPose refined =
        estimator.refineOnInliers(best, kFinalRounds, RefineOptions{}.maxIterations);
    if (estimator.score(refined, kNoBound) <= sampling.score(best, kNoBound)) {
      best = refined;
      chosen = observations;
    }
  }

  RansacResult result;
  result.pose = best;
  result.motionModel = chosen.motion;
  result.iterations = iterations;
  result.inliers.assign(n, 0);
  double sum = 0.0;
  const double threshold2 = calibrated.threshold * calibrated.threshold;
  for (int k = 0; k < m; ++k) {
    const double e2 = squaredReprojectionError(best, chosen, k);
    if (e2 < threshold2) {
      result.inliers[kept[k]] = 1;
      ++result.inlierCount;
      sum += e2;
    }
  }

  // Every scored solution and every refined model is one model that could have collected its
  // inliers by chance.
  result.models = modelsScored + estimator.refinements() + sampling.refinements();
  const double models = static_cast<double>(result.models);
  const double p0 = chanceInlierProbability(best, chosen, m, calibrated.threshold, extent);
  const double logChance =
      std::min(0.0, std::log(models) +
                        logBinomialTail(m - kSampleSize, p0, result.inlierCount - kSampleSize));
  result.chance = std::exp(logChance);

  if (result.inlierCount < options.minInliers)
    return failure(RansacStatus::noModel, n, iterations, result.inlierCount, result.chance,
                   result.models, chosen.motion);
  if (!(logChance <= std::log(options.significance)))
    return failure(RansacStatus::notSignificant, n, iterations, result.inlierCount, result.chance,
                   result.models, chosen.motion);
  result.rms = std::sqrt(sum / result.inlierCount) * camera.focal;
  // Back to the world frame and the time unit of the caller.
  if (turned) result.pose.R = result.pose.R * Rw.transpose();
  result.pose.w *= camera.timeScale;
  result.pose.t *= camera.timeScale;
  result.status = RansacStatus::success;
  return result;
}

}  // namespace quorv
