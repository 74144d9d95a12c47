// The observations copied once per estimation into blocks of four points, each block a structure
// of arrays (the four X, the four Y, ... of its points), so that the truncated score computes
// four points at once. The last block is filled up with copies of the last point, which the
// score leaves out.
#pragma once

#include <cstdint>
#include <vector>

#include "robust/reprojection.h"

namespace quorv {

class PointBlocks {
 public:
  // World point, image point and scan time of four points (plain arrays, loaded into four-lane
  // vectors by the score, so that the layout is the same with and without QUORV_PORTABLE_CODE).
  struct alignas(32) Block {
    double X[4], Y[4], Z[4], u[4], v[4], s[4];
  };
  // Their 2x2 weights, column-major: W = [w0 w2; w1 w3].
  struct alignas(32) WeightBlock {
    double w0[4], w1[4], w2[4], w3[4];
  };

  PointBlocks() = default;
  // The first n points of o (whose arrays need not outlive the copy, unless o.motion is exact,
  // which is scored point by point on o itself and not copied, or o carries a camera, whose
  // confirmation reads o's pixels).
  PointBlocks(const Observations& o, int n);

  int size() const { return n_; }
  const Observations& observations() const { return o_; }
  const std::vector<Block>& blocks() const { return blocks_; }
  // Empty when the observations carry no weights.
  const std::vector<WeightBlock>& weights() const { return weights_; }
  // Per block, the lanes whose points the observations confirm (Observations::confirms), bit l
  // for lane l; empty when they carry no camera.
  const std::vector<std::uint8_t>& confirmedLanes() const { return confirmedLanes_; }

 private:
  Observations o_;
  int n_ = 0;
  std::vector<Block> blocks_;
  std::vector<WeightBlock> weights_;
  std::vector<std::uint8_t> confirmedLanes_;
};

// truncatedScore(pose, points.observations(), points.size(), threshold, bound) (reprojection.h),
// four points at once for the first-order motion: each point's min(e_i^2, threshold^2) is the
// same to the bit, and the sum is added in the same order, so that a score below bound is the
// same to the bit. The bound is checked after every four points: a score that reaches it is
// returned as a partial sum >= bound, which may hold up to three points more.
double truncatedScore(const RollingShutterPose& pose, const PointBlocks& points, double threshold,
                      double bound);

// The indices of the points whose confirmedSquaredError is below threshold^2, in order, into
// inliers (cleared first): four points at once for the first-order motion, the same points as
// point by point.
void collectInliers(const RollingShutterPose& pose, const PointBlocks& points, double threshold,
                    std::vector<int>& inliers);

}  // namespace quorv
