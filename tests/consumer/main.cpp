// Solves one rolling-shutter scene through the public headers: the five-point solve must find
// the true pose, and the robust estimator must recover it from 40 points of which 10 are wrong,
// from calibrated points and from the raw pixels of a camera made from a line of cameras.txt.
// Exits with 0 when all do.
#include <quorv/camera.h>
#include <quorv/pose.h>
#include <quorv/ransac.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cstdio>

namespace {

Eigen::Matrix3d cross(const Eigen::Vector3d& v) {
  Eigen::Matrix3d m;
  m << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
  return m;
}

}  // namespace

int main() {
  // The true pose; the vertical direction in camera coordinates is R (0, 1, 0).
  const Eigen::Matrix3d R =
      (Eigen::AngleAxisd(0.7, Eigen::Vector3d(0.1, 1.0, -0.2).normalized())).toRotationMatrix();
  const Eigen::Vector3d g = R.col(1), w(0.08, -0.15, 0.05), t(0.10, 0.02, -0.06), C(0.4, -0.3, 1.2);

  // World points seen at chosen image points and depths: with s = v, the camera point
  // depth (u, v, 1) equals (I + s [w]x) R X + C + s t.
  const int n = 40;
  Eigen::Matrix3Xd X(3, n);
  Eigen::Matrix2Xd u(2, n);
  for (int i = 0; i < n; ++i) {
    const double a = -0.5 + 0.9 * ((i * 7) % n) / n, b = -0.45 + 0.9 * ((i * 13) % n) / n;
    const double depth = 2.5 + 4.0 * ((i * 11) % n) / n;
    u.col(i) << a, b;
    const Eigen::Vector3d P = depth * Eigen::Vector3d(a, b, 1.0);
    const double s = b;
    X.col(i) =
        R.transpose() * ((Eigen::Matrix3d::Identity() + s * cross(w)).inverse() * (P - C - s * t));
  }

  const quorv::PoseSolutions poses =
      quorv::solvePose(g, X.leftCols<5>(), u.leftCols<5>(), /*shutterFlag=*/1);
  double best = 1e300;
  for (const quorv::Pose& p : poses)
    best = std::min(best, (p.R - R).norm() + (p.w - w).norm() + (p.t - t).norm() +
                              (p.C - C).norm() + (p.center() + R.transpose() * C).norm());
  std::printf("quorv::solvePose: %d solutions, smallest error to the truth %.1e\n", poses.size(),
              best);

  for (int i = 30; i < n; ++i) u.col(i) += Eigen::Vector2d(0.05, -0.04);  // ten wrong points
  quorv::RansacOptions options;
  options.threshold = 1e-3;
  const quorv::RansacResult r =
      quorv::estimatePoseRansac(g.data(), X.data(), u.data(), n, 1, options);
  const double error = r.success() ? (r.pose.R - R).norm() + (r.pose.C - C).norm() : 1e300;
  std::printf("quorv::estimatePoseRansac: %s, %d inliers, error %.1e\n",
              quorv::statusMessage(r.status), r.inlierCount, error);

  // The same points as the raw pixels of a pinhole camera, each exposed at the time of its
  // calibrated scan line: (row - cy) / fy of it, with line time 1 / fy the scan line's unit.
  const quorv::CameraResult camera =
      quorv::Camera::fromColmapLine("1 PINHOLE 1280 960 800 800 640 480");
  Eigen::Matrix2Xd pixels(2, n);
  for (int i = 0; i < n; ++i) {
    Eigen::Vector2d pixel;
    if (!camera.ok() || !camera.camera.project(Eigen::Vector2d(u.col(i)), pixel)) return 1;
    pixels.col(i) = pixel;
  }
  quorv::RansacOptions pixelOptions;
  pixelOptions.threshold = 0.8;  // pixels
  pixelOptions.camera = camera.camera;
  pixelOptions.lineTime = 1.0 / 800;
  const quorv::RansacResult p =
      quorv::estimatePoseRansac(g.data(), X.data(), pixels.data(), n, 1, pixelOptions);
  const double pixelError = p.success() ? (p.pose.R - R).norm() + (p.pose.C - C).norm() : 1e300;
  std::printf("quorv::estimatePoseRansac through %s: %s, %d inliers, error %.1e\n",
              camera.camera.modelName(), quorv::statusMessage(p.status), p.inlierCount, pixelError);

  return best < 1e-8 && r.success() && r.inlierCount == 30 && error < 1e-8 && p.success() &&
                 p.inlierCount == 30 && pixelError < 1e-8
             ? 0
             : 1;
}
