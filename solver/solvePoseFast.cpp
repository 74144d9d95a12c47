// The fast path: the same equations as solvePose, reduced on their ten distinct rows, then
// the real roots of det A(q) directly and the null vector of A(q) from its cofactors.
#include "alignmentRotation.h"
#include "distinctRows.h"
#include "equationMatrix.h"
#include "hiddenVariable.h"
#include "nullVector.h"
#include "recovery.h"
#include "rowReduce.h"
#include "solvePose.h"
#include "sturm.h"
#include "types.h"

#include <Eigen/SVD>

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
  const DetCoefficients c = detCoefficients(D);
  double q[kMaxPoseSolutions];
  const int roots = realRoots(c.data(), 8, q);

  // Rows 0-5 read m_j + sum_i Mr(j, 6+i) m_(6+i) = 0 with m_j = (1 + q^2) (C, t)_j.
  const Eigen::Matrix<double, 6, 12> B = reduced.block<6, 12>(0, 6);

  for (int j = 0; j < roots; ++j) {
    const Eigen::Matrix4d A = evaluateA(D, q[j]);
    Eigen::Vector4d n;
    if (!nullVectorByCofactors(A, n)) {
      const Eigen::JacobiSVD<Eigen::Matrix4d> svd(A, Eigen::ComputeFullV);
      n = svd.matrixV().col(3);
    }
    const Eigen::Vector3d wj = n.head<3>() / n[3];

    const double qj = q[j], q2 = qj * qj;
    Eigen::Matrix<double, 12, 1> p;
    p << q2 * wj[0], qj * wj[0], wj[0], q2 * wj[1], qj * wj[1], wj[1], q2 * wj[2], qj * wj[2],
        wj[2], q2, qj, 1.0;
    const Eigen::Matrix<double, 6, 1> x = (B * p) * (-1.0 / (q2 + 1.0));

    Eigen::Map<Eigen::Vector3d>(w + 3 * j) = wj;
    Eigen::Map<Eigen::Vector3d>(C + 3 * j) = x.head<3>();
    Eigen::Map<Eigen::Vector3d>(t + 3 * j) = x.tail<3>();
    Eigen::Map<Eigen::Matrix3d>(R + 9 * j) = Ra * rotationAboutVertical(qj);
  }
  return roots;
}
