#include "verification.h"

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

namespace quorv {

namespace {

// The largest relative residual of the ten equations; NaN when it cannot be formed.
double largestResidual(const double* X, const double* u, int shutterFlag, const double* R,
                       const double* w, const double* t, const double* C) {
  const Eigen::Map<const Eigen::Matrix3d> Rm(R);
  const Eigen::Map<const Eigen::Vector3d> wv(w), tv(t), Cv(C);
  const double wn = wv.norm(), tn = tv.norm(), Cn = Cv.norm();
  double worst = 0.0;
  for (int i = 0; i < 5; ++i) {
    const Eigen::Map<const Eigen::Vector3d> Xi(X + 3 * i);
    const double ui = u[2 * i], vi = u[2 * i + 1];
    const double s = shutterFlag != 0 ? vi : ui;
    const Eigen::Vector3d RX = Rm * Xi;
    const Eigen::Vector3d P = RX + s * wv.cross(RX) + Cv + s * tv;
    const double scale = (1.0 + std::fabs(ui) + std::fabs(vi)) *
                         (Xi.norm() * (1.0 + std::fabs(s) * wn) + Cn + std::fabs(s) * tn);
    const double e = std::max(std::fabs(P.x() - ui * P.z()), std::fabs(vi * P.z() - P.y()));
    const double relative = e / scale;
    if (std::isnan(relative)) return relative;
    worst = std::max(worst, relative);
  }
  return worst;
}

bool allFinite(const double* values, int count) {
  for (int k = 0; k < count; ++k)
    if (!std::isfinite(values[k])) return false;
  return true;
}

}  // namespace

int keepSolutionsThatFit(const double* X, const double* u, int shutterFlag, int n,
                         const double* Cin, const double* tin, const double* Rin, const double* win,
                         double* C, double* t, double* R, double* w) {
  int kept = 0;
  for (int j = 0; j < n; ++j) {
    const double *Cj = Cin + 3 * j, *tj = tin + 3 * j, *Rj = Rin + 9 * j, *wj = win + 3 * j;
    const bool finite =
        allFinite(Cj, 3) && allFinite(tj, 3) && allFinite(Rj, 9) && allFinite(wj, 3);
    // A zero scale (every point and C at the origin) gives NaN and keeps the solution.
    if (finite && largestResidual(X, u, shutterFlag, Rj, wj, tj, Cj) > kFitTolerance) continue;
    std::copy(Cj, Cj + 3, C + 3 * kept);
    std::copy(tj, tj + 3, t + 3 * kept);
    std::copy(Rj, Rj + 9, R + 9 * kept);
    std::copy(wj, wj + 3, w + 3 * kept);
    ++kept;
  }
  return kept;
}

}  // namespace quorv
