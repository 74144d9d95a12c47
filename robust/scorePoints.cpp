#include "robust/scorePoints.h"

#include <cstring>

#include "misc/portability.h"
#include "misc/projection.h"
#include "robust/loss.h"

// For the whole file: GCC reports the returns of the inlined helpers at its end.
QUORV_QUAD_RETURNS_BEGIN

namespace quorv {

PointBlocks::PointBlocks(const Observations& o, int n) : o_(o), n_(n > 0 ? n : 0) {
  // The exact motion is scored point by point on o itself: no copy.
  if (o.motion != MotionModel::linear) return;
  const int blocks = (n_ + 3) / 4;
  blocks_.resize(blocks);
  if (o.errorToImage != nullptr) weights_.resize(blocks);
  if (o.camera != nullptr) {
    confirmedLanes_.assign(blocks, 0);
    for (int i = 0; i < n_; ++i)
      if (o.confirms(i))
        confirmedLanes_[i / 4] = static_cast<std::uint8_t>(confirmedLanes_[i / 4] | 1 << i % 4);
  }
  for (int k = 0; k < 4 * blocks; ++k) {
    const int i = k < n_ ? k : n_ - 1;
    Block& b = blocks_[k / 4];
    const int lane = k % 4;
    b.X[lane] = o.X[3 * i];
    b.Y[lane] = o.X[3 * i + 1];
    b.Z[lane] = o.X[3 * i + 2];
    b.u[lane] = o.u[2 * i];
    b.v[lane] = o.u[2 * i + 1];
    b.s[lane] = o.scanTime(i);
    if (o.errorToImage != nullptr) {
      WeightBlock& w = weights_[k / 4];
      const double* W = o.weight(i);
      w.w0[lane] = W[0];
      w.w1[lane] = W[1];
      w.w2[lane] = W[2];
      w.w3[lane] = W[3];
    }
  }
}

namespace {

using Block = PointBlocks::Block;
using WeightBlock = PointBlocks::WeightBlock;

QUORV_ALWAYS_INLINE DoubleQuad inAllLanes(double a) { return DoubleQuad{a, a, a, a}; }
QUORV_ALWAYS_INLINE Vec3<DoubleQuad> inAllLanes(const Eigen::Vector3d& v) {
  return {inAllLanes(v.x()), inAllLanes(v.y()), inAllLanes(v.z())};
}

// The four doubles at p (32-byte aligned).
QUORV_ALWAYS_INLINE DoubleQuad lanes(const double* p) {
  DoubleQuad q;
  std::memcpy(&q, p, sizeof q);
  return q;
}

// The pose's coefficients and the squared threshold, each in all four lanes.
struct PoseLanes {
  DoubleQuad R[3][3];
  Vec3<DoubleQuad> w, t, C;
  DoubleQuad threshold2, zero;

  QUORV_ALWAYS_INLINE PoseLanes(const RollingShutterPose& pose, double threshold)
      : R{{inAllLanes(pose.R(0, 0)), inAllLanes(pose.R(0, 1)), inAllLanes(pose.R(0, 2))},
          {inAllLanes(pose.R(1, 0)), inAllLanes(pose.R(1, 1)), inAllLanes(pose.R(1, 2))},
          {inAllLanes(pose.R(2, 0)), inAllLanes(pose.R(2, 1)), inAllLanes(pose.R(2, 2))}},
        w(inAllLanes(pose.w)),
        t(inAllLanes(pose.t)),
        C(inAllLanes(pose.C)),
        threshold2(inAllLanes(TruncatedLoss(threshold).threshold2)),
        zero(inAllLanes(0.0)) {}

  // The rotation's coefficient (i, j), as projection.h reads a matrix.
  QUORV_ALWAYS_INLINE const DoubleQuad& operator()(int i, int j) const { return R[i][j]; }
};

// The costs of the four points of p, by the operations of squaredReprojectionErrorAt with the
// first-order motion (projection.h), on each lane. A lane's cost is e^2 where the point is in
// front of the camera and e^2 < threshold^2, threshold^2 elsewhere, which is what the loss makes
// of the infinite error of a point behind the camera or of an error that is not a number.
template <bool weighted>
QUORV_ALWAYS_INLINE DoubleQuad blockCost(const PoseLanes& q, const Block& p, const WeightBlock* W,
                                         Vec3<DoubleQuad>& Y) {
  Y = firstOrderPoint(q, {lanes(p.X), lanes(p.Y), lanes(p.Z)}, lanes(p.s), q.w, q.t, q.C);
  ImageDifference<DoubleQuad> d(Y, lanes(p.u), lanes(p.v));
  if (weighted) d.carry(lanes(W->w0), lanes(W->w1), lanes(W->w2), lanes(W->w3));
  const DoubleQuad e2 = d.squaredNorm();
  return selectLanes((Y.z > q.zero) & (e2 < q.threshold2), e2, q.threshold2);
}

// The costs of the points of block k, as blockCost gives them, lane by lane; with confirmed (the
// observations carry a camera), threshold^2 for the lanes below it that the observations
// confirm (PointBlocks::confirmedLanes) and whose exact pixel error is not
// (confirmedSquaredError).
template <bool weighted, bool confirmed>
struct BlockCosts {
  double c[4];

  // The arrays of points, read once before the loop over its blocks.
  struct Arrays {
    const Block* blocks;
    const WeightBlock* weights;
    const std::uint8_t* confirmedLanes;
    const Observations* o;

    explicit Arrays(const PointBlocks& points)
        : blocks(points.blocks().data()),
          weights(weighted ? points.weights().data() : nullptr),
          confirmedLanes(confirmed ? points.confirmedLanes().data() : nullptr),
          o(&points.observations()) {}
  };

  QUORV_ALWAYS_INLINE BlockCosts(const PoseLanes& q, const Arrays& a, int k) {
    Vec3<DoubleQuad> Y;
    const DoubleQuad cost =
        blockCost<weighted>(q, a.blocks[k], weighted ? a.weights + k : nullptr, Y);
    for (int lane = 0; lane < 4; ++lane) c[lane] = cost[lane];
    if (!confirmed || a.confirmedLanes[k] == 0) return;
    const double threshold2 = q.threshold2[0];
    for (int lane = 0; lane < 4; ++lane)
      if ((a.confirmedLanes[k] >> lane & 1) != 0 && c[lane] < threshold2 &&
          !(exactSquaredImageError(*a.o, 4 * k + lane, {Y.x[lane], Y.y[lane], Y.z[lane]}) <
            threshold2))
        c[lane] = threshold2;
  }
};

// The truncated score of the n points of blocks, added point by point, in order, as the scalar
// score adds them; the bound checked after every block.
template <bool weighted, bool confirmed>
QUORV_ALWAYS_INLINE double linearScore(const RollingShutterPose& pose, const PointBlocks& points,
                                       double threshold, double bound) {
  using Costs = BlockCosts<weighted, confirmed>;
  const typename Costs::Arrays a(points);
  const int n = points.size();
  const PoseLanes q(pose, threshold);
  double score = 0.0;
  const int full = n / 4;
  for (int k = 0; k < full; ++k) {
    const Costs c(q, a, k);
    score += c.c[0];
    score += c.c[1];
    score += c.c[2];
    score += c.c[3];
    if (score >= bound) return score;
  }
  if (4 * full < n) {
    const Costs c(q, a, full);
    for (int lane = 0; lane < n - 4 * full; ++lane) score += c.c[lane];
  }
  return score;
}

// The indices of the n points of blocks whose cost is below threshold^2, in order, appended to
// inliers.
template <bool weighted, bool confirmed>
QUORV_ALWAYS_INLINE void linearInliers(const RollingShutterPose& pose, const PointBlocks& points,
                                       double threshold, std::vector<int>& inliers) {
  using Costs = BlockCosts<weighted, confirmed>;
  const typename Costs::Arrays a(points);
  const int n = points.size();
  const PoseLanes q(pose, threshold);
  const double threshold2 = q.threshold2[0];
  for (int k = 0; 4 * k < n; ++k) {
    const Costs c(q, a, k);
    const int lanes = n - 4 * k < 4 ? n - 4 * k : 4;
    for (int lane = 0; lane < lanes; ++lane)
      if (c.c[lane] < threshold2) inliers.push_back(4 * k + lane);
  }
}

QUORV_VECTOR_CLONES void linearInliersUnweighted(const RollingShutterPose& pose,
                                                 const PointBlocks& points, double threshold,
                                                 std::vector<int>& inliers) {
  linearInliers<false, false>(pose, points, threshold, inliers);
}

QUORV_VECTOR_CLONES void linearInliersWeighted(const RollingShutterPose& pose,
                                               const PointBlocks& points, double threshold,
                                               std::vector<int>& inliers) {
  linearInliers<true, false>(pose, points, threshold, inliers);
}

QUORV_VECTOR_CLONES double linearScoreUnweighted(const RollingShutterPose& pose,
                                                 const PointBlocks& points, double threshold,
                                                 double bound) {
  return linearScore<false, false>(pose, points, threshold, bound);
}

QUORV_VECTOR_CLONES double linearScoreWeighted(const RollingShutterPose& pose,
                                               const PointBlocks& points, double threshold,
                                               double bound) {
  return linearScore<true, false>(pose, points, threshold, bound);
}

// The same, the first-order inliers of the confirmed lanes checked against their exact pixel
// errors.
QUORV_VECTOR_CLONES void linearInliersConfirmed(const RollingShutterPose& pose,
                                                const PointBlocks& points, double threshold,
                                                std::vector<int>& inliers) {
  if (points.weights().empty())
    linearInliers<false, true>(pose, points, threshold, inliers);
  else
    linearInliers<true, true>(pose, points, threshold, inliers);
}

QUORV_VECTOR_CLONES double linearScoreConfirmed(const RollingShutterPose& pose,
                                                const PointBlocks& points, double threshold,
                                                double bound) {
  if (points.weights().empty()) return linearScore<false, true>(pose, points, threshold, bound);
  return linearScore<true, true>(pose, points, threshold, bound);
}

}  // namespace

double truncatedScore(const RollingShutterPose& pose, const PointBlocks& points, double threshold,
                      double bound) {
  const Observations& o = points.observations();
  if (o.motion != MotionModel::linear)
    return truncatedScore(pose, o, points.size(), threshold, bound);
  if (o.camera != nullptr) return linearScoreConfirmed(pose, points, threshold, bound);
  if (!points.weights().empty()) return linearScoreWeighted(pose, points, threshold, bound);
  return linearScoreUnweighted(pose, points, threshold, bound);
}

void collectInliers(const RollingShutterPose& pose, const PointBlocks& points, double threshold,
                    std::vector<int>& inliers) {
  inliers.clear();
  const Observations& o = points.observations();
  if (o.motion != MotionModel::linear) {
    const double threshold2 = threshold * threshold;
    forEachError(pose, o, points.size(), threshold2, [&](int i, double, double e2) {
      if (e2 < threshold2) inliers.push_back(i);
    });
  } else if (o.camera != nullptr) {
    linearInliersConfirmed(pose, points, threshold, inliers);
  } else if (!points.weights().empty()) {
    linearInliersWeighted(pose, points, threshold, inliers);
  } else {
    linearInliersUnweighted(pose, points, threshold, inliers);
  }
}

}  // namespace quorv
