#include "quorv/solvePose.h"

#include "alignmentRotation.h"
#include "equationMatrix.h"
#include "hiddenVariable.h"
#include "recovery.h"
#include "rowReduce.h"
#include "types.h"

int solvePose(const double* g, const double* X, const double* u, double /*scalar*/, int shutterFlag,
              double* C, double* t, double* R, double* w) {
  using namespace quorv;

  const Eigen::Matrix3d Ra = computeAlignmentRotation(g);

  EquationMatrix M;
  buildEquationMatrix(X, u, Ra, shutterFlag, M);

  EquationMatrix Mr;
  rowReduce(M.data(), Mr.data(), kEquationRows, kEquationCols, kPivotTolerance);

  const PolynomialBlock D = Mr.block<4, 12>(6, 6);
  const Roots roots = companionEigenvalues(detCoefficients(D));

  return recoverSolutions(roots, Mr, D, Ra, C, t, R, w);
}
