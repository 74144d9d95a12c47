// The estimator through every camera model: scenes of a true rolling shutter rendered through
// the camera (cameraScene.h), read out in each of the four directions, at rest and moving.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>

#include "quorv/ransac.h"
#include "testing/cameraScene.h"
#include "testing/scene.h"

using namespace quorv;
using namespace quorv::testkit;

namespace {

constexpr Readout kReadouts[] = {Readout::topToBottom, Readout::bottomToTop, Readout::leftToRight,
                                 Readout::rightToLeft};

RansacOptions optionsFor(const Camera& camera, const CameraSceneOptions& so) {
  RansacOptions o;
  o.threshold = 2.0;  // pixels
  o.camera = camera;
  o.readout = so.readout;
  o.lineTime = so.lineTime;
  return o;
}

RansacResult estimate(const PixelScene& sc, const RansacOptions& o) {
  // shutterFlag is not read beside a readout.
  return estimatePoseRansac(sc.g.data(), sc.X.data(), sc.pixels.data(),
                            static_cast<int>(sc.X.cols()), 0, o);
}

double centreError(const PixelScene& sc, const RansacResult& r) {
  return (r.pose.R.transpose() * r.pose.C - sc.R.transpose() * sc.C).norm();
}

class CameraRansac : public ::testing::TestWithParam<Camera> {};

std::string nameOf(const ::testing::TestParamInfo<Camera>& info) { return info.param.modelName(); }

}  // namespace

namespace quorv {
void PrintTo(const Camera& c, std::ostream* os) { *os << c.modelName(); }
}  // namespace quorv

// Exact pixels of a moving camera give the truth, in every readout direction: the scan time of
// each point comes from its raw pixel line, in the readout's order, and w comes back in rad/s.
TEST_P(CameraRansac, ExactPixelsGiveTheTruthInEveryReadout) {
  const Camera& camera = GetParam();
  std::mt19937_64 rng(71);
  for (Readout readout : kReadouts) {
    SCOPED_TRACE(readoutName(readout));
    CameraSceneOptions so;
    so.readout = readout;
    so.noisePixels = 0.0;
    so.points = 60;
    so.angularSpeed = 4.0;
    so.linearSpeed = 1.0;
    const PixelScene sc = makeCameraScene(rng, camera, so);
    RansacOptions o = optionsFor(camera, so);
    o.verticalSigma = 0.0;
    o.threshold = 0.5;
    const RansacResult r = estimate(sc, o);
    ASSERT_TRUE(r.success()) << statusName(r.status);
    EXPECT_EQ(r.inlierCount, so.points);
    EXPECT_LT(centreError(sc, r), 1e-7);
    EXPECT_LT((r.pose.R - sc.R).norm(), 1e-8);
    EXPECT_LT((r.pose.w - sc.w).norm(), 1e-6);
  }
}

// Noisy pixels, a quarter of them wrong, at rest and at 4 rad/s: the estimate finds the wrong
// ones and a pose near the truth. Read in the opposite direction, the same lines are the same
// times with the other sign: the pose is the same and its motion reversed.
TEST_P(CameraRansac, NoisyPixelsWithWrongOnes) {
  const Camera& camera = GetParam();
  std::mt19937_64 rng(72);
  for (double speed : {0.0, 4.0}) {
    SCOPED_TRACE(speed);
    for (Readout readout : {Readout::topToBottom, Readout::rightToLeft}) {
      CameraSceneOptions so;
      so.readout = readout;
      so.wrongShare = 0.25;
      so.angularSpeed = speed;
      so.linearSpeed = 0.25 * speed;
      const PixelScene sc = makeCameraScene(rng, camera, so);
      const RansacResult r = estimate(sc, optionsFor(camera, so));
      ASSERT_TRUE(r.success()) << statusName(r.status);
      int missed = 0;
      for (std::size_t i = 0; i < sc.wrong.size(); ++i) missed += sc.wrong[i] && r.inliers[i];
      EXPECT_EQ(missed, 0);
      EXPECT_LT(centreError(sc, r), 0.05);
      if (speed == 0.0) continue;
      EXPECT_NE(r.motionModel, MotionModel::none);
      EXPECT_LT((r.pose.w - sc.w).norm(), 0.5);
      RansacOptions opposite = optionsFor(camera, so);
      opposite.readout =
          readout == Readout::topToBottom ? Readout::bottomToTop : Readout::leftToRight;
      const RansacResult back = estimate(sc, opposite);
      ASSERT_TRUE(back.success()) << statusName(back.status);
      EXPECT_LT((back.pose.w + r.pose.w).norm(), 1e-3 * r.pose.w.norm());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, CameraRansac, ::testing::ValuesIn(camerasOfEveryModel()), nameOf);

// Camera arguments the estimator refuses, and pixels it cannot use.
TEST(CameraRansacInput, RefusedCamerasAndPixels) {
  std::mt19937_64 rng(73);
  const Camera camera = camerasOfEveryModel()[4];
  CameraSceneOptions so;
  const PixelScene sc = makeCameraScene(rng, camera, so);
  struct Case {
    const char* name;
    void (*change)(RansacOptions&);
    RansacStatus status;
  };
  const Case cases[] = {
      {"a camera that is no model's", [](RansacOptions& o) { o.camera = Camera(); },
       RansacStatus::invalidCamera},
      {"camera beside K",
       [](RansacOptions& o) {
         o.K = {900, 900, 640, 360};
       },
       RansacStatus::invalidCamera},
      {"camera beside distortion", [](RansacOptions& o) { o.distortion = {0.1}; },
       RansacStatus::invalidCamera},
      {"a readout out of range", [](RansacOptions& o) { o.readout = static_cast<Readout>(7); },
       RansacStatus::invalidReadout},
      {"a readout without camera",
       [](RansacOptions& o) {
         o.camera.reset();
         o.lineTime.reset();
       },
       RansacStatus::invalidReadout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RansacOptions o = optionsFor(camera, so);
    c.change(o);
    EXPECT_EQ(estimate(sc, o).status, c.status);
  }
  // Pixels outside the image are outliers; when they are half of the points, the size is wrong.
  PixelScene shifted = sc;
  const int n = static_cast<int>(sc.X.cols());
  for (int i = 0; i < n / 4; ++i) shifted.pixels(0, i) += camera.width();
  const RansacResult some = estimate(shifted, optionsFor(camera, so));
  ASSERT_TRUE(some.success());
  for (int i = 0; i < n / 4; ++i) EXPECT_EQ(some.inliers[i], 0);
  for (int i = 0; i < n * 3 / 5; ++i) shifted.pixels(0, i) += camera.width();
  EXPECT_EQ(estimate(shifted, optionsFor(camera, so)).status, RansacStatus::pixelsOutsideImage);
}

// Pixels the camera has no ray for (beyond where its distortion folds) are outliers; half of
// them is the camera's fault, and the same pixels through K and distortion are the
// distortion's.
TEST(CameraRansacInput, PixelsWithoutARay) {
  std::mt19937_64 rng(74);
  const double params[] = {900, 640, 360, -0.5};  // folds 490 px from the centre
  const Camera camera = Camera::create("SIMPLE_RADIAL", 1280, 720, params, 4).camera;
  CameraSceneOptions so;
  PixelScene sc = makeCameraScene(rng, camera, so);
  const int n = static_cast<int>(sc.X.cols());
  for (int i = 0; i < n / 4; ++i) sc.pixels.col(i) << 5.0 + i, 3.0 + i % 7;  // a corner
  const RansacResult some = estimate(sc, optionsFor(camera, so));
  ASSERT_TRUE(some.success()) << statusName(some.status);
  for (int i = 0; i < n / 4; ++i) EXPECT_EQ(some.inliers[i], 0);
  for (int i = 0; i < n * 3 / 5; ++i) sc.pixels.col(i) << 5.0 + i, 3.0 + i % 7;
  EXPECT_EQ(estimate(sc, optionsFor(camera, so)).status, RansacStatus::pixelsWithoutRay);
  RansacOptions calibration = optionsFor(camera, so);
  calibration.camera.reset();
  calibration.K = {900, 900, 640, 360};
  calibration.distortion = {-0.5};
  EXPECT_EQ(estimate(sc, calibration).status, RansacStatus::distortionTooStrong);
}

namespace {

// The fisheye cameras of camerasOfEveryModel.
std::vector<Camera> fisheyes() {
  std::vector<Camera> cameras;
  for (const Camera& c : camerasOfEveryModel())
    if (std::string(c.modelName()).find("FISHEYE") != std::string::npos) cameras.push_back(c);
  return cameras;
}

// The pixel a successful result predicts for X, seen at the scan time of the measured pixel.
bool predictedPixel(const Camera& camera, const RansacOptions& o, const RansacResult& r,
                    const Eigen::Vector3d& X, const Eigen::Vector2d& measured,
                    Eigen::Vector2d& pixel) {
  const double s = scanTimeOf(camera, measured, *o.readout, *o.lineTime);
  const Eigen::Matrix3d M =
      r.motionModel == MotionModel::exact
          ? rotationExp(s * r.pose.w)
          : Eigen::Matrix3d(Eigen::Matrix3d::Identity() + s * crossMatrix(r.pose.w));
  return camera.project(Eigen::Vector3d(M * r.pose.R * X + r.pose.C + s * r.pose.t), pixel);
}

// The pixel at angle theta off the optical axis, in direction phi about the principal point.
Eigen::Vector2d pixelAtAngle(const Camera& camera, double theta, double phi) {
  Eigen::Vector2d pixel;
  const Eigen::Vector3d ray(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                            std::cos(theta));
  camera.project(ray, pixel);
  return pixel;
}

}  // namespace

// A wrong pixel whose ray is 89.8 degrees off the axis, on the far side of the centre from the
// true pixel of its point (10 degrees off): the camera's derivative there is nearly zero along
// the radius, so the error carried to first order from the calibrated point is about a pixel,
// while the prediction is hundreds of pixels away. It is no inlier.
TEST(CameraRansacWideAngles, WrongPixelNearNinetyDegreesIsNoInlier) {
  const Camera camera = Camera::create("SIMPLE_RADIAL_FISHEYE", 1280, 1024,
                                       std::vector<double>{430, 640, 512, -0.01}.data(), 4)
                            .camera;
  std::mt19937_64 rng(75);
  CameraSceneOptions so;  // a still camera
  so.points = 60;
  so.noisePixels = 0.0;
  PixelScene sc = makeCameraScene(rng, camera, so);
  const double phi = 0.7;  // along the image's diagonal, so that 89.8 degrees is inside it
  const Eigen::Vector3d ray(std::sin(0.17) * std::cos(phi + kPi),
                            std::sin(0.17) * std::sin(phi + kPi), std::cos(0.17));
  sc.X.col(0) = sc.R.transpose() * (4.0 * ray - sc.C);
  sc.pixels.col(0) = pixelAtAngle(camera, 89.8 * kPi / 180.0, phi);
  sc.wrong[0] = 1;
  const RansacOptions o = optionsFor(camera, so);
  const RansacResult r = estimate(sc, o);
  ASSERT_TRUE(r.success()) << statusName(r.status);
  Eigen::Vector2d predicted;
  ASSERT_TRUE(predictedPixel(camera, o, r, sc.X.col(0), sc.pixels.col(0), predicted));
  EXPECT_GT((predicted - sc.pixels.col(0)).norm(), 700.0);
  EXPECT_EQ(r.inliers[0], 0);
  EXPECT_EQ(r.inlierCount, so.points - 1);
}

// Through every fisheye, moving scenes with a fifth of their pixels replaced by wrong ones at
// 89 to 89.95 degrees off the axis, where the first-order error of many is below the threshold:
// every reported inlier's prediction lies within the threshold of its pixel.
TEST(CameraRansacWideAngles, EveryInlierIsWithinTheThresholdInPixels) {
  std::mt19937_64 rng(76);
  int wrongNearAxis = 0;
  for (const Camera& camera : fisheyes()) {
    SCOPED_TRACE(camera.modelName());
    for (int scene = 0; scene < 8; ++scene) {
      CameraSceneOptions so;
      so.points = 100;
      so.angularSpeed = 2.0;
      so.linearSpeed = 0.5;
      so.readout = kReadouts[scene % 4];
      PixelScene sc = makeCameraScene(rng, camera, so);
      for (int i = 0; i < so.points / 5; ++i) {
        Eigen::Vector2d pixel, x;
        int tries = 0;
        do {
          pixel = pixelAtAngle(camera, uniform(rng, 89.0, 89.95) * kPi / 180.0,
                               uniform(rng, 0.0, 2.0 * kPi));
        } while (++tries < 1000 &&
                 !(pixel.x() >= 0.0 && pixel.x() <= camera.width() && pixel.y() >= 0.0 &&
                   pixel.y() <= camera.height() && camera.unproject(pixel, x)));
        if (tries == 1000) break;  // no pixel this far off the axis
        sc.pixels.col(i) = pixel;
        sc.wrong[i] = 1;
        ++wrongNearAxis;
      }
      const RansacOptions o = optionsFor(camera, so);
      const RansacResult r = estimate(sc, o);
      ASSERT_TRUE(r.success()) << statusName(r.status);
      for (int i = 0; i < so.points; ++i) {
        if (!r.inliers[i]) continue;
        Eigen::Vector2d predicted;
        ASSERT_TRUE(predictedPixel(camera, o, r, sc.X.col(i), sc.pixels.col(i), predicted));
        EXPECT_LE((predicted - sc.pixels.col(i)).norm(), o.threshold * (1.0 + 1e-9))
            << "point " << i << (sc.wrong[i] ? ", a wrong pixel" : "");
      }
    }
  }
  EXPECT_GT(wrongNearAxis, 0);
}
