// OpenCV's global-shutter P3P (solveP3P) on the first three correspondences of a scene, as
// the reference solver: lambda x = R X + C, calibrated image points, no distortion.
#pragma once

#include <Eigen/Core>
#include <opencv2/core.hpp>
#include <vector>

namespace quorv::bench {

class OpenCvP3P {
 public:
  // flags: cv::SOLVEPNP_P3P or cv::SOLVEPNP_AP3P.
  explicit OpenCvP3P(int flags);

  // X: 3 x n points, u: 2 x n image points, both column-major with n >= 3; reads the first
  // three. Returns the number of solutions (at most 4).
  int solve(const double* X, const double* u);

  // Solution j of the last solve: rotation and translation (a point is seen at R X + C).
  void pose(int j, Eigen::Matrix3d& R, Eigen::Vector3d& C) const;

 private:
  int flags_;
  cv::Mat cameraMatrix_;
  std::vector<cv::Mat> rvecs_, tvecs_;
};

}  // namespace quorv::bench
