#include "robust/scorePoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "quorv/camera.h"
#include "testing/scene.h"
#include "testing/scoreScene.h"

using namespace quorv;
using namespace quorv::testkit;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The threshold of a scene: mostly spread over two decades about the inliers' errors, at times
// zero (every cost 0) or infinite (every cost e^2, infinite behind the camera).
double drawThreshold(std::mt19937_64& rng, int scene) {
  if (scene % 10 == 0) return 0.0;
  if (scene % 10 == 1) return kInf;
  return 3e-4 * std::pow(10.0, uniform(rng, 0.0, 2.0));
}

}  // namespace

// Against the point-by-point score, over every count of points up to each scene's (so that
// the last point falls in each lane of its block) and over bounds below, at and beyond the
// full score: below the bound the two agree to the bit, otherwise both reach it; and the
// inliers are the points below the threshold point by point. With a camera (a fisheye, pixels
// near its image of u), each point below the threshold that the observations confirm (all, or
// a random half) is checked against its exact pixel error, which changes some of the scores.
TEST(ScorePoints, FourAtOnceIsThePointByPointScore) {
  const struct {
    bool scanTimes, weights;
    MotionModel motion;
    bool camera, someConfirmed;
  } cases[] = {
      {false, false, MotionModel::linear, false, false},
      {true, false, MotionModel::linear, false, false},
      {false, true, MotionModel::linear, false, false},
      {true, true, MotionModel::linear, false, false},
      {true, true, MotionModel::exact, false, false},
      {true, true, MotionModel::linear, true, false},
      {false, false, MotionModel::linear, true, true},
      {true, true, MotionModel::linear, true, true},
      {true, true, MotionModel::exact, true, true},
  };
  const Camera fisheye =
      Camera::create("OPENCV_FISHEYE", 1280, 1024,
                     std::vector<double>{420, 421, 640, 512, -0.02, 0.005, -0.001, 1e-4}.data(), 8)
          .camera;
  std::mt19937_64 rng(41);
  for (const auto& c : cases) {
    int belowBound = 0, reached = 0, confirmedScores = 0;
    for (int scene = 0; scene < 150; ++scene) {
      const ScoreScene sc =
          makeScoreScene(rng, 1 + static_cast<int>(rng() % 41), c.scanTimes, c.weights);
      Observations o = sc.observations(c.motion);
      const double threshold = drawThreshold(rng, scene);
      std::vector<double> pixels;
      std::vector<std::uint8_t> confirmed;
      if (c.camera) {
        for (int i = 0; i < sc.size(); ++i) {
          Eigen::Vector2d pixel;
          fisheye.project(Eigen::Vector3d(sc.u(0, i), sc.u(1, i), 1.0), pixel);
          for (int k = 0; k < 2; ++k)
            pixels.push_back(pixel[k] / 420.0 + uniform(rng, -3e-3, 3e-3));
          confirmed.push_back(static_cast<std::uint8_t>(rng() % 2));
        }
        o.camera = &fisheye;
        o.pixels = pixels.data();
        o.focal = 420.0;
        if (c.someConfirmed) o.uncertain = confirmed.data();
        Observations plain = o;
        plain.camera = nullptr;
        confirmedScores += truncatedScore(sc.pose, o, sc.size(), threshold, kInf) !=
                           truncatedScore(sc.pose, plain, sc.size(), threshold, kInf);
      }
      for (int n = 1; n <= sc.size(); ++n) {
        SCOPED_TRACE(::testing::Message()
                     << "scan times " << c.scanTimes << " weights " << c.weights << " exact "
                     << (c.motion == MotionModel::exact) << " camera " << c.camera
                     << " some confirmed " << c.someConfirmed << " scene " << scene << " n " << n
                     << " threshold " << threshold);
        const PointBlocks points(o, n);
        std::vector<int> inliers, expectedInliers;
        collectInliers(sc.pose, points, threshold, inliers);
        for (int i = 0; i < n; ++i)
          if (confirmedSquaredError(sc.pose, o, i, threshold * threshold) < threshold * threshold)
            expectedInliers.push_back(i);
        EXPECT_EQ(inliers, expectedInliers);
        const double full = truncatedScore(sc.pose, o, n, threshold, kInf);
        const double partial = truncatedScore(sc.pose, o, n, threshold, 0.5 * full);
        const double bounds[] = {
            0.0, 0.3 * full, 0.5 * full, partial, full, std::nextafter(full, kInf), kInf};
        for (double bound : bounds) {
          const double expected = truncatedScore(sc.pose, o, n, threshold, bound);
          const double score = truncatedScore(sc.pose, points, threshold, bound);
          if (expected < bound) {
            ++belowBound;
            EXPECT_EQ(bits(score), bits(expected)) << "bound " << bound;
          } else {
            ++reached;
            EXPECT_GE(score, bound);
            EXPECT_LE(score, full);
          }
        }
      }
    }
    // Both outcomes occur in every case, and the camera's check changes scores.
    EXPECT_GT(belowBound, 0);
    EXPECT_GT(reached, 0);
    if (c.camera) {
      EXPECT_GT(confirmedScores, 0);
    }
  }
}

// The scores come from the copy: the observations' arrays may change or go once it is made.
TEST(ScorePoints, ScoresTheCopyOfTheObservations) {
  std::mt19937_64 rng(42);
  ScoreScene sc = makeScoreScene(rng, 37, true, true);
  const Observations o = sc.observations(MotionModel::linear);
  const double expected = truncatedScore(sc.pose, o, sc.size(), 1e-2, kInf);
  const PointBlocks points(o, sc.size());
  sc.X.setConstant(std::numeric_limits<double>::quiet_NaN());
  sc.u.setConstant(std::numeric_limits<double>::quiet_NaN());
  std::fill(sc.s.begin(), sc.s.end(), std::numeric_limits<double>::quiet_NaN());
  std::fill(sc.W.begin(), sc.W.end(), std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(bits(truncatedScore(sc.pose, points, 1e-2, kInf)), bits(expected));
  EXPECT_EQ(truncatedScore(sc.pose, PointBlocks(), 1e-2, kInf), 0.0);
}
