// The estimator on real cameras, against what a user would otherwise run. Two studies, each
// writing data files for the figures and markdown fragments for docs/real_camera.md:
//
//   quorv_eval_real_camera OUTDIR [SCENES]
//
// 1. The motion model of the final refinement on the scenes of docs/robust.md (makeTrueScene:
//    200 points, 0.5 px at f = 1000 px, 25 % wrong, |w| 0 to 0.1 per unit of scan line): the
//    exact model exp(s [w]x) against the first-order one, with the time per estimate. Each
//    setting is run on two independent halves of the scenes, whose medians give the noise
//    between runs. At rest and at the fastest speed the exact model also runs with the vertical
//    taken as exact (verticalSigma = 0), where no still pose replaces the moving one.
// 2. A true rolling shutter in pixels (pixelScene.h): 1920x1080, f = 1400 px, a 30 ms readout,
//    0.5 px noise, 25 % wrong, |w| 0 to 6 rad/s with |t| = 0.4 |w| units/s, distortion k1 from
//    0 to -0.35 with k2 = -k1 / 3. Methods: (a) the estimator with the camera model, its scan
//    times and the exact refinement; (b) the estimator on points undistorted by OpenCV's
//    undistortPoints, time read from the undistorted coordinate (the calibrated input of
//    before); (c) OpenCV's solvePnPRansac with the same K and distortion, then
//    solvePnPRefineLM on its inliers, at 2 px and at its default 8 px.
#include <Eigen/Geometry>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

#include "quorv/ransac.h"
#include "report.h"
#include "testing/outliers.h"
#include "testing/pixelScene.h"
#include "testing/scene.h"

namespace {

using namespace quorv;
using namespace quorv::testkit;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kThresholdPixels = 2.0;
constexpr int kMaxIterations = 1000;
constexpr double kConfidence = 0.999;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The median, failures (+infinity) included.
double median(std::vector<double> v) { return report::quantile(std::move(v), 0.5); }

Eigen::Vector3d centre(const Eigen::Matrix3d& R, const Eigen::Vector3d& C) {
  return -R.transpose() * C;
}

// ---------------------------------------------------------------------------------------------
// 1. Motion models on the scenes of docs/robust.md

void motionModels(const std::string& dir, int scenes, std::FILE* md) {
  const double speeds[] = {0.0, 0.025, 0.05, 0.075, 0.1};
  std::FILE* dat = report::openOutput(dir + "/motion.dat");
  std::fprintf(dat,
               "# w linear_med exact_med linear_half_a linear_half_b exact_half_a exact_half_b "
               "linear_ms exact_ms exact_share\n");
  std::fprintf(md,
               "| \\|w\\| per unit | centre error, linear | centre error, exact | exact / "
               "linear | halves, linear | halves, exact | ms, linear | ms, exact | time ratio "
               "| exact kept |\n|---|---|---|---|---|---|---|---|---|---|\n");
  double exactAtRest = 0.0, linearAtRest = 0.0;
  double exactFast = 0.0, linearFast = 0.0;
  double worstExcess = -kInf, worstNoise = 0.0, worstTime = 0.0;
  // The exact model with the vertical taken as exact (verticalSigma = 0), at rest and at the
  // fastest speed, untimed: the estimator without the still pose that a measured vertical
  // returns at rest.
  double exactGAtRest = 0.0, exactGFast = 0.0;
  int stillAtRest = 0;
  std::mt19937_64 rng(7);
  for (double w : speeds) {
    TrueSceneOptions so;
    so.points = 200;
    so.noisePixels = 0.5;
    so.focalPixels = 1000.0;
    so.angularSpeed = w;
    so.linearSpeed = 0.4 * w;
    std::vector<double> err[2], half[2][2], time[2], errExactG;
    int exactKept = 0, still = 0;
    for (int n = 0; n < scenes; ++n) {
      PointScene sc = makeTrueScene(rng, 1, so);
      addOutliers(rng, sc.u, sc.uExact, 0.25, 0.01);
      // The estimate of scene n with the motion model and verticalSigma given; its timing and
      // camera-centre error (infinite on failure).
      const auto estimate = [&](MotionModel model, double verticalSigma, double& seconds) {
        RansacOptions o;
        o.threshold = kThresholdPixels / 1000.0;
        o.maxIterations = kMaxIterations;
        o.confidence = kConfidence;
        o.seed = n;
        o.motionModel = model;
        o.verticalSigma = verticalSigma;
        const double start = now();
        const RansacResult r = estimatePoseRansac(sc.g.data(), sc.X.data(), sc.u.data(), 200, 1, o);
        seconds = now() - start;
        const double e =
            r.success() ? (centre(r.pose.R, r.pose.C) - centre(sc.R, sc.C)).norm() : kInf;
        return std::make_pair(r.motionModel, e);
      };
      for (int m = 0; m < 2; ++m) {
        double seconds = 0.0;
        const auto [model, e] = estimate(m == 0 ? MotionModel::linear : MotionModel::exact,
                                         RansacOptions().verticalSigma, seconds);
        time[m].push_back(seconds);
        err[m].push_back(e);
        half[m][n % 2].push_back(e);
        if (m == 1) {
          exactKept += model == MotionModel::exact;
          still += model == MotionModel::none;
        }
      }
      if (w == 0.0 || w == 0.1) {
        double seconds = 0.0;
        errExactG.push_back(estimate(MotionModel::exact, 0.0, seconds).second);
      }
    }
    const double lin = median(err[0]), ex = median(err[1]);
    const double la = median(half[0][0]), lb = median(half[0][1]);
    const double ea = median(half[1][0]), eb = median(half[1][1]);
    const double tl = 1e3 * median(time[0]), te = 1e3 * median(time[1]);
    std::fprintf(dat, "%.3f %.6g %.6g %.6g %.6g %.6g %.6g %.4f %.4f %.3f\n", w, lin, ex, la, lb, ea,
                 eb, tl, te, double(exactKept) / scenes);
    std::fprintf(md,
                 "| %.3f | %.4g | %.4g | %.2f | %.4g, %.4g | %.4g, %.4g | %.3f | %.3f | %.2f | "
                 "%d / %d |\n",
                 w, lin, ex, ex / lin, la, lb, ea, eb, tl, te, te / tl, exactKept, scenes);
    if (w == 0.0) {
      exactAtRest = ex;
      linearAtRest = lin;
      exactGAtRest = median(errExactG);
      stillAtRest = still;
    }
    if (w == 0.1) {
      exactFast = ex;
      linearFast = lin;
      exactGFast = median(errExactG);
    }
    // Worse than linear by more than the noise between runs: the difference against the spread
    // of the halves' medians.
    worstExcess = std::max(worstExcess, ex - lin);
    worstNoise = std::max({worstNoise, std::abs(la - lb), std::abs(ea - eb)});
    worstTime = std::max(worstTime, te / tl);
  }
  report::closeOutput(dat);
  std::fprintf(md,
               "\nTargets: exact at |w| = 0.1 over exact at rest: **%.2f** (target at most 1.2; "
               "linear: %.2f). Largest excess of exact over linear at any speed: %.3g, against a "
               "largest difference between the halves' medians of %.3g (target: within it). "
               "Largest time ratio exact / linear: **%.2f** (target at most 1.5).\n\n"
               "At rest the exact runs returned a still pose (w = t = 0) in %d / %d scenes. With "
               "the vertical taken as exact (verticalSigma = 0), the exact model's error is %.4g "
               "at rest and %.4g at |w| = 0.1, a ratio of %.2f.\n",
               exactFast / exactAtRest, linearFast / linearAtRest, worstExcess, worstNoise,
               worstTime, stillAtRest, scenes, exactGAtRest, exactGFast, exactGFast / exactGAtRest);
}

// ---------------------------------------------------------------------------------------------
// 2. A real camera in pixels

struct Outcome {
  bool ok = false;
  Eigen::Matrix3d R;
  Eigen::Vector3d C;
  double seconds = 0.0;
};

Outcome fromResult(const RansacResult& r, double seconds) {
  Outcome o;
  o.ok = r.success();
  o.R = r.pose.R;
  o.C = r.pose.C;
  o.seconds = seconds;
  return o;
}

cv::Mat cameraMatrix(const PixelCamera& pc) {
  return (cv::Mat_<double>(3, 3) << pc.fx, 0, pc.cx, 0, pc.fy, pc.cy, 0, 0, 1);
}

cv::Mat distortionCoefficients(const PixelCamera& pc) {
  return (cv::Mat_<double>(1, 5) << pc.k1, pc.k2, pc.p1, pc.p2, pc.k3);
}

// (a) the camera model.
Outcome withCamera(const PixelScene& sc, const PixelCamera& pc, std::uint64_t seed) {
  RansacOptions o;
  o.threshold = kThresholdPixels;
  o.maxIterations = kMaxIterations;
  o.confidence = kConfidence;
  o.seed = seed;
  o.K = pc.K();
  o.distortion = pc.distortion();
  o.lineTime = pc.lineTime;
  const double start = now();
  const RansacResult r = estimatePoseRansac(sc.g.data(), sc.X.data(), sc.pixels.data(),
                                            static_cast<int>(sc.X.cols()), 1, o);
  return fromResult(r, now() - start);
}

// (b) undistorted by OpenCV, then the calibrated estimator with the time of the undistorted v.
Outcome undistortedCalibrated(const PixelScene& sc, const PixelCamera& pc, std::uint64_t seed) {
  const double start = now();
  std::vector<cv::Point2d> in(sc.X.cols()), out;
  for (int i = 0; i < sc.X.cols(); ++i) in[i] = cv::Point2d(sc.pixels(0, i), sc.pixels(1, i));
  cv::undistortPoints(in, out, cameraMatrix(pc), distortionCoefficients(pc));
  Eigen::Matrix2Xd u(2, sc.X.cols());
  for (int i = 0; i < sc.X.cols(); ++i) u.col(i) << out[i].x, out[i].y;
  RansacOptions o;
  o.threshold = kThresholdPixels / pc.fx;
  o.maxIterations = kMaxIterations;
  o.confidence = kConfidence;
  o.seed = seed;
  o.motionModel = MotionModel::linear;
  const RansacResult r =
      estimatePoseRansac(sc.g.data(), sc.X.data(), u.data(), static_cast<int>(sc.X.cols()), 1, o);
  return fromResult(r, now() - start);
}

// (c) OpenCV's PnP with K and the distortion, then its LM refinement on the inliers.
Outcome opencv(const PixelScene& sc, const PixelCamera& pc, double thresholdPixels) {
  std::vector<cv::Point3d> object(sc.X.cols());
  std::vector<cv::Point2d> image(sc.X.cols());
  for (int i = 0; i < sc.X.cols(); ++i) {
    object[i] = cv::Point3d(sc.X(0, i), sc.X(1, i), sc.X(2, i));
    image[i] = cv::Point2d(sc.pixels(0, i), sc.pixels(1, i));
  }
  const cv::Mat K = cameraMatrix(pc), d = distortionCoefficients(pc);
  cv::Mat rvec, tvec;
  std::vector<int> inliers;
  Outcome e;
  const double start = now();
  try {
    e.ok = cv::solvePnPRansac(object, image, K, d, rvec, tvec, false, kMaxIterations,
                              static_cast<float>(thresholdPixels), kConfidence, inliers,
                              cv::SOLVEPNP_SQPNP) &&
           inliers.size() >= 4;
    if (e.ok) {
      std::vector<cv::Point3d> objectIn;
      std::vector<cv::Point2d> imageIn;
      for (int i : inliers) {
        objectIn.push_back(object[i]);
        imageIn.push_back(image[i]);
      }
      cv::solvePnPRefineLM(objectIn, imageIn, K, d, rvec, tvec);
    }
  } catch (const cv::Exception&) {
    e.ok = false;
  }
  e.seconds = now() - start;
  if (e.ok) {
    cv::Matx33d Rcv;
    cv::Rodrigues(rvec, Rcv);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) e.R(r, c) = Rcv(r, c);
    e.C = Eigen::Vector3d(tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2));
  }
  return e;
}

void realCamera(const std::string& dir, int scenes, std::FILE* md) {
  const double speeds[] = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
  const double k1s[] = {0.0, -0.1, -0.2, -0.3, -0.35};
  const char* names[] = {"a", "b", "c2", "c8"};
  constexpr int kMethods = 4;
  // median[k1][speed][method]
  double med[5][7][kMethods], ms[5][7][kMethods];
  int failed[5][7][kMethods];
  std::mt19937_64 rng(11);
  for (int d = 0; d < 5; ++d) {
    PixelCamera pc;
    pc.k1 = k1s[d];
    pc.k2 = -k1s[d] / 3.0;
    for (int v = 0; v < 7; ++v) {
      PixelSceneOptions so;
      so.noisePixels = 0.5;
      so.wrongShare = 0.25;
      so.angularSpeed = speeds[v];
      so.linearSpeed = 0.4 * speeds[v];
      std::vector<double> err[kMethods], time[kMethods];
      for (int m = 0; m < kMethods; ++m) failed[d][v][m] = 0;
      for (int n = 0; n < scenes; ++n) {
        const PixelScene sc = makePixelScene(rng, pc, so);
        const Outcome out[kMethods] = {withCamera(sc, pc, n), undistortedCalibrated(sc, pc, n),
                                       opencv(sc, pc, 2.0), opencv(sc, pc, 8.0)};
        for (int m = 0; m < kMethods; ++m) {
          err[m].push_back(out[m].ok ? (centre(out[m].R, out[m].C) - centre(sc.R, sc.C)).norm()
                                     : kInf);
          time[m].push_back(out[m].seconds);
          failed[d][v][m] += !out[m].ok;
        }
      }
      for (int m = 0; m < kMethods; ++m) {
        med[d][v][m] = median(err[m]);
        ms[d][v][m] = 1e3 * median(time[m]);
      }
    }
    std::fprintf(stderr, "k1 %.2f done\n", k1s[d]);
  }
  for (int d = 0; d < 5; ++d) {
    const std::string path = dir + "/camera_k" + std::to_string(d) + ".dat";
    std::FILE* f = report::openOutput(path);
    std::fprintf(f, "# w a b c2 c8 a_ms b_ms c2_ms c8_ms\n");
    for (int v = 0; v < 7; ++v)
      std::fprintf(f, "%.1f %.6g %.6g %.6g %.6g %.4f %.4f %.4f %.4f\n", speeds[v], med[d][v][0],
                   med[d][v][1], med[d][v][2], med[d][v][3], ms[d][v][0], ms[d][v][1], ms[d][v][2],
                   ms[d][v][3]);
    report::closeOutput(f);
  }
  (void)names;

  std::fprintf(md,
               "| k1 | \\|w\\|, rad/s | (a) camera model | (b) undistorted, calibrated | (c) "
               "OpenCV, 2 px | (c) OpenCV, 8 px | (c) best / (a) | ms (a) / (b) / (c 2 px) | "
               "failed (a) / (b) / (c 2 px) / (c 8 px) |\n|---|---|---|---|---|---|---|---|---|\n");
  for (int d = 0; d < 5; ++d)
    for (int v = 0; v < 7; ++v) {
      const double best = std::min(med[d][v][2], med[d][v][3]);
      std::fprintf(
          md,
          "| %.2f | %.0f | %.3g | %.3g | %.3g | %.3g | %.1f | %.2f / %.2f / %.2f | %d / %d "
          "/ %d / %d |\n",
          k1s[d], speeds[v], med[d][v][0], med[d][v][1], med[d][v][2], med[d][v][3],
          best / med[d][v][0], ms[d][v][0], ms[d][v][1], ms[d][v][2], failed[d][v][0],
          failed[d][v][1], failed[d][v][2], failed[d][v][3]);
    }
  double worstRatio = kInf;
  for (int d = 0; d < 5; ++d)
    for (int v = 2; v < 7; ++v)
      worstRatio = std::min(worstRatio, std::min(med[d][v][2], med[d][v][3]) / med[d][v][0]);
  std::fprintf(md,
               "\nTargets: (a) at k1 = -0.3 and 4 rad/s over (a) without distortion at 4 rad/s: "
               "**%.2f** (target at most 1.2). Smallest ratio of OpenCV's better median to "
               "(a)'s from 2 rad/s on, over every distortion: **%.1f** (target at least 10). "
               "(b) at k1 = -0.3 and 4 rad/s over (a): %.2f.\n",
               med[3][4][0] / med[0][4][0], worstRatio, med[3][4][1] / med[3][4][0]);
}

}  // namespace

int main(int argc, char** argv) {
  const auto [dir, scenes] = report::outputAndScenes(argc, argv, 100);
  cv::setNumThreads(1);
  std::FILE* motion = report::openOutput(dir + "/motion.md");
  motionModels(dir, 2 * scenes, motion);
  report::closeOutput(motion);
  std::fprintf(stderr, "motion models done\n");
  std::FILE* camera = report::openOutput(dir + "/camera.md");
  realCamera(dir, scenes, camera);
  report::closeOutput(camera);
  return 0;
}
