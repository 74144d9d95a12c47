#include "baseline.h"

#include <Eigen/Dense>
#include <array>
#include <cstdlib>
#include <new>

#include "alignmentRotation.h"
#include "equationMatrix.h"
#include "rowReduce.h"

namespace quorv::bench {
namespace {

using Eigen::MatrixXd;

MatrixXd rowReduceOnHeap(const MatrixXd& M) {
  const int rows = static_cast<int>(M.rows()), cols = static_cast<int>(M.cols());
  MatrixXd Mr(rows, cols);
  double* buffer = static_cast<double*>(std::malloc(sizeof(double) * rows * cols));
  if (buffer == nullptr) throw std::bad_alloc();
  transposeCopy(M.data(), buffer, rows, cols);
  gaussJordan(buffer, rows, cols, 1e-9);
  transposeCopy(buffer, Mr.data(), cols, rows);
  std::free(buffer);
  return Mr;
}

// The 1,944 products of det A(q) in plain loops. The order of summation is the solver's (per
// permutation, the products (D0 D1)(D2 D3) in lexicographic order of their offsets, then the
// signed sums in table order), so that both give the same coefficients to the bit and the
// solutions can be compared at rounding level; any other order moves near-double roots.
std::array<double, 9> detCoefficients(const MatrixXd& D) {
  static const int permutations[24][4] = {
      {0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 1, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {0, 3, 2, 1},
      {1, 0, 2, 3}, {1, 0, 3, 2}, {1, 2, 0, 3}, {1, 2, 3, 0}, {1, 3, 0, 2}, {1, 3, 2, 0},
      {2, 0, 1, 3}, {2, 0, 3, 1}, {2, 1, 0, 3}, {2, 1, 3, 0}, {2, 3, 0, 1}, {2, 3, 1, 0},
      {3, 0, 1, 2}, {3, 0, 2, 1}, {3, 1, 0, 2}, {3, 1, 2, 0}, {3, 2, 0, 1}, {3, 2, 1, 0}};
  static const double signs[24] = {+1, -1, -1, +1, +1, -1, -1, +1, +1, -1, -1, +1,
                                   +1, -1, -1, +1, +1, -1, -1, +1, +1, -1, -1, +1};
  std::array<double, 9> c{};
  for (int p = 0; p < 24; ++p) {
    const int* col = permutations[p];
    double sum[9] = {};
    for (int a0 = 0; a0 < 3; ++a0)
      for (int a1 = 0; a1 < 3; ++a1)
        for (int a2 = 0; a2 < 3; ++a2)
          for (int a3 = 0; a3 < 3; ++a3)
            sum[a0 + a1 + a2 + a3] += (D(0, 3 * col[0] + a0) * D(1, 3 * col[1] + a1)) *
                                      (D(2, 3 * col[2] + a2) * D(3, 3 * col[3] + a3));
    for (int i = 0; i < 9; ++i) c[i] += signs[p] * sum[i];
  }
  return c;
}

Eigen::VectorXcd companionEigenvalues(const std::array<double, 9>& c) {
  MatrixXd K = MatrixXd::Zero(8, 8);
  K.bottomLeftCorner(7, 7).setIdentity();
  for (int i = 0; i < 8; ++i) K(i, 7) = -c[8 - i] / c[0];
  const Eigen::EigenSolver<MatrixXd> solver(K, true);
  if (solver.info() != Eigen::Success) return Eigen::VectorXcd();
  return solver.eigenvalues();
}

}  // namespace

int solvePoseBaseline(const double* g, const double* X, const double* u, double /*scalar*/,
                      int shutterFlag, double* C, double* t, double* R, double* w) {
  const Eigen::Matrix3d Ra = computeAlignmentRotation(g);
  EquationMatrix fixedM;
  buildEquationMatrix(X, u, Ra, shutterFlag, fixedM);
  const MatrixXd M = fixedM;
  const MatrixXd Mr = rowReduceOnHeap(M);
  const MatrixXd D = Mr.block(6, 6, 4, 12);
  const Eigen::VectorXcd roots = companionEigenvalues(detCoefficients(D));

  int n = 0;
  for (Eigen::Index i = 0; i < roots.size(); ++i) {
    if (roots[i].imag() != 0.0) continue;
    const double q = roots[i].real();
    Eigen::Matrix4d A;
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k)
        A(r, k) = (q * D(r, 3 * k)) * q + q * D(r, 3 * k + 1) + D(r, 3 * k + 2);
    const Eigen::JacobiSVD<Eigen::Matrix4d> svd(A, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Matrix4d& V = svd.matrixV();
    double* wj = w + 3 * n;
    for (int k = 0; k < 3; ++k) wj[k] = V(k, 3) / V(3, 3);

    const double q2 = q * q;
    Eigen::Matrix<double, 12, 1> p;
    p << q2 * wj[0], q * wj[0], wj[0], q2 * wj[1], q * wj[1], wj[1], q2 * wj[2], q * wj[2], wj[2],
        q2, q, 1.0;
    const double f = -(1.0 / (q * q + 1.0));
    double x[6];
    for (int j = 0; j < 6; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 12; ++k) sum += (f * Mr(j, 6 + k)) * p[k];
      x[j] = sum;
    }
    for (int k = 0; k < 3; ++k) {
      C[3 * n + k] = x[k];
      t[3 * n + k] = x[3 + k];
    }

    Eigen::Matrix3d Ry;
    Ry << 1.0 - q2, 0.0, -2.0 * q, 0.0, 1.0 + q2, 0.0, 2.0 * q, 0.0, 1.0 - q2;
    Ry *= 1.0 / (q * q + 1.0);
    Eigen::Map<Eigen::Matrix3d>(R + 9 * n) = Ra * Ry;
    ++n;
  }
  return n;
}

}  // namespace quorv::bench
