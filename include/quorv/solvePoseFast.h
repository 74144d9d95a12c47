// The fast path for robust estimation: solvePoseFast, with the arguments, solution layout and
// contract of solvePose (quorv/solvePose.h). The equations are reduced on their ten distinct
// rows, the real roots of det A(q) are found directly (a Sturm sequence, bisection, Halley and
// Newton steps) instead of as eigenvalues of the companion matrix, and the null vector of A(q)
// comes from its cofactors where that is stable. It returns the same solutions as solvePose up
// to rounding, in another order. Its stages are in solver/fast/ and misc/.
#pragma once

#include "quorv/export.h"
#include "quorv/solvePose.h"

QUORV_API int solvePoseFast(const double* g, const double* X, const double* u, double scalar,
                            int shutterFlag, double* C, double* t, double* R, double* w);
