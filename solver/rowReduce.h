// Reduced row-echelon form by Gauss-Jordan elimination with partial pivoting, on a row-major
// working copy. For M in general position the pivots fall at (0, 0) to (9, 9): rows 0-5 of
// Mr then give C~ and t~ through the last twelve monomials, and rows 6-9 are four equations
// in those twelve monomials alone.
#pragma once

namespace quorv {

// No limit on the number of pivots of a reduction.
constexpr int kAnyRank = 1 << 30;

// src, dst: column-major rows x cols. dst receives the reduced form of src; src is not
// changed. tol is an absolute pivot tolerance: a column whose largest candidate magnitude is
// below it is skipped and left as it stands. The reduction stops after maxPivots pivots,
// leaving the rows below them as they stand. columnPivots, when given (cols doubles), receives
// the magnitude of each column's pivot before its row was divided by it, and 0 for a column
// without one. Matrices of up to 270 entries are reduced without heap allocation; a larger
// working buffer that cannot be obtained throws std::bad_alloc.
void rowReduce(const double* src, double* dst, int rows, int cols, double tol,
               int maxPivots = kAnyRank, double* columnPivots = nullptr);

// Reads src as a column-major a x b matrix and writes it to dst in row-major order:
// dst[r * b + i] = src[i * a + r].
void transposeCopy(const double* src, double* dst, int a, int b);

// Reduces the row-major rows x cols matrix A in place (maxPivots and columnPivots as for
// rowReduce) and returns the number of pivots.
int gaussJordan(double* A, int rows, int cols, double tol, int maxPivots = kAnyRank,
                double* columnPivots = nullptr);

}  // namespace quorv
