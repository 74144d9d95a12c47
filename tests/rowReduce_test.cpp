#include "solver/rowReduce.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cstring>
#include <vector>

#include "solver/alignmentRotation.h"
#include "solver/equationMatrix.h"
#include "solver/types.h"
#include "testing/scene.h"

namespace {

using quorv::rowReduce;
using Matrix = Eigen::MatrixXd;  // column-major, as the reduction's interface

Matrix reduce(const Matrix& A, double tol = 1e-9) {  // the solver's tolerance by default
  Matrix out = Matrix::Constant(A.rows(), A.cols(), 12345.0);
  const Matrix before = A;
  rowReduce(A.data(), out.data(), static_cast<int>(A.rows()), static_cast<int>(A.cols()), tol);
  EXPECT_EQ(std::memcmp(A.data(), before.data(), sizeof(double) * A.size()), 0)
      << "the input changed";
  return out;
}

Matrix fromRows(int rows, int cols, std::initializer_list<double> values) {
  Matrix m(rows, cols);
  auto it = values.begin();
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) m(i, j) = *it++;
  return m;
}

TEST(TransposeCopy, WritesRowMajorAndBack) {
  const Matrix A = fromRows(2, 3, {1, 2, 3, 4, 5, 6});
  double rowMajor[6], back[6];
  quorv::transposeCopy(A.data(), rowMajor, 2, 3);
  EXPECT_EQ(std::vector<double>(rowMajor, rowMajor + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  quorv::transposeCopy(rowMajor, back, 3, 2);
  EXPECT_EQ(Eigen::Map<Matrix>(back, 2, 3), A);
}

struct ReductionCase {
  const char* name;
  Matrix input, expected;
};

// Each expected matrix is the elimination carried out by hand, step by step.
std::vector<ReductionCase> reductionCases() {
  std::vector<ReductionCase> cases;
  cases.push_back({"all zero: every column skipped, output equals input", Matrix::Zero(3, 4),
                   Matrix::Zero(3, 4)});
  // Column 0 peaks at 5e-10 < 1e-9: skipped and left as it stands; column 1 pivots in row 1,
  // which moves up; entries left of the pivot column stay in their rows.
  cases.push_back({"below the tolerance", fromRows(2, 2, {5e-10, 2, -5e-10, 4}),
                   fromRows(2, 2, {5e-10, 1, -5e-10, 0})});
  // Exactly 1e-9 is not smaller than the tolerance: a pivot. Row 1 swaps up, divided by 1e-9.
  cases.push_back({"exactly at the tolerance", fromRows(2, 2, {0, 1, 1e-9, 2e-9}),
                   fromRows(2, 2, {1, 0, 0, 1})});
  // Pivot already in place: only that row is scaled, and the other is eliminated.
  cases.push_back({"no exchange", fromRows(2, 2, {4, 2, 1, 3}), fromRows(2, 2, {1, 0, 0, 1})});
  // After the skipped column 0, the exchange for the pivot in column 1 moves only columns
  // 1 and 2; the small entries of column 0 stay in their rows.
  cases.push_back({"skipped column stays put", fromRows(2, 3, {1e-12, 1, 2, 3e-12, 4, 8}),
                   fromRows(2, 3, {1e-12, 1, 2, 3e-12, 0, 0})});
  // More rows than columns: the loop ends when the columns run out; leftover rows keep the
  // values the eliminations gave them.
  cases.push_back({"tall", fromRows(3, 2, {1, 2, 3, 4, 5, 6}), fromRows(3, 2, {1, 0, 0, 1, 0, 0})});
  // More columns than rows: the loop ends when the rows run out.
  cases.push_back({"wide", fromRows(2, 4, {2, 0, 2, 4, 0, 4, 8, 12}),
                   fromRows(2, 4, {1, 0, 1, 2, 0, 1, 2, 3})});
  return cases;
}

TEST(RowReduce, HandWorkedCases) {
  for (const ReductionCase& c : reductionCases()) {
    const Matrix out = reduce(c.input);
    EXPECT_LT((out - c.expected).cwiseAbs().maxCoeff(), 1e-15) << c.name << "\n" << out;
  }
}

// Ties between 2 and -2 go to the uppermost row, divided by its own signed value. Which row
// was the pivot shows in column 1: skipped under the tolerance 1, it keeps the residues the
// exchange and the elimination left in rows 1 and 2.
TEST(RowReduce, PivotTiesGoToTheUppermostRowWithItsSign) {
  struct Case {
    const char* name;
    Matrix input, expected;
  };
  const Case cases[] = {
      {"2 above -2", fromRows(3, 2, {0, 0.25, 2, 2, -2, -1.5}),
       fromRows(3, 2, {1, 1, 0, 0.25, 0, 0.5})},
      {"-2 above 2", fromRows(3, 2, {0, 0.25, -2, 2, 2, -1.5}),
       fromRows(3, 2, {1, -1, 0, 0.25, 0, 0.5})},
  };
  for (const Case& c : cases) EXPECT_EQ(reduce(c.input, 1.0), c.expected) << c.name;
}

TEST(RowReduce, SkippedColumnKeepsItsResidues) {
  // Column 1 is left at 5e-11 by the first elimination, below the tolerance: it is skipped,
  // neither zeroed nor used, and column 2 takes the pivot of row 1.
  const Matrix out = reduce(fromRows(2, 3, {1, 0, 1, 2, 1e-10, 3}));
  EXPECT_EQ(out, fromRows(2, 3, {1, 5e-11, 0, 0, -5e-11, 1}));
}

TEST(RowReduce, NaNIsNeverAPivot) {
  const Matrix out = reduce(fromRows(2, 2, {NAN, 1, 3, 6}));
  EXPECT_EQ(out(0, 0), 1.0);  // the 3, moved up
  EXPECT_EQ(out(1, 0), 0.0);
  EXPECT_TRUE(std::isnan(out(1, 1)));
}

// Against an independent computation: for a random full-rank square block B, the reduced form
// of [B | C] is [I | B^-1 C]. Sizes beyond the automatic buffer take the heap path.
TEST(RowReduce, MatchesTheInverseOnRandomFullRankMatrices) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  const std::pair<int, int> sizes[] = {{4, 3}, {15, 3}, {30, 10}};
  for (const auto& [n, extra] : sizes) {
    Matrix A(n, n + extra);
    for (int j = 0; j < A.cols(); ++j)
      for (int i = 0; i < n; ++i) A(i, j) = uniform(rng);
    const Matrix out = reduce(A);
    EXPECT_LT((out.leftCols(n) - Matrix::Identity(n, n)).norm(), 1e-12) << n;
    const Matrix right = A.leftCols(n).partialPivLu().solve(A.rightCols(extra));
    EXPECT_LT((out.rightCols(extra) - right).norm(), 1e-9 * right.norm()) << n;
  }
}

TEST(RowReduce, SolverMatrixInGeneralPositionHasTenUnitPivots) {
  std::mt19937_64 rng(9);
  for (int k = 0; k < 100; ++k) {
    const quorv::testkit::Scene scene = quorv::testkit::makeScene(rng, k % 2);
    quorv::EquationMatrix M, Mr;
    quorv::buildEquationMatrix(scene.X, scene.u, quorv::computeAlignmentRotation(scene.g.data()),
                               scene.shutterFlag, M);
    const quorv::EquationMatrix before = M;
    rowReduce(M.data(), Mr.data(), 15, 18, 1e-9);
    EXPECT_EQ(M, before);
    Eigen::Matrix<double, 15, 10> unit = Eigen::Matrix<double, 15, 10>::Zero();
    unit.topRows<10>().setIdentity();
    EXPECT_EQ(Mr.leftCols<10>(), unit) << "scene " << k;  // exact ones and zeros
    EXPECT_LT((Mr.bottomRightCorner<5, 8>().cwiseAbs().maxCoeff()), 1e-9) << "scene " << k;
  }
}

// The pivot magnitudes by column, 0 for a skipped column, and the reduction stopped after
// maxPivots pivots with the rows below left as they stand.
TEST(RowReduce, ReportsItsPivotsAndStopsAtMaxPivots) {
  const Matrix A = fromRows(3, 4,
                            {2, 4, 1, 0,  //
                             1, 2, 3, 0,  //
                             0, 0, 0, 5});
  double pivots[4];
  Matrix out(3, 4);
  rowReduce(A.data(), out.data(), 3, 4, 1e-9, quorv::kAnyRank, pivots);
  // Column 0: 2; column 1 is then zero below row 0 and skipped; column 2: |3 - 1/2|; column 3: 5.
  EXPECT_EQ(std::vector<double>(pivots, pivots + 4), (std::vector<double>{2.0, 0.0, 2.5, 5.0}));
  rowReduce(A.data(), out.data(), 3, 4, 1e-9, 2, pivots);
  EXPECT_EQ(std::vector<double>(pivots, pivots + 4), (std::vector<double>{2.0, 0.0, 2.5, 0.0}));
  EXPECT_EQ(out.row(2), A.row(2));  // no third pivot: row 2 left as it stood
}

// A repeated row of M whose rounding residue passes the pivot tolerance: without a limit it
// becomes an eleventh pivot and changes rows 0-9 by far more than the residue; stopped at the
// rank of M, rows 0-9 are those of M without the residue, to the residue's order (how far
// depends on the scene's rounding, which differs between processors).
TEST(RowReduce, ResidueOfARepeatedRowIsNoPivotAtTheRankOfM) {
  std::mt19937_64 rng(4);
  const quorv::testkit::Scene scene = quorv::testkit::makeScene(rng, 1);
  quorv::EquationMatrix M, exact, Mr, limited;
  quorv::buildEquationMatrix(scene.X, scene.u, quorv::computeAlignmentRotation(scene.g.data()),
                             scene.shutterFlag, M);
  rowReduce(M.data(), exact.data(), 15, 18, 1e-9, quorv::kEquationRank);
  M(5, 13) += 1e-7;  // row 5 repeats row 4, now but for a residue
  rowReduce(M.data(), Mr.data(), 15, 18, 1e-9);
  rowReduce(M.data(), limited.data(), 15, 18, 1e-9, quorv::kEquationRank);
  EXPECT_EQ(Mr(10, 13), 1.0);  // the eleventh pivot
  EXPECT_GT((Mr.topRows<10>() - exact.topRows<10>()).cwiseAbs().maxCoeff(), 1e-3);
  EXPECT_LT((limited.topRows<10>() - exact.topRows<10>()).cwiseAbs().maxCoeff(), 1e-5);
}

}  // namespace
