// The RANSAC loop over an estimator: draw a minimal sample, fit its models, score each, optimise
// each new best model locally, and stop once an all-inlier sample has been drawn with the
// requested confidence. The loop knows nothing of poses; an estimator brings the problem:
//
//   struct Estimator {
//     using Model = ...;
//     static constexpr int kSampleSize = ...;  // points of a minimal sample
//     static constexpr int kMaxModels = ...;   // models a sample can give
//     int pointCount() const;
//     // The usable models of the sample (indices below pointCount()), written to models;
//     // returns their number, at most kMaxModels.
//     int fit(const int* sample, Model* models);
//     // The cost of model over all points, lower is better; the estimator may stop adding once
//     // the cost reaches bound and return the partial sum, which is then >= bound.
//     double score(const Model& model, double bound);
//     Model localOptimise(const Model& model);
//     int inlierCount(const Model& model);
//   };
//
// and a sampler with draw(int* sample, int size) (sampler.h).
#pragma once

#include <limits>

namespace quorv {

struct RansacLoopOptions {
  int maxIterations = 10000;
  int minIterations = 10;  // samples drawn at least, at most maxIterations
  // Probability of having drawn at least one all-inlier sample when the loop stops early.
  double confidence = 0.999;
  bool localOptimisation = true;  // optimise each new best model locally
};

template <class Model>
struct RansacLoopResult {
  Model best{};
  double bestScore = std::numeric_limits<double>::infinity();  // infinite: no model
  int iterations = 0;                                          // samples drawn
  long modelsScored = 0;  // models the samples gave, each scored once
};

// Samples needed so that, with the given inliers among n points, an all-inlier sample of
// sampleSize points has been drawn with the given confidence; at most maxIterations.
long samplesNeeded(int inliers, int n, int sampleSize, double confidence, int maxIterations);

template <class Estimator, class Sampler>
RansacLoopResult<typename Estimator::Model> ransacLoop(Estimator& estimator, Sampler& sampler,
                                                       const RansacLoopOptions& options) {
  using Model = typename Estimator::Model;
  RansacLoopResult<Model> result;
  long needed = options.maxIterations;
  int sample[Estimator::kSampleSize];
  Model models[Estimator::kMaxModels];

  while (result.iterations < options.maxIterations &&
         (result.iterations < options.minIterations || result.iterations < needed)) {
    ++result.iterations;
    sampler.draw(sample, Estimator::kSampleSize);
    const int count = estimator.fit(sample, models);

    bool improved = false;
    for (int j = 0; j < count; ++j) {
      ++result.modelsScored;
      const double s = estimator.score(models[j], result.bestScore);
      if (s < result.bestScore) {
        result.bestScore = s;
        result.best = models[j];
        improved = true;
      }
    }
    if (!improved) continue;

    if (options.localOptimisation) {
      const Model local = estimator.localOptimise(result.best);
      const double s = estimator.score(local, result.bestScore);
      if (s < result.bestScore) {
        result.bestScore = s;
        result.best = local;
      }
    }
    needed = samplesNeeded(estimator.inlierCount(result.best), estimator.pointCount(),
                           Estimator::kSampleSize, options.confidence, options.maxIterations);
  }
  return result;
}

}  // namespace quorv
