#include "distinctRows.h"

#include <cmath>
#include <utility>

#include "vectorClones.h"

namespace quorv {
namespace {

constexpr int kRows = 10;
constexpr int kCols = kEquationCols;

// Step k of gaussJordan when the current row is k as well (every earlier column had its
// pivot), with k fixed at compile time so that every row operation has a fixed length.
// Returns false when column k has no pivot.
template <int k>
QUORV_ALWAYS_INLINE bool eliminationStep(double* A, double tol) {
  double largest = 0.0;
  int p = -1;
  for (int r = k; r < kRows; ++r) {
    const double magnitude = std::fabs(A[r * kCols + k]);
    const bool larger = magnitude > largest;  // selects without a branch
    largest = larger ? magnitude : largest;
    p = larger ? r : p;
  }
  if (largest < tol || p < 0) return false;

  double* pivotRow = A + k * kCols;
  const double e = A[p * kCols + k];
  if (p == k) {
    for (int j = k; j < kCols; ++j) pivotRow[j] /= e;
  } else {
    double* other = A + p * kCols;
    for (int j = k; j < kCols; ++j) {
      const double moved = other[j];
      other[j] = pivotRow[j];
      pivotRow[j] = moved / e;
    }
  }
  for (int r = 0; r < kRows; ++r) {
    if (r == k) continue;
    double* row = A + r * kCols;
    const double g = row[k];
    for (int j = k + 1; j < kCols; ++j) row[j] -= g * pivotRow[j];
    row[k] = 0.0;
  }
  return true;
}

template <int... k>
QUORV_ALWAYS_INLINE bool eliminate(double* A, double tol, std::integer_sequence<int, k...>) {
  return (eliminationStep<k>(A, tol) && ...);
}

}  // namespace

QUORV_VECTOR_CLONES bool reduceDistinctRows(DistinctRows& R, double tol) {
  return eliminate(R.data(), tol, std::make_integer_sequence<int, kRows>());
}

}  // namespace quorv
