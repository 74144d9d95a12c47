// The last check of every solver path: each recovered pose must satisfy the ten equations of
// the five correspondences, lambda_i (u_i, v_i, 1) = (I + s_i [w]x) R X_i + C + s_i t, with
// lambda_i eliminated: (1, 0, -u_i) . P_i = 0 and (0, -1, v_i) . P_i = 0. Degenerate data (two
// world points on one image point, say) can make det A(q) meaningless, and its roots then give
// poses that fit nothing; they are dropped here.
#pragma once

namespace quorv {

// Largest residual of an equation, relative to the size of its terms
// (1 + |u_i| + |v_i|) (|X_i| (1 + |s_i| |w|) + |C| + |s_i| |t|) (1-norms), that counts as
// satisfied.
// Solutions of solvable data are at 1e-10 or below; poses that fit nothing are at 1e-3 and
// above.
constexpr double kFitTolerance = 1e-6;

// A finite solution with a relative residual above this, but not above kRefineBelow, is refined
// first: by up to kNewtonSteps Newton steps on the ten equations in the ten unknowns (the angle
// about the vertical, w, t and C), each step taken only when it lowers the largest residual, so
// that it converges to rounding where the steps do.
// The equations are those of the data, not of det A(q), so a solution whose digits the
// reduction lost regains them; one at rounding is left as it stands, bit for bit.
constexpr double kRefineAbove = 1e-13;
constexpr double kRefineBelow = 1e-3;
constexpr int kNewtonSteps = 4;

// Copies, in order, the n solutions in Cin, tin, Rin, win (the layout of solvePose) to C, t, R,
// w (scan: the five scan times s_i, or nullptr for those of u and shutterFlag), refined as above,
// leaving out each finite solution with an equation residual above kFitTolerance after that; a
// solution with a non-finite number, or whose residual is not a number, is kept as it is. Returns
// the number copied; nothing beyond it is written.
int keepSolutionsThatFit(const double* X, const double* u, const double* scan, int shutterFlag,
                         int n, const double* Cin, const double* tin, const double* Rin,
                         const double* win, double* C, double* t, double* R, double* w);

}  // namespace quorv
