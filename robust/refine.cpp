#include "refine.h"

#include <Eigen/Cholesky>
#include <cmath>
#include <limits>

namespace quorv {

namespace {

using Params = Eigen::Matrix<double, 10, 1>;  // phi, w, t, C
using Normal = Eigen::Matrix<double, 10, 10>;
using Jacobian = Eigen::Matrix<double, 2, 10>;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

Eigen::Matrix3d verticalAxisRotationDerivative(double phi) {
  const double c = std::cos(phi), s = std::sin(phi);
  Eigen::Matrix3d d;
  // clang-format off
  d << -s, 0.0, -c,
       0.0, 0.0, 0.0,
       c, 0.0, -s;
  // clang-format on
  return d;
}

void reprojectionJacobian(const Eigen::Matrix3d& R, const Eigen::Matrix3d& dR,
                          const Eigen::Vector3d& w, const Eigen::Vector3d& t,
                          const Eigen::Vector3d& C, const double* X, const double* u,
                          int shutterFlag, Eigen::Vector2d& r, Eigen::Matrix<double, 2, 10>& J) {
  const Eigen::Map<const Eigen::Vector3d> Xi(X);
  const double s = scanLine(u, shutterFlag);
  const Eigen::Vector3d RX = R * Xi;
  const Eigen::Vector3d Y = RX + s * (w.cross(RX) + t) + C;
  const double iz = 1.0 / Y.z();
  r << Y.x() * iz - u[0], Y.y() * iz - u[1];

  // d(projection)/dY.
  // clang-format off
  Eigen::Matrix<double, 2, 3> P;
  P << iz, 0.0, -Y.x() * iz * iz,
       0.0, iz, -Y.y() * iz * iz;

  // dY/d(phi, w, t, C); d(w x RX)/dw = -[RX]x.
  Eigen::Matrix<double, 3, 10> dY;
  const Eigen::Vector3d dRX = dR * Xi;
  dY.col(0) = dRX + s * w.cross(dRX);
  dY.block<3, 3>(0, 1) << 0.0, s * RX.z(), -s * RX.y(),
                          -s * RX.z(), 0.0, s * RX.x(),
                          s * RX.y(), -s * RX.x(), 0.0;
  // clang-format on
  dY.block<3, 3>(0, 4) = s * Eigen::Matrix3d::Identity();
  dY.block<3, 3>(0, 7).setIdentity();
  J.noalias() = P * dY;
}

namespace {

RollingShutterPose poseOf(const Eigen::Matrix3d& Ra, const Params& x) {
  RollingShutterPose pose;
  pose.R = Ra * verticalAxisRotation(x[0]);
  pose.w = x.segment<3>(1);
  pose.t = x.segment<3>(4);
  pose.C = x.segment<3>(7);
  return pose;
}

// Huber loss of the error norm e, scaled by 2 so that it is e^2 on the quadratic part.
double huber(double e2, double scale) {
  if (e2 <= scale * scale) return e2;
  return 2.0 * scale * std::sqrt(e2) - scale * scale;
}

struct Problem {
  const Eigen::Matrix3d& Ra;
  const double* X;
  const double* u;
  const int* indices;
  int count;
  int shutterFlag;
  double scale;

  double cost(const Params& x) const {
    const RollingShutterPose pose = poseOf(Ra, x);
    double sum = 0.0;
    for (int k = 0; k < count; ++k) {
      const int i = indices[k];
      const double e2 = squaredReprojectionError(pose, X + 3 * i, u + 2 * i, shutterFlag);
      if (e2 == kInfinity) return kInfinity;
      sum += huber(e2, scale);
    }
    return sum;
  }

  // A = sum of weight J^T J and b = sum of weight J^T r, with the Huber weight of each point.
  void normalEquations(const Params& x, Normal& A, Params& b) const {
    const Eigen::Matrix3d R = Ra * verticalAxisRotation(x[0]);
    const Eigen::Matrix3d dR = Ra * verticalAxisRotationDerivative(x[0]);
    const Eigen::Vector3d w = x.segment<3>(1), t = x.segment<3>(4), C = x.segment<3>(7);
    A.setZero();
    b.setZero();
    for (int k = 0; k < count; ++k) {
      const int i = indices[k];
      Eigen::Vector2d r;
      Jacobian J;
      reprojectionJacobian(R, dR, w, t, C, X + 3 * i, u + 2 * i, shutterFlag, r, J);

      const double e = r.norm();
      const double weight = e <= scale ? 1.0 : scale / e;
      A.noalias() += weight * (J.transpose() * J);
      b.noalias() += weight * (J.transpose() * r);
    }
  }
};

bool allFinite(const Params& x) { return ((x - x).array() == 0.0).all(); }

}  // namespace

Eigen::Matrix3d verticalAxisRotation(double phi) {
  const double c = std::cos(phi), s = std::sin(phi);
  Eigen::Matrix3d r;
  // clang-format off
  r << c, 0.0, -s,
       0.0, 1.0, 0.0,
       s, 0.0, c;
  // clang-format on
  return r;
}

double angleAboutVertical(const Eigen::Matrix3d& Ra, const Eigen::Matrix3d& R) {
  const Eigen::Matrix3d Ry = Ra.transpose() * R;
  return std::atan2(Ry(2, 0) - Ry(0, 2), Ry(0, 0) + Ry(2, 2));
}

RollingShutterPose refinePose(const Eigen::Matrix3d& Ra, const RollingShutterPose& start,
                              const double* X, const double* u, const int* indices, int count,
                              int shutterFlag, const RefineOptions& options,
                              RefineSummary* summary) {
  const Problem problem{Ra, X, u, indices, count, shutterFlag, options.lossScale};
  Params x;
  x << angleAboutVertical(Ra, start.R), start.w, start.t, start.C;
  double cost = problem.cost(x);
  if (summary) *summary = RefineSummary{0, cost, cost};
  if (!std::isfinite(cost) || !allFinite(x)) return poseOf(Ra, x);

  double lambda = 1e-4;
  int accepted = 0;
  Normal A;
  Params b;
  for (int iteration = 0; iteration < options.maxIterations && cost > 0.0; ++iteration) {
    problem.normalEquations(x, A, b);
    const Params diagonal = A.diagonal().cwiseMax(1e-12 * A.diagonal().maxCoeff());

    // Raise the damping until a step lowers the cost.
    bool lowered = false;
    Params step, next;
    double nextCost = cost;
    while (lambda < 1e16) {
      Normal damped = A;
      damped.diagonal() += lambda * diagonal;
      step = damped.ldlt().solve(-b);
      next = x + step;
      nextCost = allFinite(next) ? problem.cost(next) : kInfinity;
      if (nextCost < cost) {
        lowered = true;
        break;
      }
      lambda *= 10.0;
    }
    if (!lowered) break;

    const bool converged =
        cost - nextCost <= 1e-15 * cost || step.norm() <= 1e-15 * (x.norm() + 1e-15);
    x = next;
    cost = nextCost;
    ++accepted;
    lambda = std::max(lambda * 0.1, 1e-12);
    if (converged) break;
  }
  if (summary) {
    summary->iterations = accepted;
    summary->finalCost = cost;
  }
  return poseOf(Ra, x);
}

}  // namespace quorv
