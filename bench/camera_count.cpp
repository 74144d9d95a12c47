// One estimate of every scene of a camera benchmark's set (cameraScenes.h), for counting the
// instructions of estimatePoseRansac under callgrind, which, unlike a timing, the other jobs
// of a shared machine do not disturb:
//
//   quorv_camera_count INPUT MOVING
//   valgrind --tool=callgrind --toggle-collect='quorv::estimatePoseRansac*' quorv_camera_count 2 0
//
// prints the number of estimates, the mean number of samples and the successes.
#include <cstdio>
#include <cstdlib>

#include "cameraScenes.h"

int main(int argc, char** argv) {
  using namespace quorv::bench;
  const int input = argc > 1 ? std::atoi(argv[1]) : -1;
  const int moving = argc > 2 ? std::atoi(argv[2]) : -1;
  if (argc != 3 || input < 0 || input >= kCameraInputs || moving < 0 || moving > 1) {
    std::fprintf(stderr, "usage: %s INPUT (0..%d) MOVING (0 or 1)\n", argv[0], kCameraInputs - 1);
    return 2;
  }
  const CameraSceneSet& set = cameraScenes(input, moving);
  quorv::RansacOptions o = cameraOptions(input);
  long samples = 0;
  int successes = 0;
  for (std::size_t k = 0; k < set.scenes.size(); ++k) {
    const quorv::RansacResult r = estimateCameraScene(set, k, input, o);
    samples += r.iterations;
    successes += r.success();
  }
  std::printf("%zu estimates, %.2f samples each, %d succeeded\n", set.scenes.size(),
              static_cast<double>(samples) / set.scenes.size(), successes);
  return 0;
}
