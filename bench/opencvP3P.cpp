#include "opencvP3P.h"

#include <opencv2/calib3d.hpp>

namespace quorv::bench {

OpenCvP3P::OpenCvP3P(int flags) : flags_(flags), cameraMatrix_(cv::Mat::eye(3, 3, CV_64F)) {}

int OpenCvP3P::solve(const double* X, const double* u) {
  // A 3 x n column-major matrix is n interleaved 3-vectors, the layout of CV_64FC3.
  const cv::Mat objectPoints(3, 1, CV_64FC3, const_cast<double*>(X));
  const cv::Mat imagePoints(3, 1, CV_64FC2, const_cast<double*>(u));
  return cv::solveP3P(objectPoints, imagePoints, cameraMatrix_, cv::noArray(), rvecs_, tvecs_,
                      flags_);
}

void OpenCvP3P::pose(int j, Eigen::Matrix3d& R, Eigen::Vector3d& C) const {
  cv::Mat rotation;
  cv::Rodrigues(rvecs_[j], rotation);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) R(r, c) = rotation.at<double>(r, c);
    C[r] = tvecs_[j].at<double>(r);
  }
}

}  // namespace quorv::bench
