// Per-call timings (Google Benchmark) of the robust estimator through a camera, against the
// calibrated input of the estimator without one, and of the camera's own work on each pixel.
// Each cycles through a fixed set of 200-point scenes of a true rolling shutter rendered through
// the camera (cameraScene.h: 0.5 px noise, a quarter of the points wrong, rows read out top to
// bottom), at rest and at 4 rad/s with 1 unit/s. The inputs:
//
//   0 calibrated: the pinhole scenes' pixels as calibrated points (pixel - c) / f, no camera,
//     threshold 2 / f, the scan line the second calibrated coordinate;
//   1 K: the same pixels with K = [f f cx cy], no distortion (the camera is made per estimate);
//   2 pinhole: the same pixels with a PINHOLE camera, readout and lineTime;
//   3 OPENCV_FISHEYE, 4 RAD_TAN_THIN_PRISM_FISHEYE: scenes of the same options and seeds rendered
//     through the fisheyes of camerasOfEveryModel(), with the camera.
//
// The threshold is 2 px in every input; the counter "samples" is the mean number of samples an
// estimate drew.
#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <random>
#include <vector>

#include "quorv/camera.h"
#include "quorv/ransac.h"
#include "testing/cameraScene.h"

using namespace quorv;
using namespace quorv::testkit;

namespace {

constexpr int kScenes = 64;
constexpr double kFocal = 900.0;

enum Input { calibrated, matrix, pinhole, openCvFisheye, radTanFisheye, kInputs };

const Camera& cameraOf(int input) {
  static const std::vector<Camera> cameras = [] {
    const double params[] = {kFocal, kFocal, 640.0, 360.0};
    const std::vector<Camera> every = camerasOfEveryModel();
    const Camera pin = Camera::create("PINHOLE", 1280, 720, params, 4).camera;
    return std::vector<Camera>{pin, pin, pin, every[5], every[11]};
  }();
  return cameras[input];
}

struct Set {
  std::vector<PixelScene> scenes;
  std::vector<Eigen::Matrix2Xd> calibratedPoints;
};

// The scenes of an input (the first three share the pinhole's) at a speed (0 rest, 1 moving).
const Set& scenes(int input, int speed) {
  static const std::vector<Set> all = [] {
    std::vector<Set> sets;
    for (int c = 0; c < kInputs; ++c)
      for (int v = 0; v < 2; ++v) {
        std::mt19937_64 rng(26 + v);
        CameraSceneOptions so;
        so.wrongShare = 0.25;
        so.angularSpeed = v ? 4.0 : 0.0;
        so.linearSpeed = v ? 1.0 : 0.0;
        Set s;
        const Camera& camera = cameraOf(c);
        for (int k = 0; k < kScenes; ++k) {
          s.scenes.push_back(makeCameraScene(rng, camera, so));
          const Eigen::Matrix2Xd& p = s.scenes.back().pixels;
          Eigen::Matrix2Xd x(2, p.cols());
          x.row(0) = (p.row(0).array() - camera.cx()) / camera.fx();
          x.row(1) = (p.row(1).array() - camera.cy()) / camera.fy();
          s.calibratedPoints.push_back(x);
        }
        sets.push_back(std::move(s));
      }
    return sets;
  }();
  return all[2 * input + speed];
}

RansacOptions optionsOf(int input) {
  const CameraSceneOptions so;
  RansacOptions o;
  o.threshold = 2.0;
  if (input == calibrated) {
    o.threshold = 2.0 / kFocal;
  } else if (input == matrix) {
    o.K = {kFocal, kFocal, 640.0, 360.0};
    o.lineTime = so.lineTime;
  } else {
    o.camera = cameraOf(input);
    o.readout = Readout::topToBottom;
    o.lineTime = so.lineTime;
  }
  return o;
}

// Whole estimates: args (input, moving).
void BM_CameraEstimate(benchmark::State& state) {
  const int input = static_cast<int>(state.range(0));
  const Set& set = scenes(input, static_cast<int>(state.range(1)));
  RansacOptions o = optionsOf(input);
  std::size_t k = 0;
  long samples = 0, estimates = 0, failures = 0;
  for (auto _ : state) {
    const PixelScene& sc = set.scenes[k];
    const double* u = input == calibrated ? set.calibratedPoints[k].data() : sc.pixels.data();
    o.seed = k;
    const RansacResult r =
        estimatePoseRansac(sc.g.data(), sc.X.data(), u, static_cast<int>(sc.X.cols()), 1, o);
    benchmark::DoNotOptimize(r.pose.C.data());
    samples += r.iterations;
    failures += !r.success();
    ++estimates;
    if (++k == set.scenes.size()) k = 0;
  }
  state.counters["samples"] = static_cast<double>(samples) / estimates;
  state.counters["failed"] = static_cast<double>(failures) / estimates;
}
BENCHMARK(BM_CameraEstimate)
    ->ArgNames({"input", "moving"})
    ->ArgsProduct({{calibrated, matrix, pinhole, openCvFisheye, radTanFisheye}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// What the estimator does with each pixel of a scene before sampling: unproject it, and project
// the result back with the derivative that carries errors into pixels. Args (input).
void BM_UnprojectScene(benchmark::State& state) {
  const int input = static_cast<int>(state.range(0));
  const Camera& camera = cameraOf(input);
  const Set& set = scenes(input, 0);
  std::size_t k = 0;
  for (auto _ : state) {
    const Eigen::Matrix2Xd& p = set.scenes[k].pixels;
    Eigen::Vector2d x, back;
    Eigen::Matrix2d D;
    int ok = 0;
    for (int i = 0; i < p.cols(); ++i)
      ok += camera.unproject(p.col(i), x) && camera.project(x, back, &D);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(D.data());
    if (++k == set.scenes.size()) k = 0;
  }
}
BENCHMARK(BM_UnprojectScene)
    ->ArgName("input")
    ->Arg(pinhole)
    ->Arg(openCvFisheye)
    ->Arg(radTanFisheye)
    ->Unit(benchmark::kMicrosecond);

// Making the camera: its valid domain is searched once, here (and per estimate for K and
// distortion, which the estimator turns into a camera). Args (input).
void BM_CreateCamera(benchmark::State& state) {
  const Camera& c = cameraOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const CameraResult r =
        Camera::create(c.model(), c.width(), c.height(), c.params(), c.paramCount());
    benchmark::DoNotOptimize(r.camera.validRadius());
  }
}
BENCHMARK(BM_CreateCamera)
    ->ArgName("input")
    ->Arg(pinhole)
    ->Arg(openCvFisheye)
    ->Arg(radTanFisheye)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
