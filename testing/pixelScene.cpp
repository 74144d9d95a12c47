#include "testing/pixelScene.h"

#include <algorithm>
#include <cmath>

#include "misc/constants.h"
#include "solver/alignmentRotation.h"
#include "testing/scene.h"

namespace quorv::testkit {

Eigen::Vector2d PixelCamera::project(const Eigen::Vector2d& p) const {
  const double x = p.x(), y = p.y(), r2 = x * x + y * y;
  const double radial = 1.0 + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
  const double xd = x * radial + 2.0 * p1 * x * y + p2 * (r2 + 2.0 * x * x);
  const double yd = y * radial + p1 * (r2 + 2.0 * y * y) + 2.0 * p2 * x * y;
  return {fx * xd + cx, fy * yd + cy};
}

PixelScene drawPixelSceneTruth(std::mt19937_64& rng, int points, double maxTilt,
                               double angularSpeed, double linearSpeed,
                               const Eigen::Vector3d& worldVertical) {
  PixelScene sc;
  const double tilt = uniform(rng, 0.0, maxTilt);
  const double azimuth = uniform(rng, -kPi, kPi);
  sc.g = Eigen::Vector3d(std::sin(tilt) * std::cos(azimuth), std::cos(tilt),
                         std::sin(tilt) * std::sin(azimuth));
  sc.R = referenceAlignment(sc.g) * quorv::rotationAboutVertical(uniform(rng, -kPi, kPi)) *
         referenceAlignment(worldVertical.normalized()).transpose();
  sc.w = angularSpeed * randomDirection(rng);
  sc.t = linearSpeed * randomDirection(rng);
  do {
    for (int k = 0; k < 3; ++k) sc.C[k] = uniform(rng, -2.0, 2.0);
  } while (sc.C.norm() < 0.5);

  sc.X.resize(3, points);
  sc.pixels.resize(2, points);
  sc.exactPixels.resize(2, points);
  sc.calibrated.resize(2, points);
  sc.wrong.assign(points, 0);
  return sc;
}

PixelScene makePixelScene(std::mt19937_64& rng, const PixelCamera& cam,
                          const PixelSceneOptions& o) {
  PixelScene sc =
      drawPixelSceneTruth(rng, o.points, o.maxTilt, o.angularSpeed, o.linearSpeed, o.worldVertical);
  std::normal_distribution<double> noise;
  // Undistorted points drawn over a box that covers the image for the distortions used, kept
  // when their pixel falls inside the image.
  const double halfU = 1.6 * cam.width / (2.0 * cam.fx), halfV = 1.6 * cam.height / (2.0 * cam.fy);
  for (int i = 0; i < o.points; ++i) {
    Eigen::Vector2d x, pixel;
    do {
      x << uniform(rng, -halfU, halfU), uniform(rng, -halfV, halfV);
      pixel = cam.project(x);
    } while (!(pixel.x() >= 0.0 && pixel.x() <= cam.width - 1.0 && pixel.y() >= 0.0 &&
               pixel.y() <= cam.height - 1.0));
    const double s = o.shutterFlag != 0 ? (pixel.y() - cam.cy) * cam.lineTime
                                        : (pixel.x() - cam.cx) * cam.lineTime;
    const Eigen::Matrix3d Rs = rotationExp(s * sc.w) * sc.R;
    const Eigen::Vector3d Y =
        uniform(rng, o.minDepth, o.maxDepth) * Eigen::Vector3d(x.x(), x.y(), 1);
    sc.X.col(i) = Rs.transpose() * (Y - sc.C - s * sc.t);
    sc.exactPixels.col(i) = pixel;
    sc.calibrated.col(i) = x;
    sc.pixels.col(i) = pixel + o.noisePixels * Eigen::Vector2d(noise(rng), noise(rng));
  }
  const int wrongCount = static_cast<int>(std::lround(o.wrongShare * o.points));
  std::vector<int> order(o.points);
  for (int i = 0; i < o.points; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  for (int k = 0; k < wrongCount; ++k) {
    const int i = order[k];
    Eigen::Vector2d p;
    do {
      p << uniform(rng, 0.0, cam.width - 1.0), uniform(rng, 0.0, cam.height - 1.0);
    } while ((p - sc.exactPixels.col(i)).norm() < 10.0);
    sc.pixels.col(i) = p;
    sc.wrong[i] = 1;
  }
  return sc;
}

}  // namespace quorv::testkit
