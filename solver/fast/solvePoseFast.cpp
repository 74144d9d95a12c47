// The fast path: the same equations as solvePose, reduced on their ten distinct rows, then
// the real roots of det A(q) directly and the null vector of A(q) from its cofactors.
#include "quorv/solvePoseFast.h"

#include "misc/sturm.h"
#include "solver/equationMatrix.h"
#include "solver/fast/distinctRows.h"
#include "solver/hiddenVariable.h"
#include "solver/nearSingularBlock.h"
#include "solver/recovery.h"
#include "solver/rowReduce.h"
#include "solver/scanTimes.h"
#include "solver/solveInFrame.h"
#include "solver/types.h"

namespace {

using namespace quorv;

// Rows 0-9 of the reduced equations of one world frame and det A(q).
struct Reduction {
  DistinctRows reduced;
  PolynomialBlock D;
  DetCoefficients c;
};

void reduce(const double* X, const double* u, const double* scan, const Eigen::Matrix3d& Ra,
            int shutterFlag, Reduction& r) {
  // From the ten distinct rows of M in general position, from the full reduction of M
  // otherwise.
  buildDistinctRows(X, u, Ra, shutterFlag, r.reduced, scan);
  double pivots[kEquationCols];
  if (!reduceDistinctRows(r.reduced, kPivotTolerance, pivots)) {
    EquationMatrix M, Mr;
    buildEquationMatrix(X, u, Ra, shutterFlag, M, scan);
    rowReduce(M.data(), Mr.data(), kEquationRows, kEquationCols, kPivotTolerance, kEquationRank,
              pivots);
    r.reduced = Mr.topRows<kEquationRank>();
  }
  // Near a singular block of columns 6-9, the equations without its inverse (nearSingularBlock.h).
  DistinctRows rows;
  if (hasNearSingularBlock(pivots) && reduceFirstSixColumns(X, u, scan, Ra, shutterFlag, rows))
    r.reduced = rows;
  r.D = r.reduced.block<4, 12>(6, 6);
  r.c = detCoefficientsAfterReduction(r.D);
}

int recover(const Reduction& r, const Eigen::Matrix3d& Ra, double* C, double* t, double* R,
            double* w) {
  double q[kMaxPoseSolutions];
  const int roots = realRoots(r.c.data(), kDetDegree, q);
  const BackSubstitution B = r.reduced.block<6, 12>(0, 6);
  for (int j = 0; j < roots; ++j)
    recoverSolution(q[j], r.D, B, Ra, C + 3 * j, t + 3 * j, R + 9 * j, w + 3 * j);
  return roots;
}

}  // namespace

namespace quorv {

int solveFastAtScanTimes(const double* g, const double* X, const double* u, const double* scan,
                         int shutterFlag, double* C, double* t, double* R, double* w) {
  return solveInFrameWithoutRootAtInfinity<Reduction, reduce, recover>(g, X, u, scan, shutterFlag,
                                                                       C, t, R, w);
}

}  // namespace quorv

int solvePoseFast(const double* g, const double* X, const double* u, double /*scalar*/,
                  int shutterFlag, double* C, double* t, double* R, double* w) {
  return quorv::solveFastAtScanTimes(g, X, u, nullptr, shutterFlag, C, t, R, w);
}
