// Row reduction of the ten distinct rows of M, for the fast path. Rows 3i + 2 of M repeat
// rows 3i + 1, so rows 3i and 3i + 1 (i = 0..4) carry all of its equations (DistinctRows).
// The elimination is gaussJordan's, operation for operation, on those ten rows; in general
// position (pivots at (0, 0) to (9, 9)) its result is rows 0-9 of Mr exactly, since the
// repeated rows of M only ever become the rounding residues that gaussJordan leaves in rows
// 10-14.
#pragma once

#include <Eigen/Core>

#include "types.h"

namespace quorv {

// Reduces R (from buildDistinctRows) in place and returns true when every one of columns 0-9
// has a pivot. Otherwise stops and returns false, with R unspecified: the general reduction
// of M, rowReduce, is then the one to use.
bool reduceDistinctRows(DistinctRows& R, double tol);

}  // namespace quorv
