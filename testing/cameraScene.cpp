#include "testing/cameraScene.h"

#include <algorithm>
#include <cmath>

#include "solver/alignmentRotation.h"
#include "testing/scene.h"

namespace quorv::testkit {

double scanTimeOf(const Camera& camera, const Eigen::Vector2d& pixel, Readout readout,
                  double lineTime) {
  switch (readout) {
    case Readout::topToBottom:
      return (pixel.y() - camera.cy()) * lineTime;
    case Readout::bottomToTop:
      return (camera.cy() - pixel.y()) * lineTime;
    case Readout::leftToRight:
      return (pixel.x() - camera.cx()) * lineTime;
    case Readout::rightToLeft:
      return (camera.cx() - pixel.x()) * lineTime;
  }
  return 0.0;
}

PixelScene makeCameraScene(std::mt19937_64& rng, const Camera& cam, const CameraSceneOptions& o) {
  PixelScene sc =
      drawPixelSceneTruth(rng, o.points, o.maxTilt, o.angularSpeed, o.linearSpeed, o.worldVertical);
  std::normal_distribution<double> noise;
  const double minZ = std::cos(o.maxRayAngle);
  for (int i = 0; i < o.points; ++i) {
    Eigen::Vector2d pixel, noisy, x;
    Eigen::Vector3d ray;
    // A pixel with a ray within the angle, whose noisy pixel is still inside the image.
    do {
      pixel << uniform(rng, 0.0, cam.width()), uniform(rng, 0.0, cam.height());
      noisy = pixel + o.noisePixels * Eigen::Vector2d(noise(rng), noise(rng));
    } while (!(cam.unprojectRay(pixel, ray) && ray.z() > minZ && cam.unproject(pixel, x) &&
               noisy.x() >= 0.0 && noisy.x() <= cam.width() && noisy.y() >= 0.0 &&
               noisy.y() <= cam.height()));
    const double s = scanTimeOf(cam, pixel, o.readout, o.lineTime);
    const Eigen::Matrix3d Rs = rotationExp(s * sc.w) * sc.R;
    const Eigen::Vector3d Y = uniform(rng, o.minDepth, o.maxDepth) * ray / ray.z();
    sc.X.col(i) = Rs.transpose() * (Y - sc.C - s * sc.t);
    sc.exactPixels.col(i) = pixel;
    sc.calibrated.col(i) = x;
    sc.pixels.col(i) = noisy;
  }
  const int wrongCount = static_cast<int>(std::lround(o.wrongShare * o.points));
  std::vector<int> order(o.points);
  for (int i = 0; i < o.points; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  for (int k = 0; k < wrongCount; ++k) {
    const int i = order[k];
    Eigen::Vector2d p, x;
    do {
      p << uniform(rng, 0.0, cam.width()), uniform(rng, 0.0, cam.height());
    } while ((p - sc.exactPixels.col(i)).norm() < 10.0 || !cam.unproject(p, x));
    sc.pixels.col(i) = p;
    sc.wrong[i] = 1;
  }
  return sc;
}

std::vector<Camera> camerasOfEveryModel() {
  struct Case {
    const char* model;
    int width, height;
    std::vector<double> params;
  };
  const Case cases[] = {
      {"SIMPLE_PINHOLE", 1280, 720, {900, 640, 360}},
      {"PINHOLE", 1280, 720, {905, 895, 641.5, 358.2}},
      {"SIMPLE_RADIAL", 1280, 720, {900, 640, 360, -0.08}},
      {"RADIAL", 1280, 720, {900, 639, 362, -0.2, 0.05}},
      {"OPENCV", 1280, 720, {905, 898, 642, 361, -0.25, 0.07, 1e-3, -6e-4}},
      {"OPENCV_FISHEYE", 1280, 1024, {420, 421, 640, 512, -0.02, 0.005, -0.001, 1e-4}},
      {"FULL_OPENCV",
       1280,
       720,
       {905, 898, 642, 361, -0.25, 0.07, 1e-3, -6e-4, -0.01, 0.05, 0.01, 0.002}},
      {"FOV", 1280, 720, {700, 702, 640, 360, 0.9}},
      {"SIMPLE_RADIAL_FISHEYE", 1280, 1024, {430, 640, 512, -0.01}},
      {"RADIAL_FISHEYE", 1280, 1024, {430, 639, 513, -0.01, 0.001}},
      {"THIN_PRISM_FISHEYE",
       1280,
       1024,
       {430, 428, 639, 513, 0.02, -0.005, 5e-4, -3e-4, 1e-3, -2e-4, 4e-4, -2e-4}},
      {"RAD_TAN_THIN_PRISM_FISHEYE",
       1408,
       1408,
       {610, 610, 704, 703, 0.4, -0.5, 0.2, 1.0, -1.6, 0.6, 5e-4, 2e-5, -2e-5, 3e-4, -6e-4, 4e-5}},
  };
  std::vector<Camera> cameras;
  for (const Case& c : cases)
    cameras.push_back(Camera::create(c.model, c.width, c.height, c.params.data(),
                                     static_cast<int>(c.params.size()))
                          .camera);
  return cameras;
}

}  // namespace quorv::testkit
