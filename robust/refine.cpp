#include "refine.h"

#include <Eigen/Cholesky>
#include <algorithm>
#include <cmath>
#include <limits>

#include "alignmentRotation.h"
#include "loss.h"
#include "reprojection.h"

namespace quorv {

namespace {

using Params = Eigen::Matrix<double, 10, 1>;  // phi, w, t, C
using Normal = Eigen::Matrix<double, 10, 10>;
using Jacobian = Eigen::Matrix<double, 2, 10>;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Marquardt's damping lambda: the first step is nearly a Gauss-Newton step; a rejected step
// raises lambda tenfold, an accepted one lowers it tenfold down to kSmallestDamping, so that
// a good model keeps taking Gauss-Newton steps. Beyond kLargestDamping a step is too short to
// lower the cost in double precision, and the refinement stops.
constexpr double kInitialDamping = 1e-4;
constexpr double kDampingIncrease = 10.0;
constexpr double kDampingDecrease = 0.1;
constexpr double kSmallestDamping = 1e-12;
constexpr double kLargestDamping = 1e16;
// Each diagonal entry is damped by at least this share of the largest, so that an unknown the
// inliers do not constrain (a zero column of J) still gets a definite, short step.
constexpr double kSmallestDiagonalShare = 1e-12;
// Converged when the cost falls by no more than this share of itself, or the step is this
// short relative to the parameters (plus the same absolute length, for parameters near 0):
// a few units in the last place of a double.
constexpr double kConvergence = 1e-15;
// A step whose predicted decrease is below this share of the cost is not tried: the cost is
// then within rounding of its minimum along the model.
constexpr double kNegligibleDecrease = 1e-12;

RollingShutterPose poseOf(const Eigen::Matrix3d& Ra, const Params& x) {
  RollingShutterPose pose;
  pose.R = Ra * rotationAboutVertical(x[0]);
  pose.w = x.segment<3>(1);
  pose.t = x.segment<3>(4);
  pose.C = x.segment<3>(7);
  return pose;
}

struct Problem {
  const Eigen::Matrix3d& Ra;
  const Observations& o;
  const int* indices;
  int count;
  HuberLoss loss;

  double cost(const Params& x) const {
    const RollingShutterPose pose = poseOf(Ra, x);
    double sum = 0.0;
    for (int k = 0; k < count; ++k) {
      const int i = indices[k];
      const double e2 = squaredReprojectionError(pose, o, i);
      if (e2 == kInfinity) return kInfinity;
      sum += loss.cost(e2);
    }
    return sum;
  }

  // A = sum of weight J^T J and b = sum of weight J^T r, with the loss's weight of each point.
  void normalEquations(const Params& x, Normal& A, Params& b) const {
    const Eigen::Matrix3d R = Ra * rotationAboutVertical(x[0]);
    const Eigen::Matrix3d dR = Ra * rotationAboutVerticalDerivative(x[0]);
    const Eigen::Vector3d w = x.segment<3>(1), t = x.segment<3>(4), C = x.segment<3>(7);
    A.setZero();
    b.setZero();
    for (int k = 0; k < count; ++k) {
      const int i = indices[k];
      Eigen::Vector2d r;
      Jacobian J;
      reprojectionJacobianAt(R, dR, w, t, C, o.X + 3 * i, o.u + 2 * i, o.scanTime(i), o.motion, r,
                             J, o.weight(i));

      // The lower triangle only, coefficient by coefficient: a 10x10 product through the general
      // matrix kernel costs more than the point's Jacobian.
      const double weight = loss.weight(r.norm());
      const Jacobian wJ = weight * J;
      for (int c = 0; c < 10; ++c)
        for (int row = c; row < 10; ++row) A(row, c) += wJ(0, row) * J(0, c) + wJ(1, row) * J(1, c);
      b.noalias() += wJ.transpose() * r;
    }
    A.triangularView<Eigen::StrictlyUpper>() = A.transpose();
  }
};

}  // namespace

void reprojectionJacobianAt(const Eigen::Matrix3d& R, const Eigen::Matrix3d& dR,
                            const Eigen::Vector3d& w, const Eigen::Vector3d& t,
                            const Eigen::Vector3d& C, const double* X, const double* u, double s,
                            MotionModel motion, Eigen::Vector2d& r, Eigen::Matrix<double, 2, 10>& J,
                            const double* W) {
  const Eigen::Map<const Eigen::Vector3d> Xi(X);
  const Eigen::Vector3d RX = R * Xi;
  const Eigen::Vector3d dRX = dR * Xi;
  Eigen::Matrix<double, 3, 10> dY;
  Eigen::Vector3d Y;
  if (motion == MotionModel::exact) {
    const Eigen::Vector3d theta = s * w;
    const RotationCoefficients c(theta.squaredNorm());
    Eigen::Matrix3d T;
    // clang-format off
    T << 0.0, -theta.z(), theta.y(),
         theta.z(), 0.0, -theta.x(),
         -theta.y(), theta.x(), 0.0;
    // clang-format on
    const Eigen::Matrix3d T2 = T * T;
    const Eigen::Matrix3d E = Eigen::Matrix3d::Identity() + c.A * T + c.B * T2;
    const Eigen::Vector3d ERX = E * RX;
    Y = ERX + C + s * t;
    Eigen::Matrix3d P;
    // clang-format off
    P << 0.0, -ERX.z(), ERX.y(),
         ERX.z(), 0.0, -ERX.x(),
         -ERX.y(), ERX.x(), 0.0;
    // clang-format on
    const Eigen::Matrix3d Jl = Eigen::Matrix3d::Identity() + c.B * T + c.D * T2;
    dY.col(0) = E * dRX;
    dY.block<3, 3>(0, 1) = -s * P * Jl;
  } else {
    Y = RX + s * (w.cross(RX) + t) + C;
    // d(w x RX)/dw = -[RX]x.
    dY.col(0) = dRX + s * w.cross(dRX);
    // clang-format off
    dY.block<3, 3>(0, 1) << 0.0, s * RX.z(), -s * RX.y(),
                            -s * RX.z(), 0.0, s * RX.x(),
                            s * RX.y(), -s * RX.x(), 0.0;
    // clang-format on
  }
  dY.block<3, 3>(0, 4) = s * Eigen::Matrix3d::Identity();
  dY.block<3, 3>(0, 7).setIdentity();

  const double iz = 1.0 / Y.z();
  r << Y.x() * iz - u[0], Y.y() * iz - u[1];
  // d(projection)/dY.
  Eigen::Matrix<double, 2, 3> D;
  // clang-format off
  D << iz, 0.0, -Y.x() * iz * iz,
       0.0, iz, -Y.y() * iz * iz;
  // clang-format on
  J.noalias() = D * dY;
  if (W != nullptr) {
    const Eigen::Map<const Eigen::Matrix2d> M(W);
    r = M * r;
    J = M * J;
  }
}

void reprojectionJacobian(const Eigen::Matrix3d& R, const Eigen::Matrix3d& dR,
                          const Eigen::Vector3d& w, const Eigen::Vector3d& t,
                          const Eigen::Vector3d& C, const double* X, const double* u,
                          int shutterFlag, Eigen::Vector2d& r, Eigen::Matrix<double, 2, 10>& J) {
  reprojectionJacobianAt(R, dR, w, t, C, X, u, scanLine(u, shutterFlag), MotionModel::linear, r, J);
}

RollingShutterPose refinePose(const Eigen::Matrix3d& Ra, const RollingShutterPose& start,
                              const double* X, const double* u, const int* indices, int count,
                              int shutterFlag, const RefineOptions& options,
                              RefineSummary* summary) {
  Observations o;
  o.X = X;
  o.u = u;
  o.shutterFlag = shutterFlag;
  return refinePose(Ra, start, o, indices, count, options, summary);
}

RollingShutterPose refinePose(const Eigen::Matrix3d& Ra, const RollingShutterPose& start,
                              const Observations& observations, const int* indices, int count,
                              const RefineOptions& options, RefineSummary* summary) {
  const Problem problem{Ra, observations, indices, count, HuberLoss(options.lossScale)};
  Params x;
  x << angleAboutVertical(Ra, start.R), start.w, start.t, start.C;
  double cost = problem.cost(x);
  if (summary) *summary = RefineSummary{0, cost, cost};
  if (!std::isfinite(cost) || !x.allFinite()) return poseOf(Ra, x);

  double lambda = kInitialDamping;
  int accepted = 0;
  Normal A;
  Params b;
  for (int iteration = 0; iteration < options.maxIterations && cost > 0.0; ++iteration) {
    problem.normalEquations(x, A, b);
    const Params diagonal = A.diagonal().cwiseMax(kSmallestDiagonalShare * A.diagonal().maxCoeff());

    // Raise the damping until a step lowers the cost.
    bool lowered = false;
    Params step, next;
    double nextCost = cost;
    while (lambda < kLargestDamping) {
      Normal damped = A;
      damped.diagonal() += lambda * diagonal;
      step = damped.ldlt().solve(-b);
      // The decrease the linear model of the residuals predicts for the step; once it is a
      // rounding error of the cost, no step can lower the cost, and raising the damping until
      // it gives up would only cost more evaluations.
      const double predicted = -b.dot(step) - 0.5 * step.dot(A * step);
      if (!(predicted > kNegligibleDecrease * cost)) break;
      next = x + step;
      nextCost = next.allFinite() ? problem.cost(next) : kInfinity;
      if (nextCost < cost) {
        lowered = true;
        break;
      }
      lambda *= kDampingIncrease;
    }
    if (!lowered) break;

    const bool converged = cost - nextCost <= kConvergence * cost ||
                           step.norm() <= kConvergence * (x.norm() + kConvergence);
    x = next;
    cost = nextCost;
    ++accepted;
    lambda = std::max(lambda * kDampingDecrease, kSmallestDamping);
    if (converged) break;
  }
  if (summary) {
    summary->iterations = accepted;
    summary->finalCost = cost;
  }
  return poseOf(Ra, x);
}

}  // namespace quorv
