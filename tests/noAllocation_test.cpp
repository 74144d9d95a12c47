// A test program of its own: allocationCounter.cpp replaces the heap functions of the whole
// process and counts every request, so a solver call can be shown to make none.
#include <gtest/gtest.h>

#include <Eigen/Core>
#include <cstdlib>
#include <limits>
#include <vector>

#include "quorv/camera.h"
#include "quorv/pose.h"
#include "quorv/solvePose.h"
#include "testing/allocationCounter.h"
#include "testing/hardScenes.h"
#include "testing/scene.h"
#include "testing/solutionSets.h"

using namespace quorv::testkit;
using quorv::PoseSolver;

namespace {

// Scenes of every kind the solver meets: exact ones of both shutter directions, the hard ones
// (a near-singular block, solutions refined in the final check), and ones whose numbers are not
// finite or whose points coincide (the reductions' fallbacks).
std::vector<Scene> scenes() {
  std::mt19937_64 rng(21);
  std::vector<Scene> out;
  for (int k = 0; k < 300; ++k) out.push_back(makeScene(rng, k % 2));
  for (const HardScene& h : kHardScenes) out.push_back(sceneOf(h));
  Scene s = out[0];
  s.X[2] = std::numeric_limits<double>::quiet_NaN();
  out.push_back(s);
  s = out[1];
  for (double& x : s.X) x = 2.0;
  out.push_back(s);
  s = out[2];
  s.g.setZero();
  out.push_back(s);
  return out;
}

long requestsDuring(PoseSolver solver, const std::vector<Scene>& list) {
  double C[3 * kMaxPoseSolutions], t[3 * kMaxPoseSolutions], R[9 * kMaxPoseSolutions],
      w[3 * kMaxPoseSolutions];
  const long before = heapRequests();
  for (const Scene& s : list) solver(s.g.data(), s.X, s.u, 0.0, s.shutterFlag, C, t, R, w);
  return heapRequests() - before;
}

}  // namespace

// The counter sees every kind of request a solver could make: malloc, operator new and a
// dynamic Eigen matrix. Calls go through volatile pointers and sizes, so that no compiler may
// drop them.
TEST(NoAllocation, TheCounterSeesHeapRequests) {
  void* (*volatile allocate)(std::size_t) = std::malloc;
  void (*volatile release)(void*) = std::free;
  void* (*volatile allocateNew)(std::size_t) = ::operator new;
  void (*volatile releaseNew)(void*) = ::operator delete;
  volatile int rows = 7;
  double* volatile data = nullptr;

  const long before = heapRequests();
  release(allocate(24));
  releaseNew(allocateNew(16));
  {
    Eigen::MatrixXd m(rows, 3);
    data = m.data();
  }
  EXPECT_EQ(heapRequests() - before, 3);
  (void)data;
}

TEST(NoAllocation, SolverCallsMakeNoHeapRequest) {
  const std::vector<Scene> list = scenes();
  EXPECT_EQ(requestsDuring(solvePose, list), 0);
  EXPECT_EQ(requestsDuring(solvePoseFast, list), 0);
}

// The Eigen entries return their poses in fixed storage.
TEST(NoAllocation, EigenEntryCallsMakeNoHeapRequest) {
  const std::vector<Scene> list = scenes();
  int solutions = 0;
  const long before = heapRequests();
  for (const Scene& s : list) {
    const Eigen::Matrix<double, 3, 5> X = Eigen::Map<const Eigen::Matrix<double, 3, 5>>(s.X);
    const Eigen::Matrix<double, 2, 5> u = Eigen::Map<const Eigen::Matrix<double, 2, 5>>(s.u);
    solutions += quorv::solvePose(s.g, X, u, s.shutterFlag).size();
    solutions += quorv::solvePoseFast(s.g, X, u, s.shutterFlag).size();
  }
  EXPECT_EQ(heapRequests() - before, 0);
  EXPECT_GT(solutions, 0);
}

// A camera model's project, derivative and unproject work in fixed storage, on pixels that
// unproject and pixels that do not (outside the image, beyond a fold).
TEST(NoAllocation, CameraModelCallsMakeNoHeapRequest) {
  using quorv::Camera;
  const double opencv[] = {505, 498, 322, 241, -0.28, 0.09, 1e-3, -6e-4};
  const double fisheye[] = {600,  600, 704,  703,  0.4,   -0.5, 0.2,   1.0,
                            -1.6, 0.6, 5e-4, 2e-5, -2e-5, 3e-4, -6e-4, 4e-5};
  const Camera cameras[] = {
      Camera::create("OPENCV", 640, 480, opencv, 8).camera,
      Camera::create("RAD_TAN_THIN_PRISM_FISHEYE", 1408, 1408, fisheye, 16).camera};
  int unprojected = 0, failed = 0;
  const long before = heapRequests();
  for (const Camera& camera : cameras)
    for (int i = -2; i <= 42; ++i) {
      const Eigen::Vector2d pixel(camera.width() * i / 40.0, camera.height() * (40 - i) / 40.0);
      Eigen::Vector2d normalised, back;
      Eigen::Vector3d ray;
      Eigen::Matrix2d J;
      if (camera.unproject(pixel, normalised) && camera.unprojectRay(pixel, ray) &&
          camera.project(normalised, back, &J) && camera.project(ray, back))
        ++unprojected;
      else
        ++failed;
    }
  EXPECT_EQ(heapRequests() - before, 0);
  EXPECT_GT(unprojected, 0);
  EXPECT_GT(failed, 0);
}
