#include "solver/rowReduce.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include "misc/gaussJordanStep.h"
#include "solver/types.h"

namespace quorv {
namespace {

// Room for the solver's own matrix M, kept in automatic storage.
constexpr std::size_t kLocalCapacity = kEquationRows * kEquationCols;

struct FreeDeleter {
  void operator()(double* p) const { std::free(p); }
};

}  // namespace

void transposeCopy(const double* src, double* dst, int a, int b) {
  const std::ptrdiff_t na = a, nb = b;
  for (std::ptrdiff_t i = 0; i < nb; ++i)
    for (std::ptrdiff_t r = 0; r < na; ++r) dst[r * nb + i] = src[i * na + r];
}

int gaussJordan(double* A, int rows, int cols, double tol, int maxPivots, double* columnPivots) {
  const std::ptrdiff_t n = cols;
  if (columnPivots != nullptr) std::fill(columnPivots, columnPivots + cols, 0.0);
  int i = 0;
  for (int k = 0; i < rows && i < maxPivots && k < cols; ++k) {
    const int p = findPivot(A, n, i, rows, k, tol);
    if (p < 0) continue;  // no pivot: the column is skipped
    if (columnPivots != nullptr) columnPivots[k] = std::fabs(A[p * n + k]);
    eliminateWithPivot(A, n, rows, cols, i, p, k);
    ++i;
  }
  return i;
}

void rowReduce(const double* src, double* dst, int rows, int cols, double tol, int maxPivots,
               double* columnPivots) {
  if (rows <= 0 || cols <= 0) return;
  const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);

  double local[kLocalCapacity];
  std::unique_ptr<double, FreeDeleter> heap;
  double* buffer = local;
  if (count > kLocalCapacity) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(double)) throw std::bad_alloc();
    heap.reset(static_cast<double*>(std::malloc(count * sizeof(double))));
    if (!heap) throw std::bad_alloc();
    buffer = heap.get();
  }

  transposeCopy(src, buffer, rows, cols);
  gaussJordan(buffer, rows, cols, tol, maxPivots, columnPivots);
  transposeCopy(buffer, dst, cols, rows);
}

}  // namespace quorv
