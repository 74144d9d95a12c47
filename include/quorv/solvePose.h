// Absolute pose of a rolling-shutter camera with a known vertical direction, from five
// 2D-3D correspondences.
//
// Model: lambda_i * (u_i, v_i, 1) = (I + s_i [w]x) R X_i + C + s_i t, with s_i = v_i when
// shutterFlag is non-zero and s_i = u_i when it is zero.
//
// Frames: R rotates world coordinates into camera coordinates; C is the translation at the
// reference scan line s = 0, so the camera centre is -R^T C; w and t are the angular and
// linear velocity per unit of scan-line coordinate. Image points are calibrated
// (normalised) coordinates. The vertical direction g is given in camera coordinates, of any
// non-zero length; every solution satisfies R (0, 1, 0) = g / |g|, at any angle about the
// vertical, 180 degrees included (halfTurn.h). Every finite solution returned satisfies the
// ten equations of the five correspondences, each to within 1e-6 of the size of its terms;
// degenerate data can still give no solution, non-finite numbers, or solutions the five points
// cannot tell from the truth (docs/model.md, limitations).
//
// Solution layout, shared by the solver and the MEX gateway: solution j occupies numbers
// 3j..3j+2 of the C, t and w buffers and 9j..9j+8 of the R buffer, R in column-major order.
#pragma once

#include "quorv/export.h"

// The most solutions one call returns (the degree of the polynomial in the rotation
// parameter). Each buffer must have room for this many solutions.
constexpr int kMaxPoseSolutions = 8;

// g: 3 doubles. X: 3x5 points, column-major. u: 2x5 image points, column-major. scalar: not
// read. Writes the solutions into C, t, R, w and returns their number N, 0 <= N <= 8; the
// buffers beyond solution N are left untouched. Performs no heap allocation.
QUORV_API int solvePose(const double* g, const double* X, const double* u, double scalar,
                        int shutterFlag, double* C, double* t, double* R, double* w);

namespace quorv {

// The signature of solvePose and solvePoseFast, for code that takes either of them.
using PoseSolver = decltype(&::solvePose);

}  // namespace quorv

// The fast path, solvePoseFast, has its own header and comes with this one.
#include "quorv/solvePoseFast.h"
