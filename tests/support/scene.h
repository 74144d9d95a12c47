// Exact scenes generated from the camera model, for tests and benchmarks:
// lambda_i (u_i, v_i, 1) = (I + s_i [w]x) R X_i + C + s_i t, with R (0, 1, 0) = g / |g|.
#pragma once

#include <Eigen/Core>
#include <random>

namespace quorv::testing {

struct SceneOptions {
  double maxAngleAboutVertical = 160.0 * 3.14159265358979323846 / 180.0;
  double levelShare = 0.1;            // share of scenes with g exactly along +-(0, 1, 0)
  double minAngularSpeed = 0.02, maxAngularSpeed = 0.3;  // per unit of scan line
  double minLinearSpeed = 0.02, maxLinearSpeed = 0.3;
  double imageHalfWidth = 0.6;        // calibrated coordinates
  double minDepth = 2.0, maxDepth = 8.0;
  double translationBox = 2.0;        // C uniform in [-box, box]^3, |C| >= 0.5
};

struct Scene {
  Eigen::Vector3d g;  // vertical direction in camera coordinates
  Eigen::Matrix3d R;
  Eigen::Vector3d w, t, C;
  double X[15];       // 3x5, column-major
  double u[10];       // 2x5, column-major
  int shutterFlag;
};

// The alignment rotation by the half-angle formula, independent of the solver's: the
// smallest rotation carrying (0, 1, 0) onto n (|n| = 1, n2 > -1), and diag(1, -1, -1) for
// n = (0, -1, 0).
Eigen::Matrix3d referenceAlignment(const Eigen::Vector3d& n);

// Rotation by phi about the vertical axis (0, 1, 0), as the solver parametrises it.
Eigen::Matrix3d rotationAboutY(double phi);

Eigen::Matrix3d crossMatrix(const Eigen::Vector3d& v);

// A random vertical direction (uniform on the sphere away from (0, -1, 0), or exactly
// level with probability levelShare), a rotation about it within the given angle, velocities
// of the given sizes and five points in front of the camera.
Scene makeScene(std::mt19937_64& rng, int shutterFlag, const SceneOptions& options = {});

// The scene's five points and camera for a given pose; the image points are drawn at random.
Scene makeSceneWithPose(std::mt19937_64& rng, int shutterFlag, const Eigen::Vector3d& g,
                        const Eigen::Matrix3d& R, const Eigen::Vector3d& w,
                        const Eigen::Vector3d& t, const Eigen::Vector3d& C,
                        const SceneOptions& options = {});

struct Solutions {
  int n = 0;
  double R[9 * 8], w[3 * 8], t[3 * 8], C[3 * 8];
};

// Largest relative error of R, w, t and C of solution j against the scene's truth.
double solutionError(const Scene& scene, const Solutions& s, int j);

// Smallest solutionError over the solutions (infinity when there is none).
double truthError(const Scene& scene, const Solutions& s);

}  // namespace quorv::testing
