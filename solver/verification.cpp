#include "solver/verification.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <limits>

#include "misc/portability.h"
#include "misc/projection.h"
#include "solver/rowReduce.h"

namespace quorv {

namespace {

// What the ten equations need of one correspondence, the same for every solution.
struct Correspondence {
  double x, y, z;               // X_i
  double u, v, s;               // image point and scan line
  double imageSize, pointSize;  // 1 + |u_i| + |v_i| and |X_i|, 1-norms
};

double norm1(const double* a) { return std::fabs(a[0]) + std::fabs(a[1]) + std::fabs(a[2]); }

bool allFinite(const double* values, int count) {
  for (int k = 0; k < count; ++k)
    if (!std::isfinite(values[k])) return false;
  return true;
}

// One pose: R column-major.
struct Pose {
  double R[9], w[3], t[3], C[3];
};

// P = R X + s (w x R X + t) + C, every row of R X summed from the left.
QUORV_ALWAYS_INLINE Vec3<double> cameraPoint(const Correspondence& p, const double* R,
                                             const double* w, const double* t, const double* C) {
  return firstOrderPoint<RowSums::fromTheLeft>(Eigen::Map<const Eigen::Matrix3d>(R),
                                               {p.x, p.y, p.z}, p.s, {w[0], w[1], w[2]},
                                               {t[0], t[1], t[2]}, {C[0], C[1], C[2]});
}

// The size of the terms of correspondence p's equations at a pose with the given 1-norms of w,
// t and C.
QUORV_ALWAYS_INLINE double termSize(const Correspondence& p, double wSize, double tSize,
                                    double CSize) {
  const double s = std::fabs(p.s);
  return p.imageSize * (p.pointSize * (1.0 + s * wSize) + CSize + s * tSize);
}

// False when an equation's residual exceeds tolerance relative to its terms; true otherwise,
// also when a residual is not a number.
QUORV_ALWAYS_INLINE bool fits(const Correspondence* points, const double* R, const double* w,
                              const double* t, const double* C, double tolerance) {
  const double wSize = norm1(w), tSize = norm1(t), CSize = norm1(C);
  for (int i = 0; i < 5; ++i) {
    const Correspondence& p = points[i];
    const Vec3<double> P = cameraPoint(p, R, w, t, C);
    const double residual = std::max(std::fabs(P.x - p.u * P.z), std::fabs(p.v * P.z - P.y));
    if (residual > tolerance * termSize(p, wSize, tSize, CSize)) return false;
  }
  return true;
}

// The ten equations at x, each divided by size[i] of its correspondence, as the last column of
// the row-major 10 x 11 matrix A (the others are not written); the largest in magnitude returned.
double equations(const Correspondence* points, const double* size, const Pose& x, double* A) {
  double worst = 0.0;
  for (int i = 0; i < 5; ++i) {
    const Correspondence& p = points[i];
    const Vec3<double> P = cameraPoint(p, x.R, x.w, x.t, x.C);
    const double e[2] = {(P.x - p.u * P.z) / size[i], (p.v * P.z - P.y) / size[i]};
    for (int k = 0; k < 2; ++k) {
      A[(2 * i + k) * 11 + 10] = e[k];
      worst = std::max(worst, std::fabs(e[k]));
      if (std::isnan(e[k])) worst = e[k];
    }
  }
  return worst;
}

// Columns 0-9 of A: the derivatives of the equations by the angle about the vertical (R Ry(a)),
// w, t and C.
void jacobian(const Correspondence* points, const double* size, const Pose& x, double* A) {
  const Eigen::Map<const Eigen::Matrix3d> R(x.R);
  const Eigen::Map<const Eigen::Vector3d> w(x.w);
  for (int i = 0; i < 5; ++i) {
    const Correspondence& p = points[i];
    const Eigen::Vector3d RX = R * Eigen::Vector3d(p.x, p.y, p.z);
    const Eigen::Vector3d RGX = R * Eigen::Vector3d(-p.z, 0.0, p.x);  // d(R Ry(a) X)/da at 0
    const Eigen::Vector3d dAngle = RGX + p.s * w.cross(RGX);
    const Eigen::Vector3d rows[2] = {{1.0, 0.0, -p.u}, {0.0, -1.0, p.v}};
    for (int k = 0; k < 2; ++k) {
      const Eigen::Vector3d& a = rows[k];
      const Eigen::Vector3d dw = -p.s * a.cross(RX);
      double* row = A + (2 * i + k) * 11;
      row[0] = a.dot(dAngle) / size[i];
      for (int m = 0; m < 3; ++m) {
        row[1 + m] = dw[m] / size[i];
        row[4 + m] = p.s * a[m] / size[i];
        row[7 + m] = a[m] / size[i];
      }
    }
  }
}

// A relative residual this small is at rounding: a further step would not lower it.
constexpr double kRoundingResidual = 4.0 * std::numeric_limits<double>::epsilon();

// Newton steps on x in place (refined).
void refine(const Correspondence* points, Pose& x) {
  double size[5];
  for (int i = 0; i < 5; ++i) size[i] = termSize(points[i], norm1(x.w), norm1(x.t), norm1(x.C));
  double A[10 * 11], next[10 * 11];
  double worst = equations(points, size, x, A);
  for (int step = 0; step < kNewtonSteps; ++step) {
    jacobian(points, size, x, A);
    double pivots[11];
    gaussJordan(A, 10, 11, 0.0, 10, pivots);  // A d = e in its last column
    if (!std::all_of(pivots, pivots + 10, [](double p) { return p > 0.0; })) return;
    const double* d = A + 10;  // d[11 k] is unknown k
    Pose y = x;
    // R Ry(a) for the angle a = -d0, in the rational form of cayleyRotation (recovery.h).
    const double q = -0.5 * d[0], f = 1.0 / (1.0 + q * q);
    const double c = (1.0 - q * q) * f, s = 2.0 * q * f;
    for (int r = 0; r < 3; ++r) {  // columns 0 and 2 turn, column 1 stays
      y.R[r] = c * x.R[r] + s * x.R[6 + r];
      y.R[6 + r] = c * x.R[6 + r] - s * x.R[r];
    }
    for (int k = 0; k < 3; ++k) {
      y.w[k] -= d[11 * (1 + k)];
      y.t[k] -= d[11 * (4 + k)];
      y.C[k] -= d[11 * (7 + k)];
    }
    const double yWorst = equations(points, size, y, next);
    if (!(yWorst < worst)) return;
    x = y;
    std::copy(next, next + 10 * 11, A);
    const bool converging = yWorst < 0.1 * worst && yWorst > kRoundingResidual;
    worst = yWorst;
    if (!converging) return;
  }
}

// The solution R, w, t, C refined into x by up to kNewtonSteps Newton steps, each taken only when
// it lowers the largest residual; the first that does not, or that lowers it by less than a
// factor of ten, or that reaches kRoundingResidual, ends the refinement. False, for a solution
// beyond kRefineBelow without refinement, when x does not fit within kFitTolerance.
QUORV_NEVER_INLINE bool refined(const Correspondence* points, const double* R, const double* w,
                                const double* t, const double* C, Pose& x) {
  if (!fits(points, R, w, t, C, kRefineBelow)) return false;
  std::copy(R, R + 9, x.R);
  std::copy(w, w + 3, x.w);
  std::copy(t, t + 3, x.t);
  std::copy(C, C + 3, x.C);
  refine(points, x);
  return fits(points, x.R, x.w, x.t, x.C, kFitTolerance);
}

}  // namespace

int keepSolutionsThatFit(const double* X, const double* u, const double* scan, int shutterFlag,
                         int n, const double* Cin, const double* tin, const double* Rin,
                         const double* win, double* C, double* t, double* R, double* w) {
  Correspondence points[5];
  for (int i = 0; i < 5; ++i) {
    const double *Xi = X + 3 * i, *ui = u + 2 * i;
    points[i] = {Xi[0],
                 Xi[1],
                 Xi[2],
                 ui[0],
                 ui[1],
                 scan != nullptr    ? scan[i]
                 : shutterFlag != 0 ? ui[1]
                                    : ui[0],
                 1.0 + std::fabs(ui[0]) + std::fabs(ui[1]),
                 norm1(Xi)};
  }
  int kept = 0;
  for (int j = 0; j < n; ++j) {
    const double *Cj = Cin + 3 * j, *tj = tin + 3 * j, *Rj = Rin + 9 * j, *wj = win + 3 * j;
    const bool finite =
        allFinite(Cj, 3) && allFinite(tj, 3) && allFinite(Rj, 9) && allFinite(wj, 3);
    Pose x;
    if (finite && !fits(points, Rj, wj, tj, Cj, kRefineAbove)) {
      if (!refined(points, Rj, wj, tj, Cj, x)) continue;
      Rj = x.R, wj = x.w, tj = x.t, Cj = x.C;
    }
    std::copy(Cj, Cj + 3, C + 3 * kept);
    std::copy(tj, tj + 3, t + 3 * kept);
    std::copy(Rj, Rj + 9, R + 9 * kept);
    std::copy(wj, wj + 3, w + 3 * kept);
    ++kept;
  }
  return kept;
}

}  // namespace quorv
