// The batch of the Python package without Python: K problems solved by solveBatch on one thread
// and on every core, into preallocated and already written output, so that the ratio shows what
// the machine itself gives (a benchmark, not a test).
//   quorv_batch_scaling [K] [repeats]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "quorv/solvePose.h"
#include "solveBatch.h"

int main(int argc, char** argv) {
  const std::size_t K = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 7;
  // Level cameras, five points 4 to 8 in front: random but solvable problems.
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> g(3 * K), X(15 * K), u(10 * K);
  for (std::size_t k = 0; k < K; ++k) {
    g[3 * k + 1] = 1.0;
    for (int i = 0; i < 5; ++i) {
      X[15 * k + 3 * i] = 2 * unit(rng);
      X[15 * k + 3 * i + 1] = 2 * unit(rng);
      X[15 * k + 3 * i + 2] = 6 + 2 * unit(rng);
      u[10 * k + 2 * i] = 0.5 * unit(rng);
      u[10 * k + 2 * i + 1] = 0.5 * unit(rng);
    }
  }
  std::vector<std::int64_t> count(K);
  std::vector<double> R(72 * K), w(24 * K), t(24 * K), C(24 * K);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<unsigned> counts = {1, 2, 4, 8};
  counts.erase(std::remove_if(counts.begin(), counts.end(), [&](unsigned n) { return n >= cores; }),
               counts.end());
  counts.push_back(cores);
  for (quorv::PoseSolver solver :
       {quorv::PoseSolver(solvePoseFast), quorv::PoseSolver(solvePose)}) {
    std::vector<double> best(counts.size(), 1e300);
    for (int r = 0; r < repeats; ++r)
      for (std::size_t m = 0; m < counts.size(); ++m) {
        const auto start = std::chrono::steady_clock::now();
        quorv::solveBatch(solver, K, g.data(), 3, X.data(), u.data(), 1, count.data(), R.data(),
                          w.data(), t.data(), C.data(), counts[m]);
        const std::chrono::duration<double> s = std::chrono::steady_clock::now() - start;
        best[m] = std::min(best[m], s.count());
      }
    std::printf("%s: one thread %.2f us per problem;",
                solver == quorv::PoseSolver(solvePose) ? "solvePose    " : "solvePoseFast",
                1e6 * best[0] / K);
    for (std::size_t m = 1; m < counts.size(); ++m)
      std::printf(" %u threads %.2f x n;", counts[m], best[0] / best[m] / counts[m]);
    std::printf("\n");
  }
}
