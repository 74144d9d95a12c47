#include "consensus.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "constants.h"

namespace quorv {

namespace {

// About this many pairs are tested (never fewer than N): a small part of an estimate's cost, and
// enough to resolve the shares at which the bound comes into question (1e-4 and above).
constexpr long kPairs = 16384;

}  // namespace

double ImageExtent::diagonal() const { return std::hypot(maxU - minU, maxV - minV); }

ImageExtent imageExtent(const double* u, int n) {
  ImageExtent e;
  if (n <= 0) return e;
  e.minU = e.maxU = u[0];
  e.minV = e.maxV = u[1];
  for (int i = 1; i < n; ++i) {
    e.minU = std::min(e.minU, u[2 * i]);
    e.maxU = std::max(e.maxU, u[2 * i]);
    e.minV = std::min(e.minV, u[2 * i + 1]);
    e.maxV = std::max(e.maxV, u[2 * i + 1]);
  }
  return e;
}

double chanceInlierProbability(const RollingShutterPose& pose, const double* X, const double* u,
                               int n, int shutterFlag, double threshold,
                               const ImageExtent& extent) {
  Observations o;
  o.X = X;
  o.u = u;
  o.shutterFlag = shutterFlag;
  return chanceInlierProbability(pose, o, n, threshold, extent);
}

double chanceInlierProbability(const RollingShutterPose& pose, const Observations& o, int n,
                               double threshold, const ImageExtent& extent) {
  const double disc = kPi * threshold * threshold;
  const double area = extent.area();
  double p0 = area > disc ? disc / area : 1.0;
  if (n < 2 || p0 >= 1.0) return p0;

  // X_i paired with the image point u_j of another correspondence: the pairs of unrelated data.
  // The prediction of X_i depends on the scan line of the image point it is paired with, so a
  // model whose predictions follow the scan line (a line of image points explained whatever X
  // is) shows its larger chance here. Each round pairs every X_i with u_(i + offset mod N), so
  // that every image point takes part: a model may explain a few image points whatever X is
  // paired with them, and those are the points a sample of the u_j would miss. The offsets are
  // spread evenly over 1 to N - 1; all of them (every pair) when N is small.
  const long rounds = std::min<long>(n - 1, std::max<long>(1, (kPairs + n - 1) / n));
  const double t2 = threshold * threshold;

  // What a pair's prediction shares with other pairs, computed once: R X_i for every i and, to
  // first order, w x R X_i + t; for the exact motion, the rotation exp(s_j [w]x)'s coefficients
  // and s_j t for every j. The prediction is then formed from them by the same operations, in
  // the same order, as squaredReprojectionErrorAt does.
  const bool exact = o.motion == MotionModel::exact;
  std::vector<Eigen::Vector3d> RX(n), motionOfX(exact ? 0 : n), v(exact ? n : 0), st(exact ? n : 0);
  std::vector<RotationCoefficients> coefficients;
  std::vector<double> s(n);
  if (exact) coefficients.reserve(n);
  for (int i = 0; i < n; ++i) {
    RX[i] = pose.R * Eigen::Map<const Eigen::Vector3d>(o.X + 3 * i);
    s[i] = o.scanTime(i);
    if (exact) {
      v[i] = s[i] * pose.w;
      coefficients.emplace_back(v[i].squaredNorm());
      st[i] = s[i] * pose.t;
    } else {
      motionOfX[i] = pose.w.cross(RX[i]) + pose.t;
    }
  }

  long near = 0, pairs = 0;
  for (long r = 0; r < rounds; ++r) {
    const long offset = 1 + static_cast<long>((r + 0.5) * (n - 1) / rounds);
    for (int i = 0; i < n; ++i) {
      long j = i + offset;
      if (j >= n) j -= n;
      ++pairs;
      const int k = static_cast<int>(j);
      Eigen::Vector3d Y;
      if (exact) {
        const Eigen::Vector3d vp = v[k].cross(RX[i]);
        Y = RX[i] + coefficients[k].A * vp + coefficients[k].B * v[k].cross(vp) + pose.C + st[k];
      } else {
        Y = RX[i] + s[k] * motionOfX[i] + pose.C;
      }
      if (squaredImageError(Y, o.u + 2 * k, o.weight(k)) < t2) ++near;
    }
  }
  if (pairs > 0) p0 = std::max(p0, static_cast<double>(near) / pairs);
  return std::min(p0, 1.0);
}

double logBinomialTail(int trials, double p, int successes) {
  if (successes <= 0) return 0.0;
  if (successes > trials || !(p > 0.0)) return -INFINITY;
  if (p >= 1.0) return 0.0;
  const double logP = std::log(p), logQ = std::log1p(-p);
  // log C(trials, j), carried from term to term. (std::lgamma would be shorter, but it writes
  // the global signgam, so concurrent estimations would race on it.)
  double logChoose = 0.0;
  for (int i = 0; i < successes; ++i)
    logChoose += std::log(static_cast<double>(trials - i) / (i + 1));
  // Summed in the log domain; past the mode the terms only fall, and the sum stops once they
  // no longer change it.
  double logSum = -INFINITY;
  for (int j = successes; j <= trials; ++j) {
    const double lt = logChoose + j * logP + (trials - j) * logQ;
    const double high = std::max(logSum, lt), low = std::min(logSum, lt);
    logSum = high + std::log1p(std::exp(low - high));
    if (j > trials * p && lt < logSum - 40.0) break;
    logChoose += std::log(static_cast<double>(trials - j) / (j + 1));
  }
  return std::min(0.0, logSum);
}

}  // namespace quorv
