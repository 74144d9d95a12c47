// The equations of a near-singular block. Rows 6-9 of Mr are rows 6-9 of M with columns 0-5
// eliminated, multiplied by the inverse of their 4x4 block in columns 6-9 (the monomials
// q^2 w1, q w1, w1, q^2 w2). When that block is close to singular while the problem is not,
// the multiplication cancels digits that det A(q) then lacks. Left as they stand, those four
// rows give A(q) times the block, whose determinant has the same roots up to a constant
// factor and keeps its digits; the back-substitution of rows 0-5 reads them the same way
// (recovery.h), with columns 6-9 not eliminated.
#pragma once

#include <Eigen/Core>

#include "solver/fast/distinctRows.h"

namespace quorv {

// Below this smallest pivot magnitude of columns 6-9, both solver paths take the equations of
// reduceFirstSixColumns. A column without a pivot counts as one of magnitude 0.
constexpr double kBlockPivotTolerance = 1e-4;

// True when the smallest of columnPivots[6..9] (magnitudes as from rowReduce) is below
// kBlockPivotTolerance.
bool hasNearSingularBlock(const double* columnPivots);

// The distinct rows of M (buildDistinctRows, with the same arguments) reduced in columns 0-5
// only, written to R: rows 0-5 then read m_j + sum_i R(j, 6 + i) m_(6+i) = 0 and rows 6-9 are
// four equations in the last twelve monomials. Returns false, with R unspecified, when one of
// columns 0-5 has no pivot.
bool reduceFirstSixColumns(const double* X, const double* u, const double* scan,
                           const Eigen::Matrix3d& Ra, int shutterFlag, DistinctRows& R);

}  // namespace quorv
