// Absolute pose of a rolling-shutter camera with a known vertical direction from five 2D-3D
// correspondences, with Eigen types: the poses come back in fixed storage, with no heap
// allocation.
//
//   quorv::PoseSolutions poses = quorv::solvePose(g, X, u);   // X 3x5, u 2x5
//   for (const quorv::Pose& p : poses) { p.R; p.w; p.t; p.C; p.center(); }
//
// Model: lambda_i (u_i, v_i, 1) = (I + s_i [w]x) R X_i + C + s_i t, s_i = v_i when shutterFlag
// is non-zero (the default) and s_i = u_i when it is zero; R (0, 1, 0) = g / |g|. Conventions,
// special cases and the plain-array entries of the same name: quorv/solvePose.h.
#pragma once

#include <Eigen/Core>
#include <array>

#include "quorv/export.h"
#include "quorv/solvePose.h"

namespace quorv {

// One pose of the camera model: R world to camera, C the translation at the scan line s = 0,
// w and t the angular and linear velocity per unit of scan line.
struct Pose {
  Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
  Eigen::Vector3d w = Eigen::Vector3d::Zero();
  Eigen::Vector3d t = Eigen::Vector3d::Zero();
  Eigen::Vector3d C = Eigen::Vector3d::Zero();

  // The camera centre at the scan line s = 0, in world coordinates: -R^T C.
  Eigen::Vector3d center() const { return -R.transpose() * C; }
};

// The name the robust estimator uses (quorv/ransac.h).
using RollingShutterPose = Pose;

// The solutions of one five-point solve: poses[0..count-1], at most kMaxPoseSolutions.
struct PoseSolutions {
  std::array<Pose, kMaxPoseSolutions> poses;
  int count = 0;

  int size() const { return count; }
  bool empty() const { return count == 0; }
  const Pose& operator[](int j) const { return poses[j]; }
  const Pose* begin() const { return poses.data(); }
  const Pose* end() const { return poses.data() + count; }
};

// Every real solution, in the order of the plain-array solvePose. g need not be of unit length.
QUORV_API PoseSolutions solvePose(const Eigen::Vector3d& g, const Eigen::Matrix<double, 3, 5>& X,
                                  const Eigen::Matrix<double, 2, 5>& u, int shutterFlag = 1);

// The same solutions up to rounding, in another order, several times faster (solvePoseFast):
// the one to call inside a sampling loop.
QUORV_API PoseSolutions solvePoseFast(const Eigen::Vector3d& g,
                                      const Eigen::Matrix<double, 3, 5>& X,
                                      const Eigen::Matrix<double, 2, 5>& u, int shutterFlag = 1);

// World frames whose vertical is another axis (z-up maps: worldVertical = (0, 0, 1)): every
// solution satisfies R worldVertical / |worldVertical| = g / |g|; worldVertical = (0, 1, 0) gives
// the solutions above. C, w and t keep their meaning. A zero or non-finite worldVertical gives no
// solution.
QUORV_API PoseSolutions solvePose(const Eigen::Vector3d& g, const Eigen::Matrix<double, 3, 5>& X,
                                  const Eigen::Matrix<double, 2, 5>& u, int shutterFlag,
                                  const Eigen::Vector3d& worldVertical);
QUORV_API PoseSolutions solvePoseFast(const Eigen::Vector3d& g,
                                      const Eigen::Matrix<double, 3, 5>& X,
                                      const Eigen::Matrix<double, 2, 5>& u, int shutterFlag,
                                      const Eigen::Vector3d& worldVertical);

// The model above with an explicit scan time per point,
//   lambda_i (u_i, v_i, 1) = (I + s_i [w]x) R X_i + C + s_i t,   s_i = s(i),
// for points whose readout time is not their calibrated scan-line coordinate (lens distortion,
// time in seconds from the pixel row): w and t are then per unit of s, and C is the translation
// at s = 0. s = v (or u) gives the solutions of solvePose with that shutter direction.
QUORV_API PoseSolutions
solvePoseAtScanTimes(const Eigen::Vector3d& g, const Eigen::Matrix<double, 3, 5>& X,
                     const Eigen::Matrix<double, 2, 5>& u, const Eigen::Matrix<double, 1, 5>& s,
                     const Eigen::Vector3d& worldVertical = Eigen::Vector3d::UnitY());

// The plain-array entries belong to the same overload sets.
using ::solvePose;
using ::solvePoseFast;

}  // namespace quorv
