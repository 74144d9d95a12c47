// The tilt test of a moving and of a still pose.
#include "robust/refineForms.h"

namespace quorv::refineForms {

template TiltTest tiltTestAs<true>(const Eigen::Matrix3d&, const RollingShutterPose&,
                                   const Observations&, const int*, int, double);
template TiltTest tiltTestAs<false>(const Eigen::Matrix3d&, const RollingShutterPose&,
                                    const Observations&, const int*, int, double);

}  // namespace quorv::refineForms
