// Determinant polynomial and null vector of A(q) through minors, for the fast path.
#pragma once

#include "types.h"

#include <Eigen/Core>

namespace quorv {

// c0..c8 of det A(q), highest power first, by Laplace expansion along rows 0 and 1: the six
// 2x2 minors of rows 0-1 and of rows 2-3 are quadratics times quadratics (degree 4), and
// det A(q) is the signed sum of the six products of complementary minors. Uses all 48
// entries of D; agrees with detCoefficients up to rounding.
DetCoefficients detCoefficientsByMinors(const PolynomialBlock& D);

// A(q)(r, k) = D(r, 3k) q^2 + D(r, 3k+1) q + D(r, 3k+2), each entry as (q a) q + q b + c.
Eigen::Matrix4d evaluateA(const PolynomialBlock& D, double q);

// A null vector of a singular 4x4 A from its cofactors: for every row j, the cofactors of
// row j form a vector n with A n = det(A) e_j, so at det A = 0 each is a null vector. The row
// whose cofactor vector is largest is taken. Returns false, leaving n unspecified, when that
// vector is small against the rows it is made of (A close to rank 2 or below, where the
// cofactors lose their digits); the caller then takes the SVD.
bool nullVectorByCofactors(const Eigen::Matrix4d& A, Eigen::Vector4d& n);

}  // namespace quorv
