#include "scorePoints.h"

#include "loss.h"

// For the whole file: GCC reports the returns of the inlined helpers at its end.
QUORV_QUAD_RETURNS_BEGIN

namespace quorv {

ScorePoints::ScorePoints(const Observations& o, int n) : o_(o), n_(n > 0 ? n : 0) {
  const int blocks = (n_ + 3) / 4;
  blocks_.resize(blocks);
  if (o.W != nullptr) weights_.resize(blocks);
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
    if (o.W != nullptr) {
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

using Block = ScorePoints::Block;
using WeightBlock = ScorePoints::WeightBlock;

// The score of squaredReprojectionErrorAt with the first-order motion, four points at once:
// the same operations on each lane, in the same order. A lane's cost is e^2 where the point is
// in front of the camera and e^2 < threshold^2, threshold^2 elsewhere, which is what the loss
// makes of the infinite error of a point behind the camera or of an error that is not a number.
template <bool weighted>
QUORV_ALWAYS_INLINE double linearScore(const RollingShutterPose& pose, const Block* blocks,
                                       const WeightBlock* weights, int n, double threshold,
                                       double bound) {
  const auto all = [](double a) { return DoubleQuad{a, a, a, a}; };
  const Eigen::Matrix3d& R = pose.R;
  const DoubleQuad r00 = all(R(0, 0)), r01 = all(R(0, 1)), r02 = all(R(0, 2)), r10 = all(R(1, 0)),
                   r11 = all(R(1, 1)), r12 = all(R(1, 2)), r20 = all(R(2, 0)), r21 = all(R(2, 1)),
                   r22 = all(R(2, 2));
  const DoubleQuad w0 = all(pose.w.x()), w1 = all(pose.w.y()), w2 = all(pose.w.z());
  const DoubleQuad t0 = all(pose.t.x()), t1 = all(pose.t.y()), t2 = all(pose.t.z());
  const DoubleQuad c0 = all(pose.C.x()), c1 = all(pose.C.y()), c2 = all(pose.C.z());
  const DoubleQuad threshold2 = all(TruncatedLoss(threshold).threshold2), zero = all(0.0);

  const auto cost = [&](int k) {
    const Block& p = blocks[k];
    // rotatePoint, then cameraPointAt's RX + s (w x RX + t) + C.
    const DoubleQuad x = (r00 * p.X + r01 * p.Y) + r02 * p.Z;
    const DoubleQuad y = (r10 * p.X + r11 * p.Y) + r12 * p.Z;
    const DoubleQuad z = r20 * p.X + (r21 * p.Y + r22 * p.Z);
    const DoubleQuad Yx = (x + p.s * ((w1 * z - w2 * y) + t0)) + c0;
    const DoubleQuad Yy = (y + p.s * ((w2 * x - w0 * z) + t1)) + c1;
    const DoubleQuad Yz = (z + p.s * ((w0 * y - w1 * x) + t2)) + c2;
    DoubleQuad du = Yx / Yz - p.u;
    DoubleQuad dv = Yy / Yz - p.v;
    if (weighted) {
      const WeightBlock& W = weights[k];
      const DoubleQuad a = W.w0 * du + W.w2 * dv;
      dv = W.w1 * du + W.w3 * dv;
      du = a;
    }
    const DoubleQuad e2 = du * du + dv * dv;
    return selectLanes((Yz > zero) & (e2 < threshold2), e2, threshold2);
  };

  // Added point by point, in order, as the scalar score adds them.
  double score = 0.0;
  const int full = n / 4;
  for (int k = 0; k < full; ++k) {
    const DoubleQuad c = cost(k);
    score += c[0];
    score += c[1];
    score += c[2];
    score += c[3];
    if (score >= bound) return score;
  }
  if (4 * full < n) {
    const DoubleQuad c = cost(full);
    for (int lane = 0; lane < n - 4 * full; ++lane) score += c[lane];
  }
  return score;
}

QUORV_VECTOR_CLONES double linearScoreUnweighted(const RollingShutterPose& pose,
                                                 const Block* blocks, int n, double threshold,
                                                 double bound) {
  return linearScore<false>(pose, blocks, nullptr, n, threshold, bound);
}

QUORV_VECTOR_CLONES double linearScoreWeighted(const RollingShutterPose& pose, const Block* blocks,
                                               const WeightBlock* weights, int n, double threshold,
                                               double bound) {
  return linearScore<true>(pose, blocks, weights, n, threshold, bound);
}

}  // namespace

double truncatedScore(const RollingShutterPose& pose, const ScorePoints& points, double threshold,
                      double bound) {
  if (points.observations().motion != MotionModel::linear)
    return truncatedScore(pose, points.observations(), points.size(), threshold, bound);
  if (!points.weights().empty())
    return linearScoreWeighted(pose, points.blocks().data(), points.weights().data(), points.size(),
                               threshold, bound);
  return linearScoreUnweighted(pose, points.blocks().data(), points.size(), threshold, bound);
}

}  // namespace quorv
