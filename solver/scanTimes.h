// The five-point solvers with a scan time per point: the model of solvePose.h with s_i = scan[i]
// in place of the scan-line coordinate. With scan null, s_i is the scan-line coordinate that
// shutterFlag selects, and these are solvePose and solvePoseFast exactly.
#pragma once

namespace quorv {

// The signature of both.
using ScanTimeSolver = int (*)(const double* g, const double* X, const double* u,
                               const double* scan, int shutterFlag, double* C, double* t, double* R,
                               double* w);

// g: 3 doubles, X: 3x5, u: 2x5 calibrated image points, scan: 5 doubles or null. Layout and
// contract of solvePose (quorv/solvePose.h); shutterFlag is read only when scan is null.
int solveAtScanTimes(const double* g, const double* X, const double* u, const double* scan,
                     int shutterFlag, double* C, double* t, double* R, double* w);

// The fast path of solvePoseFast with the same arguments.
int solveFastAtScanTimes(const double* g, const double* X, const double* u, const double* scan,
                         int shutterFlag, double* C, double* t, double* R, double* w);

}  // namespace quorv
