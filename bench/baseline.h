// The straightforward pipeline the benchmarks quote their speed-ups against: the solver's own
// stages, with only what is measured swapped in. Every working matrix is a dynamic MatrixXd on
// the heap, the row reduction is the solver's gaussJordan on a heap buffer, the 8x8 eigenproblem
// computes eigenvectors too, and every real root takes a 4x4 SVD with both U and V for its null
// vector. Same solutions, in the same order, as solvePose up to rounding.
#pragma once

namespace quorv::bench {

int solvePoseBaseline(const double* g, const double* X, const double* u, double scalar,
                      int shutterFlag, double* C, double* t, double* R, double* w);

}  // namespace quorv::bench
