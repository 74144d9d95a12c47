// The straightforward pipeline the benchmarks quote their speed-ups against: every working
// matrix a dynamic MatrixXd on the heap, a heap buffer for the row reduction, the 8x8
// eigenproblem with eigenvectors and the 4x4 SVDs with both U and V. Same stages, same
// formulas and the same solution layout as solvePose; only the storage and the decomposition
// options differ.
#pragma once

namespace quorv::bench {

int solvePoseBaseline(const double* g, const double* X, const double* u, double scalar,
                      int shutterFlag, double* C, double* t, double* R, double* w);

}  // namespace quorv::bench
