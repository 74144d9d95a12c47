// The alignment rotation Ra: the rotation about an axis perpendicular to e = (0, 1, 0) and g
// that carries e onto g / |g|. Every rotation that keeps the vertical is Ra Ry(phi), Ry(phi)
// the rotation by the angle phi about e.
#pragma once

#include <Eigen/Core>

namespace quorv {

// g: three doubles of any non-zero length. When g lies along the vertical axis, Ra is the
// identity (g2 > 0) or the half-turn diag(1, -1, -1) about the first axis (g2 < 0). A zero
// or non-finite g gives non-finite entries.
Eigen::Matrix3d computeAlignmentRotation(const double* g);

// Ry(phi): rows (cos phi, 0, -sin phi), (0, 1, 0), (sin phi, 0, cos phi).
Eigen::Matrix3d rotationAboutVertical(double phi);

// dRy/dphi.
Eigen::Matrix3d rotationAboutVerticalDerivative(double phi);

// The angle phi of R = Ra Ry(phi), in [-pi, pi]; R is taken to keep the vertical
// (R (0, 1, 0) = Ra (0, 1, 0)).
double angleAboutVertical(const Eigen::Matrix3d& Ra, const Eigen::Matrix3d& R);

// The shortest rotation taking the direction of a to that of b (non-zero vectors), by the
// quaternion of half the angle about a x b; for directions all but opposite, a half turn about
// an axis across a (a x the coordinate axis least along a).
Eigen::Matrix3d rotationBetween(const Eigen::Vector3d& a, const Eigen::Vector3d& b);

}  // namespace quorv
