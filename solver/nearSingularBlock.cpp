#include "solver/nearSingularBlock.h"

#include <algorithm>

#include "solver/rowReduce.h"
#include "solver/types.h"

namespace quorv {

bool hasNearSingularBlock(const double* columnPivots) {
  const double smallest = *std::min_element(columnPivots + 6, columnPivots + 10);
  return !(smallest >= kBlockPivotTolerance);
}

bool reduceFirstSixColumns(const double* X, const double* u, const double* scan,
                           const Eigen::Matrix3d& Ra, int shutterFlag, DistinctRows& R) {
  buildDistinctRows(X, u, Ra, shutterFlag, R, scan);
  double pivots[kEquationCols];
  gaussJordan(R.data(), kEquationRank, kEquationCols, kPivotTolerance, 6, pivots);
  return std::all_of(pivots, pivots + 6, [](double p) { return p > 0.0; });
}

}  // namespace quorv
