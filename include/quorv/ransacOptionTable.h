// The options of the robust estimator, in one table. Each row names an option and says all
// that the code around it needs:
//
//   X(Type, name, pyName, kind, range, defaultValue, pyRank, mexRank, relation,
//     mexMessage, mexRangeMessage, pyMessage, doc)
//
//   Type, name     the member of RansacOptions; name is also the field of opts in Octave/MATLAB
//   pyName         the keyword of quorv.estimate_pose_ransac
//   kind           how the front ends read it (OptionKind below)
//   range          the values invalidOption accepts (for the kinds it checks)
//   defaultValue   the default of the member, and so of both front ends
//   pyRank         the place in the Python signature (0: not a keyword)
//   mexRank        the place in the list of known fields of quorv_ransac (0: not a field)
//   relation       (RansacOption,) of a check against another option, right after this one, or ()
//   mexMessage     quorv_ransac's message for a value it cannot read, and outside the range;
//                  Python's outside the range, under its keywords (rangeRefusal)
//   mexRangeMessage  a count read but outside the range, when that message differs (or nullptr)
//   pyMessage      Python's message for a value its reader refuses (seed and custom rows); "{}"
//                  stands for the value (nullptr: none, or the reader's own message)
//   doc            the option in the Python docstring
//
// From the table come RansacOptions and its defaults, RansacOption and invalidOption
// (ransac.h), the readers of quorv_ransac and of the Python module, the Python signature,
// defaults and docstring, and the option block of the stub python/quorv/__init__.pyi.
//
// Adding an option:
//   1. a row below, where the struct should have it (invalidOption checks in this order), with
//      the next free pyRank and mexRank;
//   2. its use in the estimator;
//   3. kind custom only: a reader in each front end (readCustom in gateway/quorv_ransac.cpp and
//      in python/src/options.cpp; the build fails until they exist);
//   4. python3 python/make_stub.py <build>/python regenerates the stub (a Python test fails
//      while it is out of date);
//   5. its test.
#pragma once

#include <limits>

namespace quorv {

// How the front ends read an option.
enum class OptionKind {
  count,            // an int in range; Octave takes a logical too
  number,           // a double in range; Octave refuses a logical
  numberOrLogical,  // a double in range; Octave takes a logical as 0 or 1
  flag,             // true or false (Octave: a logical or the double 0 or 1)
  seed,             // a 64-bit unsigned integer (Octave: up to 2^53)
  custom,           // read by the front ends' own readers; checked by the estimator's status
  positional,       // a positional argument of both front ends, not an option there
  solver,           // a C++ option only; invalidOption refuses null
};

// The values an option may take: low and high, each included or not. The check is a comparison
// (NaN is in no range); a range that ends at infinity excludes it.
struct OptionRange {
  double low, high;
  bool lowIncluded, highIncluded;
  constexpr bool contains(double x) const {
    return (lowIncluded ? x >= low : x > low) && (highIncluded ? x <= high : x < high);
  }
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  static constexpr double kIntMax = std::numeric_limits<int>::max();
  static constexpr OptionRange any() { return {-kInf, kInf, true, true}; }
  static constexpr OptionRange positive() { return {0.0, kInf, false, false}; }
  static constexpr OptionRange nonNegative() { return {0.0, kInf, true, false}; }
  static constexpr OptionRange open(double a, double b) { return {a, b, false, false}; }
  static constexpr OptionRange aboveUpTo(double a, double b) { return {a, b, false, true}; }
  static constexpr OptionRange atLeast(int a) {
    return {static_cast<double>(a), kIntMax, true, true};
  }
};

}  // namespace quorv

// QUORV_IF_CHECKED_##kind(...): its arguments for the kinds that invalidOption checks, nothing
// for the others.
#define QUORV_IF_CHECKED_count(...) __VA_ARGS__
#define QUORV_IF_CHECKED_number(...) __VA_ARGS__
#define QUORV_IF_CHECKED_numberOrLogical(...) __VA_ARGS__
#define QUORV_IF_CHECKED_positional(...) __VA_ARGS__
#define QUORV_IF_CHECKED_solver(...) __VA_ARGS__
#define QUORV_IF_CHECKED_flag(...)
#define QUORV_IF_CHECKED_seed(...)
#define QUORV_IF_CHECKED_custom(...)
// The relation column, (RansacOption,) or (), without its parentheses.
#define QUORV_OPTION_RELATION(...) __VA_ARGS__

// clang-format off
#define QUORV_RANSAC_OPTIONS(X)                                                                   \
  /* A point is an inlier when its reprojection error, in calibrated image units (pixels */     \
  /* divided by the focal length), is below the threshold: 2e-3 is 2 px at a focal length of */ \
  /* 1000 px. With K, the threshold is in pixels (see K). */                                    \
  X(double, threshold, "threshold", positional, OptionRange::positive(), 2e-3, 0, 0, (),         \
    "threshold must be a positive real double scalar (calibrated units, pixels with a camera)",\
    nullptr, nullptr,                                                                           \
    "inlier threshold on the reprojection error, calibrated units (2e-3 is 2 px at a focal "    \
    "length of 1000 px).")                                                                      \
  X(int, maxIterations, "max_iterations", count, OptionRange::atLeast(1), 10000, 1, 1, (),       \
    "opts.maxIterations must be a positive integer", nullptr, nullptr,                          \
    "samples drawn at most.")                                                                   \
  /* Samples drawn at least; above maxIterations is invalidOptions. */                          \
  X(int, minIterations, "min_iterations", count, OptionRange::atLeast(0), 10, 2, 2,              \
    (minIterationsAboveMax,), "opts.minIterations must be a non-negative integer", nullptr,     \
    nullptr, "samples drawn at least.")                                                         \
  /* Probability of having drawn at least one all-inlier sample when the loop stops early. */   \
  X(double, confidence, "confidence", numberOrLogical, OptionRange::open(0.0, 1.0), 0.999, 3, 3, \
    (), "opts.confidence must be a number between 0 and 1", nullptr, nullptr,                   \
    "probability of an all-inlier sample when the loop stops early, in (0, 1).")                \
  X(std::uint64_t, seed, "seed", seed, OptionRange::any(), 0, 4, 4, (),                          \
    "opts.seed must be a non-negative integer", nullptr,                                        \
    "seed must be an integer from 0 to 2**64 - 1, got {}",                                      \
    "seed of the sampler (the same seed gives the same result).")                               \
  /* Refine each new best model on its inliers. */                                              \
  X(bool, localOptimisation, "local_optimisation", flag, OptionRange::any(), true, 5, 6, (),     \
    "opts.localOptimisation must be true or false (or 1 or 0)", nullptr, nullptr,               \
    "refine each new best model on its inliers.")                                               \
  /* Refine the final model on its inliers. */                                                  \
  X(bool, refine, "refine", flag, OptionRange::any(), true, 6, 5, (),                            \
    "opts.refine must be true or false (or 1 or 0)", nullptr, nullptr,                          \
    "refine the final model on its inliers.")                                                   \
  /* Draw pairs of still upright poses first (see ransac.h). */                                \
  X(bool, uprightProposals, "upright_proposals", flag, OptionRange::any(), true, 20, 20, (),     \
    "opts.uprightProposals must be true or false (or 1 or 0)", nullptr, nullptr,                \
    "draw pairs of still upright poses (two points each) before samples of five, with the "     \
    "built-in solvers; far fewer samples on a still camera.")                                  \
  /* Inliers the final model needs for success (at least 5), on top of the significance test. */\
  X(int, minInliers, "min_inliers", count, OptionRange::atLeast(5), 5, 8, 8, (),                 \
    "opts.minInliers must be a positive integer", "opts.minInliers must be at least 5", nullptr, \
    "inliers the final model needs for success (at least 5).")                                  \
  /* Largest chance of the final consensus (see ransac.h) that counts as success, in (0, 1]. */ \
  X(double, significance, "significance", number, OptionRange::aboveUpTo(0.0, 1.0),              \
    kDefaultSignificance, 9, 9, (), "opts.significance must be a number above 0 and at most 1", \
    nullptr, nullptr,                                                                           \
    "success needs a consensus whose chance of arising from unrelated data is at most this, "   \
    "in (0, 1]; 1 accepts any consensus of min_inliers.")                                       \
  /* Huber scale of the refinement in calibrated units; 0 means the threshold, so that the */   \
  /* inliers of a model are fitted by least squares and points beyond it pull linearly. */      \
  X(double, lossScale, "loss_scale", numberOrLogical, OptionRange::nonNegative(), 0.0, 7, 7, (), \
    "opts.lossScale must be a non-negative number (0: the threshold)", nullptr, nullptr,        \
    "Huber scale of the refinement, calibrated units; 0 means the threshold.")                  \
  /* The five-point solver; the fast path returns the same solutions in another order. With */  \
  /* K, only solvePose and solvePoseFast, which then take each point's scan time. */            \
  X(MinimalSolver, minimalSolver, "", solver, OptionRange::any(), solvePoseFast, 0, 0, (),       \
    nullptr, nullptr, nullptr, "")                                                              \
  /* The camera. Empty: u holds calibrated coordinates and everything is as described in */     \
  /* ransac.h. Otherwise u holds raw pixels, K is fx, fy, cx, cy (4 numbers) or the 3x3 */      \
  /* matrix [fx s cx; 0 fy cy; 0 0 1] (9 numbers, column-major), the threshold and rms are in */\
  /* pixels (calibrated units times sqrt(fx fy)), and each point's scan time comes from its */  \
  /* raw pixel row (column when shutterFlag is 0; see readout), not from its undistorted */      \
  /* coordinate. With distortion, K is the OPENCV camera (FULL_OPENCV when k3 is not 0). */      \
  X(std::vector<double>, K, "K", custom, OptionRange::any(), {}, 10, 10, (),                       \
    "opts.K must be a real double 3x3 camera matrix or the vector [fx fy cx cy]", nullptr,      \
    nullptr,                                                                                    \
    "the camera matrix of a real camera (OpenCV's model, its calibration passed as it is), "    \
    "(3, 3) [[fx, s, cx], [0, fy, cy], [0, 0, 1]] or (4,) fx, fy, cx, cy; k is an alias. "     \
    "With K, u holds raw pixels, threshold, loss_scale and rms are in pixels (calibrated units times sqrt(fx "      \
    "fy)), and each point's scan time comes from its raw pixel row (column for shutter_flag "   \
    "0).")                                                                                      \
  /* OpenCV's radial-tangential coefficients k1 k2 p1 p2 k3, any prefix of them (the rest 0); */\
  /* needs K. A pixel whose undistortion does not converge is an outlier. */                    \
  X(std::vector<double>, distortion, "distortion", custom, OptionRange::any(), {}, 11, 11, (),     \
    "opts.distortion must be a real double vector of at most five coefficients "                \
    "[k1 k2 p1 p2 k3]",                                                                         \
    nullptr, nullptr,                                                                           \
    "(m,), m <= 5, OpenCV's k1, k2, p1, p2, k3, any prefix (the rest 0); needs K; a pixel "     \
    "whose undistortion does not converge is an outlier.")                                      \
  /* The camera, of any model (camera.h), in place of K and distortion: u holds its raw */      \
  /* pixels, the threshold and rms are in pixels (calibrated units times sqrt(fx fy)), and */     \
  /* each point's scan time comes from its raw pixel row or column as readout says. A pixel */  \
  /* outside its image, or whose unprojection fails, is an outlier. Not with K or */            \
  /* distortion (invalidCamera). */                                                             \
  X(std::optional<Camera>, camera, "camera", custom, OptionRange::any(), {}, 18, 18, (),           \
    "opts.camera must be a scalar struct with the fields model (a camera model's name), width, " \
    "height and params (the model's parameters)",                                               \
    nullptr, nullptr,                                                                           \
    "a quorv.Camera, its dict {'model', 'width', 'height', 'params'} or a line of COLMAP's "     \
    "cameras.txt: u holds raw pixels of that camera, threshold, loss_scale and rms are in "     \
    "pixels, each point's scan time comes from its raw pixel row (column) as readout says, "    \
    "and a pixel outside the image or whose unprojection fails is an outlier; not with K or "   \
    "distortion.")                                                                              \
  /* The rolling shutter's readout, with K or a camera: rows top to bottom or bottom to top, */ \
  /* columns left to right or right to left. It sets the scan line and its direction; unset, */ \
  /* top to bottom when shutterFlag is non-zero and left to right when it is 0. */             \
  X(std::optional<Readout>, readout, "readout", custom, OptionRange::any(), {}, 19, 19, (),        \
    "opts.readout must be 'top-to-bottom', 'bottom-to-top', 'left-to-right' or 'right-to-left'", \
    nullptr,                                                                                    \
    "readout must be 'top-to-bottom', 'bottom-to-top', 'left-to-right' or 'right-to-left', got ", \
    "'top-to-bottom', 'bottom-to-top', 'left-to-right' or 'right-to-left': the rolling "         \
    "shutter's readout with K or a camera, which sets the scan line and its direction (line "   \
    "time and reference line are then rows or columns of it); default 'top-to-bottom' for "     \
    "shutter_flag 1 and 'left-to-right' for 0, and with readout given shutter_flag is not "     \
    "read.")                                                                                    \
  /* Seconds per pixel row (per column when shutterFlag is 0); needs K. With it, w is in */     \
  /* rad/s and t in scene units per second; without it, both are per unit of calibrated scan */ \
  /* line, (row - referenceLine) / fy. */                                                       \
  X(std::optional<double>, lineTime, "line_time", custom, OptionRange::any(), {}, 12, 12, (),      \
    "opts.lineTime must be a finite number of seconds per pixel row, at least 0 (0: a still "   \
    "camera)",                                                                                  \
    nullptr, nullptr,                                                                           \
    "seconds per pixel row (per column for shutter_flag 0), at least 0, needs K or camera; with it w is " \
    "in rad/s and t in scene units per second, without it both are per unit of calibrated "    \
    "scan line, (row - reference_line) / fy; 0 is a still camera (motion_model 'none').")       \
  /* The pixel row (column when shutterFlag is 0) whose pose R, C is reported, and at whose */  \
  /* time g is the vertical; needs K. Default: the principal point's, cy (cx). */               \
  X(std::optional<double>, referenceLine, "reference_line", custom, OptionRange::any(), {}, 13,    \
    13, (), "opts.referenceLine must be a finite pixel row", nullptr, nullptr,                  \
    "the pixel row (column) whose pose R, C is returned and at whose time g is the vertical; "  \
    "default cy (cx).")                                                                         \
  /* The world axis that g corresponds to, of any non-zero length: R worldVertical / */         \
  /* |worldVertical| = g / |g|. (0, 0, 1) for z-up maps (ROS, ENU). */                          \
  X(Eigen::Vector3d, worldVertical, "world_vertical", custom, OptionRange::any(),                \
    Eigen::Vector3d::UnitY(), 14, 14, (),                                                       \
    "opts.worldVertical must be a real double vector of 3 elements", nullptr,                   \
    "world_vertical must be three finite numbers, not all zero",                                \
    "(3,) the world axis g corresponds to ((0, 0, 1) for z-up maps, ROS, ENU): the estimate "   \
    "has R @ world_vertical / |world_vertical| = g / |g|, exactly with vertical_sigma=0 and "   \
    "otherwise up to the tilt that the images show (the result's vertical and "                 \
    "vertical_angle).")                                                                         \
  /* The motion of the returned pose along the scan line: with a measured vertical */           \
  /* (verticalSigma > 0), the motion the moving pose has (exact or linear) when the data show */\
  /* one, and none forces a still pose; with verticalSigma = 0, the motion of the final */      \
  /* refinement, none a still pose. lineTime = 0 means none. */                                 \
  X(MotionModel, motionModel, "motion_model", custom, OptionRange::any(), MotionModel::exact,    \
    15, 15, (), "opts.motionModel must be 'exact', 'linear' or 'none'", nullptr,                \
    "motion_model must be 'exact', 'linear' or 'none', got ",                                   \
    "'exact', 'linear' or 'none': the motion along the scan line of the pose, expm(s [w]x) R "  \
    "or (I + s [w]x) R (the exact one is kept when it explains the inliers at least as well), " \
    "or a still pose (w = t = 0); motion_model of the result says which was returned. With "    \
    "vertical_sigma > 0 the moving pose is returned only where the data show the motion, and "  \
    "'none' forces a still one. line_time=0 means 'none'. The minimal solver is always "        \
    "linear.")                                                                                  \
  /* The vertical as a measurement: the standard deviation, in radians, of the direction */     \
  /* error of g (any IMU's is some tenths of a degree to a few degrees). Above 0, the samples */\
  /* still take g as exact, but the local optimisation and the final refinement give the */     \
  /* rotation all three degrees of freedom, held to g by a tilt prior weighted by 1 / */        \
  /* verticalSigma^2; the estimate returns a still pose unless the data show the motion; and */ \
  /* a refined vertical far from g, or a consensus that another vertical explains far */        \
  /* better, is verticalInconsistent. 0 takes g as exact: the rotation keeps it, and the */     \
  /* motion is fitted as motionModel says. */                                                   \
  X(double, verticalSigma, "vertical_sigma", number, OptionRange::nonNegative(),                 \
    kDefaultVerticalSigma, 16, 16, (),                                                          \
    "opts.verticalSigma must be a non-negative, finite number of radians", nullptr, nullptr,    \
    "the standard deviation of g's direction error, radians (default 1 degree), a "             \
    "non-negative finite number. Above 0 g is a measurement: the samples take it as exact, "    \
    "but the refinements free the rotation, held to g by a tilt prior, and the pose keeps g "   \
    "unless the images show its tilt off; the estimate is a still pose (motion_model 'none', "  \
    "w = t = 0) unless the data show the motion; a refined vertical more than 5 "               \
    "vertical_sigma from g, or a consensus that a vertical far from g explains far better, "    \
    "gives success False with status 'verticalInconsistent' (check the sign of g, which "      \
    "points up as an accelerometer at rest reads, world_vertical and the rotation from the "    \
    "IMU into the camera). 0 takes g as exact, as the estimator did before it had the "         \
    "option, and fits the motion as motion_model says.")                                        \
  /* One scan time per correspondence (n values), in seconds from the reference time, in */     \
  /* place of the scan-line coordinate (or, with K, the pixel row and lineTime): w comes back */\
  /* in rad/s and t in units per second. A NaN or infinite time makes its correspondence an */  \
  /* outlier. For a camera whose lens model the estimator lacks: undistort the points, and */   \
  /* give each its raw row's time. Not with lineTime or referenceLine (invalidScanTimes). */    \
  X(std::vector<double>, scanTimes, "scan_times", custom, OptionRange::any(), {}, 17, 17, (),      \
    "opts.scanTimes must be a real double vector of N elements, the N of X: one time in "       \
    "seconds per point",                                                                        \
    nullptr, nullptr,                                                                           \
    "(N,) each correspondence's time in seconds from the reference time, in place of its scan " \
    "line (and, with K, of its pixel row's time): w in rad/s, t in units/s; with or without "   \
    "K; not with line_time or reference_line. A NaN or an infinity makes its correspondence "   \
    "an outlier. For a lens the estimator lacks: undistort the points yourself and give each "  \
    "its raw row's time.")
// clang-format on
