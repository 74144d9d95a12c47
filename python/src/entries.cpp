// The entries of the Python module: solve_pose, solve_pose_batch and estimate_pose_ransac, each
// checking its arguments, then solving with the GIL released. A row-major (5, 3) array of
// points is exactly the column-major 3x5 matrix of solvePose, so inputs are read in place;
// rotations are returned row-major, as numpy shows them. No input array is written to.
#include "entries.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversions.h"
#include "options.h"
#include "quorv/ransac.h"
#include "quorv/solvePose.h"
#include "results.h"
#include "solveBatch.h"

namespace quorv::python {

namespace {

Solutions solvePoseEntry(py::handle gArg, py::handle XArg, py::handle uArg, py::handle flagArg,
                         py::handle fastArg, py::handle verticalArg) {
  const Doubles gIn = fixedShape(gArg, "g", {3}, "(3,)");
  const Doubles XIn = fixedShape(XArg, "X", {5, 3}, "(5, 3)");
  const Doubles uIn = fixedShape(uArg, "u", {5, 2}, "(5, 2)");
  const int shutterFlag = shutterFlagArgument(flagArg);
  const bool fast = boolArgument(fastArg, "fast");
  const quorv::PoseSolver solver = fast ? ::solvePoseFast : ::solvePose;
  if (!verticalArg.is_none()) {
    // Another world frame: through the Eigen entries, which turn the points into it.
    const Eigen::Vector3d up = worldVerticalArgument(verticalArg);
    const Eigen::Vector3d g(gIn.data());
    const Eigen::Matrix<double, 3, 5> X(XIn.data());  // rows of (5, 3) are columns of 3x5
    const Eigen::Matrix<double, 2, 5> u(uIn.data());
    quorv::PoseSolutions poses;
    {
      py::gil_scoped_release release;
      poses = fast ? quorv::solvePoseFast(g, X, u, shutterFlag, up)
                   : quorv::solvePose(g, X, u, shutterFlag, up);
    }
    const py::ssize_t n = poses.size();
    Solutions s{doubles({n, 3, 3}), doubles({n, 3}), doubles({n, 3}), doubles({n, 3}),
                doubles({n, 3})};
    for (py::ssize_t j = 0; j < n; ++j) {
      const quorv::Pose& p = poses[static_cast<int>(j)];
      for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) s.R.mutable_data(j, row, col)[0] = p.R(row, col);
      const Eigen::Vector3d c = p.center();
      for (int k = 0; k < 3; ++k) {
        s.w.mutable_data(j, k)[0] = p.w[k];
        s.t.mutable_data(j, k)[0] = p.t[k];
        s.C.mutable_data(j, k)[0] = p.C[k];
        s.center.mutable_data(j, k)[0] = c[k];
      }
    }
    return s;
  }

  // Working copies, so that no other Python thread can change the data during the solve.
  double g[3], X[15], u[10];
  std::memcpy(g, gIn.data(), sizeof g);
  std::memcpy(X, XIn.data(), sizeof X);
  std::memcpy(u, uIn.data(), sizeof u);
  std::int64_t n = 0;
  double R[9 * kMaxPoseSolutions], w[3 * kMaxPoseSolutions], t[3 * kMaxPoseSolutions],
      C[3 * kMaxPoseSolutions];
  {
    py::gil_scoped_release release;
    quorv::solveOne(solver, g, X, u, shutterFlag, &n, R, w, t, C);
  }

  Solutions s{doubles({n, 3, 3}), doubles({n, 3}), doubles({n, 3}), doubles({n, 3}),
              doubles({n, 3})};
  std::memcpy(s.R.mutable_data(), R, 9 * n * sizeof(double));
  std::memcpy(s.w.mutable_data(), w, 3 * n * sizeof(double));
  std::memcpy(s.t.mutable_data(), t, 3 * n * sizeof(double));
  std::memcpy(s.C.mutable_data(), C, 3 * n * sizeof(double));
  double* center = s.center.mutable_data();
  for (std::int64_t j = 0; j < n; ++j) centre(R + 9 * j, C + 3 * j, center + 3 * j);
  return s;
}

BatchSolutions solvePoseBatchEntry(py::handle gArg, py::handle XArg, py::handle uArg,
                                   py::handle flagArg, py::handle fastArg, py::handle threadsArg,
                                   py::handle verticalArg) {
  const py::array Xa = realArray(XArg, "X", "(K, 5, 3)");
  if (Xa.ndim() != 3 || Xa.shape(1) != 5 || Xa.shape(2) != 3) badShape("X", "(K, 5, 3)", Xa);
  const py::ssize_t K = Xa.shape(0);
  const std::string ofX = " with the K of X (" + std::to_string(K) + ")";
  const py::array ua = realArray(uArg, "u", "(K, 5, 2)");
  if (ua.ndim() != 3 || ua.shape(0) != K || ua.shape(1) != 5 || ua.shape(2) != 2)
    badShape("u", "(K, 5, 2)", ua, ofX);
  const py::array ga = realArray(gArg, "g", "(3,) or (K, 3)");
  const bool oneG = ga.ndim() == 1 && ga.shape(0) == 3;
  if (!oneG && !(ga.ndim() == 2 && ga.shape(0) == K && ga.shape(1) == 3))
    badShape("g", "(3,) or (K, 3)", ga, ofX);
  const int shutterFlag = shutterFlagArgument(flagArg);
  const quorv::PoseSolver solver = boolArgument(fastArg, "fast") ? ::solvePoseFast : ::solvePose;
  const unsigned threads = threadsArgument(threadsArg);
  const std::optional<Eigen::Vector3d> up =
      verticalArg.is_none() ? std::nullopt : std::optional(worldVerticalArgument(verticalArg));
  const Doubles g = asDoubles(ga), X = asDoubles(Xa), u = asDoubles(ua);

  // R, w, t and C share one block.
  constexpr py::ssize_t S = kMaxPoseSolutions;
  const std::size_t solutions = static_cast<std::size_t>(K) * S;
  const auto [block, owner] = outputBlock(18 * solutions);
  double *R = block, *w = R + 9 * solutions, *t = w + 3 * solutions, *C = t + 3 * solutions;
  auto view = [&owner = owner](std::vector<py::ssize_t> shape, double* data) {
    return F(std::move(shape), data, owner);
  };
  BatchSolutions b{py::array_t<std::int64_t>({K}), view({K, S, 3, 3}, R), view({K, S, 3}, w),
                   view({K, S, 3}, t), view({K, S, 3}, C)};
  std::int64_t* count = b.count.mutable_data();
  {
    py::gil_scoped_release release;
    quorv::solveBatch(solver, static_cast<std::size_t>(K), g.data(), oneG ? 0 : 3, X.data(),
                      u.data(), shutterFlag, count, R, w, t, C, threads, up ? &*up : nullptr);
  }
  return b;
}

RansacOutcome estimatePoseRansacEntry(py::handle gArg, py::handle XArg, py::handle uArg,
                                      py::handle thresholdArg, py::handle flagArg,
                                      const OptionArguments& keywords) {
  const Doubles g = fixedShape(gArg, "g", {3}, "(3,)");
  const py::array Xa = realArray(XArg, "X", "(N, 3)");
  if (Xa.ndim() != 2 || Xa.shape(1) != 3) badShape("X", "(N, 3)", Xa);
  const py::ssize_t n = Xa.shape(0);
  if (n > std::numeric_limits<int>::max() / 3)
    throw py::value_error("X has too many points (" + std::to_string(n) + ")");
  const py::array ua = realArray(uArg, "u", "(N, 2)");
  if (ua.ndim() != 2 || ua.shape(0) != n || ua.shape(1) != 2)
    badShape("u", "(N, 2)", ua, " with the N of X (" + std::to_string(n) + ")");
  const int shutterFlag = shutterFlagArgument(flagArg);

  const RansacOptions o = readOptions(thresholdArg, keywords, n);
  const Doubles X = asDoubles(Xa), u = asDoubles(ua);
  RansacResult r;
  {
    py::gil_scoped_release release;
    r = estimatePoseRansac(g.data(), X.data(), u.data(), static_cast<int>(n), shutterFlag, o);
  }
  refuseStatus(r.status, o);
  return ransacOutcome(r, n);
}

template <std::size_t>
using Handle = py::handle;

// estimate_pose_ransac with its keywords from the option table, each its own argument.
template <std::size_t... K>
void defineRansacEntry(py::module_& m, std::index_sequence<K...>) {
  m.def(
      "estimate_pose_ransac",
      [](py::handle g, py::handle X, py::handle u, py::handle threshold, py::handle flag,
         Handle<K>... keywords) {
        return estimatePoseRansacEntry(g, X, u, threshold, flag, OptionArguments{keywords...});
      },
      py::arg("g"), py::arg("X"), py::arg("u"), py::arg("threshold"), py::arg("shutter_flag") = 1,
      py::kw_only(), (py::arg(keywordName(K)) = keywordDefault(K))..., ransacDoc());
}

}  // namespace

void defineEntries(py::module_& m) {
  m.def(
      "solve_pose", &solvePoseEntry, py::arg("g"), py::arg("X"), py::arg("u"),
      py::arg("shutter_flag") = 1, py::arg("fast") = false, py::arg("world_vertical") = py::none(),
      R"doc(solve_pose(g, X, u, shutter_flag=1, fast=False, world_vertical=None) -> quorv.Solutions

Every real pose of a rolling-shutter camera from five 2D-3D correspondences.

Model: lambda_i (u_i, v_i, 1) = (I + s_i [w]x) R X_i + C + s_i t, with s_i = v_i when
shutter_flag is non-zero and s_i = u_i when it is zero; every solution has R @ (0, 1, 0) = g / |g|.

g: (3,) vertical direction in camera coordinates, any non-zero length.
X: (5, 3) world points, one per row. u: (5, 2) calibrated image points, one per row.
shutter_flag: which image coordinate is the scan line (non-zero: the second).
fast: use solvePoseFast (same solutions up to rounding, in another order); the default uses
solvePose, whose solutions equal quorv_mex's bit for bit and in the same order.
world_vertical: (3,) the world axis g corresponds to, for world frames whose vertical is not
(0, 1, 0) (z-up maps: (0, 0, 1)); the solutions then have R @ world_vertical / |world_vertical|
= g / |g|. None is (0, 1, 0).

Returns a quorv.Solutions with at most 8 solutions. The GIL is released during the solve.)doc");

  m.def(
      "solve_pose_batch", &solvePoseBatchEntry, py::arg("g"), py::arg("X"), py::arg("u"),
      py::arg("shutter_flag") = 1, py::arg("fast") = false, py::arg("threads") = py::none(),
      py::arg("world_vertical") = py::none(),
      R"doc(solve_pose_batch(g, X, u, shutter_flag=1, fast=False, threads=None, world_vertical=None) -> quorv.BatchSolutions

Solves K five-point problems on native threads, with the GIL released.

g: (3,) for all problems, or (K, 3). X: (K, 5, 3). u: (K, 5, 2). shutter_flag, fast and
world_vertical as in solve_pose: by default solvePose, and fast=True the faster solvePoseFast
(the same solutions up to rounding, in another order).
threads: number of threads; None uses every core (std::thread::hardware_concurrency).

Returns a quorv.BatchSolutions: count (K,) and R (K, 8, 3, 3), w, t, C (K, 8, 3), NaN beyond
each count; it unpacks as count, R, w, t, C. Problem k gives the solutions solve_pose gives
for g[k], X[k], u[k] with the same shutter_flag, fast and world_vertical, bit for bit.)doc");

  defineRansacEntry(m, std::make_index_sequence<kPythonOptions.size>{});
  m.def("_ransac_defaults", &ransacDefaults,
        "The defaults of the C++ RansacOptions under their Python names.");
  m.def("_ransac_keywords", &ransacKeywords,
        "(name, annotation, default) of each keyword of estimate_pose_ransac, for the stub.");
  m.def("_ransac_table", &ransacTable,
        "(name, python_name, python_rank, octave_rank) of every row of the option table.");
}

}  // namespace quorv::python
