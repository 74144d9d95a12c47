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
