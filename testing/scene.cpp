#include "testing/scene.h"

#include <Eigen/Dense>
#include <cmath>
#include <limits>

#include "misc/constants.h"
#include "solver/alignmentRotation.h"

namespace quorv::testkit {

Eigen::Matrix3d crossMatrix(const Eigen::Vector3d& v) {
  Eigen::Matrix3d m;
  // clang-format off
  m << 0.0, -v.z(), v.y(),
       v.z(), 0.0, -v.x(),
       -v.y(), v.x(), 0.0;
  // clang-format on
  return m;
}

Eigen::Matrix3d referenceAlignment(const Eigen::Vector3d& n) {
  const Eigen::Vector3d e(0.0, 1.0, 0.0);
  const Eigen::Vector3d v = e.cross(n);
  const double sine = v.norm();
  if (sine == 0.0) {
    if (n.y() > 0.0) return Eigen::Matrix3d::Identity();
    return Eigen::Vector3d(1, -1, -1).asDiagonal();
  }
  return Eigen::AngleAxisd(std::atan2(sine, e.dot(n)), v / sine).toRotationMatrix();
}

double uniform(std::mt19937_64& rng, double a, double b) {
  return std::uniform_real_distribution<double>(a, b)(rng);
}

Eigen::Vector3d randomDirection(std::mt19937_64& rng) {
  std::normal_distribution<double> normal;
  Eigen::Vector3d d;
  do d = Eigen::Vector3d(normal(rng), normal(rng), normal(rng));
  while (d.norm() < 1e-3);
  return d.normalized();
}

Eigen::Vector3d randomTranslation(std::mt19937_64& rng, double box) {
  Eigen::Vector3d C;
  do {
    for (int k = 0; k < 3; ++k) C[k] = uniform(rng, -box, box);
  } while (C.norm() < 0.5);
  return C;
}

Eigen::Vector3d linearModelPoint(const Eigen::Vector2d& uv, double depth, int shutterFlag,
                                 const Eigen::Matrix3d& R, const Eigen::Vector3d& w,
                                 const Eigen::Vector3d& t, const Eigen::Vector3d& C) {
  const double s = shutterFlag != 0 ? uv.y() : uv.x();
  const Eigen::Vector3d Y = depth * Eigen::Vector3d(uv.x(), uv.y(), 1.0);
  const Eigen::Matrix3d motion = Eigen::Matrix3d::Identity() + s * crossMatrix(w);
  return R.transpose() * motion.partialPivLu().solve(Y - C - s * t);
}

Scene makeSceneWithPose(std::mt19937_64& rng, int shutterFlag, const Eigen::Vector3d& g,
                        const Eigen::Matrix3d& R, const Eigen::Vector3d& w,
                        const Eigen::Vector3d& t, const Eigen::Vector3d& C, const SceneOptions& o) {
  Scene scene;
  scene.g = g;
  scene.R = R;
  scene.w = w;
  scene.t = t;
  scene.C = C;
  scene.shutterFlag = shutterFlag;
  for (int i = 0; i < 5; ++i) {
    // Choose the image point and depth, then place the world point on that ray at the scan
    // line the point itself is seen on.
    const double ui = uniform(rng, -o.imageHalfWidth, o.imageHalfWidth);
    const double vi = uniform(rng, -o.imageHalfWidth, o.imageHalfWidth);
    const double depth = uniform(rng, o.minDepth, o.maxDepth);
    const Eigen::Vector3d Xi =
        linearModelPoint(Eigen::Vector2d(ui, vi), depth, shutterFlag, R, w, t, C);
    for (int k = 0; k < 3; ++k) scene.X[3 * i + k] = Xi[k];
    scene.u[2 * i] = ui;
    scene.u[2 * i + 1] = vi;
  }
  return scene;
}

SceneOptions tiltedScenes() {
  SceneOptions o;
  o.vertical = VerticalDraw::tilted;
  o.maxAngleAboutVertical = kPi;
  o.minAngularSpeed = 0.03;
  o.maxAngularSpeed = 0.3;
  o.minLinearSpeed = 0.01;
  o.maxLinearSpeed = 0.1;
  return o;
}

SceneOptions nearlyDownScenes() {
  SceneOptions o = tiltedScenes();
  o.vertical = VerticalDraw::nearlyDown;
  return o;
}

namespace {

// Straight down, (0, -1, 0), tilted by the given angle towards the given azimuth.
Eigen::Vector3d tiltedDown(double tilt, double azimuth) {
  return {std::sin(tilt) * std::cos(azimuth), -std::cos(tilt), std::sin(tilt) * std::sin(azimuth)};
}

}  // namespace

Scene makeScene(std::mt19937_64& rng, int shutterFlag, const SceneOptions& o) {
  Eigen::Vector3d n;
  if (o.vertical == VerticalDraw::tilted) {
    n = randomVertical(rng, o.maxTilt);
  } else if (o.vertical == VerticalDraw::nearlyDown) {
    const bool exactlyDown = uniform(rng, 0.0, 1.0) < o.exactlyDownShare;
    const double logTilt = uniform(rng, std::log(o.minDownTilt), std::log(o.maxDownTilt));
    const double azimuth = uniform(rng, -kPi, kPi);
    n = exactlyDown ? Eigen::Vector3d(0.0, -1.0, 0.0) : tiltedDown(std::exp(logTilt), azimuth);
  } else if (uniform(rng, 0.0, 1.0) < o.levelShare) {
    n = Eigen::Vector3d(0.0, uniform(rng, 0.0, 1.0) < 0.5 ? 1.0 : -1.0, 0.0);
  } else {
    do n = randomDirection(rng);
    while (n.y() < -0.99);
  }
  const double length = uniform(rng, 0.1, 10.0);
  const Eigen::Vector3d g = length * n;
  const bool halfTurn = o.halfTurnShare > 0.0 && uniform(rng, 0.0, 1.0) < o.halfTurnShare;
  const Eigen::Matrix3d Ry =
      halfTurn ? Eigen::Matrix3d(Eigen::Vector3d(-1.0, 1.0, -1.0).asDiagonal())
               : rotationAboutVertical(uniform(rng, -1.0, 1.0) * o.maxAngleAboutVertical);
  const Eigen::Matrix3d R = referenceAlignment(n) * Ry;
  const Eigen::Vector3d w =
      uniform(rng, o.minAngularSpeed, o.maxAngularSpeed) * randomDirection(rng);
  const Eigen::Vector3d t = uniform(rng, o.minLinearSpeed, o.maxLinearSpeed) * randomDirection(rng);
  const Eigen::Vector3d C = randomTranslation(rng, o.translationBox);
  return makeSceneWithPose(rng, shutterFlag, g, R, w, t, C, o);
}

Eigen::Matrix3d rotationExp(const Eigen::Vector3d& v) {
  const double angle = v.norm();
  if (angle == 0.0) return Eigen::Matrix3d::Identity();
  return Eigen::AngleAxisd(angle, v / angle).toRotationMatrix();
}

Eigen::Vector3d randomVertical(std::mt19937_64& rng, double maxTilt) {
  const double tilt = uniform(rng, 0.0, maxTilt);
  const double azimuth = uniform(rng, -kPi, kPi);
  return {std::sin(tilt) * std::cos(azimuth), std::cos(tilt), std::sin(tilt) * std::sin(azimuth)};
}

void drawPose(std::mt19937_64& rng, double maxTilt, double maxAngleAboutVertical,
              double angularSpeed, double linearSpeed, PointScene& scene) {
  const Eigen::Vector3d n = randomVertical(rng, maxTilt);
  scene.g = n;
  scene.R = referenceAlignment(n) *
            rotationAboutVertical(uniform(rng, -1.0, 1.0) * maxAngleAboutVertical);
  scene.w = angularSpeed * randomDirection(rng);
  scene.t = linearSpeed * randomDirection(rng);
  scene.C = randomTranslation(rng, 2.0);
}

PointScene makeTrueScene(std::mt19937_64& rng, int shutterFlag, const TrueSceneOptions& o) {
  PointScene scene;
  scene.shutterFlag = shutterFlag;
  drawPose(rng, o.maxTilt, o.maxAngleAboutVertical, o.angularSpeed, o.linearSpeed, scene);

  scene.X.resize(3, o.points);
  scene.u.resize(2, o.points);
  scene.uExact.resize(2, o.points);
  const double sigma = o.noisePixels / o.focalPixels;
  std::normal_distribution<double> noise;
  for (int i = 0; i < o.points; ++i) {
    // Place the point on the ray of (ui, vi) at the pose of scan line s(ui, vi); that is the
    // image point it is seen at, since it is exposed exactly then.
    Eigen::Vector2d uv;
    // clang-format off
    uv << uniform(rng, -o.imageHalfWidth, o.imageHalfWidth),
        uniform(rng, -o.imageHalfWidth, o.imageHalfWidth);
    const double depth = uniform(rng, o.minDepth, o.maxDepth);
    // clang-format on
    const double s = shutterFlag != 0 ? uv.y() : uv.x();
    const Eigen::Matrix3d Rs = rotationExp(s * scene.w) * scene.R;
    const Eigen::Vector3d Y = depth * Eigen::Vector3d(uv.x(), uv.y(), 1.0);
    scene.X.col(i) = Rs.transpose() * (Y - scene.C - s * scene.t);
    scene.uExact.col(i) = uv;
    scene.u.col(i) = uv;
    if (sigma > 0.0) scene.u.col(i) += sigma * Eigen::Vector2d(noise(rng), noise(rng));
  }
  return scene;
}

double solutionError(const Scene& scene, const Solutions& s, int j) {
  const Eigen::Map<const Eigen::Matrix3d> R(s.R + 9 * j);
  const Eigen::Map<const Eigen::Vector3d> w(s.w + 3 * j), t(s.t + 3 * j), C(s.C + 3 * j);
  double e = (R - scene.R).norm() / scene.R.norm();
  e = std::max(e, (w - scene.w).norm() / scene.w.norm());
  e = std::max(e, (t - scene.t).norm() / scene.t.norm());
  e = std::max(e, (C - scene.C).norm() / scene.C.norm());
  return std::isnan(e) ? std::numeric_limits<double>::infinity() : e;
}

double truthError(const Scene& scene, const Solutions& s) {
  double best = std::numeric_limits<double>::infinity();
  for (int j = 0; j < s.n; ++j) best = std::min(best, solutionError(scene, s, j));
  return best;
}

}  // namespace quorv::testkit
