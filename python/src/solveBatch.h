// Many five-point problems solved on several native threads, with no Python in sight, so that
// the same code runs in the extension module and in the ThreadSanitizer test.
//
// Problem k reads g at 3k (or the one g at 0 when gStride is 0), X at 15k and u at 10k, each
// point a row (x, y, z) or (u, v): the column-major layout of solvePose. It writes its number
// of solutions to count[k] and solution j to R at 9(8k + j) as a row-major 3x3 matrix and to
// w, t and C at 3(8k + j). The entries of solutions count[k]..7 are set to NaN. With a world
// vertical, each problem goes through the Eigen entry of the same solver (quorv/pose.h), which
// turns the points into that world frame, as solve_pose does.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "quorv/pose.h"
#include "quorv/solvePose.h"

namespace quorv {

// NaN in the entries of solutions n..7.
inline void fillUnused(int n, double* R, double* w, double* t, double* C) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::fill(R + 9 * n, R + 9 * kMaxPoseSolutions, nan);
  std::fill(w + 3 * n, w + 3 * kMaxPoseSolutions, nan);
  std::fill(t + 3 * n, t + 3 * kMaxPoseSolutions, nan);
  std::fill(C + 3 * n, C + 3 * kMaxPoseSolutions, nan);
}

// One problem in the world frame whose vertical is up, through the Eigen entry of solver.
inline void solveOneInFrame(PoseSolver solver, const Eigen::Vector3d& up, const double* g,
                            const double* X, const double* u, int shutterFlag, std::int64_t* count,
                            double* R, double* w, double* t, double* C) {
  const Eigen::Vector3d gk(g);
  const Eigen::Matrix<double, 3, 5> Xk(X);
  const Eigen::Matrix<double, 2, 5> uk(u);
  const PoseSolutions poses = solver == &::solvePoseFast
                                  ? quorv::solvePoseFast(gk, Xk, uk, shutterFlag, up)
                                  : quorv::solvePose(gk, Xk, uk, shutterFlag, up);
  const int n = poses.size();
  *count = n;
  for (int j = 0; j < n; ++j) {
    const Pose& p = poses[j];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) R[9 * j + 3 * r + c] = p.R(r, c);
    for (int k = 0; k < 3; ++k) {
      w[3 * j + k] = p.w[k];
      t[3 * j + k] = p.t[k];
      C[3 * j + k] = p.C[k];
    }
  }
  fillUnused(n, R, w, t, C);
}

inline void solveOne(PoseSolver solver, const double* g, const double* X, const double* u,
                     int shutterFlag, std::int64_t* count, double* R, double* w, double* t,
                     double* C) {
  double bufR[9 * kMaxPoseSolutions], bufW[3 * kMaxPoseSolutions];
  double bufT[3 * kMaxPoseSolutions], bufC[3 * kMaxPoseSolutions];
  const int n = solver(g, X, u, 0.0, shutterFlag, bufC, bufT, bufR, bufW);
  *count = n;
  for (int j = 0; j < n; ++j) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) R[9 * j + 3 * r + c] = bufR[9 * j + r + 3 * c];
    for (int k = 0; k < 3; ++k) {
      w[3 * j + k] = bufW[3 * j + k];
      t[3 * j + k] = bufT[3 * j + k];
      C[3 * j + k] = bufC[3 * j + k];
    }
  }
  fillUnused(n, R, w, t, C);
}

// Solves problems 0..K-1 (in the world frame of worldVertical when it is given) on `threads`
// threads (the calling thread is one of them). Problems are handed out in small blocks, so a
// thread slowed by other load on the machine takes fewer, and each thread writes (and first
// touches) the output of its own problems.
// Should a thread fail to start, the threads already running share its work.
inline void solveBatch(PoseSolver solver, std::size_t K, const double* g, std::size_t gStride,
                       const double* X, const double* u, int shutterFlag, std::int64_t* count,
                       double* R, double* w, double* t, double* C, unsigned threads,
                       const Eigen::Vector3d* worldVertical = nullptr) {
  constexpr std::size_t kBlock = 64;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (;;) {
      const std::size_t begin = next.fetch_add(kBlock, std::memory_order_relaxed);
      if (begin >= K) return;
      const std::size_t end = std::min(K, begin + kBlock);
      for (std::size_t k = begin; k < end; ++k) {
        const std::size_t s = k * kMaxPoseSolutions;
        if (worldVertical != nullptr)
          solveOneInFrame(solver, *worldVertical, g + gStride * k, X + 15 * k, u + 10 * k,
                          shutterFlag, count + k, R + 9 * s, w + 3 * s, t + 3 * s, C + 3 * s);
        else
          solveOne(solver, g + gStride * k, X + 15 * k, u + 10 * k, shutterFlag, count + k,
                   R + 9 * s, w + 3 * s, t + 3 * s, C + 3 * s);
      }
    }
  };

  const std::size_t blocks = (K + kBlock - 1) / kBlock;
  const std::size_t helpers =
      std::min<std::size_t>(threads > 0 ? threads - 1 : 0, blocks > 0 ? blocks - 1 : 0);
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& thread : pool) thread.join();
}

}  // namespace quorv
