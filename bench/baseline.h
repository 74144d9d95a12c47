// The straightforward pipeline the benchmarks quote their speed-ups against: every working
// matrix a dynamic MatrixXd on the heap, a heap buffer for the row reduction, the 8x8
// eigenproblem with eigenvectors and a 4x4 SVD with both U and V for every real root. Same
// stages, formulas and solution layout as solvePose: M is the solver's own, copied to the
// heap, and the row reduction is the solver's gaussJordan on a heap buffer; the determinant
// coefficients are summed in plain loops in the solver's order.
#pragma once

namespace quorv::bench {

int solvePoseBaseline(const double* g, const double* X, const double* u, double scalar,
                      int shutterFlag, double* C, double* t, double* R, double* w);

}  // namespace quorv::bench
