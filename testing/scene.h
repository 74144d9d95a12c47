// Exact scenes generated from the camera model, for tests and benchmarks:
// lambda_i (u_i, v_i, 1) = (I + s_i [w]x) R X_i + C + s_i t, with R (0, 1, 0) = g / |g|.
#pragma once

#include <Eigen/Core>
#include <random>

#include "misc/constants.h"
#include "quorv/solvePose.h"

namespace quorv::testkit {

// Where makeScene draws the vertical direction g / |g| from.
enum class VerticalDraw {
  // Uniform on the sphere away from straight down ((0, -1, 0)), exactly level with probability
  // levelShare.
  anywhere,
  // Tilted by up to maxTilt from (0, 1, 0) (randomVertical).
  tilted,
  // Within minDownTilt to maxDownTilt of straight down, the tilt log-uniform, or exactly
  // straight down with probability exactlyDownShare.
  nearlyDown,
};

struct SceneOptions {
  VerticalDraw vertical = VerticalDraw::anywhere;
  double maxTilt = 60.0 * quorv::kPi / 180.0;                             // VerticalDraw::tilted
  double minDownTilt = 1e-9, maxDownTilt = 1.0, exactlyDownShare = 0.05;  // nearlyDown
  double maxAngleAboutVertical = 160.0 * quorv::kPi / 180.0;
  double levelShare = 0.1;  // share of scenes with g exactly along +-(0, 1, 0)
  // Share of scenes turned by exactly 180 degrees about the vertical (Ry = diag(-1, 1, -1))
  // instead of an angle up to maxAngleAboutVertical; at 0 no random number is drawn for it.
  double halfTurnShare = 0.0;
  double minAngularSpeed = 0.02, maxAngularSpeed = 0.3;  // per unit of scan line
  double minLinearSpeed = 0.02, maxLinearSpeed = 0.3;
  double imageHalfWidth = 0.6;  // calibrated coordinates
  double minDepth = 2.0, maxDepth = 8.0;
  double translationBox = 2.0;  // C uniform in [-box, box]^3, |C| >= 0.5
};

// The two classes of exact scenes of the solver's accuracy report and tests: any angle about the
// vertical, |w| up to 0.3 and |t| up to 0.1 per unit of scan line (from a tenth of that, so that
// their relative errors stay meaningful), and the vertical tilted by up to 60 degrees
// (tiltedScenes) or within 1e-9 to 1 radian of straight down, 5% of them exactly down
// (nearlyDownScenes).
SceneOptions tiltedScenes();
SceneOptions nearlyDownScenes();

struct Scene {
  Eigen::Vector3d g;  // vertical direction in camera coordinates
  Eigen::Matrix3d R;
  Eigen::Vector3d w, t, C;
  double X[15];  // 3x5, column-major
  double u[10];  // 2x5, column-major
  int shutterFlag;
};

// The alignment rotation computed independently of the solver (axis e x n, angle by atan2):
// the smallest rotation carrying e = (0, 1, 0) onto n (|n| = 1); the identity for n = e and
// diag(1, -1, -1) for n = -e.
Eigen::Matrix3d referenceAlignment(const Eigen::Vector3d& n);

Eigen::Matrix3d crossMatrix(const Eigen::Vector3d& v);

// Uniform in [a, b).
double uniform(std::mt19937_64& rng, double a, double b);

// Uniform on the unit sphere.
Eigen::Vector3d randomDirection(std::mt19937_64& rng);

// A vertical direction tilted by up to maxTilt from (0, 1, 0), in any azimuth.
Eigen::Vector3d randomVertical(std::mt19937_64& rng, double maxTilt);

// The translation C of a scene's camera: uniform in [-box, box]^3, redrawn while |C| < 0.5.
Eigen::Vector3d randomTranslation(std::mt19937_64& rng, double box);

// The world point seen at the calibrated image point (u, v) at the given depth by the
// linearised camera model, at the pose of its own scan line s (v when shutterFlag is non-zero,
// u otherwise): X = R^T (I + s [w]x)^-1 (depth (u, v, 1) - C - s t).
Eigen::Vector3d linearModelPoint(const Eigen::Vector2d& uv, double depth, int shutterFlag,
                                 const Eigen::Matrix3d& R, const Eigen::Vector3d& w,
                                 const Eigen::Vector3d& t, const Eigen::Vector3d& C);

// A random vertical direction (options.vertical), a rotation about it within the given angle (or
// the half-turn, with probability halfTurnShare), velocities of the given sizes and five points in
// front of the camera.
Scene makeScene(std::mt19937_64& rng, int shutterFlag, const SceneOptions& options = {});

// The scene's five points and camera for a given pose; the image points are drawn at random.
Scene makeSceneWithPose(std::mt19937_64& rng, int shutterFlag, const Eigen::Vector3d& g,
                        const Eigen::Matrix3d& R, const Eigen::Vector3d& w,
                        const Eigen::Vector3d& t, const Eigen::Vector3d& C,
                        const SceneOptions& options = {});

// Exponential map of a rotation vector.
Eigen::Matrix3d rotationExp(const Eigen::Vector3d& v);

// A scene from a true rolling shutter and a real camera, for accuracy studies: the pose
// changes along the scan line as R(s) = exp(s [w]x) R and C(s) = C + s t (not the linearised
// I + s [w]x), each point is exposed at the scan line of its own image point, and Gaussian noise of
// noisePixels / focalPixels is added to both image coordinates. Points lie 2 to 8 units in front of
// the camera, image points within imageHalfWidth. R, w, t, C of the Scene are the truth at s = 0.
struct TrueSceneOptions {
  int points = 5;
  double noisePixels = 0.0;
  double focalPixels = 1000.0;
  double angularSpeed = 0.0;  // |w|, radians per unit of scan line
  double linearSpeed = 0.0;   // |t|
  double imageHalfWidth = 0.6;
  double minDepth = 2.0, maxDepth = 8.0;
  double maxAngleAboutVertical = 160.0 * quorv::kPi / 180.0;
  double maxTilt = 30.0 * quorv::kPi / 180.0;  // of g away from (0, 1, 0)
};

// A scene of many correspondences, from the true rolling shutter (makeTrueScene) or from the
// linearised model (makeModelScene, outliers.h); R, w, t, C are the truth at s = 0.
struct PointScene {
  Eigen::Vector3d g;
  Eigen::Matrix3d R;
  Eigen::Vector3d w, t, C;
  Eigen::Matrix3Xd X;  // world points
  Eigen::Matrix2Xd u;  // noisy calibrated image points
  Eigen::Matrix2Xd uExact;
  int shutterFlag;
};

PointScene makeTrueScene(std::mt19937_64& rng, int shutterFlag, const TrueSceneOptions& options);

// The pose of a scene of many points: a vertical tilted by up to maxTilt in any azimuth, an
// angle about it up to maxAngleAboutVertical either way, w and t of the given sizes in random
// directions, C from randomTranslation with a box of 2. Writes g, R, w, t and C of scene.
void drawPose(std::mt19937_64& rng, double maxTilt, double maxAngleAboutVertical,
              double angularSpeed, double linearSpeed, PointScene& scene);

struct Solutions {
  int n = 0;
  double R[9 * kMaxPoseSolutions], w[3 * kMaxPoseSolutions], t[3 * kMaxPoseSolutions],
      C[3 * kMaxPoseSolutions];
};

// Largest relative error of R, w, t and C of solution j against the scene's truth.
double solutionError(const Scene& scene, const Solutions& s, int j);

// Smallest solutionError over the solutions (infinity when there is none).
double truthError(const Scene& scene, const Solutions& s);

}  // namespace quorv::testkit
