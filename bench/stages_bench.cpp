// Per-call timings (Google Benchmark) of every solver path and of each stage alone, each
// cycling through the fixed scene set.
#include "baseline.h"
#include "misc/sturm.h"
#include "quorv/solvePose.h"
#include "scenes.h"
#include "solver/alignmentRotation.h"
#include "solver/equationMatrix.h"
#include "solver/fast/distinctRows.h"
#include "solver/hiddenVariable.h"
#include "solver/nullVector.h"
#include "solver/recovery.h"
#include "solver/rowReduce.h"
#ifdef QUORV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>

#include "opencvP3P.h"
#endif

#include <benchmark/benchmark.h>

#include <Eigen/Eigenvalues>
#include <Eigen/SVD>
#include <vector>

using namespace quorv;
using quorv::testkit::Scene;

namespace {

// The scenes and every stage's input for each of them, computed once.
struct StageInputs {
  std::vector<Scene> scenes = bench::benchScenes();
  std::vector<Eigen::Matrix3d> Ra;
  std::vector<EquationMatrix> M, Mr;
  std::vector<PolynomialBlock> D;
  std::vector<DetCoefficients> c;
  std::vector<Roots> roots;
  std::vector<Eigen::Matrix4d> A;  // A(q) at one real root of each scene that has one

  StageInputs() {
    for (const Scene& s : scenes) {
      Ra.push_back(computeAlignmentRotation(s.g.data()));
      M.emplace_back();
      buildEquationMatrix(s.X, s.u, Ra.back(), s.shutterFlag, M.back());
      Mr.emplace_back();
      rowReduce(M.back().data(), Mr.back().data(), kEquationRows, kEquationCols, kPivotTolerance);
      D.push_back(Mr.back().block<4, 12>(6, 6));
      c.push_back(detCoefficients(D.back()));
      roots.push_back(companionEigenvalues(c.back()));
      for (int i = 0; i < roots.back().count; ++i)
        if (roots.back().value[i].imag() == 0.0) {
          A.push_back(evaluateA(D.back(), roots.back().value[i].real()));
          break;
        }
    }
  }
};

const StageInputs& inputs() {
  static const StageInputs instance;
  return instance;
}

// Runs f on scene k, for k cycling through the scene set.
template <typename F>
void cycle(benchmark::State& state, std::size_t count, F f) {
  std::size_t k = 0;
  for (auto _ : state) {
    f(k);
    if (++k == count) k = 0;
  }
}

template <PoseSolver Solve>
void BM_Solver(benchmark::State& state) {
  const auto& in = inputs();
  double C[3 * kMaxPoseSolutions], t[3 * kMaxPoseSolutions], R[9 * kMaxPoseSolutions],
      w[3 * kMaxPoseSolutions];
  long solutions = 0;
  cycle(state, in.scenes.size(), [&](std::size_t k) {
    const Scene& s = in.scenes[k];
    solutions += Solve(s.g.data(), s.X, s.u, 0.0, s.shutterFlag, C, t, R, w);
    benchmark::DoNotOptimize(R);
  });
  state.counters["solutions"] =
      benchmark::Counter(static_cast<double>(solutions), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Solver<bench::solvePoseBaseline>)->Name("solver/baseline");
BENCHMARK(BM_Solver<solvePose>)->Name("solver/solvePose");
BENCHMARK(BM_Solver<solvePoseFast>)->Name("solver/solvePoseFast");

#ifdef QUORV_HAVE_OPENCV
void BM_OpenCv(benchmark::State& state, int flags) {
  const auto& in = inputs();
  bench::OpenCvP3P solver(flags);
  cycle(state, in.scenes.size(), [&](std::size_t k) {
    benchmark::DoNotOptimize(solver.solve(in.scenes[k].X, in.scenes[k].u));
  });
}
BENCHMARK_CAPTURE(BM_OpenCv, P3P, cv::SOLVEPNP_P3P)->Name("solver/OpenCV solveP3P P3P");
BENCHMARK_CAPTURE(BM_OpenCv, AP3P, cv::SOLVEPNP_AP3P)->Name("solver/OpenCV solveP3P AP3P");
#endif

void BM_AlignmentRotation(benchmark::State& state) {
  const auto& in = inputs();
  cycle(state, in.scenes.size(), [&](std::size_t k) {
    benchmark::DoNotOptimize(computeAlignmentRotation(in.scenes[k].g.data()));
  });
}
BENCHMARK(BM_AlignmentRotation)->Name("stage/computeAlignmentRotation");

void BM_EquationMatrix(benchmark::State& state) {
  const auto& in = inputs();
  EquationMatrix M;
  cycle(state, in.scenes.size(), [&](std::size_t k) {
    const Scene& s = in.scenes[k];
    buildEquationMatrix(s.X, s.u, in.Ra[k], s.shutterFlag, M);
    benchmark::DoNotOptimize(M.data());
  });
}
BENCHMARK(BM_EquationMatrix)->Name("stage/buildEquationMatrix");

void BM_RowReduce(benchmark::State& state) {
  const auto& in = inputs();
  EquationMatrix Mr;
  cycle(state, in.scenes.size(), [&](std::size_t k) {
    rowReduce(in.M[k].data(), Mr.data(), kEquationRows, kEquationCols, kPivotTolerance);
    benchmark::DoNotOptimize(Mr.data());
  });
}
BENCHMARK(BM_RowReduce)->Name("stage/rowReduce");

void BM_BuildDistinctRows(benchmark::State& state) {
  const auto& in = inputs();
  DistinctRows R;
  cycle(state, in.scenes.size(), [&](std::size_t k) {
    const Scene& s = in.scenes[k];
    buildDistinctRows(s.X, s.u, in.Ra[k], s.shutterFlag, R);
    benchmark::DoNotOptimize(R.data());
  });
}
BENCHMARK(BM_BuildDistinctRows)->Name("stage/buildDistinctRows");

void BM_ReduceDistinctRows(benchmark::State& state) {
  const auto& in = inputs();
  std::vector<DistinctRows> rows(in.scenes.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Scene& s = in.scenes[k];
    buildDistinctRows(s.X, s.u, in.Ra[k], s.shutterFlag, rows[k]);
  }
  DistinctRows R;
  double pivots[kEquationCols];
  cycle(state, in.scenes.size(), [&](std::size_t k) {
    R = rows[k];  // the reduction works in place
    benchmark::DoNotOptimize(reduceDistinctRows(R, kPivotTolerance, pivots));
    benchmark::DoNotOptimize(R.data());
  });
}
BENCHMARK(BM_ReduceDistinctRows)->Name("stage/reduceDistinctRows (with a copy of its input)");

void BM_DetCoefficients(benchmark::State& state) {
  const auto& in = inputs();
  cycle(state, in.scenes.size(),
        [&](std::size_t k) { benchmark::DoNotOptimize(detCoefficients(in.D[k])); });
}
BENCHMARK(BM_DetCoefficients)->Name("stage/detCoefficients");

void BM_DetCoefficientsAfterReduction(benchmark::State& state) {
  const auto& in = inputs();
  cycle(state, in.scenes.size(),
        [&](std::size_t k) { benchmark::DoNotOptimize(detCoefficientsAfterReduction(in.D[k])); });
}
BENCHMARK(BM_DetCoefficientsAfterReduction)->Name("stage/detCoefficientsAfterReduction");

void BM_CompanionEigenvalues(benchmark::State& state) {
  const auto& in = inputs();
  cycle(state, in.scenes.size(),
        [&](std::size_t k) { benchmark::DoNotOptimize(companionEigenvalues(in.c[k])); });
}
BENCHMARK(BM_CompanionEigenvalues)->Name("stage/companionEigenvalues (no eigenvectors)");

void BM_CompanionEigenvaluesWithVectors(benchmark::State& state) {
  const auto& in = inputs();
  cycle(state, in.scenes.size(), [&](std::size_t k) {
    const Eigen::EigenSolver<Eigen::Matrix<double, 8, 8>> solver(companionMatrix(in.c[k]), true);
    benchmark::DoNotOptimize(solver.eigenvalues().data());
  });
}
BENCHMARK(BM_CompanionEigenvaluesWithVectors)->Name("stage/EigenSolver 8x8 with eigenvectors");

void BM_CompanionEigenvaluesDynamic(benchmark::State& state) {
  const auto& in = inputs();
  cycle(state, in.scenes.size(), [&](std::size_t k) {
    const Eigen::MatrixXd K = companionMatrix(in.c[k]);
    const Eigen::EigenSolver<Eigen::MatrixXd> solver(K, true);
    benchmark::DoNotOptimize(solver.eigenvalues().data());
  });
}
BENCHMARK(BM_CompanionEigenvaluesDynamic)->Name("stage/EigenSolver MatrixXd with eigenvectors");

void BM_RealRoots(benchmark::State& state) {
  const auto& in = inputs();
  double q[8];
  cycle(state, in.scenes.size(), [&](std::size_t k) {
    benchmark::DoNotOptimize(realRoots(in.c[k].data(), 8, q));
    benchmark::DoNotOptimize(q);
  });
}
BENCHMARK(BM_RealRoots)->Name("stage/realRoots (Sturm)");

void BM_Recovery(benchmark::State& state) {
  const auto& in = inputs();
  double C[3 * kMaxPoseSolutions], t[3 * kMaxPoseSolutions], R[9 * kMaxPoseSolutions],
      w[3 * kMaxPoseSolutions];
  cycle(state, in.scenes.size(), [&](std::size_t k) {
    benchmark::DoNotOptimize(
        recoverSolutions(in.roots[k], in.Mr[k], in.D[k], in.Ra[k], C, t, R, w));
    benchmark::DoNotOptimize(R);
  });
}
BENCHMARK(BM_Recovery)->Name("stage/recoverSolutions (all real roots)");

void BM_SvdV(benchmark::State& state) {
  const auto& in = inputs();
  cycle(state, in.A.size(), [&](std::size_t k) {
    const Eigen::JacobiSVD<Eigen::Matrix4d> svd(in.A[k], Eigen::ComputeFullV);
    benchmark::DoNotOptimize(svd.matrixV().data());
  });
}
BENCHMARK(BM_SvdV)->Name("stage/JacobiSVD 4x4, V only");

void BM_SvdUV(benchmark::State& state) {
  const auto& in = inputs();
  cycle(state, in.A.size(), [&](std::size_t k) {
    const Eigen::JacobiSVD<Eigen::Matrix4d> svd(in.A[k], Eigen::ComputeFullU | Eigen::ComputeFullV);
    benchmark::DoNotOptimize(svd.matrixV().data());
  });
}
BENCHMARK(BM_SvdUV)->Name("stage/JacobiSVD 4x4, U and V");

void BM_NullVectorByCofactors(benchmark::State& state) {
  const auto& in = inputs();
  Eigen::Vector4d n;
  cycle(state, in.A.size(), [&](std::size_t k) {
    benchmark::DoNotOptimize(nullVectorByCofactors(in.A[k], n));
    benchmark::DoNotOptimize(n.data());
  });
}
BENCHMARK(BM_NullVectorByCofactors)->Name("stage/nullVectorByCofactors");

}  // namespace

BENCHMARK_MAIN();
