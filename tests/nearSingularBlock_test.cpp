#include "solver/nearSingularBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "solver/alignmentRotation.h"
#include "solver/equationMatrix.h"
#include "solver/hiddenVariable.h"
#include "solver/rowReduce.h"
#include "testing/scene.h"

namespace {

using namespace quorv;

TEST(NearSingularBlock, IsTheSmallestPivotOfColumnsSixToNineBelowTheTolerance) {
  struct Case {
    double pivots[10];
    bool nearSingular;
  };
  const Case cases[] = {
      {{1, 1, 1, 1, 1, 1, 0.5, 0.2, 0.3, 0.1}, false},
      {{1e-8, 1, 1, 1, 1, 1, 0.5, 0.2, 0.3, 0.1}, false},  // columns 0-5 do not count
      {{1, 1, 1, 1, 1, 1, 0.5, 0.2, 0.3, 0.5 * kBlockPivotTolerance}, true},
      {{1, 1, 1, 1, 1, 1, 0.5, 2 * kBlockPivotTolerance, 0.3, 0.1}, false},
      {{1, 1, 1, 1, 1, 1, 0.0, 0.2, 0.3, 0.1}, true},  // a column without a pivot
  };
  for (const Case& c : cases) EXPECT_EQ(hasNearSingularBlock(c.pivots), c.nearSingular);
}

// Rows 6-9 reduced in columns 0-5 only are those of the full reduction times the block of
// columns 6-9: det A(q) is the same polynomial up to a constant factor, and rows 0-5 read the
// same back-substitution at every solution.
TEST(NearSingularBlock, FirstSixColumnsGiveTheSamePolynomial) {
  std::mt19937_64 rng(17);
  int compared = 0;
  for (int k = 0; k < 200; ++k) {
    const testkit::Scene s = testkit::makeScene(rng, k % 2);
    const Eigen::Matrix3d Ra = computeAlignmentRotation(s.g.data());
    EquationMatrix M, Mr;
    buildEquationMatrix(s.X, s.u, Ra, s.shutterFlag, M);
    double pivots[kEquationCols];
    rowReduce(M.data(), Mr.data(), kEquationRows, kEquationCols, kPivotTolerance, kEquationRank,
              pivots);
    DistinctRows rows;
    ASSERT_TRUE(reduceFirstSixColumns(s.X, s.u, nullptr, Ra, s.shutterFlag, rows));
    const Eigen::Matrix<double, 10, 6> firstSix = rows.leftCols<6>();
    Eigen::Matrix<double, 10, 6> unit = Eigen::Matrix<double, 10, 6>::Zero();
    unit.topRows<6>().setIdentity();
    EXPECT_EQ(firstSix, unit) << "scene " << k;
    const DetCoefficients full = detCoefficients(Mr.block<4, 12>(6, 6));
    const DetCoefficients block = detCoefficients(rows.block<4, 12>(6, 6));
    // Compared where the full reduction keeps its digits: the block well away from singular.
    if (*std::min_element(pivots + 6, pivots + 10) < 0.1) continue;
    ++compared;
    const double factor = block[0] / full[0];
    double largest = 0.0;
    for (double c : full) largest = std::max(largest, std::fabs(c));
    for (int i = 0; i < 9; ++i)
      EXPECT_NEAR(block[i] / factor, full[i], 1e-10 * largest) << "scene " << k << " c" << i;
    // Rows 6-9 as they stand are the block of columns 6-9 times those of the full reduction.
    const Eigen::Matrix4d B = rows.block<4, 4>(6, 6);
    const Eigen::Matrix<double, 4, 12> stand = rows.block<4, 12>(6, 6);
    const Eigen::Matrix<double, 4, 12> product = B * Mr.block<4, 12>(6, 6);
    const double gap = (product - stand).cwiseAbs().maxCoeff();
    EXPECT_LT(gap, 1e-9 * stand.cwiseAbs().maxCoeff()) << "scene " << k;
  }
  EXPECT_GT(compared, 100);
}

TEST(NearSingularBlock, RefusesEquationsWithoutSixPivots) {
  // Five copies of one correspondence: two independent rows only.
  double X[15], u[10];
  for (int i = 0; i < 5; ++i) {
    X[3 * i] = 0.3, X[3 * i + 1] = -0.2, X[3 * i + 2] = 4.0;
    u[2 * i] = 0.1, u[2 * i + 1] = -0.05;
  }
  DistinctRows rows;
  EXPECT_FALSE(reduceFirstSixColumns(X, u, nullptr, Eigen::Matrix3d::Identity(), 1, rows));
}

}  // namespace
