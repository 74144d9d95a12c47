// The ten distinct rows of M, for the fast path. Rows 3i + 2 of M repeat rows 3i + 1, so rows
// 3i and 3i + 1 (i = 0..4) carry all of its equations. Their reduction is gaussJordan's, operation
// for operation, on those ten rows; in general position (pivots at (0, 0) to (9, 9)) its result is
// rows 0-9 of Mr exactly, since the repeated rows of M only ever become the rounding residues that
// gaussJordan leaves in rows 10-14.
#pragma once

#include <Eigen/Core>

#include "solver/types.h"

namespace quorv {

// The distinct rows, row-major: row 2i is row 3i of M and row 2i + 1 is row 3i + 1.
using DistinctRows = Eigen::Matrix<double, 10, kEquationCols, Eigen::RowMajor>;

// The equations of buildEquationMatrix without the repeated rows: rows 3i and 3i + 1 of M, bit
// for bit, as rows 2i and 2i + 1 of R (scan: the scan times of buildEquationMatrix).
void buildDistinctRows(const double* X, const double* u, const Eigen::Matrix3d& Ra, int shutterFlag,
                       DistinctRows& R, const double* scan = nullptr);

// Reduces R (from buildDistinctRows) in place and returns true when every one of columns 0-9
// has a pivot, with their magnitudes in pivots[0..9] (those of rowReduce's columnPivots).
// Otherwise stops and returns false, with R and pivots unspecified: the general reduction of
// M, rowReduce, is then the one to use.
bool reduceDistinctRows(DistinctRows& R, double tol, double* pivots);

}  // namespace quorv
