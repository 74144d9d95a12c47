// Levenberg-Marquardt refinement of a rolling-shutter pose on a set of correspondences.
//
// The rotation stays about the known vertical: R = Ra Ry(phi), Ra the alignment rotation of g
// and Ry(phi) the rotation by the angle phi about (0, 1, 0) (alignmentRotation.h), so every
// angle including 180 degrees is reachable. Unknowns: phi, w, t, C (ten). Cost: the sum over the
// points of the Huber loss (loss.h) of the rolling-shutter reprojection error e_i
// (reprojection.h), with the first-order or the exact motion along the scan line, e_i^2 below
// the loss scale and linear above it; the normal equations are
// weighted accordingly (IRLS) and damped with Marquardt's diagonal.
#pragma once

#include <Eigen/Core>

#include "quorv/pose.h"
#include "reprojection.h"

namespace quorv {

struct RefineOptions {
  double lossScale = 1e-3;  // Huber scale, calibrated units
  int maxIterations = 50;
};

struct RefineSummary {
  int iterations = 0;  // accepted steps
  double initialCost = 0.0, finalCost = 0.0;
};

// The residual r = predicted - u of one point and its derivative J with respect to
// (phi, w, t, C), for R = Ra Ry(phi) and dR = Ra dRy/dphi.
void reprojectionJacobian(const Eigen::Matrix3d& R, const Eigen::Matrix3d& dR,
                          const Eigen::Vector3d& w, const Eigen::Vector3d& t,
                          const Eigen::Vector3d& C, const double* X, const double* u,
                          int shutterFlag, Eigen::Vector2d& r, Eigen::Matrix<double, 2, 10>& J);

// The same at scan time s with either motion model. For the exact one, Y = E R X + C + s t with
// E = exp(s [w]x), and dY/dw = -s [E R X]x Jl(s w), Jl the left Jacobian of the rotation
// exponential. With W (4 doubles, column-major), r and J are those of W times the error.
void reprojectionJacobianAt(const Eigen::Matrix3d& R, const Eigen::Matrix3d& dR,
                            const Eigen::Vector3d& w, const Eigen::Vector3d& t,
                            const Eigen::Vector3d& C, const double* X, const double* u, double s,
                            MotionModel motion, Eigen::Vector2d& r, Eigen::Matrix<double, 2, 10>& J,
                            const double* W = nullptr);

// Refines start on the points X[indices[k]], u[indices[k]], k < count (X 3xN and u 2xN,
// column-major). The returned R is Ra Ry(phi) exactly, also when start.R deviated from that
// form by rounding. A start at which some point is not in front of the camera, or at which the
// cost is not finite, is returned with R in that form and no step taken.
RollingShutterPose refinePose(const Eigen::Matrix3d& Ra, const RollingShutterPose& start,
                              const double* X, const double* u, const int* indices, int count,
                              int shutterFlag, const RefineOptions& options = {},
                              RefineSummary* summary = nullptr);

// The same on the observations' points indices[k], with their scan times and motion model.
RollingShutterPose refinePose(const Eigen::Matrix3d& Ra, const RollingShutterPose& start,
                              const Observations& observations, const int* indices, int count,
                              const RefineOptions& options = {}, RefineSummary* summary = nullptr);

}  // namespace quorv
