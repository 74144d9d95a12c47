#include "recovery.h"

#include "nullVector.h"

#include <Eigen/SVD>
#include <limits>

namespace quorv {

Eigen::Matrix3d rotationAboutVertical(double q) {
  const double q2 = q * q;
  Eigen::Matrix3d Ry;
  // clang-format off
  Ry << 1.0 - q2, 0.0, -2.0 * q,
        0.0, 1.0 + q2, 0.0,
        2.0 * q, 0.0, 1.0 - q2;
  // clang-format on
  return Ry * (1.0 / (q * q + 1.0));
}

int recoverSolutions(const Roots& roots, const EquationMatrix& Mr, const PolynomialBlock& D,
                     const Eigen::Matrix3d& Ra, double* C, double* t, double* R, double* w) {
  int n = 0;
  for (int i = 0; i < roots.count; ++i) {
    if (roots.value[i].imag() != 0.0) continue;
    const double q = roots.value[i].real();

    const Eigen::Matrix4d A = evaluateA(D, q);

    // Null vector: from the cofactors of A(q) where they are stable, otherwise the right
    // singular vector of the smallest singular value. An A(q) with a non-finite entry (a root
    // so large that q^2 overflows) has no decomposition: the SVD refuses it and leaves V
    // unset, and the null vector is NaN.
    Eigen::Vector4d v;
    if (!nullVectorByCofactors(A, v)) {
      const Eigen::JacobiSVD<Eigen::Matrix4d> svd(A, Eigen::ComputeFullV);
      if (svd.info() == Eigen::Success)
        v = svd.matrixV().col(3);
      else
        v.setConstant(std::numeric_limits<double>::quiet_NaN());
    }
    double* wj = w + 3 * n;
    wj[0] = v[0] / v[3];
    wj[1] = v[1] / v[3];
    wj[2] = v[2] / v[3];

    const double q2 = q * q;
    Eigen::Matrix<double, 12, 1> p;
    p << q2 * wj[0], q * wj[0], wj[0], q2 * wj[1], q * wj[1], wj[1], q2 * wj[2], q * wj[2], wj[2],
        q2, q, 1.0;

    // Rows 0-5 read m_j + sum_i Mr(j, 6+i) m_(6+i) = 0, and m_j carries the factor (1 + q^2).
    const double f = -(1.0 / (q * q + 1.0));
    double x[6];
    for (int j = 0; j < 6; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 12; ++k) sum += (f * Mr(j, 6 + k)) * p[k];
      x[j] = sum;
    }
    double* Cj = C + 3 * n;
    double* tj = t + 3 * n;
    for (int k = 0; k < 3; ++k) {
      Cj[k] = x[k];
      tj[k] = x[3 + k];
    }

    const Eigen::Matrix3d Rj = Ra * rotationAboutVertical(q);
    Eigen::Map<Eigen::Matrix3d>(R + 9 * n) = Rj;
    ++n;
  }
  return n;
}

}  // namespace quorv
