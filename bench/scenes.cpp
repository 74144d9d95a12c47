#include "scenes.h"

namespace quorv::bench {

std::vector<testing::Scene> benchScenes(int count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<testing::Scene> scenes;
  scenes.reserve(count);
  for (int k = 0; k < count; ++k) scenes.push_back(testing::makeScene(rng, k % 2));
  return scenes;
}

std::vector<testing::Scene> globalShutterCounterparts(const std::vector<testing::Scene>& scenes) {
  std::mt19937_64 rng(kBenchSeed + 1);
  std::vector<testing::Scene> out;
  out.reserve(scenes.size());
  for (const testing::Scene& s : scenes)
    out.push_back(testing::makeSceneWithPose(rng, s.shutterFlag, s.g, s.R, Eigen::Vector3d::Zero(),
                                             Eigen::Vector3d::Zero(), s.C));
  return out;
}

}  // namespace quorv::bench
