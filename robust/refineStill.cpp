// The refinement of a still pose, its rotation about the vertical or free.
#include "robust/refineForms.h"

namespace quorv::refineForms {

template RollingShutterPose refineAs<true, false>(const Eigen::Matrix3d&, const RollingShutterPose&,
                                                  const Observations&, const int*, int,
                                                  const RefineOptions&, RefineSummary*);
template RollingShutterPose refineAs<false, false>(const Eigen::Matrix3d&,
                                                   const RollingShutterPose&, const Observations&,
                                                   const int*, int, const RefineOptions&,
                                                   RefineSummary*);

}  // namespace quorv::refineForms
