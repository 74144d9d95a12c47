// Both solver paths find the truth of every hard scene (testing/hardScenes.h).
#include "testing/hardScenes.h"

#include <gtest/gtest.h>

#include "quorv/solvePose.h"
#include "testing/solutionSets.h"

namespace {

using namespace quorv::testkit;

TEST(HardScenes, BothPathsFindTheTruth) {
  for (int row = 0; row < kHardSceneCount; ++row) {
    const Scene s = sceneOf(kHardScenes[row]);
    EXPECT_LT(truthError(s, solveScene(solvePose, s)), 1e-7) << "solvePose, row " << row;
    EXPECT_LT(truthError(s, solveScene(solvePoseFast, s)), 1e-7) << "solvePoseFast, row " << row;
  }
}

}  // namespace
