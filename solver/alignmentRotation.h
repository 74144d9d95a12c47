// The alignment rotation Ra: the rotation about an axis perpendicular to e = (0, 1, 0) and g
// that carries e onto g / |g|. Every candidate rotation of the solver is Ra Ry(q).
#pragma once

#include <Eigen/Core>

namespace quorv {

// g: three doubles of any non-zero length. When g lies along the vertical axis, Ra is the
// identity (g2 > 0) or the half-turn diag(1, -1, -1) about the first axis (g2 < 0). A zero
// or non-finite g gives non-finite entries.
Eigen::Matrix3d computeAlignmentRotation(const double* g);

}  // namespace quorv
