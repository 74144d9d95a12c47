#include "quorv/solvePose.h"

#include "alignmentRotation.h"
#include "equationMatrix.h"
#include "halfTurn.h"
#include "hiddenVariable.h"
#include "recovery.h"
#include "rowReduce.h"
#include "types.h"
#include "verification.h"

namespace {

using namespace quorv;

// The reduced equations of one world frame and det A(q).
struct Reduction {
  EquationMatrix Mr;
  PolynomialBlock D;
  DetCoefficients c;
};

void reduce(const double* X, const double* u, const Eigen::Matrix3d& Ra, int shutterFlag,
            Reduction& r) {
  EquationMatrix M;
  buildEquationMatrix(X, u, Ra, shutterFlag, M);
  rowReduce(M.data(), r.Mr.data(), kEquationRows, kEquationCols, kPivotTolerance);
  r.D = r.Mr.block<4, 12>(6, 6);
  r.c = detCoefficients(r.D);
}

int recover(const Reduction& r, const Eigen::Matrix3d& Ra, double* C, double* t, double* R,
            double* w) {
  return recoverSolutions(companionEigenvalues(r.c), r.Mr, r.D, Ra, C, t, R, w);
}

}  // namespace

int solvePose(const double* g, const double* X, const double* u, double /*scalar*/, int shutterFlag,
              double* C, double* t, double* R, double* w) {
  const Eigen::Matrix3d Ra = computeAlignmentRotation(g);

  // The solutions are recovered here and copied out once they pass the last check.
  double Cs[3 * kMaxPoseSolutions], ts[3 * kMaxPoseSolutions];
  double Rs[9 * kMaxPoseSolutions], ws[3 * kMaxPoseSolutions];

  Reduction reduction;
  reduce(X, u, Ra, shutterFlag, reduction);

  // Near the half-turn about the vertical, the world frame turned by a half-turn about it,
  // where the root at infinity is q = 0; should that frame have a root at infinity as well
  // (a second root near q = 0 here), the frame as given.
  if (hasRootAtInfinity(reduction.c)) {
    double Xt[15];
    halfTurnPoints(X, Xt);
    Reduction turned;
    reduce(Xt, u, Ra, shutterFlag, turned);
    if (!hasRootAtInfinity(turned.c)) {
      const int n = recover(turned, Ra, Cs, ts, Rs, ws);
      turnSolutionsBack(n, Rs);
      return keepSolutionsThatFit(X, u, shutterFlag, n, Cs, ts, Rs, ws, C, t, R, w);
    }
  }

  const int n = recover(reduction, Ra, Cs, ts, Rs, ws);
  return keepSolutionsThatFit(X, u, shutterFlag, n, Cs, ts, Rs, ws, C, t, R, w);
}
