#include "quorv/pose.h"

namespace quorv {
namespace {

using PlainSolver = int (*)(const double*, const double*, const double*, double, int, double*,
                            double*, double*, double*);

PoseSolutions solveInto(PlainSolver solver, const Eigen::Vector3d& g,
                        const Eigen::Matrix<double, 3, 5>& X, const Eigen::Matrix<double, 2, 5>& u,
                        int shutterFlag) {
  double C[3 * kMaxPoseSolutions], t[3 * kMaxPoseSolutions], R[9 * kMaxPoseSolutions],
      w[3 * kMaxPoseSolutions];
  PoseSolutions solutions;
  solutions.count = solver(g.data(), X.data(), u.data(), 0.0, shutterFlag, C, t, R, w);
  for (int j = 0; j < solutions.count; ++j) {
    Pose& p = solutions.poses[j];
    p.R = Eigen::Map<const Eigen::Matrix3d>(R + 9 * j);
    p.w = Eigen::Map<const Eigen::Vector3d>(w + 3 * j);
    p.t = Eigen::Map<const Eigen::Vector3d>(t + 3 * j);
    p.C = Eigen::Map<const Eigen::Vector3d>(C + 3 * j);
  }
  return solutions;
}

}  // namespace

PoseSolutions solvePose(const Eigen::Vector3d& g, const Eigen::Matrix<double, 3, 5>& X,
                        const Eigen::Matrix<double, 2, 5>& u, int shutterFlag) {
  return solveInto(::solvePose, g, X, u, shutterFlag);
}

PoseSolutions solvePoseFast(const Eigen::Vector3d& g, const Eigen::Matrix<double, 3, 5>& X,
                            const Eigen::Matrix<double, 2, 5>& u, int shutterFlag) {
  return solveInto(::solvePoseFast, g, X, u, shutterFlag);
}

}  // namespace quorv
