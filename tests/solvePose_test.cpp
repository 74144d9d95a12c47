#include "quorv/solvePose.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "misc/constants.h"
#include "solver/alignmentRotation.h"
#include "testing/residual.h"
#include "testing/scene.h"
#include "testing/solutionBuffers.h"
#include "testing/solutionSets.h"

namespace {

using namespace quorv::testkit;

// The solutions of one call, with the buffers the solver wrote them into.
struct Solved : Solutions {
  SolutionBuffers buffers;
};

Solved solve(const double* g, const double* X, const double* u, int shutterFlag,
             double scalar = 0.0) {
  Solved s;
  s.n = s.buffers.solve(solvePose, g, X, u, scalar, shutterFlag);
  std::copy(s.buffers.R.begin(), s.buffers.R.end(), s.R);
  std::copy(s.buffers.w.begin(), s.buffers.w.end(), s.w);
  std::copy(s.buffers.t.begin(), s.buffers.t.end(), s.t);
  std::copy(s.buffers.C.begin(), s.buffers.C.end(), s.C);
  return s;
}

Solved solve(const Scene& scene) {
  return solve(scene.g.data(), scene.X, scene.u, scene.shutterFlag);
}

bool untouchedBeyond(const Solved& s) { return s.buffers.untouchedBeyond(s.n); }

bool sameBits(const Solved& a, const Solved& b) {
  return a.n == b.n && a.buffers.sameSolutions(b.buffers, a.n);
}

// The model itself: scenes generated with known R, w, t, C in both shutter directions, random
// vertical directions (a tenth of them exactly level), rotations about the vertical up to
// 160 degrees and, in one scene of fifty, exactly 180 degrees. The truth must be among the
// solutions, and every solution must be a rotation that keeps the given vertical and satisfy the
// ten equations.
TEST(SolvePose, FindsTheGeneratingPoseOnExactScenes) {
  std::mt19937_64 rng(2026);
  constexpr int kScenes = 10000;
  SceneOptions options;
  options.halfTurnShare = 0.02;
  std::vector<double> logErrors;
  int found = 0, solutions = 0;
  for (int k = 0; k < kScenes; ++k) {
    const Scene scene = makeScene(rng, k % 2, options);
    const Solved s = solve(scene);
    ASSERT_LE(s.n, kMaxPoseSolutions);
    EXPECT_TRUE(untouchedBeyond(s));
    solutions += s.n;
    const double error = truthError(scene, s);
    if (error < 1e-6) ++found;
    logErrors.push_back(std::log10(std::max(error, 1e-17)));

    const Eigen::Vector3d vertical = scene.g.normalized();
    for (int j = 0; j < s.n; ++j) {
      const Eigen::Map<const Eigen::Matrix3d> R(s.R + 9 * j);
      EXPECT_LT((R.transpose() * R - Eigen::Matrix3d::Identity()).norm(), 1e-13);
      EXPECT_NEAR(R.determinant(), 1.0, 1e-13);
      EXPECT_LT((R.col(1) - vertical).norm(), 1e-12) << "scene " << k;
      const PoseResidual r = poseResidual(scene.X, scene.u, scene.shutterFlag, s.R + 9 * j,
                                          s.w + 3 * j, s.t + 3 * j, s.C + 3 * j);
      EXPECT_TRUE(satisfiesEquations(r))
          << "scene " << k << " residual " << r.residual << " condition " << r.condition;
    }
  }
  std::sort(logErrors.begin(), logErrors.end());
  const double share = static_cast<double>(found) / kScenes;
  std::printf(
      "[ stats    ] truth found in %d of %d scenes (%.2f%%); log10 error median %.2f, "
      "99th percentile %.2f; mean real solutions %.3f\n",
      found, kScenes, 100.0 * share, logErrors[kScenes / 2], logErrors[kScenes * 99 / 100],
      static_cast<double>(solutions) / kScenes);
  EXPECT_GE(share, 0.999);
}

// The two scene classes of the solver's accuracy report (testing/scene.h) draw their verticals
// where they say: tilted by up to 60 degrees from (0, 1, 0); within 1e-9 to 1 radian of straight
// down, or exactly down in about one scene of twenty.
TEST(SceneClasses, DrawTheirVerticalsWhereTheySay) {
  std::mt19937_64 rng(12);
  int exactlyDown = 0, belowMicro = 0;
  constexpr int kScenes = 4000;
  for (int k = 0; k < kScenes; ++k) {
    const Eigen::Vector3d tilted = makeScene(rng, k % 2, tiltedScenes()).g.normalized();
    EXPECT_LE(std::acos(tilted.y()), 60.0 * quorv::kPi / 180.0 + 1e-12);
    const Eigen::Vector3d down = makeScene(rng, k % 2, nearlyDownScenes()).g.normalized();
    const double fromDown = std::atan2(std::hypot(down.x(), down.z()), -down.y());
    if (fromDown == 0.0) {
      ++exactlyDown;
      EXPECT_EQ(down, Eigen::Vector3d(0.0, -1.0, 0.0));
    } else {
      EXPECT_GE(fromDown, 1e-9 * (1.0 - 1e-6));
      EXPECT_LE(fromDown, 1.0 + 1e-12);
      belowMicro += fromDown < 1e-6;
    }
  }
  EXPECT_NEAR(exactlyDown, 0.05 * kScenes, 0.015 * kScenes);
  EXPECT_GT(belowMicro, 0.2 * kScenes);  // log-uniform from 1e-9 to 1: a third below 1e-6
}

// Both paths find the truth to 1e-6 in every scene of both classes of the accuracy report, where
// a near-singular block of columns 6-9 once cost scenes their digits.
TEST(SolvePose, FindsTheTruthInTiltedAndNearlyDownScenes) {
  std::mt19937_64 rng(30);
  for (const SceneOptions& options : {tiltedScenes(), nearlyDownScenes()})
    for (int k = 0; k < 6000; ++k) {
      const Scene scene = makeScene(rng, k % 2, options);
      EXPECT_LT(truthError(scene, solve(scene)), 1e-6) << "scene " << k;
      EXPECT_LT(truthError(scene, solveScene(solvePoseFast, scene)), 1e-6) << "scene " << k;
    }
}

// A camera held nearly level: g a hair away from the solver's vertical axis, and on it.
TEST(SolvePose, StaysAccurateAsTheVerticalApproachesTheAxis) {
  std::mt19937_64 rng(8);
  for (double tilt : {1e-4, 1e-8, 1e-14, 0.0}) {
    for (double up : {1.0, -1.0}) {
      for (int k = 0; k < 40; ++k) {
        const double a = std::uniform_real_distribution<double>(-quorv::kPi, quorv::kPi)(rng);
        const Eigen::Vector3d g(tilt * std::cos(a), up, tilt * std::sin(a));
        const Eigen::Matrix3d R =
            referenceAlignment(g.normalized()) *
            quorv::rotationAboutVertical(std::uniform_real_distribution<double>(-2.7, 2.7)(rng));
        const Scene scene = makeSceneWithPose(rng, k % 2, 3.0 * g, R, {0.1, -0.05, 0.08},
                                              {0.05, 0.1, -0.02}, {0.3, -0.4, 1.0});
        const Solved s = solve(scene);
        EXPECT_LT(truthError(scene, s), 1e-6) << "tilt " << tilt << " up " << up;
      }
    }
  }
}

TEST(SolvePose, ScalarNeverChangesAResult) {
  std::mt19937_64 rng(12);
  for (int k = 0; k < 50; ++k) {
    const Scene scene = makeScene(rng, k % 2);
    const Solved reference = solve(scene);
    for (double scalar : {1.0, -1e300, double(NAN), double(INFINITY)})
      EXPECT_TRUE(
          sameBits(solve(scene.g.data(), scene.X, scene.u, scene.shutterFlag, scalar), reference));
  }
}

TEST(SolvePose, ShutterDirectionIsIrrelevantWhenBothCoordinatesAgree) {
  std::mt19937_64 rng(13);
  for (int k = 0; k < 50; ++k) {
    Scene scene = makeScene(rng, 1);
    for (int i = 0; i < 5; ++i) scene.u[2 * i + 1] = scene.u[2 * i];
    EXPECT_TRUE(sameBits(solve(scene.g.data(), scene.X, scene.u, 0),
                         solve(scene.g.data(), scene.X, scene.u, 1)));
    EXPECT_TRUE(sameBits(solve(scene.g.data(), scene.X, scene.u, 1),
                         solve(scene.g.data(), scene.X, scene.u, -5)));
  }
}

// Non-finite input is data: no crash, at most eight solutions, nothing written past them.
TEST(SolvePose, NonFiniteInputCompletes) {
  std::mt19937_64 rng(14);
  const Scene scene = makeScene(rng, 1);
  for (double bad : {double(NAN), double(INFINITY), -double(INFINITY), 1e308, 4.9e-324}) {
    for (int position = 0; position < 28; ++position) {
      double g[3], X[15], u[10];
      std::memcpy(g, scene.g.data(), sizeof g);
      std::memcpy(X, scene.X, sizeof X);
      std::memcpy(u, scene.u, sizeof u);
      double* slot = position < 3    ? g + position
                     : position < 18 ? X + (position - 3)
                                     : u + (position - 18);
      *slot = bad;
      const Solved s = solve(g, X, u, 1);
      EXPECT_LE(s.n, kMaxPoseSolutions);
      EXPECT_TRUE(untouchedBeyond(s));
    }
  }
}

}  // namespace
