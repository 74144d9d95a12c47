#include "solver/verification.h"

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <algorithm>
#include <cmath>

#include "misc/projection.h"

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

// The size of the terms of correspondence p's equations at the pose.
double termSize(const Correspondence& p, const Pose& x) {
  const double s = std::fabs(p.s);
  return p.imageSize * (p.pointSize * (1.0 + s * norm1(x.w)) + norm1(x.C) + s * norm1(x.t));
}

// P = R X + s (w x R X + t) + C, every row of R X summed from the left.
Vec3<double> cameraPoint(const Correspondence& p, const Pose& x) {
  return firstOrderPoint<RowSums::fromTheLeft>(Eigen::Map<const Eigen::Matrix3d>(x.R),
                                               {p.x, p.y, p.z}, p.s, {x.w[0], x.w[1], x.w[2]},
                                               {x.t[0], x.t[1], x.t[2]}, {x.C[0], x.C[1], x.C[2]});
}

enum class Fit { atRounding, loose, none };

// none when an equation's residual exceeds kFitTolerance relative to its terms, loose when one
// exceeds kRefineAbove, atRounding otherwise, also when a residual is not a number.
Fit fit(const Correspondence* points, const Pose& x) {
  Fit result = Fit::atRounding;
  for (int i = 0; i < 5; ++i) {
    const Correspondence& p = points[i];
    const Vec3<double> P = cameraPoint(p, x);
    const double residual = std::max(std::fabs(P.x - p.u * P.z), std::fabs(p.v * P.z - P.y));
    const double scale = termSize(p, x);
    if (residual > kFitTolerance * scale) return Fit::none;
    if (residual > kRefineAbove * scale) result = Fit::loose;
  }
  return result;
}

// False when an equation's residual exceeds tolerance relative to its terms.
bool fitsBelow(const Correspondence* points, const Pose& x, double tolerance) {
  for (int i = 0; i < 5; ++i) {
    const Vec3<double> P = cameraPoint(points[i], x);
    const double residual =
        std::max(std::fabs(P.x - points[i].u * P.z), std::fabs(points[i].v * P.z - P.y));
    if (residual > tolerance * termSize(points[i], x)) return false;
  }
  return true;
}

using Equations = Eigen::Matrix<double, 10, 1>;

// The ten equations at x, each divided by scale[i] of its correspondence; with J, their
// derivatives by the angle about the vertical (R Ry(angle)), w, t and C.
Equations equations(const Correspondence* points, const double* scale, const Pose& x,
                    Eigen::Matrix<double, 10, 10>* J = nullptr) {
  const Eigen::Map<const Eigen::Matrix3d> R(x.R);
  const Eigen::Map<const Eigen::Vector3d> w(x.w);
  Equations e;
  for (int i = 0; i < 5; ++i) {
    const Correspondence& p = points[i];
    const Vec3<double> P = cameraPoint(p, x);
    e[2 * i] = (P.x - p.u * P.z) / scale[i];
    e[2 * i + 1] = (p.v * P.z - P.y) / scale[i];
    if (J == nullptr) continue;
    const Eigen::Vector3d RX = R * Eigen::Vector3d(p.x, p.y, p.z);
    const Eigen::Vector3d RGX = R * Eigen::Vector3d(-p.z, 0.0, p.x);  // d(R Ry(a) X)/da at 0
    const Eigen::Vector3d dAngle = RGX + p.s * w.cross(RGX);
    const Eigen::Vector3d rows[2] = {{1.0, 0.0, -p.u}, {0.0, -1.0, p.v}};
    for (int k = 0; k < 2; ++k) {
      const Eigen::Vector3d& a = rows[k];
      Eigen::Matrix<double, 1, 10> d;
      d << a.dot(dAngle), -p.s * a.cross(RX).transpose(), p.s * a.transpose(), a.transpose();
      J->row(2 * i + k) = d / scale[i];
    }
  }
  return e;
}

// Refines x in place by Newton steps (kNewtonSteps, taken while they lower the largest residual).
void refine(const Correspondence* points, Pose& x) {
  double scale[5];
  for (int i = 0; i < 5; ++i) scale[i] = termSize(points[i], x);
  Eigen::Matrix<double, 10, 10> J;
  Equations e = equations(points, scale, x, &J);
  double worst = e.cwiseAbs().maxCoeff();
  for (int step = 0; step < kNewtonSteps && worst > kRefineAbove; ++step) {
    const Equations d = J.partialPivLu().solve(-e);
    Pose next = x;
    const double c = std::cos(d[0]), s = std::sin(d[0]);
    for (int r = 0; r < 3; ++r) {  // R Ry(d0): columns 0 and 2 turn, column 1 stays
      next.R[r] = c * x.R[r] + s * x.R[6 + r];
      next.R[6 + r] = c * x.R[6 + r] - s * x.R[r];
    }
    for (int k = 0; k < 3; ++k) {
      next.w[k] += d[1 + k];
      next.t[k] += d[4 + k];
      next.C[k] += d[7 + k];
    }
    const Equations f = equations(points, scale, next, &J);
    const double nextWorst = f.cwiseAbs().maxCoeff();
    if (!(nextWorst < worst)) break;
    x = next;
    e = f;
    worst = nextWorst;
  }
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
    Pose x;
    std::copy(Rin + 9 * j, Rin + 9 * j + 9, x.R);
    std::copy(win + 3 * j, win + 3 * j + 3, x.w);
    std::copy(tin + 3 * j, tin + 3 * j + 3, x.t);
    std::copy(Cin + 3 * j, Cin + 3 * j + 3, x.C);
    if (allFinite(x.R, 9) && allFinite(x.w, 3) && allFinite(x.t, 3) && allFinite(x.C, 3)) {
      Fit f = fit(points, x);
      if (f != Fit::atRounding && fitsBelow(points, x, kRefineBelow)) {
        refine(points, x);
        f = fit(points, x);
      }
      if (f == Fit::none) continue;
    }
    std::copy(x.C, x.C + 3, C + 3 * kept);
    std::copy(x.t, x.t + 3, t + 3 * kept);
    std::copy(x.R, x.R + 9, R + 9 * kept);
    std::copy(x.w, x.w + 3, w + 3 * kept);
    ++kept;
  }
  return kept;
}

}  // namespace quorv
