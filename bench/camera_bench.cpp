// Per-call timings (Google Benchmark) of the robust estimator through a camera, against the
// calibrated input of the estimator without one and K without distortion, and of the camera's
// own work on each pixel and at its creation. Each cycles through the fixed scene sets of
// cameraScenes.h; the inputs (args "input") are its CameraInput values: 0 calibrated, 1 K,
// 2 pinhole, 3 OPENCV_FISHEYE, 4 RAD_TAN_THIN_PRISM_FISHEYE. The counter "samples" is the mean
// number of samples an estimate drew, "failed" the share of estimates that did not succeed.
#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <vector>

#include "cameraScenes.h"

using namespace quorv;
using namespace quorv::bench;

namespace {

// Whole estimates: args (input, moving).
void BM_CameraEstimate(benchmark::State& state) {
  const int input = static_cast<int>(state.range(0));
  const CameraSceneSet& set = cameraScenes(input, static_cast<int>(state.range(1)));
  RansacOptions o = cameraOptions(input);
  std::size_t k = 0;
  long samples = 0, estimates = 0, failures = 0;
  for (auto _ : state) {
    const RansacResult r = estimateCameraScene(set, k, input, o);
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
  const Camera& camera = benchCamera(input);
  const CameraSceneSet& set = cameraScenes(input, 0);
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

// Making the camera, whose valid domain is searched once, here; the estimator makes one per
// estimate from K and distortion. Args (input).
void BM_CreateCamera(benchmark::State& state) {
  const Camera& c = benchCamera(static_cast<int>(state.range(0)));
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
