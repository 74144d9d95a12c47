// Exact scenes that both solver paths once got wrong, from the report of the solver's error tail
// (reports/solver_tail.cpp --cases): tilted and nearly straight down (scene.h), their problems
// well conditioned. Most lost their digits in the normalisation of a near-singular block of
// columns 6-9 (solver/nearSingularBlock.h); one gained a pivot from a rounding residue; the last
// three lost theirs in the reduction with the block well away from singular and get them back in
// the final check's refinement (solver/verification.h).
#pragma once

#include "testing/scene.h"

namespace quorv::testkit {

struct HardScene {
  double data[28];  // g (3), X (3x5), u (2x5), column-major
  int shutterFlag;
  double truth[18];  // R (column-major), w, t, C
};

constexpr int kHardSceneCount = 13;
extern const HardScene kHardScenes[kHardSceneCount];

// The scene of a row, with its truth.
Scene sceneOf(const HardScene& h);

}  // namespace quorv::testkit
