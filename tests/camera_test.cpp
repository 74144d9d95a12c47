// The estimator on a real camera: pixels, OpenCV's distortion, readout time and world frames,
// tested on scenes of a true rolling shutter generated in pixels (pixelScene.h), and the exact
// motion's residual and Jacobian.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "camera/cameraOfOptions.h"
#include "quorv/ransac.h"
#include "robust/refine.h"
#include "solver/alignmentRotation.h"
#include "testing/pixelScene.h"
#include "testing/scene.h"

using namespace quorv;
using namespace quorv::testkit;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Lens {
  const char* name;
  double k1, k2, p1, p2, k3;
};

// Distortion free, mild and strong barrel (k2 to match, as wide lenses are calibrated),
// tangential, pincushion, and all five coefficients.
const Lens kLenses[] = {
    {"none", 0.0, 0.0, 0.0, 0.0, 0.0},
    {"k1 -0.1", -0.1, 0.02, 0.0, 0.0, 0.0},
    {"k1 -0.3", -0.3, 0.1, 0.0, 0.0, 0.0},
    {"k1 -0.35, tangential", -0.35, 0.12, 1e-3, -5e-4, 0.0},
    {"pincushion", 0.15, 0.0, 0.0, 0.0, 0.0},
    {"five", -0.28, 0.09, 2e-4, 3e-4, -0.01},
};

PixelCamera cameraWith(const Lens& lens) {
  PixelCamera c;
  c.k1 = lens.k1;
  c.k2 = lens.k2;
  c.p1 = lens.p1;
  c.p2 = lens.p2;
  c.k3 = lens.k3;
  return c;
}

RansacOptions optionsFor(const PixelCamera& c, bool lineTime = true) {
  RansacOptions o;
  o.threshold = 2.0;  // pixels
  o.K = c.K();
  o.distortion = c.distortion();
  if (lineTime) o.lineTime = c.lineTime;
  return o;
}

RansacResult estimate(const PixelScene& sc, int shutterFlag, const RansacOptions& o) {
  return estimatePoseRansac(sc.g.data(), sc.X.data(), sc.pixels.data(),
                            static_cast<int>(sc.X.cols()), shutterFlag, o);
}

Eigen::Vector3d centre(const Eigen::Matrix3d& R, const Eigen::Vector3d& C) {
  return -R.transpose() * C;
}

}  // namespace

// The camera of K and distortion inverts the distortion model (written out independently in
// pixelScene.cpp) over the whole image, for every lens of the table and both forms of K, with
// and without a skew.
TEST(CameraModel, UndistortionInvertsTheDistortion) {
  std::mt19937_64 rng(51);
  for (const Lens& lens : kLenses) {
    SCOPED_TRACE(lens.name);
    const PixelCamera pc = cameraWith(lens);
    for (int form = 0; form < 3; ++form) {
      RansacOptions o = optionsFor(pc);
      const double skew = form == 2 ? 3.5 : 0.0;
      if (form > 0) o.K = {pc.fx, 0.0, 0.0, skew, pc.fy, 0.0, pc.cx, pc.cy, 1.0};
      Camera camera;
      ASSERT_EQ(cameraOfOptions(o, camera), RansacStatus::success);
      EXPECT_STREQ(camera.modelName(), lens.k3 != 0.0 ? "FULL_OPENCV" : "OPENCV");
      int inside = 0;
      for (int k = 0; k < 2000; ++k) {
        const Eigen::Vector2d x(uniform(rng, -0.9, 0.9), uniform(rng, -0.5, 0.5));
        Eigen::Vector2d pixel = pc.project(x);
        pixel.x() += skew * (pixel.y() - pc.cy) / pc.fy;  // skew times the distorted y
        if (pixel.x() < 0 || pixel.x() > pc.width - 1 || pixel.y() < 0 || pixel.y() > pc.height - 1)
          continue;
        ++inside;
        Eigen::Vector2d back, again;
        ASSERT_TRUE(camera.unproject(pixel, back)) << x.transpose();
        EXPECT_LT((back - x).norm(), 1e-10);
        ASSERT_TRUE(camera.project(back, again));
        EXPECT_LT((again - pixel).norm(), 1e-8);
      }
      EXPECT_GT(inside, 1000);
    }
  }
}

// Where distortion folds the image (k1 = -0.5 alone: the radius r (1 - 0.5 r^2) peaks at
// r = 0.816, distorted radius 0.544), a pixel beyond the peak has no undistorted point, and one
// inside it comes back inside the fold.
TEST(CameraModel, NoUndistortedPointBeyondTheFold) {
  RansacOptions o;
  o.K = {1000.0, 1000.0, 0.0, 0.0};
  o.distortion = {-0.5};
  Camera camera;
  ASSERT_EQ(cameraOfOptions(o, camera), RansacStatus::success);
  EXPECT_NEAR(camera.validRadius(), std::sqrt(2.0 / 3.0), 1e-9);
  Eigen::Vector2d x;
  EXPECT_FALSE(camera.unproject({600.0, 0.0}, x));
  ASSERT_TRUE(camera.unproject({0.0, 500.0}, x));
  EXPECT_LT(x.norm(), camera.validRadius());
  EXPECT_NEAR(x.y() * (1.0 - 0.5 * x.squaredNorm()), 0.5, 1e-12);
}

// The residual and Jacobian of both motion models against central differences.
TEST(ExactMotion, JacobianMatchesCentralDifferences) {
  std::mt19937_64 rng(52);
  for (MotionModel motion : {MotionModel::linear, MotionModel::exact}) {
    for (int k = 0; k < 200; ++k) {
      const Eigen::Vector3d g = randomDirection(rng) + Eigen::Vector3d(0, 2, 0);
      const Eigen::Matrix3d Ra = referenceAlignment(g.normalized());
      Eigen::Matrix<double, 10, 1> x;
      x << uniform(rng, -3, 3), uniform(rng, 0.0, 2.0) * randomDirection(rng),
          0.3 * randomDirection(rng), Eigen::Vector3d(uniform(rng, -1, 1), uniform(rng, -1, 1), 5);
      // Very small rotations too, where the coefficients come from their series.
      if (k % 4 == 0) x.segment<3>(1) *= 1e-5;
      const double X[3] = {uniform(rng, -1, 1), uniform(rng, -1, 1), uniform(rng, -1, 1)};
      const double u[2] = {0.1, -0.2};
      const double s = uniform(rng, -0.6, 0.6);
      auto residual = [&](const Eigen::Matrix<double, 10, 1>& p) {
        RollingShutterPose pose;
        pose.R = Ra * rotationAboutVertical(p[0]);
        pose.w = p.segment<3>(1);
        pose.t = p.segment<3>(4);
        pose.C = p.segment<3>(7);
        const Eigen::Vector3d Y = cameraPointAt(pose, X, s, motion);
        return Eigen::Vector2d(Y.x() / Y.z() - u[0], Y.y() / Y.z() - u[1]);
      };
      Eigen::Vector2d r;
      Eigen::Matrix<double, 2, 10> J;
      reprojectionJacobianAt(Ra * rotationAboutVertical(x[0]),
                             Ra * rotationAboutVerticalDerivative(x[0]), x.segment<3>(1),
                             x.segment<3>(4), x.segment<3>(7), X, u, s, motion, r, J);
      EXPECT_LT((r - residual(x)).norm(), 1e-14);
      for (int c = 0; c < 10; ++c) {
        Eigen::Matrix<double, 10, 1> dx = Eigen::Matrix<double, 10, 1>::Zero();
        dx[c] = 1e-6;
        const Eigen::Vector2d numeric = (residual(x + dx) - residual(x - dx)) / 2e-6;
        EXPECT_LT((J.col(c) - numeric).norm(), 1e-7 * (1.0 + numeric.norm()))
            << "column " << c << (motion == MotionModel::exact ? " exact" : " linear");
      }
    }
  }
}

// Noise-free pixels of a true rolling shutter, every lens, both shutter directions, y-up and
// z-up worlds, a quarter of the points wrong: the exact model, the truth in rad/s and units/s,
// and exactly the right points as inliers.
TEST(CameraEstimate, PixelsOfATrueRollingShutterGiveTheTruth) {
  std::mt19937_64 rng(53);
  for (const Lens& lens : kLenses) {
    const PixelCamera pc = cameraWith(lens);
    for (int shutterFlag : {0, 1}) {
      for (const Eigen::Vector3d& up : {Eigen::Vector3d(0, 1, 0), Eigen::Vector3d(0, 0, 1)}) {
        SCOPED_TRACE(::testing::Message()
                     << lens.name << ", flag " << shutterFlag << ", up " << up.transpose());
        PixelSceneOptions so;
        so.shutterFlag = shutterFlag;
        so.noisePixels = 0.0;
        so.angularSpeed = 4.0;
        so.linearSpeed = 1.5;
        so.wrongShare = 0.25;
        so.worldVertical = up;
        const PixelScene sc = makePixelScene(rng, pc, so);
        RansacOptions o = optionsFor(pc);
        o.worldVertical = up;
        const RansacResult r = estimate(sc, shutterFlag, o);
        ASSERT_TRUE(r.success()) << statusMessage(r.status);
        EXPECT_EQ(r.motionModel, MotionModel::exact);
        EXPECT_LT((r.pose.R - sc.R).norm(), 1e-8);
        EXPECT_LT((r.pose.R * up - sc.g).norm(), 1e-12);
        EXPECT_LT((r.pose.w - sc.w).norm(), 1e-6 * sc.w.norm());
        EXPECT_LT((r.pose.t - sc.t).norm(), 1e-6 * sc.t.norm());
        EXPECT_LT((centre(r.pose.R, r.pose.C) - centre(sc.R, sc.C)).norm(), 1e-8);
        EXPECT_LT(r.rms, 1e-6);
        for (int i = 0; i < sc.X.cols(); ++i) EXPECT_EQ(r.inliers[i], 1 - sc.wrong[i]) << i;
      }
    }
  }
}

// Without lineTime, w and t are per unit of calibrated scan line, (row - cy) / fy; a
// referenceLine moves the reported pose to that row, R(s0) = exp(s0 [w]x) R, C(s0) = C + s0 t,
// with g the vertical at that row's time.
TEST(CameraEstimate, TimeUnitsAndReferenceLine) {
  std::mt19937_64 rng(54);
  const PixelCamera pc = cameraWith(kLenses[2]);
  PixelSceneOptions so;
  so.noisePixels = 0.0;
  so.angularSpeed = 3.0;
  so.linearSpeed = 1.0;
  const PixelScene sc = makePixelScene(rng, pc, so);
  const double perUnit = pc.fy * pc.lineTime;  // seconds per calibrated unit of scan line
  const RansacResult units = estimate(sc, 1, optionsFor(pc, false));
  ASSERT_TRUE(units.success()) << statusMessage(units.status);
  EXPECT_LT((units.pose.w - sc.w * perUnit).norm(), 1e-6 * sc.w.norm() * perUnit);
  EXPECT_LT((units.pose.t - sc.t * perUnit).norm(), 1e-6 * sc.t.norm() * perUnit);

  // g is the vertical at the time of the reference line.
  RansacOptions o = optionsFor(pc);
  o.referenceLine = 100.0;
  const double s0 = (100.0 - pc.cy) * pc.lineTime;
  PixelScene later = sc;
  later.g = rotationExp(s0 * sc.w) * sc.R * Eigen::Vector3d::UnitY();
  const RansacResult moved = estimate(later, 1, o);
  ASSERT_TRUE(moved.success()) << statusMessage(moved.status);
  EXPECT_LT((moved.pose.R - rotationExp(s0 * sc.w) * sc.R).norm(), 1e-8);
  EXPECT_LT((moved.pose.C - (sc.C + s0 * sc.t)).norm(), 1e-8);
  EXPECT_LT((moved.pose.w - sc.w).norm(), 1e-6 * sc.w.norm());
}

// A lens that folds inside the image (k1 = -0.3 alone: the distorted radius peaks at 0.703, 984
// px at f = 1400 px, short of the corners): a pixel in a corner has no undistorted point. Such
// correspondences are outliers, exactly as if they were missing: the estimate is the one
// without them, bit for bit.
TEST(CameraEstimate, PixelsWithoutUndistortionAreOutliers) {
  std::mt19937_64 rng(55);
  PixelCamera pc;
  pc.k1 = -0.3;
  PixelSceneOptions so;
  so.noisePixels = 0.3;
  so.points = 300;
  so.angularSpeed = 2.0;
  so.linearSpeed = 0.5;
  PixelScene sc = makePixelScene(rng, pc, so);
  // Points seen beyond the fold (the scene generator does not know of it) are left out.
  for (int i = 0; i < sc.X.cols(); ++i)
    if (sc.calibrated.col(i).norm() >= std::sqrt(1.0 / 0.9)) sc.X(0, i) = kNaN;
  PixelScene missing = sc;
  const double corners[][2] = {{2, 3}, {1917, 4}, {5, 1076}, {1918, 1077}, {30, 20}, {1900, 1060}};
  for (int k = 0; k < 6; ++k) {
    const int i = 10 + 7 * k;
    sc.pixels.col(i) << corners[k][0], corners[k][1];
    missing.pixels.col(i).setConstant(kNaN);
  }
  const RansacResult r = estimate(sc, 1, optionsFor(pc));
  const RansacResult m = estimate(missing, 1, optionsFor(pc));
  ASSERT_TRUE(r.success()) << statusMessage(r.status);
  EXPECT_EQ(r.inliers, m.inliers);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(r.inliers[10 + 7 * k], 0);
  EXPECT_EQ(r.pose.R, m.pose.R);
  EXPECT_EQ(r.pose.C, m.pose.C);
  EXPECT_EQ(r.pose.w, m.pose.w);
  EXPECT_LT((centre(r.pose.R, r.pose.C) - centre(sc.R, sc.C)).norm(), 0.01);
}

// Pixel scenes with 0.5 px noise and a quarter wrong: pixel input with K is accepted, the
// threshold and rms are in pixels, and the exact model is at least as close as the first-order
// one at a quick pan.
TEST(CameraEstimate, NoisyPixelsAndTheMotionModels) {
  std::mt19937_64 rng(56);
  const PixelCamera pc = cameraWith(kLenses[3]);
  double exactError = 0.0, linearError = 0.0;
  for (int k = 0; k < 10; ++k) {
    PixelSceneOptions so;
    so.angularSpeed = 5.0;
    so.linearSpeed = 2.0;
    so.wrongShare = 0.25;
    const PixelScene sc = makePixelScene(rng, pc, so);
    RansacOptions o = optionsFor(pc);
    const RansacResult exact = estimate(sc, 1, o);
    o.motionModel = MotionModel::linear;
    const RansacResult linear = estimate(sc, 1, o);
    ASSERT_TRUE(exact.success() && linear.success());
    EXPECT_EQ(linear.motionModel, MotionModel::linear);
    EXPECT_GT(exact.rms, 0.3);
    EXPECT_LT(exact.rms, 1.0);
    exactError += (centre(exact.pose.R, exact.pose.C) - centre(sc.R, sc.C)).norm();
    linearError += (centre(linear.pose.R, linear.pose.C) - centre(sc.R, sc.C)).norm();
  }
  EXPECT_LT(exactError, linearError);
}

// Refused camera input, each with a message naming its option.
TEST(CameraEstimate, BadCameraInputIsRefused) {
  std::mt19937_64 rng(57);
  const PixelCamera pc;
  PixelSceneOptions so;
  so.points = 40;
  const PixelScene sc = makePixelScene(rng, pc, so);
  struct Case {
    const char* name;
    void (*change)(RansacOptions&);
    RansacStatus expected;
    const char* option;  // named by the message
  };
  const Case cases[] = {
      {"K of 3 numbers",
       [](RansacOptions& o) {
         o.K = {1.0, 2.0, 3.0};
       },
       RansacStatus::invalidCameraMatrix, "K"},
      {"K with fx 0", [](RansacOptions& o) { o.K[0] = 0.0; }, RansacStatus::invalidCameraMatrix,
       "K"},
      {"K with NaN", [](RansacOptions& o) { o.K[2] = kNaN; }, RansacStatus::invalidCameraMatrix,
       "K"},
      {"K 3x3 singular", [](RansacOptions& o) { o.K = {1400, 0, 0, 0, 0, 0, 960, 540, 1}; },
       RansacStatus::invalidCameraMatrix, "K"},
      {"K 3x3 not a camera matrix",
       [](RansacOptions& o) { o.K = {1400, 0, 0.1, 0, 1400, 0, 960, 540, 1}; },
       RansacStatus::invalidCameraMatrix, "K"},
      {"K 3x3 with Inf", [](RansacOptions& o) { o.K = {kInf, 0, 0, 0, 1400, 0, 960, 540, 1}; },
       RansacStatus::invalidCameraMatrix, "K"},
      {"distortion NaN",
       [](RansacOptions& o) {
         o.distortion = {-0.2, kNaN};
       },
       RansacStatus::invalidDistortion, "distortion"},
      {"six coefficients", [](RansacOptions& o) { o.distortion = {0, 0, 0, 0, 0, 0}; },
       RansacStatus::invalidDistortion, "distortion"},
      {"distortion without K",
       [](RansacOptions& o) {
         o.K.clear();
         o.lineTime.reset();
       },
       RansacStatus::invalidDistortion, "distortion"},
      {"distortion too strong", [](RansacOptions& o) { o.distortion = {-2.0}; },
       RansacStatus::distortionTooStrong, "distortion"},
      {"lineTime negative", [](RansacOptions& o) { o.lineTime = -1e-5; },
       RansacStatus::invalidLineTime, "lineTime"},
      {"lineTime NaN", [](RansacOptions& o) { o.lineTime = kNaN; }, RansacStatus::invalidLineTime,
       "lineTime"},
      {"lineTime Inf", [](RansacOptions& o) { o.lineTime = kInf; }, RansacStatus::invalidLineTime,
       "lineTime"},
      {"lineTime without K",
       [](RansacOptions& o) {
         o.K.clear();
         o.distortion.clear();
       },
       RansacStatus::invalidLineTime, "lineTime"},
      {"referenceLine NaN", [](RansacOptions& o) { o.referenceLine = kNaN; },
       RansacStatus::invalidReferenceLine, "referenceLine"},
      {"worldVertical zero", [](RansacOptions& o) { o.worldVertical.setZero(); },
       RansacStatus::invalidWorldVertical, "worldVertical"},
      {"worldVertical NaN", [](RansacOptions& o) { o.worldVertical.z() = kNaN; },
       RansacStatus::invalidWorldVertical, "worldVertical"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RansacOptions o = optionsFor(pc);
    c.change(o);
    const RansacResult r = estimate(sc, 1, o);
    EXPECT_EQ(r.status, c.expected) << statusMessage(r.status);
    EXPECT_TRUE(std::isnan(r.pose.R(0, 0)));
    EXPECT_EQ(std::string(statusMessage(r.status)).rfind(c.option, 0), 0u)
        << statusMessage(r.status);
  }
}
