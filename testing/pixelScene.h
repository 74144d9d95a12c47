// Scenes of a real camera in pixels: a pinhole camera with OpenCV's radial-tangential
// distortion, read out row by row (column by column for shutterFlag 0) in lineTime seconds per
// line, moving as R(s) = exp(s [w]x) R and C(s) = C + s t with s in seconds from the principal
// point's line. Each point is exposed at the time of the raw pixel line it is seen on.
#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <random>
#include <vector>

#include "misc/constants.h"

namespace quorv::testkit {

struct PixelCamera {
  int width = 1920, height = 1080;
  double fx = 1400.0, fy = 1400.0, cx = 959.5, cy = 539.5;
  double k1 = 0.0, k2 = 0.0, p1 = 0.0, p2 = 0.0, k3 = 0.0;
  double lineTime = 0.030 / 1080;  // seconds per pixel line: a 30 ms readout of 1080 rows

  // The pixel of the undistorted calibrated point x, by the distortion model written out.
  Eigen::Vector2d project(const Eigen::Vector2d& x) const;
  std::vector<double> K() const { return {fx, fy, cx, cy}; }
  std::vector<double> distortion() const { return {k1, k2, p1, p2, k3}; }
};

struct PixelSceneOptions {
  int points = 200;
  int shutterFlag = 1;
  double noisePixels = 0.5;
  double angularSpeed = 0.0;  // rad/s
  double linearSpeed = 0.0;   // scene units per second
  double wrongShare = 0.0;    // share of image points replaced by uniform pixels 10 px or more off
  double minDepth = 2.0, maxDepth = 8.0;
  double maxTilt = 30.0 * kPi / 180.0;  // of g away from the world vertical
  Eigen::Vector3d worldVertical = Eigen::Vector3d::UnitY();
};

struct PixelScene {
  Eigen::Vector3d g;  // in camera coordinates
  // The truth at the principal point's line: R world to camera with R worldVertical = g / |g|,
  // w in rad/s, t in units/s, C the translation.
  Eigen::Matrix3d R;
  Eigen::Vector3d w, t, C;
  Eigen::Matrix3Xd X;
  Eigen::Matrix2Xd pixels, exactPixels;
  std::vector<std::uint8_t> wrong;  // 1 for a replaced image point
  // The undistorted calibrated points of the exact pixels (for the calibrated baseline).
  Eigen::Matrix2Xd calibrated;
};

PixelScene makePixelScene(std::mt19937_64& rng, const PixelCamera& camera,
                          const PixelSceneOptions& options);

// The truth of a scene (g tilted by up to maxTilt, R, w and t of the given speeds, C) and its
// arrays sized for points, to be filled: the start of makePixelScene and of makeCameraScene.
PixelScene drawPixelSceneTruth(std::mt19937_64& rng, int points, double maxTilt,
                               double angularSpeed, double linearSpeed,
                               const Eigen::Vector3d& worldVertical);

}  // namespace quorv::testkit
