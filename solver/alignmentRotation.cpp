#include "solver/alignmentRotation.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

namespace quorv {

namespace {

// The exponent that brings the largest magnitude among the entries of g into [0.5, 1).
// Scaling g by that power of two is exact and keeps the squares below from overflowing or
// underflowing. A g that is zero or has an infinite entry is not scaled; NaN entries stay
// NaN either way.
int unitExponent(const double* g) {
  const double largest = std::fmax(std::fabs(g[0]), std::fmax(std::fabs(g[1]), std::fabs(g[2])));
  if (!std::isfinite(largest) || largest == 0.0) return 0;
  int exponent = 0;
  std::frexp(largest, &exponent);
  return exponent;
}

}  // namespace

Eigen::Matrix3d computeAlignmentRotation(const double* g) {
  // Only the direction of g enters Ra.
  const int exponent = unitExponent(g);
  const double g1 = std::ldexp(g[0], -exponent), g2 = std::ldexp(g[1], -exponent),
               g3 = std::ldexp(g[2], -exponent);

  // Rotation axis k = g x e = (-g3, 0, g1), normalised through its reciprocal length.
  const double axisLengthSquared = g3 * g3 + g1 * g1;

  // Along the vertical axis the rotation axis is undefined (and the formula below divides
  // by zero): the vertical needs no alignment, or a half-turn about a horizontal axis.
  if (axisLengthSquared == 0.0 && (g2 > 0.0 || g2 < 0.0)) {
    if (g2 > 0.0) return Eigen::Matrix3d::Identity();
    return Eigen::Vector3d(1.0, -1.0, -1.0).asDiagonal();
  }

  const double inverseAxisLength = 1.0 / std::sqrt(axisLengthSquared);
  const double k1 = -g3 * inverseAxisLength;
  const double k3 = g1 * inverseAxisLength;

  // Angle between g and e, in [0, pi]: the angle with cosine g2 / |g| and sine
  // sqrt(g1^2 + g3^2) / |g|. Through atan2 it keeps full precision near the vertical axis,
  // where acos(g2 / |g|) loses half the digits; a zero g leaves it undefined (NaN).
  const double length = std::sqrt(g1 * g1 + g2 * g2 + g3 * g3);
  const double theta = std::atan2(std::sqrt(axisLengthSquared) / length, g2 / length);
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double v = 1.0 - c;

  // Rodrigues' formula for the rotation by theta about k, which carries g / |g| onto e. [k]x is
  // written out, not skew(k) (projection.h): k's middle coefficient is zero, and skew's -k_2
  // would be -0.0, which for a g below the horizontal with g1 or g3 zero makes a zero of Ra -0.0.
  Eigen::Matrix3d crossK;
  // clang-format off
  crossK << 0.0, -k3, 0.0,
            k3, 0.0, -k1,
            0.0, k1, 0.0;
  // clang-format on
  const Eigen::Vector3d k(k1, 0.0, k3);
  Eigen::Matrix3d Ra = c * Eigen::Matrix3d::Identity() + s * crossK + v * (k * k.transpose());

  // Its inverse carries e onto g / |g|.
  Ra.transposeInPlace();
  return Ra;
}

Eigen::Matrix3d rotationAboutVertical(double phi) {
  const double c = std::cos(phi), s = std::sin(phi);
  Eigen::Matrix3d r;
  // clang-format off
  r << c, 0.0, -s,
       0.0, 1.0, 0.0,
       s, 0.0, c;
  // clang-format on
  return r;
}

Eigen::Matrix3d rotationAboutVerticalDerivative(double phi) {
  const double c = std::cos(phi), s = std::sin(phi);
  Eigen::Matrix3d d;
  // clang-format off
  d << -s, 0.0, -c,
       0.0, 0.0, 0.0,
       c, 0.0, -s;
  // clang-format on
  return d;
}

double angleAboutVertical(const Eigen::Matrix3d& Ra, const Eigen::Matrix3d& R) {
  const Eigen::Matrix3d Ry = Ra.transpose() * R;
  return std::atan2(Ry(2, 0) - Ry(0, 2), Ry(0, 0) + Ry(2, 2));
}

Eigen::Matrix3d rotationBetween(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  const Eigen::Vector3d v0 = a.normalized(), v1 = b.normalized();
  const double c = v1.dot(v0);
  Eigen::Quaterniond q;
  if (c < -1.0 + Eigen::NumTraits<double>::dummy_precision()) {
    Eigen::Index least = 0;
    v0.cwiseAbs().minCoeff(&least);
    const Eigen::Vector3d axis = v0.cross(Eigen::Vector3d::Unit(least)).normalized();
    const double w2 = (1.0 + std::max(c, -1.0)) * 0.5;
    q.w() = std::sqrt(w2);
    q.vec() = axis * std::sqrt(1.0 - w2);
  } else {
    const double s = std::sqrt((1.0 + c) * 2.0);
    const double invs = 1.0 / s;
    q.vec() = v0.cross(v1) * invs;
    q.w() = s * 0.5;
  }
  return q.toRotationMatrix();
}

}  // namespace quorv
