// The fast path: the same equations as solvePose, reduced on their ten distinct rows, then
// the real roots of det A(q) directly and the null vector of A(q) from its cofactors.
#include "alignmentRotation.h"
#include "distinctRows.h"
#include "equationMatrix.h"
#include "hiddenVariable.h"
#include "quorv/solvePose.h"
#include "recovery.h"
#include "rowReduce.h"
#include "sturm.h"
#include "types.h"

int solvePoseFast(const double* g, const double* X, const double* u, double /*scalar*/,
                  int shutterFlag, double* C, double* t, double* R, double* w) {
  using namespace quorv;

  const Eigen::Matrix3d Ra = computeAlignmentRotation(g);

  // Rows 0-9 of the reduced matrix: from the ten distinct rows of M in general position,
  // from the full reduction of M otherwise.
  DistinctRows reduced;
  buildDistinctRows(X, u, Ra, shutterFlag, reduced);
  if (!reduceDistinctRows(reduced, kPivotTolerance)) {
    EquationMatrix M, Mr;
    buildEquationMatrix(X, u, Ra, shutterFlag, M);
    rowReduce(M.data(), Mr.data(), kEquationRows, kEquationCols, kPivotTolerance);
    reduced = Mr.topRows<10>();
  }

  const PolynomialBlock D = reduced.block<4, 12>(6, 6);
  const DetCoefficients c = detCoefficientsAfterReduction(D);
  double q[kMaxPoseSolutions];
  const int roots = realRoots(c.data(), 8, q);

  const BackSubstitution B = reduced.block<6, 12>(0, 6);
  for (int j = 0; j < roots; ++j)
    recoverSolution(q[j], D, B, Ra, C + 3 * j, t + 3 * j, R + 9 * j, w + 3 * j);
  return roots;
}
