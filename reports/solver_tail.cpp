// The tail of the solver's errors on exact scenes: for each class of scenes (testing/scene.h:
// tiltedScenes, nearlyDownScenes), shutter direction and path (solvePose, solvePoseFast), the
// number of scenes whose nearest solution is off the truth by more than 1e-6 and by more than
// 1e-3, the number with no solution at all, and the largest error. With --cases FILE it also
// writes every scene beyond 1e-6 on either path as a row of hexadecimal doubles (g, X, u, flag,
// then the truth R, w, t, C), the form of the table in testing/hardScenes.cpp.
//
//   quorv_solver_tail [--scenes N] [--threads N] [--cases FILE]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quorv/solvePose.h"
#include "report.h"
#include "testing/scene.h"
#include "testing/solutionSets.h"

using namespace quorv::testkit;

namespace {

constexpr int kBlock = 1000;  // scenes per seed

struct Tally {
  long scenes = 0, beyondMicro = 0, beyondMilli = 0, none = 0;
  double worst = 0.0;
};

void printRow(FILE* f, const Scene& s) {
  auto put = [&](const double* v, int n) {
    for (int k = 0; k < n; ++k) std::fprintf(f, " %a,", v[k]);
  };
  std::fprintf(f, "{{");
  put(s.g.data(), 3);
  put(s.X, 15);
  put(s.u, 10);
  std::fprintf(f, "}, %d, {", s.shutterFlag);
  put(s.R.data(), 9);
  put(s.w.data(), 3);
  put(s.t.data(), 3);
  put(s.C.data(), 3);
  std::fprintf(f, "}},\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int scenes = quorv::report::argument(argc, argv, "--scenes", 1000000);
  const int threads = quorv::report::argument(argc, argv, "--threads", 3);
  FILE* cases = nullptr;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--cases") == 0) cases = quorv::report::openOutput(argv[i + 1]);

  const char* classNames[2] = {"tilted", "nearly down"};
  const SceneOptions options[2] = {tiltedScenes(), nearlyDownScenes()};
  const char* pathNames[2] = {"solvePose", "solvePoseFast"};
  const quorv::PoseSolver paths[2] = {solvePose, solvePoseFast};

  std::printf("%-12s %7s %-14s %9s %8s %8s %6s %9s  %s\n", "class", "shutter", "path", "scenes",
              ">1e-6", ">1e-3", "none", "worst", "per 1e5 beyond 1e-6");
  std::mutex lock;
  for (int c = 0; c < 2; ++c)
    for (int flag = 0; flag < 2; ++flag) {
      Tally tally[2];
      std::atomic<int> next{0};
      const int blocks = (scenes + kBlock - 1) / kBlock;
      auto work = [&]() {
        Tally local[2];
        for (int b; (b = next++) < blocks;) {
          std::mt19937_64 rng(1000003ULL * (4 * b + 2 * c + flag) + 17);
          const int end = std::min(scenes, (b + 1) * kBlock);
          for (int k = b * kBlock; k < end; ++k) {
            const Scene s = makeScene(rng, flag, options[c]);
            bool hard = false;
            for (int p = 0; p < 2; ++p) {
              const Solutions out = solveScene(paths[p], s);
              const double e = truthError(s, out);
              Tally& t = local[p];
              ++t.scenes;
              t.none += out.n == 0;
              t.beyondMicro += !(e <= 1e-6);
              t.beyondMilli += !(e <= 1e-3);
              t.worst = std::max(t.worst, e);
              hard = hard || !(e <= 1e-6);
            }
            if (hard && cases != nullptr) {
              const std::lock_guard<std::mutex> guard(lock);
              printRow(cases, s);
            }
          }
        }
        const std::lock_guard<std::mutex> guard(lock);
        for (int p = 0; p < 2; ++p) {
          tally[p].scenes += local[p].scenes;
          tally[p].none += local[p].none;
          tally[p].beyondMicro += local[p].beyondMicro;
          tally[p].beyondMilli += local[p].beyondMilli;
          tally[p].worst = std::max(tally[p].worst, local[p].worst);
        }
      };
      std::vector<std::thread> pool;
      for (int i = 0; i < threads; ++i) pool.emplace_back(work);
      for (std::thread& t : pool) t.join();
      for (int p = 0; p < 2; ++p)
        std::printf("%-12s %7d %-14s %9ld %8ld %8ld %6ld %9.2e  %.2f\n", classNames[c], flag,
                    pathNames[p], tally[p].scenes, tally[p].beyondMicro, tally[p].beyondMilli,
                    tally[p].none, tally[p].worst, 1e5 * tally[p].beyondMicro / tally[p].scenes);
      std::fflush(stdout);
    }
  if (cases != nullptr) quorv::report::closeOutput(cases);
  return 0;
}
