// The camera benchmarks' fixed scene sets (bench/camera_bench.cpp, bench/camera_count.cpp):
// 200-point scenes of a true rolling shutter rendered through a camera (cameraScene.h: 0.5 px
// noise, a quarter of the points wrong, rows read out top to bottom), at rest and at 4 rad/s with
// 1 unit/s, from the same seeds every run, and the options of each input:
//
//   calibrated: the pinhole scenes' pixels as calibrated points (pixel - c) / f, no camera,
//     threshold 2 / f, the scan line the second calibrated coordinate;
//   matrix: the same pixels with K = [f f cx cy], no distortion (the camera is made per estimate);
//   pinhole: the same pixels with a PINHOLE camera, readout and lineTime;
//   openCvFisheye, radTanFisheye: scenes of the same options and seeds rendered through the
//     OPENCV_FISHEYE and RAD_TAN_THIN_PRISM_FISHEYE cameras of camerasOfEveryModel(), with the
//     camera;
//   openCv: scenes rendered through the OPENCV camera of camerasOfEveryModel(), with the camera;
//   openCvMatrix: the same scenes with its K and distortion (the camera made per estimate).
//
// The threshold is 2 px in every input.
#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <vector>

#include "quorv/ransac.h"
#include "testing/cameraScene.h"

namespace quorv::bench {

enum CameraInput {
  calibrated,
  matrix,
  pinhole,
  openCvFisheye,
  radTanFisheye,
  openCv,
  openCvMatrix,
  kCameraInputs
};

struct CameraSceneSet {
  std::vector<testkit::PixelScene> scenes;
  std::vector<Eigen::Matrix2Xd> calibratedPoints;  // (pixel - c) / f of each scene's pixels
};

// The camera of an input (the pinhole for the first three, OPENCV for the last two).
const Camera& benchCamera(int input);

// The scenes of an input (the first three share the pinhole's, the last two the OPENCV camera's)
// at rest (moving 0) or moving (1).
const CameraSceneSet& cameraScenes(int input, int moving);

RansacOptions cameraOptions(int input);

// The estimate of scene k of a set with an input's options (their seed set to k).
RansacResult estimateCameraScene(const CameraSceneSet& set, std::size_t k, int input,
                                 RansacOptions& options);

}  // namespace quorv::bench
