#include "solver/fast/distinctRows.h"

#include <cmath>
#include <utility>

#include "misc/gaussJordanStep.h"
#include "misc/portability.h"

namespace quorv {
namespace {

constexpr int kRows = 10;
constexpr int kCols = kEquationCols;

// Step k of gaussJordan when the current row is k as well (every earlier column had its
// pivot), with k fixed at compile time so that every row operation has a fixed length.
// Returns false when column k has no pivot.
template <int k>
QUORV_ALWAYS_INLINE bool eliminationStep(double* A, double tol, double* pivots) {
  const int p = findPivot(A, kCols, k, kRows, k, tol);
  if (p < 0) return false;
  pivots[k] = std::fabs(A[p * kCols + k]);
  eliminateWithPivot(A, kCols, kRows, kCols, k, p, k);
  return true;
}

template <int... k>
QUORV_ALWAYS_INLINE bool eliminate(double* A, double tol, double* pivots,
                                   std::integer_sequence<int, k...>) {
  return (eliminationStep<k>(A, tol, pivots) && ...);
}

}  // namespace

QUORV_VECTOR_CLONES bool reduceDistinctRows(DistinctRows& R, double tol, double* pivots) {
  return eliminate(R.data(), tol, pivots, std::make_integer_sequence<int, kRows>());
}

}  // namespace quorv
