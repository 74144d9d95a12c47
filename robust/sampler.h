// Uniform sampling of minimal sets: each draw is a set of distinct indices below n, every set
// equally likely, from a seeded generator so that a seed repeats its estimate.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace quorv {

class UniformSampler {
 public:
  UniformSampler(int n, std::uint64_t seed);

  // Writes size distinct indices below n (size <= n) to sample: the first places of a partial
  // Fisher-Yates shuffle of the indices, continued from the previous draw.
  void draw(int* sample, int size);

 private:
  std::mt19937_64 rng_;
  std::vector<int> order_;
};

}  // namespace quorv
