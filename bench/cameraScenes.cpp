#include "cameraScenes.h"

#include <random>
#include <utility>

namespace quorv::bench {

namespace {

constexpr int kScenes = 64;
constexpr double kFocal = 900.0;

}  // namespace

const Camera& benchCamera(int input) {
  static const std::vector<Camera> cameras = [] {
    const double params[] = {kFocal, kFocal, 640.0, 360.0};
    const std::vector<Camera> every = testkit::camerasOfEveryModel();
    const Camera pin = Camera::create("PINHOLE", 1280, 720, params, 4).camera;
    return std::vector<Camera>{pin, pin, pin, every[5], every[11], every[4], every[4]};
  }();
  return cameras[input];
}

const CameraSceneSet& cameraScenes(int input, int moving) {
  static const std::vector<CameraSceneSet> all = [] {
    std::vector<CameraSceneSet> sets;
    for (int c = 0; c < kCameraInputs; ++c)
      for (int v = 0; v < 2; ++v) {
        std::mt19937_64 rng(26 + v);
        testkit::CameraSceneOptions so;
        so.wrongShare = 0.25;
        so.angularSpeed = v ? 4.0 : 0.0;
        so.linearSpeed = v ? 1.0 : 0.0;
        CameraSceneSet s;
        const Camera& camera = benchCamera(c);
        for (int k = 0; k < kScenes; ++k) {
          s.scenes.push_back(testkit::makeCameraScene(rng, camera, so));
          const Eigen::Matrix2Xd& p = s.scenes.back().pixels;
          Eigen::Matrix2Xd x(2, p.cols());
          x.row(0) = (p.row(0).array() - camera.cx()) / camera.fx();
          x.row(1) = (p.row(1).array() - camera.cy()) / camera.fy();
          s.calibratedPoints.push_back(std::move(x));
        }
        sets.push_back(std::move(s));
      }
    return sets;
  }();
  return all[2 * input + moving];
}

RansacOptions cameraOptions(int input) {
  const testkit::CameraSceneOptions so;
  RansacOptions o;
  o.threshold = 2.0;
  if (input == calibrated) {
    o.threshold = 2.0 / kFocal;
  } else if (input == matrix) {
    o.K = {kFocal, kFocal, 640.0, 360.0};
    o.lineTime = so.lineTime;
  } else if (input == openCvMatrix) {
    const Camera& c = benchCamera(input);
    o.K = {c.fx(), c.fy(), c.cx(), c.cy()};
    o.distortion.assign(c.params() + 4, c.params() + 8);
    o.lineTime = so.lineTime;
  } else {
    o.camera = benchCamera(input);
    o.readout = Readout::topToBottom;
    o.lineTime = so.lineTime;
  }
  return o;
}

RansacResult estimateCameraScene(const CameraSceneSet& set, std::size_t k, int input,
                                 RansacOptions& options) {
  const testkit::PixelScene& sc = set.scenes[k];
  const double* u = input == calibrated ? set.calibratedPoints[k].data() : sc.pixels.data();
  options.seed = k;
  return estimatePoseRansac(sc.g.data(), sc.X.data(), u, static_cast<int>(sc.X.cols()), 1, options);
}

}  // namespace quorv::bench
