#include "robust/refine.h"

#include "robust/plainObservations.h"
#include "robust/refineForms.h"

namespace quorv {

using refineForms::pointJacobian;
using refineForms::refineAs;
using refineForms::tiltTestAs;

TiltTest tiltTest(const Eigen::Matrix3d& Ra, const RollingShutterPose& pose,
                  const Observations& observations, const int* indices, int count, double lossScale,
                  bool still) {
  return still ? tiltTestAs<false>(Ra, pose, observations, indices, count, lossScale)
               : tiltTestAs<true>(Ra, pose, observations, indices, count, lossScale);
}

void reprojectionJacobianAt(const Eigen::Matrix3d& R, const Eigen::Matrix3d& dR,
                            const Eigen::Vector3d& w, const Eigen::Vector3d& t,
                            const Eigen::Vector3d& C, const double* X, const double* u, double s,
                            MotionModel motion, Eigen::Vector2d& r, Eigen::Matrix<double, 2, 10>& J,
                            const double* W) {
  pointJacobian<false, true>(R, dR, w, t, C, X, u, s, motion, r, J, W);
}

void reprojectionJacobianFree(const Eigen::Matrix3d& R, const Eigen::Vector3d& w,
                              const Eigen::Vector3d& t, const Eigen::Vector3d& C, const double* X,
                              const double* u, double s, MotionModel motion, Eigen::Vector2d& r,
                              Eigen::Matrix<double, 2, 12>& J, const double* W) {
  pointJacobian<true, true>(R, Eigen::Matrix3d(), w, t, C, X, u, s, motion, r, J, W);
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
  return refinePose(Ra, start, plainObservations(X, u, shutterFlag), indices, count, options,
                    summary);
}

RollingShutterPose refinePose(const Eigen::Matrix3d& Ra, const RollingShutterPose& start,
                              const Observations& observations, const int* indices, int count,
                              const RefineOptions& options, RefineSummary* summary) {
  if (options.freeRotation) {
    if (options.still)
      return refineAs<true, false>(Ra, start, observations, indices, count, options, summary);
    return refineAs<true, true>(Ra, start, observations, indices, count, options, summary);
  }
  if (options.still)
    return refineAs<false, false>(Ra, start, observations, indices, count, options, summary);
  return refineAs<false, true>(Ra, start, observations, indices, count, options, summary);
}

}  // namespace quorv
