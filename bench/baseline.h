// The straightforward pipeline the benchmarks quote their speed-ups against: every working
// matrix a dynamic MatrixXd on the heap, a heap buffer for the row reduction, the 8x8
// eigenproblem with eigenvectors and a 4x4 SVD with both U and V for every real root. Same
// stages, formulas and solution layout as solvePose; the determinant coefficients come from
// the solver's own detCoefficients (on a copy of D), so that both sum in the same order.
#pragma once

namespace quorv::bench {

int solvePoseBaseline(const double* g, const double* X, const double* u, double scalar,
                      int shutterFlag, double* C, double* t, double* R, double* w);

}  // namespace quorv::bench
