#include "quorv/ransac.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "outliers.h"

using namespace quorv;
using namespace quorv::testing;

namespace {

double relativeError(const RollingShutterPose& p, const TrueScene& sc) {
  double e = (p.R - sc.R).norm() / sc.R.norm();
  e = std::max(e, (p.w - sc.w).norm() / sc.w.norm());
  e = std::max(e, (p.t - sc.t).norm() / sc.t.norm());
  return std::max(e, (p.C - sc.C).norm() / sc.C.norm());
}

double rotationErrorDegrees(const Eigen::Matrix3d& R, const Eigen::Matrix3d& truth) {
  const double c = std::clamp(((R * truth.transpose()).trace() - 1.0) / 2.0, -1.0, 1.0);
  return std::acos(c) * 180.0 / 3.14159265358979323846;
}

Eigen::Vector3d centre(const Eigen::Matrix3d& R, const Eigen::Vector3d& C) {
  return -R.transpose() * C;
}

RansacResult estimate(const TrueScene& sc, const RansacOptions& options = {}) {
  return estimatePoseRansac(sc.g.data(), sc.X.data(), sc.u.data(), static_cast<int>(sc.X.cols()),
                            sc.shutterFlag, options);
}

int solverCalls = 0;
int countingSolver(const double* g, const double* X, const double* u, double scalar,
                   int shutterFlag, double* C, double* t, double* R, double* w) {
  ++solverCalls;
  return solvePose(g, X, u, scalar, shutterFlag, C, t, R, w);
}

// Records the first sample made only of right correspondences of the scene in `watched`.
const TrueScene* watched = nullptr;
const std::vector<std::uint8_t>* watchedWrong = nullptr;
int firstCleanSample = 0;
int watchingSolver(const double* g, const double* X, const double* u, double scalar,
                   int shutterFlag, double* C, double* t, double* R, double* w) {
  ++solverCalls;
  bool clean = true;
  for (int k = 0; k < 5; ++k) {
    const Eigen::Map<const Eigen::Vector3d> Xk(X + 3 * k);
    for (int i = 0; i < watched->X.cols(); ++i)
      if (watched->X.col(i) == Xk && (*watchedWrong)[i]) clean = false;
  }
  if (clean && firstCleanSample == 0) firstCleanSample = solverCalls;
  return solvePose(g, X, u, scalar, shutterFlag, C, t, R, w);
}

int solverWithoutSolutions(const double*, const double*, const double*, double, int, double*,
                           double*, double*, double*) {
  return 0;
}

}  // namespace

// Exact data: the truth to 1e-9 and exactly the right points as inliers, whatever the share of
// wrong correspondences. Sampling stops by the rule for the true inlier share, once the truth
// has been found (at the latest with the first sample of right correspondences only).
TEST(Ransac, ExactDataGivesTheTruthAndTheInliers) {
  std::mt19937_64 rng(31);
  RansacOptions options;
  options.minimalSolver = watchingSolver;
  for (double share : {0.0, 0.25, 0.5}) {
    for (int shutterFlag : {0, 1}) {
      for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(::testing::Message()
                     << "share " << share << " flag " << shutterFlag << " scene " << k);
        TrueScene sc = makeModelScene(rng, shutterFlag, 200, 0.2, 0.1);
        const std::vector<std::uint8_t> wrong =
            addOutliers(rng, sc.u, sc.uExact, share, 10.0 * options.threshold);
        watched = &sc;
        watchedWrong = &wrong;
        solverCalls = firstCleanSample = 0;
        const RansacResult r = estimate(sc, options);
        ASSERT_TRUE(r.success()) << statusMessage(r.status);
        EXPECT_LT(relativeError(r.pose, sc), 1e-9);
        EXPECT_LT(r.rms, 1e-10);
        int inliers = 0;
        for (int i = 0; i < 200; ++i) {
          EXPECT_EQ(r.inliers[i], 1 - wrong[i]) << "point " << i;
          inliers += r.inliers[i];
        }
        EXPECT_EQ(r.inlierCount, inliers);
        const double allInlier = std::pow(1.0 - share, 5);
        const double rule =
            allInlier >= 1.0
                ? 0.0
                : std::ceil(std::log(1.0 - options.confidence) / std::log(1.0 - allInlier));
        EXPECT_LE(r.iterations, std::max<double>({double(options.minIterations), rule,
                                                  double(firstCleanSample)}));
        EXPECT_GE(r.iterations, options.minIterations);
      }
    }
  }
}

// A true rolling shutter with image noise and wrong correspondences: the estimate is close, no
// wrong correspondence is taken, and nearly all right ones are.
TEST(Ransac, NoisyTrueRollingShutterWithOutliers) {
  std::mt19937_64 rng(32);
  TrueSceneOptions so;
  so.points = 200;
  so.noisePixels = 0.5;
  so.angularSpeed = 0.1;
  so.linearSpeed = 0.05;
  for (int shutterFlag : {0, 1}) {
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE(::testing::Message() << "flag " << shutterFlag << " scene " << k);
      TrueScene sc = makeTrueScene(rng, shutterFlag, so);
      const std::vector<std::uint8_t> wrong = addOutliers(rng, sc.u, sc.uExact, 0.4, 0.02);
      const RansacResult r = estimate(sc);
      ASSERT_TRUE(r.success()) << statusMessage(r.status);
      int taken = 0, missed = 0;
      for (int i = 0; i < 200; ++i) {
        if (wrong[i])
          taken += r.inliers[i];
        else
          missed += 1 - r.inliers[i];
      }
      EXPECT_EQ(taken, 0);
      EXPECT_LE(missed, 6);
      EXPECT_LT(rotationErrorDegrees(r.pose.R, sc.R), 0.2);
      EXPECT_LT((centre(r.pose.R, r.pose.C) - centre(sc.R, sc.C)).norm(), 0.02);
      EXPECT_LT(r.rms, 1.5e-3);
    }
  }
}

// Refinement after the sampling loop brings the estimate closer than the best minimal model.
TEST(Ransac, RefinementImprovesOnTheMinimalModel) {
  std::mt19937_64 rng(33);
  TrueSceneOptions so;
  so.points = 200;
  so.noisePixels = 0.5;
  so.angularSpeed = 0.05;
  so.linearSpeed = 0.02;
  RansacOptions plain;
  plain.localOptimisation = false;
  plain.refine = false;
  std::vector<double> refined, minimal;
  for (int k = 0; k < 15; ++k) {
    TrueScene sc = makeTrueScene(rng, 1, so);
    addOutliers(rng, sc.u, sc.uExact, 0.25, 0.02);
    const RansacResult a = estimate(sc), b = estimate(sc, plain);
    ASSERT_TRUE(a.success() && b.success());
    refined.push_back((centre(a.pose.R, a.pose.C) - centre(sc.R, sc.C)).norm());
    minimal.push_back((centre(b.pose.R, b.pose.C) - centre(sc.R, sc.C)).norm());
  }
  std::nth_element(refined.begin(), refined.begin() + 7, refined.end());
  std::nth_element(minimal.begin(), minimal.begin() + 7, minimal.end());
  EXPECT_LT(2.0 * refined[7], minimal[7]);
}

TEST(Ransac, SameSeedSameResult) {
  std::mt19937_64 rng(34);
  TrueSceneOptions so;
  so.points = 100;
  so.noisePixels = 0.5;
  so.angularSpeed = 0.05;
  TrueScene sc = makeTrueScene(rng, 0, so);
  addOutliers(rng, sc.u, sc.uExact, 0.3, 0.02);
  RansacOptions options;
  options.seed = 7;
  const RansacResult a = estimate(sc, options), b = estimate(sc, options);
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_EQ(a.inliers, b.inliers);
  EXPECT_EQ(a.pose.R, b.pose.R);
  EXPECT_EQ(a.pose.C, b.pose.C);
}

// The minimal solver is a parameter: each sample calls it once, and a solver that finds nothing
// ends in a failure after the most samples allowed.
TEST(Ransac, MinimalSolverIsAParameter) {
  std::mt19937_64 rng(35);
  TrueScene sc = makeModelScene(rng, 1, 60, 0.1, 0.1);
  addOutliers(rng, sc.u, sc.uExact, 0.5, 0.02);
  RansacOptions options;
  options.minimalSolver = countingSolver;
  solverCalls = 0;
  const RansacResult a = estimate(sc, options);
  EXPECT_TRUE(a.success());
  EXPECT_EQ(solverCalls, a.iterations);

  options.minimalSolver = solverWithoutSolutions;
  options.maxIterations = 37;
  const RansacResult b = estimate(sc, options);
  EXPECT_EQ(b.status, RansacStatus::noModel);
  EXPECT_EQ(b.iterations, 37);
}

TEST(Ransac, IterationLimits) {
  std::mt19937_64 rng(36);
  TrueScene sc = makeModelScene(rng, 1, 60, 0.1, 0.1);
  RansacOptions options;
  // Without wrong correspondences the rule asks for no more samples than the first.
  EXPECT_EQ(estimate(sc, options).iterations, options.minIterations);
  options.minIterations = 500;
  EXPECT_EQ(estimate(sc, options).iterations, 500);
  // With 60 % wrong, the rule asks for about 670; the maximum caps it, also below minIterations.
  addOutliers(rng, sc.u, sc.uExact, 0.6, 0.02);
  options.maxIterations = 3;
  EXPECT_EQ(estimate(sc, options).iterations, 3);
  options.maxIterations = 100;
  options.minIterations = 10;
  EXPECT_EQ(estimate(sc, options).iterations, 100);
}

// Every refused input gives its status, a NaN pose and an all-false mask of the right length.
TEST(Ransac, FailuresAreReportedNotCrashed) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::mt19937_64 rng(37);
  const TrueScene base = makeModelScene(rng, 1, 30, 0.1, 0.1);
  // Random points and image points: the sample's own five are all any model explains.
  TrueScene noise = base;
  noise.u = 0.6 * Eigen::Matrix2Xd::Random(2, 30);

  struct Case {
    const char* name;
    int n;
    int badIndex;  // 0-2: g, 3-92: X, 93-152: u; -1 none
    double badValue;
    RansacOptions options;
    bool noiseData;
    RansacStatus expected;
  };
  auto with = [](auto change) {
    RansacOptions o;
    change(o);
    return o;
  };
  const Case cases[] = {
      {"four points", 4, -1, 0.0, {}, false, RansacStatus::tooFewPoints},
      {"no points", 0, -1, 0.0, {}, false, RansacStatus::tooFewPoints},
      {"NaN in X", 30, 3 + 40, nan, {}, false, RansacStatus::nonFiniteInput},
      {"Inf in u", 30, 93 + 59, inf, {}, false, RansacStatus::nonFiniteInput},
      {"NaN in g", 30, 1, nan, {}, false, RansacStatus::nonFiniteInput},
      {"zero g", 30, -2, 0.0, {}, false, RansacStatus::zeroVertical},
      {"zero threshold", 30, -1, 0.0, with([](RansacOptions& o) { o.threshold = 0.0; }), false,
       RansacStatus::invalidOptions},
      {"NaN threshold", 30, -1, 0.0, with([](RansacOptions& o) { o.threshold = nan; }), false,
       RansacStatus::invalidOptions},
      {"confidence 1", 30, -1, 0.0, with([](RansacOptions& o) { o.confidence = 1.0; }), false,
       RansacStatus::invalidOptions},
      {"no iterations", 30, -1, 0.0, with([](RansacOptions& o) { o.maxIterations = 0; }), false,
       RansacStatus::invalidOptions},
      {"minInliers 4", 30, -1, 0.0, with([](RansacOptions& o) { o.minInliers = 4; }), false,
       RansacStatus::invalidOptions},
      {"no solver", 30, -1, 0.0, with([](RansacOptions& o) { o.minimalSolver = nullptr; }), false,
       RansacStatus::invalidOptions},
      {"unsupported model", 30, -1, 0.0, with([](RansacOptions& o) {
         o.minInliers = 10;
         o.maxIterations = 200;
       }),
       true, RansacStatus::noModel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TrueScene& sc = c.noiseData ? noise : base;
    std::vector<double> data(3 + 90 + 60);
    for (int k = 0; k < 3; ++k) data[k] = sc.g[k];
    for (int k = 0; k < 90; ++k) data[3 + k] = sc.X.data()[k];
    for (int k = 0; k < 60; ++k) data[93 + k] = sc.u.data()[k];
    if (c.badIndex >= 0) data[c.badIndex] = c.badValue;
    if (c.badIndex == -2) data[0] = data[1] = data[2] = 0.0;
    const RansacResult r =
        estimatePoseRansac(data.data(), data.data() + 3, data.data() + 93, c.n, 1, c.options);
    EXPECT_EQ(r.status, c.expected) << statusMessage(r.status);
    EXPECT_FALSE(r.success());
    EXPECT_TRUE(std::isnan(r.pose.R(0, 0)) && std::isnan(r.pose.C(2)));
    EXPECT_EQ(r.inliers, std::vector<std::uint8_t>(c.n, 0));
    EXPECT_EQ(r.inlierCount, 0);
  }
}
