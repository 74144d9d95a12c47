// The last check of both solver paths: a recovered pose that does not satisfy the ten
// equations is not returned.
#include "solver/verification.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "quorv/solvePose.h"
#include "solver/alignmentRotation.h"
#include "testing/residual.h"
#include "testing/scene.h"

namespace {

using namespace quorv::testkit;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One pose in the solution layout of solvePose.
struct PoseBuffers {
  double C[3], t[3], R[9], w[3];
};

PoseBuffers truthOf(const Scene& s) {
  PoseBuffers p;
  for (int k = 0; k < 3; ++k) {
    p.C[k] = s.C[k];
    p.t[k] = s.t[k];
    p.w[k] = s.w[k];
  }
  Eigen::Map<Eigen::Matrix3d>(p.R) = s.R;
  return p;
}

TEST(KeepSolutionsThatFit, DropsOnlyFiniteSolutionsThatFitNothing) {
  std::mt19937_64 rng(21);
  for (int shutterFlag : {0, 1}) {
    const Scene s = makeScene(rng, shutterFlag);
    // In: the truth, the truth with C off by its own size (beyond what refinement takes on), a
    // solution with a NaN, the truth again.
    PoseBuffers in[4] = {truthOf(s), truthOf(s), truthOf(s), truthOf(s)};
    in[1].C[0] += s.C.norm();
    in[2].t[1] = kNaN;
    double Cin[12], tin[12], Rin[36], win[12];
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 9; ++k) {
        if (k < 3) {
          Cin[3 * j + k] = in[j].C[k];
          tin[3 * j + k] = in[j].t[k];
          win[3 * j + k] = in[j].w[k];
        }
        Rin[9 * j + k] = in[j].R[k];
      }

    double C[12], t[12], R[36], w[12];
    for (double* b : {C, t, w}) std::fill(b, b + 12, -7.0);
    std::fill(R, R + 36, -7.0);
    const int n = quorv::keepSolutionsThatFit(s.X, s.u, nullptr, shutterFlag, 4, Cin, tin, Rin, win,
                                              C, t, R, w);
    ASSERT_EQ(n, 3);
    // In order: the truth, the NaN solution, the truth; nothing written beyond.
    // Solutions at rounding are left as they are, bit for bit.
    EXPECT_EQ(std::memcmp(C, in[0].C, sizeof in[0].C), 0);
    EXPECT_EQ(std::memcmp(R, in[0].R, sizeof in[0].R), 0);
    EXPECT_TRUE(std::isnan(t[3 + 1]));
    EXPECT_EQ(std::memcmp(R + 18, in[3].R, sizeof in[3].R), 0);
    EXPECT_EQ(std::memcmp(w + 6, in[3].w, sizeof in[3].w), 0);
    for (int k = 9; k < 12; ++k) EXPECT_EQ(C[k], -7.0);
    for (int k = 27; k < 36; ++k) EXPECT_EQ(R[k], -7.0);
  }
}

// A solution whose digits the reduction lost, off the truth in one unknown, is refined back to the
// truth by the Newton steps of the check and kept; one far off fits nothing and is dropped.
TEST(KeepSolutionsThatFit, RefinesASolutionOffTheTruthBackToIt) {
  struct Case {
    const char* name;
    double (PoseBuffers::*unknown)[3];  // nullptr: the angle about the vertical
    double offset;                      // relative to the size of the unknown
    bool kept;
  };
  const Case cases[] = {
      {"C", nullptr, 0.0, true},          {"C", &PoseBuffers::C, 1e-9, true},
      {"t", &PoseBuffers::t, 1e-6, true}, {"w", &PoseBuffers::w, 1e-4, true},
      {"angle", nullptr, 1e-7, true},     {"C", &PoseBuffers::C, 1e-2, false},
  };
  std::mt19937_64 rng(23);
  for (const Case& c : cases)
    for (int shutterFlag : {0, 1}) {
      const Scene s = makeScene(rng, shutterFlag);
      PoseBuffers in = truthOf(s), out;
      if (c.unknown == nullptr) {
        Eigen::Map<Eigen::Matrix3d>(in.R) = s.R * quorv::rotationAboutVertical(c.offset);
      } else {
        double* x = in.*c.unknown;
        x[1] += c.offset * std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
      }
      const int n = quorv::keepSolutionsThatFit(s.X, s.u, nullptr, shutterFlag, 1, in.C, in.t, in.R,
                                                in.w, out.C, out.t, out.R, out.w);
      ASSERT_EQ(n, c.kept ? 1 : 0) << c.name << " " << c.offset;
      if (!c.kept) continue;
      Solutions found;
      found.n = 1;
      std::copy(out.C, out.C + 3, found.C);
      std::copy(out.t, out.t + 3, found.t);
      std::copy(out.R, out.R + 9, found.R);
      std::copy(out.w, out.w + 3, found.w);
      EXPECT_LT(solutionError(s, found, 0), 1e-11) << c.name << " " << c.offset;
    }
}

// Found by the fuzzer (fuzz/regressions/loose-solution-refined-to-rounding): a solution of
// solvePoseFast with a residual within kFitTolerance but far beyond rounding, its problem well
// posed. It is a solution whose digits the reduction lost: refined, it satisfies the equations to
// rounding, and both paths return it so.
TEST(KeepSolutionsThatFit, ReturnsALooseSolutionRefinedToRounding) {
  const double g[3] = {-0x1.68aecd1b7e960p-2, 0x1.da074d9db4195p-1, -0x1.1883083600156p-3};
  const double X[15] = {0x1.1a9ee5230fd3cp+0,    -0x1.4b3bcb353eb1dp+1, 0x1.98e6ec224e8ddp+1,
                        -0x1.4b3bcb353eb1dp+1,   -0x1.e8300ed4787f3p+0, 0x1.0a06126a71592p-191,
                        -0x1.a5345b829aca0p-531, -0x1.b6372353c3036p+1, 0x1.35f2d1251bb9fp-111,
                        -0x1.b9c063f295170p+0,   -0x1.e8300ed4787f3p+0, 0x1.35f2d1251bb9fp+2,
                        -0x1.a5345b829aca0p-1,   -0x1.b6372303c3036p+1, 0x1.35f2d1251bb9fp+2};
  const double u[10] = {-0x1.68aecd1b7e960p-2, -0x1.489f4225debb0p-3, 0x1.fce36ae895f4ap-2,
                        -0x1.f73c7743a287fp-2, 0x1.7ca80a597ad40p-4,  -0x1.5e0ff80246369p-2,
                        0x1.fce36ae895f4ap-2,  -0x1.f73c7743a287fp-2, 0x1.7ca80a597ad40p-4,
                        -0x1.5e0ff80246394p-2};
  for (auto solve : {solvePose, solvePoseFast}) {
    double C[3 * kMaxPoseSolutions], t[3 * kMaxPoseSolutions], R[9 * kMaxPoseSolutions],
        w[3 * kMaxPoseSolutions];
    const int n = solve(g, X, u, 0.0, -1, C, t, R, w);
    int wellPosed = 0;
    for (int j = 0; j < n; ++j) {
      const PoseResidual r = poseResidual(X, u, -1, R + 9 * j, w + 3 * j, t + 3 * j, C + 3 * j);
      if (!(r.condition <= kIllPosedCondition)) continue;
      ++wellPosed;
      EXPECT_LE(r.residual, kResidualAtRounding) << "solution " << j;
    }
    EXPECT_GE(wellPosed, 1);
  }
}

// Found by the fuzzer: two world points on each of two image points (a third image point
// differs from the second by 2.4e-15). det A(q) is then meaningless, and without the check
// solvePose returned eight poses with equation residuals of 0.016 to 0.18.
TEST(KeepSolutionsThatFit, TwoWorldPointsOnOneImagePointGiveNoNonSolution) {
  const double g[3] = {-0.35222931366265264, 0.9258369688996476, -0.13696867384715955};
  const double X[15] = {1.1039870462989958,       -2.587762261389243,  3.1945471923364566,
                        -1.7255947558633942,      -1.9069833058097145, 1.0391551504011187,
                        -2.3405900877970465e-160, -3.423557678126623,  4.842945371855335,
                        -1.725591894840445,       -1.9069833058097145, 4.842945371855335,
                        -0.822665080731344,       -3.42355764087372,   4.842945371855335};
  const double u[10] = {-0.35222931366265264, -0.11538625563654992, 0.4969612793406567,
                        -0.4914415965109881,  0.09293369334016166,  -0.3418577910793404,
                        0.4969612793406567,   -0.4914415965109881,  0.09293369334016166,
                        -0.3418577910793428};
  for (auto solve : {solvePose, solvePoseFast}) {
    double C[3 * kMaxPoseSolutions], t[3 * kMaxPoseSolutions], R[9 * kMaxPoseSolutions],
        w[3 * kMaxPoseSolutions];
    const int n = solve(g, X, u, 0.0, 1, C, t, R, w);
    for (int j = 0; j < n; ++j) {
      const PoseResidual r = poseResidual(X, u, 1, R + 9 * j, w + 3 * j, t + 3 * j, C + 3 * j);
      EXPECT_TRUE(satisfiesEquations(r)) << "solution " << j << ": residual " << r.residual;
    }
  }
}

}  // namespace
