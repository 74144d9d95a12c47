#include "quorv/solvePose.h"

#include "alignmentRotation.h"
#include "equationMatrix.h"
#include "halfTurn.h"
#include "hiddenVariable.h"
#include "recovery.h"
#include "rowReduce.h"
#include "scanTimes.h"
#include "types.h"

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
  rowReduce(M.data(), r.Mr.data(), kEquationRows, kEquationCols, kPivotTolerance);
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
  const Eigen::Matrix3d Ra = computeAlignmentRotation(g);

  Reduction reduction;
  reduce(X, u, scan, Ra, shutterFlag, reduction);

  // Near the half-turn about the vertical, the world frame turned by a half-turn about it,
  // where the root at infinity is q = 0; should that frame have a root at infinity as well
  // (a second root near q = 0 here), the frame as given.
  if (hasRootAtInfinity(reduction.c)) {
    double Xt[15];
    halfTurnPoints(X, Xt);
    Reduction turned;
    reduce(Xt, u, scan, Ra, shutterFlag, turned);
    if (!hasRootAtInfinity(turned.c)) {
      const int n = recover(turned, Ra, C, t, R, w);
      turnSolutionsBack(n, R);
      return n;
    }
  }

  return recover(reduction, Ra, C, t, R, w);
}

}  // namespace quorv

int solvePose(const double* g, const double* X, const double* u, double /*scalar*/, int shutterFlag,
              double* C, double* t, double* R, double* w) {
  return quorv::solveAtScanTimes(g, X, u, nullptr, shutterFlag, C, t, R, w);
}
