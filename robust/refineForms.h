// The forms of the Levenberg-Marquardt refinement and of the tilt test: the unknowns, each
// point's residual and derivative, the normal equations and the iteration, as templates on the
// rotation (about the vertical, or free) and the motion (moving, or still). Each form is
// compiled once, in the file that names it below, so that the forms compile in parallel.
#ifndef QUORV_ROBUST_REFINE_FORMS_H
#define QUORV_ROBUST_REFINE_FORMS_H

#include <Eigen/Cholesky>
#include <Eigen/Geometry>
#include <Eigen/LU>
#include <algorithm>
#include <cmath>
#include <limits>

#include "misc/portability.h"
#include "misc/projection.h"
#include "robust/loss.h"
#include "robust/plainObservations.h"
#include "robust/refine.h"
#include "robust/reprojection.h"
#include "solver/alignmentRotation.h"

namespace quorv::refineForms {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Marquardt's damping lambda: the first step is nearly a Gauss-Newton step; a rejected step
// raises lambda tenfold, an accepted one lowers it tenfold down to kSmallestDamping, so that
// a good model keeps taking Gauss-Newton steps. Beyond kLargestDamping a step is too short to
// lower the cost in double precision, and the refinement stops.
inline constexpr double kInitialDamping = 1e-4;
inline constexpr double kDampingIncrease = 10.0;
inline constexpr double kDampingDecrease = 0.1;
inline constexpr double kSmallestDamping = 1e-12;
inline constexpr double kLargestDamping = 1e16;
// Each diagonal entry is damped by at least this share of the largest, so that an unknown the
// inliers do not constrain (a zero column of J) still gets a definite, short step.
inline constexpr double kSmallestDiagonalShare = 1e-12;
// A step whose predicted decrease is below this share of the cost is not tried: the cost is
// then within rounding of its minimum along the model.
inline constexpr double kNegligibleDecrease = 1e-12;

// The unknowns of one form of the refinement, in this order: the rotation's (phi about the
// vertical, or the rotation vector d of exp([d]x) R0), w and t when the pose moves, C.
template <bool kFree, bool kMoving>
struct Unknowns {
  static constexpr int kRotation = kFree ? 3 : 1;
  static constexpr int kW = kRotation;
  static constexpr int kT = kRotation + 3;
  static constexpr int kC = kRotation + (kMoving ? 6 : 0);
  static constexpr int kCount = kC + 3;
};

// d(exp([d]x) p)/dd at d = 0: column k is e_k x p.
inline Eigen::Matrix3d rotationVectorDerivative(const Eigen::Vector3d& p) {
  return skew(p).transpose();
}

// The residual of one point and its derivative with respect to the unknowns. Dr is the
// derivative of R X with respect to the rotation's unknowns.
template <bool kFree, bool kMoving>
QUORV_ALWAYS_INLINE void pointJacobian(
    const Eigen::Matrix3d& R, const Eigen::Matrix3d& dR, const Eigen::Vector3d& w,
    const Eigen::Vector3d& t, const Eigen::Vector3d& C, const double* X, const double* u, double s,
    MotionModel motion, Eigen::Vector2d& r,
    Eigen::Matrix<double, 2, Unknowns<kFree, kMoving>::kCount>& J, const double* W) {
  using U = Unknowns<kFree, kMoving>;
  const Eigen::Map<const Eigen::Vector3d> Xi(X);
  // R X by Eigen's product, whose sums on x86-64 are those of rotated() (projection.h): the
  // Eigen operations below then read RX two coefficients at a time as the product stored it.
  const Eigen::Vector3d RX = R * Xi;
  const Vec3<double> p = vec3(RX);
  Eigen::Matrix<double, 3, U::kRotation> Dr;
  if constexpr (kFree)
    Dr = rotationVectorDerivative(RX);
  else
    Dr = dR * Xi;
  Eigen::Matrix<double, 3, U::kCount> dY;
  Eigen::Vector3d Y;
  if constexpr (!kMoving) {
    Y = RX + C;
    dY.template leftCols<U::kRotation>() = Dr;
  } else if (motion == MotionModel::exact) {
    const RotationExponential exponential(s * w);
    const Eigen::Matrix3d E = exponential.matrix();
    const Eigen::Vector3d ERX = E * RX;
    Y = toEigen(exactPointAt(vec3(ERX), vec3(C), vec3(s * t)));
    const Eigen::Matrix3d P = skew(ERX), Jl = exponential.leftJacobian();
    dY.template leftCols<U::kRotation>() = E * Dr;
    dY.template block<3, 3>(0, U::kW) = -s * P * Jl;
  } else {
    Y = toEigen(firstOrderPointAt(p, s, firstOrderVelocity(vec3(w), p, vec3(t)), vec3(C)));
    // d(w x RX)/dw = -[RX]x, here s times it as the transpose of [s RX]x.
    for (int c = 0; c < U::kRotation; ++c) {
      const Eigen::Vector3d d = Dr.col(c);
      dY.col(c) = d + s * w.cross(d);
    }
    dY.template block<3, 3>(0, U::kW) = skew(s * RX).transpose();
  }
  const double iz = 1.0 / Y.z();
  r << Y.x() * iz - u[0], Y.y() * iz - u[1];
  // d(projection)/dY.
  Eigen::Matrix<double, 2, 3> D;
  // clang-format off
  D << iz, 0.0, -Y.x() * iz * iz,
       0.0, iz, -Y.y() * iz * iz;
  // clang-format on
  if constexpr (kFree) {
    // Block by block: dY/dt = s I and dY/dC = I need no product.
    if (W != nullptr) {
      const Eigen::Map<const Eigen::Matrix2d> M(W);
      r = M * r;
      D = M * D;
    }
    J.template leftCols<U::kRotation>().noalias() = D * dY.template leftCols<U::kRotation>();
    if constexpr (kMoving) {
      J.template block<2, 3>(0, U::kW).noalias() = D * dY.template block<3, 3>(0, U::kW);
      J.template block<2, 3>(0, U::kT) = s * D;
    }
    J.template block<2, 3>(0, U::kC) = D;
  } else {
    if constexpr (kMoving) dY.template block<3, 3>(0, U::kT) = s * Eigen::Matrix3d::Identity();
    dY.template block<3, 3>(0, U::kC).setIdentity();
    J.noalias() = D * dY;
    if (W != nullptr) {
      const Eigen::Map<const Eigen::Matrix2d> M(W);
      r = M * r;
      J = M * J;
    }
  }
}

// A += w0 j0^T + w1 j1^T in the lower triangle, column c from row 4 floor(c / 4) on, in
// fixed-size segments.
template <int kStart, int kCount>
QUORV_ALWAYS_INLINE void accumulateColumns(Eigen::Matrix<double, kCount, kCount>& A,
                                           const Eigen::Matrix<double, kCount, 1>& w0,
                                           const Eigen::Matrix<double, kCount, 1>& j0,
                                           const Eigen::Matrix<double, kCount, 1>& w1,
                                           const Eigen::Matrix<double, kCount, 1>& j1) {
  if constexpr (kStart < kCount) {
    constexpr int kRows = kCount - kStart;
    constexpr int kEnd = kStart + 4 < kCount ? kStart + 4 : kCount;
    for (int c = kStart; c < kEnd; ++c)
      A.col(c).template tail<kRows>() +=
          w0.template tail<kRows>() * j0[c] + w1.template tail<kRows>() * j1[c];
    accumulateColumns<kEnd, kCount>(A, w0, j0, w1, j1);
  }
}

template <int kCount>
QUORV_ALWAYS_INLINE void accumulateOuter(Eigen::Matrix<double, kCount, kCount>& A,
                                         const Eigen::Matrix<double, kCount, 1>& w0,
                                         const Eigen::Matrix<double, kCount, 1>& j0,
                                         const Eigen::Matrix<double, kCount, 1>& w1,
                                         const Eigen::Matrix<double, kCount, 1>& j1) {
  accumulateColumns<0, kCount>(A, w0, j0, w1, j1);
}

template <bool kFree, bool kMoving>
struct Problem {
  using U = Unknowns<kFree, kMoving>;
  using Params = Eigen::Matrix<double, U::kCount, 1>;
  using Normal = Eigen::Matrix<double, U::kCount, U::kCount>;
  using Jacobian = Eigen::Matrix<double, 2, U::kCount>;

  const Eigen::Matrix3d& Ra;
  const Observations& o;
  const int* indices;
  int count;
  HuberLoss loss;
  double verticalWeight;  // of the tilt prior, free rotation only
  Eigen::Matrix3d base;   // the free rotation is exp([d]x) base

  RollingShutterPose pose(const Params& x) const {
    RollingShutterPose p;
    if constexpr (kFree)
      p.R = rotationExponential(x.template head<3>()) * base;
    else
      p.R = Ra * rotationAboutVertical(x[0]);
    if constexpr (kMoving) {
      p.w = x.template segment<3>(U::kW);
      p.t = x.template segment<3>(U::kT);
    } else {
      p.w.setZero();
      p.t.setZero();
    }
    p.C = x.template segment<3>(U::kC);
    return p;
  }

  // The tilt prior's residual for the predicted up v = R (0, 1, 0).
  Eigen::Vector2d verticalResidual(const Eigen::Vector3d& v) const {
    return verticalWeight * Eigen::Vector2d(Ra.col(0).dot(v), Ra.col(2).dot(v));
  }

  double cost(const Params& x) const {
    const RollingShutterPose p = pose(x);
    double sum = 0.0;
    for (int k = 0; k < count; ++k) {
      const int i = indices[k];
      const double e2 = squaredReprojectionError(p, o, i);
      if (e2 == kInfinity) return kInfinity;
      sum += loss.cost(e2);
    }
    if constexpr (kFree) sum += verticalResidual(p.R.col(1)).squaredNorm();
    return sum;
  }

  // A = sum of weight J^T J and b = sum of weight J^T r, with the loss's weight of each point,
  // and the tilt prior's terms; for the free rotation at d = 0.
  QUORV_VECTOR_CLONES void normalEquations(const Params& x, Normal& A, Params& b) const {
    const RollingShutterPose p = pose(x);
    Eigen::Matrix3d dR;
    if constexpr (!kFree) dR = Ra * rotationAboutVerticalDerivative(x[0]);
    A.setZero();
    b.setZero();
    for (int k = 0; k < count; ++k) {
      const int i = indices[k];
      Eigen::Vector2d r;
      Jacobian J;
      pointJacobian<kFree, kMoving>(p.R, dR, p.w, p.t, p.C, o.X + 3 * i, o.u + 2 * i, o.scanTime(i),
                                    o.motion, r, J, o.weight(i));

      const double weight = loss.weight(r.norm());
      const Jacobian wJ = weight * J;
      if constexpr (kFree) {
        // Two outer products of contiguous columns, which vectorise: each column from the
        // start of the block of four rows that holds its diagonal entry (what lies above the
        // diagonal is overwritten below).
        const Eigen::Matrix<double, U::kCount, 1> j0 = J.row(0).transpose(),
                                                  j1 = J.row(1).transpose();
        const Eigen::Matrix<double, U::kCount, 1> w0 = weight * j0, w1 = weight * j1;
        accumulateOuter(A, w0, j0, w1, j1);
      } else {
        // The lower triangle only, coefficient by coefficient: the product through the general
        // matrix kernel costs more than the point's Jacobian.
        for (int c = 0; c < U::kCount; ++c)
          for (int row = c; row < U::kCount; ++row)
            A(row, c) += wJ(0, row) * J(0, c) + wJ(1, row) * J(1, c);
      }
      b.noalias() += wJ.transpose() * r;
    }
    if constexpr (kFree) {
      const Eigen::Vector3d v = p.R.col(1);
      const Eigen::Vector2d r = verticalResidual(v);
      const Eigen::Matrix3d Dv = rotationVectorDerivative(v);
      Eigen::Matrix<double, 2, 3> Jv;
      Jv.row(0) = verticalWeight * Ra.col(0).transpose() * Dv;
      Jv.row(1) = verticalWeight * Ra.col(2).transpose() * Dv;
      A.template topLeftCorner<3, 3>().template triangularView<Eigen::Lower>() +=
          Jv.transpose() * Jv;
      b.template head<3>() += Jv.transpose() * r;
    }
    A.template triangularView<Eigen::StrictlyUpper>() = A.transpose();
  }

  // After an accepted step: the free rotation's increment becomes part of its base, so that the
  // next derivatives are taken at d = 0.
  void rebase(Params& x) {
    if constexpr (kFree) {
      base = pose(x).R;
      x.template head<3>().setZero();
    }
  }
};

template <bool kFree, bool kMoving>
RollingShutterPose refineAs(const Eigen::Matrix3d& Ra, const RollingShutterPose& start,
                            const Observations& observations, const int* indices, int count,
                            const RefineOptions& options, RefineSummary* summary) {
  using P = Problem<kFree, kMoving>;
  using U = typename P::U;
  P problem{
      Ra,     observations, indices, count, HuberLoss(options.lossScale), options.verticalWeight,
      start.R};
  typename P::Params x;
  if constexpr (kFree)
    x.template head<3>().setZero();
  else
    x[0] = angleAboutVertical(Ra, start.R);
  if constexpr (kMoving) {
    x.template segment<3>(U::kW) = start.w;
    x.template segment<3>(U::kT) = start.t;
  }
  x.template segment<3>(U::kC) = start.C;
  double cost = problem.cost(x);
  if (summary) *summary = RefineSummary{0, cost, cost};
  if (!std::isfinite(cost) || !x.allFinite()) return problem.pose(x);

  double lambda = kInitialDamping;
  int accepted = 0;
  typename P::Normal A;
  typename P::Params b;
  for (int iteration = 0; iteration < options.maxIterations && cost > 0.0; ++iteration) {
    problem.normalEquations(x, A, b);
    const typename P::Params diagonal =
        A.diagonal().cwiseMax(kSmallestDiagonalShare * A.diagonal().maxCoeff());

    // Raise the damping until a step lowers the cost.
    bool lowered = false;
    typename P::Params step, next;
    double nextCost = cost;
    while (lambda < kLargestDamping) {
      typename P::Normal damped = A;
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

    const bool converged = cost - nextCost <= options.convergence * cost ||
                           step.norm() <= options.convergence * (x.norm() + options.convergence);
    x = next;
    problem.rebase(x);
    cost = nextCost;
    ++accepted;
    lambda = std::max(lambda * kDampingDecrease, kSmallestDamping);
    if (converged) break;
  }
  if (summary) {
    summary->iterations = accepted;
    summary->finalCost = cost;
  }
  return problem.pose(x);
}

// The tilt test of tiltTest, for a still or a moving pose.
template <bool kMoving>
TiltTest tiltTestAs(const Eigen::Matrix3d& Ra, const RollingShutterPose& pose,
                    const Observations& o, const int* indices, int count, double lossScale) {
  using P = Problem<true, kMoving>;
  using U = typename P::U;
  // The image terms alone: no prior.
  const P problem{Ra, o, indices, count, HuberLoss(lossScale), 0.0, pose.R};
  typename P::Params x;
  x.template head<3>().setZero();
  if constexpr (kMoving) {
    x.template segment<3>(U::kW) = pose.w;
    x.template segment<3>(U::kT) = pose.t;
  }
  x.template segment<3>(U::kC) = pose.C;
  typename P::Normal A;
  typename P::Params b;
  problem.normalEquations(x, A, b);

  // The tilt (the predicted up's components across g) and its derivative on the rotation's
  // unknowns.
  const Eigen::Vector3d v = pose.R.col(1);
  const Eigen::Vector2d tilt(Ra.col(0).dot(v), Ra.col(2).dot(v));
  Eigen::Matrix<double, 2, U::kCount> H = Eigen::Matrix<double, 2, U::kCount>::Zero();
  const Eigen::Matrix3d Dv = rotationVectorDerivative(v);
  H.template block<1, 3>(0, 0) = Ra.col(0).transpose() * Dv;
  H.template block<1, 3>(1, 0) = Ra.col(2).transpose() * Dv;

  TiltTest test;
  test.kept = pose;
  const Eigen::LDLT<typename P::Normal> ldlt(A);
  if (ldlt.info() != Eigen::Success) return test;  // the points do not fix the tilt
  const typename P::Params free = ldlt.solve(-b);
  const Eigen::Matrix<double, U::kCount, 2> AH = ldlt.solve(H.transpose());
  const Eigen::Matrix2d S = H * AH;
  if (!(S.determinant() > 0.0)) return test;
  // The tilt left after the Gauss-Newton step, and the step that takes it to zero.
  const Eigen::Vector2d left = tilt + H * free;
  const Eigen::Vector2d multiplier = S.inverse() * left;
  const double statistic = left.dot(multiplier);
  if (!(statistic >= 0.0)) return test;
  test.statistic = statistic;
  test.kept = problem.pose(x + free - AH * multiplier);
  test.kept.R = rotationBetween(test.kept.R.col(1), Ra.col(1)) * test.kept.R;
  return test;
}

// refineMoving.cpp, refineStill.cpp and tiltTest.cpp compile these.
extern template RollingShutterPose refineAs<true, true>(const Eigen::Matrix3d&,
                                                        const RollingShutterPose&,
                                                        const Observations&, const int*, int,
                                                        const RefineOptions&, RefineSummary*);
extern template RollingShutterPose refineAs<false, true>(const Eigen::Matrix3d&,
                                                         const RollingShutterPose&,
                                                         const Observations&, const int*, int,
                                                         const RefineOptions&, RefineSummary*);
extern template RollingShutterPose refineAs<true, false>(const Eigen::Matrix3d&,
                                                         const RollingShutterPose&,
                                                         const Observations&, const int*, int,
                                                         const RefineOptions&, RefineSummary*);
extern template RollingShutterPose refineAs<false, false>(const Eigen::Matrix3d&,
                                                          const RollingShutterPose&,
                                                          const Observations&, const int*, int,
                                                          const RefineOptions&, RefineSummary*);
extern template TiltTest tiltTestAs<true>(const Eigen::Matrix3d&, const RollingShutterPose&,
                                          const Observations&, const int*, int, double);
extern template TiltTest tiltTestAs<false>(const Eigen::Matrix3d&, const RollingShutterPose&,
                                           const Observations&, const int*, int, double);

}  // namespace quorv::refineForms

#endif  // QUORV_ROBUST_REFINE_FORMS_H
