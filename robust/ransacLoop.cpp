#include "ransacLoop.h"

#include <cmath>

namespace quorv {

long samplesNeeded(int inliers, int n, int sampleSize, double confidence, int maxIterations) {
  const double allInlier = std::pow(static_cast<double>(inliers) / n, sampleSize);
  if (allInlier >= 1.0) return 0;
  if (allInlier <= 0.0) return maxIterations;
  const double k = std::ceil(std::log(1.0 - confidence) / std::log1p(-allInlier));
  return k < maxIterations ? static_cast<long>(k) : maxIterations;
}

}  // namespace quorv
