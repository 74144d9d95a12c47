#include "outliers.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace quorv::testing {

constexpr double kPi = 3.14159265358979323846;

TrueScene makeModelSceneWithPose(std::mt19937_64& rng, int shutterFlag, int n,
                                 const Eigen::Vector3d& g, const Eigen::Matrix3d& R,
                                 const Eigen::Vector3d& w, const Eigen::Vector3d& t,
                                 const Eigen::Vector3d& C) {
  TrueScene scene;
  scene.shutterFlag = shutterFlag;
  scene.g = g;
  scene.R = R;
  scene.w = w;
  scene.t = t;
  scene.C = C;
  scene.X.resize(3, n);
  scene.u.resize(2, n);
  const Eigen::Matrix3d W = crossMatrix(w);
  for (int i = 0; i < n; ++i) {
    const Eigen::Vector2d uv(uniform(rng, -0.6, 0.6), uniform(rng, -0.6, 0.6));
    const double depth = uniform(rng, 2.0, 8.0);
    const double s = shutterFlag != 0 ? uv.y() : uv.x();
    const Eigen::Vector3d Y = depth * Eigen::Vector3d(uv.x(), uv.y(), 1.0);
    const Eigen::Matrix3d motion = Eigen::Matrix3d::Identity() + s * W;
    scene.X.col(i) = R.transpose() * motion.partialPivLu().solve(Y - C - s * t);
    scene.u.col(i) = uv;
  }
  scene.uExact = scene.u;
  return scene;
}

TrueScene makeModelScene(std::mt19937_64& rng, int shutterFlag, int n, double angularSpeed,
                         double linearSpeed) {
  const double tilt = uniform(rng, 0.0, 30.0 * kPi / 180.0);
  const double azimuth = uniform(rng, -kPi, kPi);
  const Eigen::Vector3d g(std::sin(tilt) * std::cos(azimuth), std::cos(tilt),
                          std::sin(tilt) * std::sin(azimuth));
  const Eigen::Matrix3d R = referenceAlignment(g) * rotationAboutY(uniform(rng, -kPi, kPi));
  const Eigen::Vector3d w = angularSpeed * randomDirection(rng);
  const Eigen::Vector3d t = linearSpeed * randomDirection(rng);
  Eigen::Vector3d C;
  do {
    for (int k = 0; k < 3; ++k) C[k] = uniform(rng, -2.0, 2.0);
  } while (C.norm() < 0.5);
  return makeModelSceneWithPose(rng, shutterFlag, n, g, R, w, t, C);
}

std::vector<std::uint8_t> addOutliers(std::mt19937_64& rng, Eigen::Matrix2Xd& u,
                                      const Eigen::Matrix2Xd& uExact, double share,
                                      double minDistance, double halfWidth) {
  const int n = static_cast<int>(u.cols());
  const int count = static_cast<int>(std::lround(share * n));
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<std::uint8_t> wrong(n, 0);
  for (int k = 0; k < count; ++k) {
    const int i = order[k];
    Eigen::Vector2d p;
    do
      p = Eigen::Vector2d(uniform(rng, -halfWidth, halfWidth), uniform(rng, -halfWidth, halfWidth));
    while ((p - uExact.col(i)).norm() < minDistance);
    u.col(i) = p;
    wrong[i] = 1;
  }
  return wrong;
}

}  // namespace quorv::testing
