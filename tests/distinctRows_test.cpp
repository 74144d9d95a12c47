#include "solver/fast/distinctRows.h"

#include <gtest/gtest.h>

#include <cstring>

#include "solver/alignmentRotation.h"
#include "solver/equationMatrix.h"
#include "solver/rowReduce.h"
#include "testing/scene.h"

using namespace quorv;
using namespace quorv::testkit;

// The ten distinct rows of M are rows 3i and 3i + 1 of M, and they reduce to rows 0-9 of Mr,
// bit for bit in general position: that is what lets the two paths agree so closely.
TEST(ReduceDistinctRows, EqualsTheFullReductionBitForBit) {
  std::mt19937_64 rng(9);
  for (int k = 0; k < 2000; ++k) {
    const Scene s = makeScene(rng, k % 2);
    const Eigen::Matrix3d Ra = computeAlignmentRotation(s.g.data());
    EquationMatrix M, Mr;
    buildEquationMatrix(s.X, s.u, Ra, s.shutterFlag, M);
    double fullPivots[kEquationCols], pivots[kEquationCols];
    rowReduce(M.data(), Mr.data(), kEquationRows, kEquationCols, kPivotTolerance, kEquationRank,
              fullPivots);
    DistinctRows reduced;
    buildDistinctRows(s.X, s.u, Ra, s.shutterFlag, reduced);
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < kEquationCols; ++j) {
        ASSERT_EQ(std::memcmp(&reduced(2 * i, j), &M(3 * i, j), sizeof(double)), 0);
        ASSERT_EQ(std::memcmp(&reduced(2 * i + 1, j), &M(3 * i + 1, j), sizeof(double)), 0);
      }
    ASSERT_TRUE(reduceDistinctRows(reduced, kPivotTolerance, pivots));
    const Eigen::Matrix<double, 10, kEquationCols> full = Mr.topRows<10>();
    const Eigen::Matrix<double, 10, kEquationCols> mine = reduced;
    EXPECT_EQ(std::memcmp(full.data(), mine.data(), sizeof(double) * full.size()), 0) << k;
    EXPECT_EQ(std::memcmp(fullPivots, pivots, sizeof(double) * kEquationRank), 0) << k;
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
  double pivots[kEquationCols];
  EXPECT_FALSE(reduceDistinctRows(reduced, kPivotTolerance, pivots));
}
