#include "recovery.h"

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

    Eigen::Matrix4d A;
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k)
        A(r, k) = (q * D(r, 3 * k)) * q + q * D(r, 3 * k + 1) + D(r, 3 * k + 2);

    // Null vector: right singular vector of the smallest singular value. An A(q) with a
    // non-finite entry (a root so large that q^2 overflows) has no decomposition: the SVD
    // refuses it and leaves V unset, and the null vector is NaN.
    const Eigen::JacobiSVD<Eigen::Matrix4d> svd(A, Eigen::ComputeFullV);
    double* wj = w + 3 * n;
    if (svd.info() == Eigen::Success) {
      const Eigen::Matrix4d& V = svd.matrixV();
      wj[0] = V(0, 3) / V(3, 3);
      wj[1] = V(1, 3) / V(3, 3);
      wj[2] = V(2, 3) / V(3, 3);
    } else {
      wj[0] = wj[1] = wj[2] = std::numeric_limits<double>::quiet_NaN();
    }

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
