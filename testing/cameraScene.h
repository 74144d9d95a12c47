// Scenes of a true rolling shutter seen through any camera model (quorv::Camera): each point is
// drawn as a pixel inside the image, exposed at the time of its raw pixel line in the order of
// the readout, and placed on its pixel's ray from the pose of that time, R(s) = exp(s [w]x) R,
// C(s) = C + s t, s in seconds from the reference line (the principal point's row, or column).
// Also a camera of each model with realistic parameters.
#pragma once

#include <random>
#include <vector>

#include "quorv/camera.h"
#include "testing/pixelScene.h"

namespace quorv::testkit {

struct CameraSceneOptions {
  int points = 200;
  Readout readout = Readout::topToBottom;
  double lineTime = 0.030 / 1080;  // seconds per pixel line
  double noisePixels = 0.5;
  double angularSpeed = 0.0;  // rad/s
  double linearSpeed = 0.0;   // scene units per second
  double wrongShare = 0.0;    // share of image points replaced by uniform pixels 10 px or more off
  double minDepth = 2.0, maxDepth = 8.0;
  double maxTilt = 30.0 * kPi / 180.0;      // of g away from the world vertical
  double maxRayAngle = 80.0 * kPi / 180.0;  // off the optical axis, for the points drawn
  Eigen::Vector3d worldVertical = Eigen::Vector3d::UnitY();
};

// The scan time of a pixel, in seconds from the reference line.
double scanTimeOf(const Camera& camera, const Eigen::Vector2d& pixel, Readout readout,
                  double lineTime);

// A scene through camera; calibrated holds the normalised points of the exact pixels.
PixelScene makeCameraScene(std::mt19937_64& rng, const Camera& camera,
                           const CameraSceneOptions& options);

// A camera of each model, with realistic parameters: perspective lenses on 1280x720 at a focal
// length of 900 px, and fisheyes whose image corners lie beyond 90 degrees off the axis; the
// last model's is Aria-like, its distortion folding well inside the image's corners.
std::vector<Camera> camerasOfEveryModel();

}  // namespace quorv::testkit
