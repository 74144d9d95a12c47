#include "hiddenVariable.h"

#include <Eigen/Eigenvalues>

namespace quorv {
namespace {

struct Permutation {
  int column[4];
  double sign;
};

// The 24 permutations of {0, 1, 2, 3} with their signs.
constexpr Permutation kPermutations[24] = {
    {{0, 1, 2, 3}, +1}, {{0, 1, 3, 2}, -1}, {{0, 2, 1, 3}, -1}, {{0, 2, 3, 1}, +1},
    {{0, 3, 1, 2}, +1}, {{0, 3, 2, 1}, -1}, {{1, 0, 2, 3}, -1}, {{1, 0, 3, 2}, +1},
    {{1, 2, 0, 3}, +1}, {{1, 2, 3, 0}, -1}, {{1, 3, 0, 2}, -1}, {{1, 3, 2, 0}, +1},
    {{2, 0, 1, 3}, +1}, {{2, 0, 3, 1}, -1}, {{2, 1, 0, 3}, -1}, {{2, 1, 3, 0}, +1},
    {{2, 3, 0, 1}, +1}, {{2, 3, 1, 0}, -1}, {{3, 0, 1, 2}, -1}, {{3, 0, 2, 1}, +1},
    {{3, 1, 0, 2}, +1}, {{3, 1, 2, 0}, -1}, {{3, 2, 0, 1}, -1}, {{3, 2, 1, 0}, +1},
};

}  // namespace

DetCoefficients detCoefficients(const PolynomialBlock& D) {
  DetCoefficients c{};
  for (const Permutation& sigma : kPermutations) {
    const int j0 = 3 * sigma.column[0], j1 = 3 * sigma.column[1];
    const int j2 = 3 * sigma.column[2], j3 = 3 * sigma.column[3];
    // Offset a picks the term of an entry: 0 the q^2 term, 1 the q term, 2 the constant.
    // A product of offsets a0..a3 has degree 8 - (a0 + a1 + a2 + a3), so it adds to c[a0+..+a3].
    for (int a0 = 0; a0 < 3; ++a0)
      for (int a1 = 0; a1 < 3; ++a1)
        for (int a2 = 0; a2 < 3; ++a2)
          for (int a3 = 0; a3 < 3; ++a3)
            c[a0 + a1 + a2 + a3] +=
                sigma.sign * (D(0, j0 + a0) * D(1, j1 + a1) * D(2, j2 + a2) * D(3, j3 + a3));
  }
  return c;
}

Eigen::Matrix<double, 8, 8> companionMatrix(const DetCoefficients& c) {
  Eigen::Matrix<double, 8, 8> K = Eigen::Matrix<double, 8, 8>::Zero();
  K.bottomLeftCorner<7, 7>().setIdentity();
  for (int i = 0; i < 8; ++i) K(i, 7) = -c[8 - i] / c[0];
  return K;
}

Roots companionEigenvalues(const DetCoefficients& c) {
  // Only the eigenvalues are read; skipping the eigenvectors leaves them bit for bit the same.
  const Eigen::EigenSolver<Eigen::Matrix<double, 8, 8>> solver(companionMatrix(c), false);
  Roots roots;
  if (solver.info() != Eigen::Success) return roots;
  for (int i = 0; i < 8; ++i) roots.value[i] = solver.eigenvalues()[i];
  roots.count = 8;
  return roots;
}

}  // namespace quorv
