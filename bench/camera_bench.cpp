// Per-call timings (Google Benchmark) of the robust estimator through a camera, against the
// calibrated input of the estimator without one and K without distortion, and of the camera's
// own work on each pixel and at its creation. Each cycles through the fixed scene sets of
// cameraScenes.h; the inputs (args "input") are its CameraInput values: 0 calibrated, 1 K,
// 2 pinhole, 3 OPENCV_FISHEYE, 4 RAD_TAN_THIN_PRISM_FISHEYE, 5 OPENCV, 6 OPENCV's K and
// distortion. The counter "samples" is the mean
// number of samples an estimate drew, "failed" the share of estimates that did not succeed.
#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <cmath>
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
    ->ArgsProduct(
        {{calibrated, matrix, pinhole, openCvFisheye, radTanFisheye, openCv, openCvMatrix}, {0, 1}})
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

// Making the camera, whose valid domain is searched when it is made; the search of the last
// distortion made on the thread is kept, which the estimator relies on when it makes a camera
// from K and distortion on every call. Args (input, cold): cold 1 alternates with a camera whose
// last distortion parameter differs by one unit in the last place, so that every camera is
// searched anew.
void BM_CreateCamera(benchmark::State& state) {
  const Camera& c = benchCamera(static_cast<int>(state.range(0)));
  std::vector<double> params[2] = {{c.params(), c.params() + c.paramCount()}, {}};
  params[1] = params[0];
  if (state.range(1) != 0) params[1].back() = std::nextafter(params[1].back(), 1.0);
  int k = 0;
  for (auto _ : state) {
    const CameraResult r =
        Camera::create(c.model(), c.width(), c.height(), params[k].data(), c.paramCount());
    benchmark::DoNotOptimize(r.camera.validRadius());
    k ^= 1;
  }
}
BENCHMARK(BM_CreateCamera)
    ->ArgNames({"input", "cold"})
    ->ArgsProduct({{openCvFisheye, radTanFisheye}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The camera the estimator makes from K and distortion on every call: the OPENCV camera of
// camerasOfEveryModel(), again (cold 0) or alternating with k1 one unit in the last place off
// (cold 1). Args (cold).
void BM_CameraFromOpenCv(benchmark::State& state) {
  double distortion[2][4] = {{-0.25, 0.07, 1e-3, -6e-4}, {-0.25, 0.07, 1e-3, -6e-4}};
  if (state.range(0) != 0) distortion[1][0] = std::nextafter(-0.25, 0.0);
  int k = 0;
  for (auto _ : state) {
    const CameraResult r = Camera::fromOpenCv(905, 898, 642, 361, 0.0, distortion[k], 4);
    benchmark::DoNotOptimize(r.camera.validRadius());
    k ^= 1;
  }
}
BENCHMARK(BM_CameraFromOpenCv)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
