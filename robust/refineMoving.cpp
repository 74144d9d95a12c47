// The refinement of a moving pose, its rotation about the vertical or free.
#include "robust/refineForms.h"

namespace quorv::refineForms {

template RollingShutterPose refineAs<true, true>(const Eigen::Matrix3d&, const RollingShutterPose&,
                                                 const Observations&, const int*, int,
                                                 const RefineOptions&, RefineSummary*);
template RollingShutterPose refineAs<false, true>(const Eigen::Matrix3d&, const RollingShutterPose&,
                                                  const Observations&, const int*, int,
                                                  const RefineOptions&, RefineSummary*);

}  // namespace quorv::refineForms
