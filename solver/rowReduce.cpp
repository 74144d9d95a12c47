#include "rowReduce.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

namespace quorv {
namespace {

// Room for the solver's own 15x18 matrix, kept in automatic storage.
constexpr std::size_t kLocalCapacity = 15 * 18;

struct FreeDeleter {
  void operator()(double* p) const { std::free(p); }
};

}  // namespace

void transposeCopy(const double* src, double* dst, int a, int b) {
  const std::ptrdiff_t na = a, nb = b;
  for (std::ptrdiff_t i = 0; i < nb; ++i)
    for (std::ptrdiff_t r = 0; r < na; ++r) dst[r * nb + i] = src[i * na + r];
}

void gaussJordan(double* A, int rows, int cols, double tol) {
  const std::ptrdiff_t n = cols;
  int i = 0;
  int k = 0;
  while (i < rows && k < cols) {
    // Pivot search: strictly larger magnitudes only, so ties go to the uppermost row and
    // neither a zero nor a NaN is ever chosen.
    double largest = 0.0;
    int p = -1;
    for (int r = i; r < rows; ++r) {
      const double magnitude = std::fabs(A[r * n + k]);
      if (magnitude > largest) {
        largest = magnitude;
        p = r;
      }
    }
    if (largest < tol || p < 0) {
      ++k;
      continue;
    }

    double* pivotRow = A + i * n;
    const double e = A[p * n + k];
    if (p == i) {
      for (int j = k; j < cols; ++j) pivotRow[j] /= e;
    } else {
      double* other = A + p * n;
      for (int j = k; j < cols; ++j) {
        const double moved = other[j];
        other[j] = pivotRow[j];
        pivotRow[j] = moved / e;
      }
    }

    auto eliminate = [&](int r) {
      double* row = A + r * n;
      const double g = row[k];
      for (int j = k + 1; j < cols; ++j) row[j] -= g * pivotRow[j];
      row[k] = 0.0;
    };
    for (int r = i + 1; r < rows; ++r) eliminate(r);
    for (int r = 0; r < i; ++r) eliminate(r);

    ++i;
    ++k;
  }
}

void rowReduce(const double* src, double* dst, int rows, int cols, double tol) {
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
  gaussJordan(buffer, rows, cols, tol);
  transposeCopy(buffer, dst, cols, rows);
}

}  // namespace quorv
