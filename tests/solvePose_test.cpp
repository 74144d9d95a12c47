#include "solvePose.h"

#include "scene.h"

#include <gtest/gtest.h>

using namespace quorv::testing;

TEST(SolvePose, Smoke) {
  std::mt19937_64 rng(1);
  int found = 0, total = 0;
  for (int k = 0; k < 2000; ++k) {
    const Scene sc = makeScene(rng, k % 2);
    Solutions s;
    s.n = solvePose(sc.g.data(), sc.X, sc.u, 0.0, sc.shutterFlag, s.C, s.t, s.R, s.w);
    ++total;
    if (truthError(sc, s) < 1e-6) ++found;
  }
  printf("found %d of %d\n", found, total);
}
