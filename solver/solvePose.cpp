#include "quorv/solvePose.h"

#include "solver/equationMatrix.h"
#include "solver/hiddenVariable.h"
#include "solver/nearSingularBlock.h"
#include "solver/recovery.h"
#include "solver/rowReduce.h"
#include "solver/scanTimes.h"
#include "solver/solveInFrame.h"
#include "solver/types.h"

namespace {

using namespace quorv;

// The reduced equations of one world frame and det A(q).
struct Reduction {
  EquationMatrix Mr;
  PolynomialBlock D;
  DetCoefficients c;
};

void reduce(const double* X, const double* u, const double* scan, const Eigen::Matrix3d& Ra,
            int shutterFlag, Reduction& r) {
  EquationMatrix M;
  buildEquationMatrix(X, u, Ra, shutterFlag, M, scan);
  double pivots[kEquationCols];
  rowReduce(M.data(), r.Mr.data(), kEquationRows, kEquationCols, kPivotTolerance, kEquationRank,
            pivots);
  DistinctRows rows;
  if (hasNearSingularBlock(pivots) && reduceFirstSixColumns(X, u, scan, Ra, shutterFlag, rows))
    r.Mr.topRows<kEquationRank>() = rows;
  r.D = r.Mr.block<4, 12>(6, 6);
  r.c = detCoefficients(r.D);
}

int recover(const Reduction& r, const Eigen::Matrix3d& Ra, double* C, double* t, double* R,
            double* w) {
  return recoverSolutions(companionEigenvalues(r.c), r.Mr, r.D, Ra, C, t, R, w);
}

}  // namespace

namespace quorv {

int solveAtScanTimes(const double* g, const double* X, const double* u, const double* scan,
                     int shutterFlag, double* C, double* t, double* R, double* w) {
  return solveInFrameWithoutRootAtInfinity<Reduction, reduce, recover>(g, X, u, scan, shutterFlag,
                                                                       C, t, R, w);
}

}  // namespace quorv

int solvePose(const double* g, const double* X, const double* u, double /*scalar*/, int shutterFlag,
              double* C, double* t, double* R, double* w) {
  return quorv::solveAtScanTimes(g, X, u, nullptr, shutterFlag, C, t, R, w);
}
