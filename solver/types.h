// Fixed-size working types of one solver call.
#pragma once

#include <Eigen/Core>
#include <array>
#include <complex>

namespace quorv {

constexpr int kEquationRows = 15;  // three rows for each of the five correspondences
constexpr int kEquationCols = 18;  // the entries of the monomial vector m below
// The degree of det A(q) in the rotation parameter q, and so the most roots and solutions.
constexpr int kDetDegree = 8;
// The pivot tolerance of both reductions of M. Absolute, not relative to the entries of M: a
// column whose candidates all lie below it in magnitude has no pivot and is skipped
// (rowReduce.h), and the fast path then falls back to the full reduction.
constexpr double kPivotTolerance = 1e-9;
// The rank of M at most: rows 3i + 2 repeat rows 3i + 1, so ten of its rows carry every
// equation. Both reductions of M stop after this many pivots; a further one could only be the
// rounding residue of a repeated row.
constexpr int kEquationRank = 10;

// M and Mr: one column per entry of the monomial vector
// m = (C~1, C~2, C~3, t~1, t~2, t~3, q^2 w1, q w1, w1, q^2 w2, q w2, w2, q^2 w3, q w3, w3,
//      q^2, q, 1), with C~ = (1 + q^2) C and t~ = (1 + q^2) t.
using EquationMatrix = Eigen::Matrix<double, kEquationRows, kEquationCols>;

// D: rows 6-9, columns 6-17 of Mr; A(q)(r, k) = D(r, 3k) q^2 + D(r, 3k+1) q + D(r, 3k+2).
using PolynomialBlock = Eigen::Matrix<double, 4, 12>;

// c0..c8 of det A(q) = c0 q^8 + c1 q^7 + ... + c8, highest power first.
using DetCoefficients = std::array<double, kDetDegree + 1>;

// Roots of det A(q) in the order the eigenvalue solver lists them; count is kDetDegree, or 0
// when the eigenvalue iteration failed.
struct Roots {
  std::array<std::complex<double>, kDetDegree> value{};
  int count = 0;
};

}  // namespace quorv
