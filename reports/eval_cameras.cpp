// The robust estimator through each of the camera models, against a pinhole camera that sees the
// same scene: the numbers behind docs/cameras.md.
//
//   quorv_eval_cameras [--scenes N] [--threads T] [--max-ray-deg A] [--out FILE]
//
// For each camera of camerasOfEveryModel() and each speed (at rest; 4 rad/s with 1 unit/s),
// N scenes of makeCameraScene: 200 points, 0.5 px noise, 25 % of the image points wrong, rows
// read out top to bottom in 30 ms per 1080 lines, rays up to A degrees off the axis (80 by
// default, the scenes' own). Each scene is estimated twice:
//
//   model:  the raw pixels through the camera (RansacOptions camera, readout, lineTime);
//   pinhole twin: the same truth pose and the same 3D points X, each seen on the same ray at the
//           same exposure time, through a PINHOLE camera with the model's fx, fy, cx, cy (its
//           image padded on every side, principal point moved with it, so that every ray of the
//           scene lands inside). Each true point carries the same pixel noise vector as in the
//           model's image; the wrong points are the same ones, replaced by uniform pixels of the
//           box of the twin's true pixels, 10 px or more from the true one. The exposure times
//           are the model's (its raw rows' times), passed as scanTimes, so X is the same in
//           both even for a moving camera.
//
// Threshold 2 px, other options at their defaults, the scene's index as seed. Reported per cell:
// success rate; median and 90th percentile of the camera-centre error |c - c_true| (c = -R^T C,
// at the reference line) and of the rotation error (angle of R R_true^T) for both, failures
// counted as infinite; the ratio model / twin of the median centre error, with the same ratio on
// the even and odd scenes alone (the noise of the ratio); and the resolution ratio, the median
// over the scenes of the twin's pixels per radian of ray over the model's (root mean square over
// the true points, both directions of the image): by how much the same pixel noise moves the
// model's rays more than the twin's, what the lens itself costs before any estimate.
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "quorv/ransac.h"
#include "report.h"
#include "testing/cameraScene.h"
#include "testing/scene.h"

namespace {

using namespace quorv;
using namespace quorv::testkit;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kThresholdPixels = 2.0;
constexpr double kDeg = 3.14159265358979323846 / 180.0;
// Rays beyond this angle off the axis: the periphery of a fisheye's view.
constexpr double kWideAngle = 60.0 * kDeg;

struct Speed {
  const char* name;
  double angular, linear;
};
const Speed kSpeeds[] = {{"at rest", 0.0, 0.0}, {"4 rad/s", 4.0, 1.0}};

// The twin of a camera: a pinhole with its focal lengths and principal point, the image padded by
// pad pixels on each side.
Camera pinholeTwin(const Camera& c, int pad) {
  const double params[] = {c.fx(), c.fy(), c.cx() + pad, c.cy() + pad};
  return Camera::create("PINHOLE", c.width() + 2 * pad, c.height() + 2 * pad, params, 4).camera;
}

// The padding that holds every ray up to maxRay off the axis.
int paddingFor(const Camera& c, double maxRay) {
  const double reach = std::tan(maxRay) * std::max(c.fx(), c.fy());
  return static_cast<int>(std::ceil(reach)) + 16;
}

// The squared Frobenius norm of d pixel / d ray direction at a pixel: the pixels per radian of
// its ray, squared, summed over the two directions of the image.
double pixelsPerRadianSquared(const Camera& c, const Eigen::Vector2d& pixel) {
  constexpr double h = 1e-3;
  Eigen::Vector3d r, rx, ry;
  if (!c.unprojectRay(pixel, r) || !c.unprojectRay(pixel + Eigen::Vector2d(h, 0.0), rx) ||
      !c.unprojectRay(pixel + Eigen::Vector2d(0.0, h), ry))
    return 0.0;
  // The radians per pixel M = [dx dy]; d pixel / d ray is its inverse, |M^-1|^2 = |M|^2 / det^2.
  const Eigen::Vector3d dx = (rx - r) / h, dy = (ry - r) / h;
  const double det = dx.cross(dy).norm();
  return (dx.squaredNorm() + dy.squaredNorm()) / (det * det);
}

struct Scene {
  PixelScene model;
  Camera twinCamera;
  Eigen::Matrix2Xd twinPixels;
  std::vector<double> times;       // seconds, each point's exposure in the model's image
  std::vector<std::uint8_t> wide;  // 1 for a true point whose ray is beyond kWideAngle
  double resolutionRatio = 0.0;
};

Scene makeScene(std::mt19937_64& rng, const Camera& camera, const Camera& twin,
                const CameraSceneOptions& so) {
  Scene s;
  s.model = makeCameraScene(rng, camera, so);
  s.twinCamera = twin;
  const PixelScene& m = s.model;
  const int n = static_cast<int>(m.X.cols());
  s.twinPixels.resize(2, n);
  s.times.resize(n);
  s.wide.assign(n, 0);
  Eigen::Matrix2Xd exact(2, n);
  Eigen::Vector2d lo = Eigen::Vector2d::Constant(kInf), hi = -lo;
  double modelResolution = 0.0, twinResolution = 0.0;
  for (int i = 0; i < n; ++i) {
    const Eigen::Vector2d pixel = m.exactPixels.col(i);
    const double t = scanTimeOf(camera, pixel, so.readout, so.lineTime);
    const Eigen::Vector3d Y = rotationExp(t * m.w) * m.R * m.X.col(i) + m.C + t * m.t;
    Eigen::Vector2d p;
    twin.project(Y, p);
    exact.col(i) = p;
    lo = lo.cwiseMin(p);
    hi = hi.cwiseMax(p);
    s.times[i] = m.wrong[i] ? scanTimeOf(camera, m.pixels.col(i), so.readout, so.lineTime) : t;
    if (m.wrong[i]) continue;
    s.twinPixels.col(i) = p + (m.pixels.col(i) - pixel);
    s.wide[i] = std::acos(Y.normalized().z()) > kWideAngle;
    modelResolution += pixelsPerRadianSquared(camera, pixel);
    twinResolution += pixelsPerRadianSquared(twin, p);
  }
  for (int i = 0; i < n; ++i) {
    if (!m.wrong[i]) continue;
    Eigen::Vector2d p;
    do {
      p << uniform(rng, lo.x(), hi.x()), uniform(rng, lo.y(), hi.y());
    } while ((p - exact.col(i)).norm() < 10.0);
    s.twinPixels.col(i) = p;
  }
  s.resolutionRatio = std::sqrt(twinResolution / modelResolution);
  return s;
}

struct Errors {
  double centre = kInf, rotation = kInf;
  bool ok = false;
  int wide = 0, wideKept = 0;  // true points beyond kWideAngle, and those of them among the inliers
};

Errors errorsOf(const Scene& s, const RansacResult& r) {
  const PixelScene& sc = s.model;
  Errors e;
  e.ok = r.success();
  for (std::size_t i = 0; i < s.wide.size(); ++i) {
    e.wide += s.wide[i];
    e.wideKept += s.wide[i] && e.ok && r.inliers[i];
  }
  if (!e.ok) return e;
  e.centre = (r.pose.R.transpose() * r.pose.C - sc.R.transpose() * sc.C).norm();
  e.rotation = Eigen::AngleAxisd(r.pose.R * sc.R.transpose()).angle();
  return e;
}

struct Outcome {
  Errors model, twin;
  double resolutionRatio = 0.0;
};

Outcome run(const Camera& camera, const Camera& twin, const CameraSceneOptions& so,
            std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const Scene s = makeScene(rng, camera, twin, so);
  const PixelScene& m = s.model;
  const int n = static_cast<int>(m.X.cols());
  RansacOptions o;
  o.threshold = kThresholdPixels;
  o.seed = seed;
  o.camera = camera;
  o.readout = so.readout;
  o.lineTime = so.lineTime;
  Outcome out;
  out.model = errorsOf(s, estimatePoseRansac(m.g.data(), m.X.data(), m.pixels.data(), n, 1, o));
  o.camera = twin;
  o.lineTime.reset();
  o.scanTimes = s.times;
  out.twin = errorsOf(s, estimatePoseRansac(m.g.data(), m.X.data(), s.twinPixels.data(), n, 1, o));
  out.resolutionRatio = s.resolutionRatio;
  return out;
}

double q(std::vector<double> v, double p) { return report::quantile(std::move(v), p); }

// The median centre error of the scenes of one parity (0 even, 1 odd), or of all (-1).
double medianCentre(const std::vector<Outcome>& all, bool twin, int parity) {
  std::vector<double> v;
  for (std::size_t k = 0; k < all.size(); ++k)
    if (parity < 0 || static_cast<int>(k % 2) == parity)
      v.push_back(twin ? all[k].twin.centre : all[k].model.centre);
  return q(v, 0.5);
}

std::string stringArgument(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return std::string();
}

// The share of the true points beyond kWideAngle, and the shares of them the model's and the
// twin's estimates keep as inliers; a dash where there are none.
std::string wideText(long wide, long modelKept, long twinKept, int scenes) {
  if (wide == 0) return "-";
  char text[96];
  std::snprintf(text, sizeof text, "%.1f %%, %.1f %% / %.1f %%", 100.0 * wide / (scenes * 200.0),
                100.0 * modelKept / wide, 100.0 * twinKept / wide);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int scenes = report::argument(argc, argv, "--scenes", 1000);
  const int threads = report::argument(argc, argv, "--threads", 4);
  const int maxRayDeg = report::argument(argc, argv, "--max-ray-deg", 80);
  const std::string outPath = stringArgument(argc, argv, "--out");
  if (scenes < 2 || threads < 1 || maxRayDeg < 1 || maxRayDeg > 89) {
    std::fprintf(stderr,
                 "usage: %s [--scenes N >= 2] [--threads T] [--max-ray-deg 1..89] [--out FILE]\n",
                 argv[0]);
    return 2;
  }
  std::FILE* md = outPath.empty() ? stdout : report::openOutput(outPath);
  std::fprintf(md,
               "Rays up to %d degrees off the axis; %d scenes per cell; failures count as "
               "infinite errors.\n\n",
               maxRayDeg, scenes);
  std::fprintf(md,
               "| model | motion | success, model / twin | centre error median, model / twin | "
               "90th pct, model / twin | ratio of medians (even, odd scenes) | rotation error "
               "median, model / twin (mrad) | 90th pct (mrad) | resolution ratio | true "
               "points beyond 60 degrees: share, kept by model / twin |\n"
               "|---|---|---|---|---|---|---|---|---|---|\n");
  const std::vector<Camera> cameras = camerasOfEveryModel();
  int cellIndex = 0;
  for (const Camera& camera : cameras) {
    const Camera twin = pinholeTwin(camera, paddingFor(camera, maxRayDeg * kDeg));
    for (const Speed& speed : kSpeeds) {
      CameraSceneOptions so;
      so.noisePixels = 0.5;
      so.wrongShare = 0.25;
      so.angularSpeed = speed.angular;
      so.linearSpeed = speed.linear;
      so.maxRayAngle = maxRayDeg * kDeg;
      std::vector<Outcome> all(scenes);
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
          for (int k = t; k < scenes; k += threads)
            all[k] = run(camera, twin, so, 1000003ULL * cellIndex + k);
        });
      for (std::thread& th : pool) th.join();
      ++cellIndex;

      std::vector<double> mc, tc, mr, tr, angle;
      int mOk = 0, tOk = 0;
      long wide = 0, mWide = 0, tWide = 0;
      for (const Outcome& o : all) {
        mc.push_back(o.model.centre);
        tc.push_back(o.twin.centre);
        mr.push_back(1e3 * o.model.rotation);
        tr.push_back(1e3 * o.twin.rotation);
        angle.push_back(o.resolutionRatio);
        mOk += o.model.ok;
        tOk += o.twin.ok;
        wide += o.model.wide;
        mWide += o.model.wideKept;
        tWide += o.twin.wideKept;
      }
      const double ratio = medianCentre(all, false, -1) / medianCentre(all, true, -1);
      const double even = medianCentre(all, false, 0) / medianCentre(all, true, 0);
      const double odd = medianCentre(all, false, 1) / medianCentre(all, true, 1);
      std::fprintf(md,
                   "| %s | %s | %.1f %% / %.1f %% | %.3g / %.3g | %.3g / %.3g | **%.2f** (%.2f, "
                   "%.2f) | %.3g / %.3g | %.3g / %.3g | %.2f | %s |\n",
                   camera.modelName(), speed.name, 100.0 * mOk / scenes, 100.0 * tOk / scenes,
                   q(mc, 0.5), q(tc, 0.5), q(mc, 0.9), q(tc, 0.9), ratio, even, odd, q(mr, 0.5),
                   q(tr, 0.5), q(mr, 0.9), q(tr, 0.9), q(angle, 0.5),
                   wideText(wide, mWide, tWide, scenes).c_str());
      std::fflush(md);
      std::fprintf(stderr, "%s %s done\n", camera.modelName(), speed.name);
    }
  }
  if (md != stdout) report::closeOutput(md);
  return 0;
}
