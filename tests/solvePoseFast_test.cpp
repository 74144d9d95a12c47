#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "alignmentRotation.h"
#include "distinctRows.h"
#include "equationMatrix.h"
#include "nullVector.h"
#include "quorv/solvePose.h"
#include "residual.h"
#include "rowReduce.h"
#include "scene.h"
#include "solutionSets.h"

using namespace quorv;
using namespace quorv::testing;

// The fast path returns the default path's solutions, in another order: over 10,000 exact
// scenes of both shutter directions (one in fifty turned by exactly 180 degrees about the
// vertical), at least 99.9% agree as sets to 1e-8, the truth is found at least as often, and
// every solution satisfies the ten equations.
TEST(SolvePoseFast, SameSolutionsAsSolvePose) {
  std::mt19937_64 rng(7);
  constexpr int kScenes = 10000;
  SceneOptions options;
  options.halfTurnShare = 0.02;
  int same = 0, truthDefault = 0, truthFast = 0;
  for (int k = 0; k < kScenes; ++k) {
    const Scene scene = makeScene(rng, k % 2, options);
    const Solutions reference = solveScene(solvePose, scene);
    const Solutions fast = solveScene(solvePoseFast, scene);
    ASSERT_LE(fast.n, kMaxPoseSolutions);
    same += sameAsSet(fast, reference, 1e-8) ? 1 : 0;
    truthDefault += truthError(scene, reference) < 1e-6 ? 1 : 0;
    truthFast += truthError(scene, fast) < 1e-6 ? 1 : 0;
    for (int j = 0; j < fast.n; ++j) {
      const PoseResidual r = poseResidual(scene.X, scene.u, scene.shutterFlag, fast.R + 9 * j,
                                          fast.w + 3 * j, fast.t + 3 * j, fast.C + 3 * j);
      EXPECT_TRUE(satisfiesEquations(r))
          << "scene " << k << " residual " << r.residual << " condition " << r.condition;
    }
  }
  EXPECT_GE(same, kScenes * 999 / 1000);
  EXPECT_GE(truthFast, truthDefault);
}

// Nothing beyond solution N is written, whatever the data: exact scenes, and scenes whose
// numbers are not finite or whose vertical is degenerate.
TEST(SolvePoseFast, WritesOnlyTheSolutionsItReturns) {
  std::mt19937_64 rng(8);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::function<void(Scene&)> kDamage[6] = {
      [](Scene&) {},
      [&](Scene& s) { s.X[4] = nan; },
      [&](Scene& s) { s.u[3] = inf; },
      [](Scene& s) { s.g = Eigen::Vector3d::Zero(); },
      [](Scene& s) { std::fill(std::begin(s.X), std::end(s.X), 1.0); },  // one point five times
      [](Scene& s) { s.g = Eigen::Vector3d(0.0, -2.0, 0.0); },
  };
  for (int k = 0; k < 60; ++k) {
    Scene s = makeScene(rng, k % 2);
    kDamage[k % 6](s);
    constexpr double kSentinel = -12345.0;
    double C[3 * 20], t[3 * 20], R[9 * 20], w[3 * 20];
    std::fill(std::begin(C), std::end(C), kSentinel);
    std::fill(std::begin(t), std::end(t), kSentinel);
    std::fill(std::begin(R), std::end(R), kSentinel);
    std::fill(std::begin(w), std::end(w), kSentinel);
    const int n = solvePoseFast(s.g.data(), s.X, s.u, 0.0, s.shutterFlag, C, t, R, w);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, kMaxPoseSolutions);
    for (int i = 3 * n; i < 3 * 20; ++i) {
      EXPECT_EQ(C[i], kSentinel);
      EXPECT_EQ(t[i], kSentinel);
      EXPECT_EQ(w[i], kSentinel);
    }
    for (int i = 9 * n; i < 9 * 20; ++i) EXPECT_EQ(R[i], kSentinel);
  }
}

// The ten distinct rows of M are rows 3i and 3i + 1 of M, and they reduce to rows 0-9 of Mr,
// bit for bit in general position: that is what lets the two paths agree so closely.
TEST(ReduceDistinctRows, EqualsTheFullReductionBitForBit) {
  std::mt19937_64 rng(9);
  for (int k = 0; k < 2000; ++k) {
    const Scene s = makeScene(rng, k % 2);
    const Eigen::Matrix3d Ra = computeAlignmentRotation(s.g.data());
    EquationMatrix M, Mr;
    buildEquationMatrix(s.X, s.u, Ra, s.shutterFlag, M);
    rowReduce(M.data(), Mr.data(), kEquationRows, kEquationCols, kPivotTolerance);
    DistinctRows reduced;
    buildDistinctRows(s.X, s.u, Ra, s.shutterFlag, reduced);
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < kEquationCols; ++j) {
        ASSERT_EQ(std::memcmp(&reduced(2 * i, j), &M(3 * i, j), sizeof(double)), 0);
        ASSERT_EQ(std::memcmp(&reduced(2 * i + 1, j), &M(3 * i + 1, j), sizeof(double)), 0);
      }
    ASSERT_TRUE(reduceDistinctRows(reduced, kPivotTolerance));
    const Eigen::Matrix<double, 10, kEquationCols> full = Mr.topRows<10>();
    const Eigen::Matrix<double, 10, kEquationCols> mine = reduced;
    EXPECT_EQ(std::memcmp(full.data(), mine.data(), sizeof(double) * full.size()), 0) << k;
  }
}

TEST(ReduceDistinctRows, RefusesAMatrixWithoutTenPivots) {
  // Five copies of one correspondence: two independent rows only.
  double X[15], u[10];
  for (int i = 0; i < 5; ++i) {
    X[3 * i] = 0.3, X[3 * i + 1] = -0.2, X[3 * i + 2] = 4.0;
    u[2 * i] = 0.1, u[2 * i + 1] = -0.05;
  }
  DistinctRows reduced;
  buildDistinctRows(X, u, Eigen::Matrix3d::Identity(), 1, reduced);
  EXPECT_FALSE(reduceDistinctRows(reduced, kPivotTolerance));
}

TEST(NullVectorByCofactors, NullVectorOfARankThreeMatrix) {
  // A = B (I - n n^T / |n|^2) has rank 3 and null vector n, for B of full rank.
  const Eigen::Vector4d n(0.3, -1.2, 0.5, 1.0);
  Eigen::Matrix4d B;
  B << 2, -1, 0.5, 3, 0.25, 4, -2, 1, -1, 0.5, 3, -0.75, 1.5, 2, 1, -3;
  const Eigen::Matrix4d A = B * (Eigen::Matrix4d::Identity() - n * n.transpose() / n.squaredNorm());
  Eigen::Vector4d v;
  ASSERT_TRUE(nullVectorByCofactors(A, v));
  EXPECT_LT((v / v[3] - n).norm(), 1e-12);

  // Rank 2: every cofactor vanishes, and the caller is told to take the SVD.
  const Eigen::Vector4d m(1.0, 0.0, -0.5, 0.25);
  const Eigen::Matrix4d P = Eigen::Matrix4d::Identity() - n * n.transpose() / n.squaredNorm();
  const Eigen::Vector4d m2 = P * m;
  const Eigen::Matrix4d A2 =
      A * (Eigen::Matrix4d::Identity() - m2 * m2.transpose() / m2.squaredNorm());
  EXPECT_FALSE(nullVectorByCofactors(A2, v));
}
