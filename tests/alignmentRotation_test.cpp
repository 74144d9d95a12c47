#include "solver/alignmentRotation.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>

#include "testing/scene.h"

namespace {

using quorv::computeAlignmentRotation;

Eigen::Matrix3d rows(std::initializer_list<double> r) {
  Eigen::Matrix3d m;
  auto it = r.begin();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = *it++;
  return m;
}

struct AlignmentCase {
  const char* name;
  Eigen::Vector3d g;
  Eigen::Matrix3d Ra;
};

// Expected matrices worked out by hand from the axis k = (-g3, 0, g1) / sqrt(g1^2 + g3^2) and
// the angle acos(g2 / |g|).
std::vector<AlignmentCase> alignmentCases() {
  const double c = 2.0 / std::sqrt(14.0), r14 = 1.0 / std::sqrt(14.0);
  return {
      {"first axis", {1, 0, 0}, rows({0, 1, 0, -1, 0, 0, 0, 0, 1})},
      {"third axis", {0, 0, 2}, rows({1, 0, 0, 0, 0, -1, 0, 1, 0})},
      {"general",
       {1, 2, 3},
       rows({c + (1 - c) * 9 / 10, r14, -(1 - c) * 3 / 10, -r14, 2 * r14, -3 * r14,
             -(1 - c) * 3 / 10, 3 * r14, c + (1 - c) / 10})},
      // Along the vertical axis the rotation axis is undefined: no alignment, or a half-turn.
      {"level, up", {0, 1, 0}, Eigen::Matrix3d::Identity()},
      {"level, up, long", {0, 7.5, 0}, Eigen::Matrix3d::Identity()},
      {"level, down", {0, -3, 0}, rows({1, 0, 0, 0, -1, 0, 0, 0, -1})},
      // g1^2 + g3^2 underflows to zero: as level as a double can tell.
      {"level, underflowing tilt", {1e-170, 1, 0}, Eigen::Matrix3d::Identity()},
  };
}

TEST(ComputeAlignmentRotation, WorkedExamples) {
  for (const AlignmentCase& c : alignmentCases()) {
    const Eigen::Matrix3d Ra = computeAlignmentRotation(c.g.data());
    EXPECT_LT((Ra - c.Ra).norm(), 1e-15) << c.name << "\n" << Ra;
    EXPECT_LT((Ra * Eigen::Vector3d::UnitY() - c.g.normalized()).norm(), 1e-15) << c.name;
  }
}

TEST(ComputeAlignmentRotation, RandomDirectionsGiveRotationsCarryingTheVerticalOntoG) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> normal;
  for (int k = 0; k < 1000; ++k) {
    const Eigen::Vector3d g(normal(rng), normal(rng), normal(rng));
    const Eigen::Matrix3d Ra = computeAlignmentRotation(g.data());
    EXPECT_LT((Ra.transpose() * Ra - Eigen::Matrix3d::Identity()).norm(), 1e-14);
    EXPECT_NEAR(Ra.determinant(), 1.0, 1e-14);
    EXPECT_LT((Ra.col(1) - g.normalized()).norm(), 1e-12) << g.transpose();
    // The rotation axis is horizontal and perpendicular to g: Ra is the smallest rotation.
    EXPECT_LT((Ra - quorv::testkit::referenceAlignment(g.normalized())).norm(), 1e-12);

    const Eigen::Vector3d scaled = 5.0 * g;
    EXPECT_LT((computeAlignmentRotation(scaled.data()) - Ra).norm(), 1e-14);
    const Eigen::Vector3d opposite = -g;
    EXPECT_LT((computeAlignmentRotation(opposite.data()).col(1) + Ra.col(1)).norm(), 1e-12);
  }
}

TEST(ComputeAlignmentRotation, DirectionlessInputGivesNaN) {
  const double cases[][3] = {{0, 0, 0}, {NAN, 1, 0}, {0, NAN, 0}, {INFINITY, 1, 0}};
  for (const auto& g : cases) {
    const Eigen::Matrix3d Ra = computeAlignmentRotation(g);
    EXPECT_FALSE(Ra.allFinite()) << g[0] << " " << g[1] << " " << g[2];
  }
  const double zero[3] = {0, 0, 0};
  EXPECT_TRUE(computeAlignmentRotation(zero).array().isNaN().all());
}

// The rotation between two directions carries one onto the other, for directions at any angle,
// opposite ones included, and is a rotation.
TEST(RotationBetween, CarriesOneDirectionOntoTheOther) {
  std::mt19937_64 rng(5);
  const Eigen::Vector3d a0 = quorv::testkit::randomDirection(rng);
  struct Case {
    const char* name;
    Eigen::Vector3d a, b;
  };
  const Case cases[] = {
      {"random", 2.0 * a0, 0.5 * quorv::testkit::randomDirection(rng)},
      {"the same", a0, 3.0 * a0},
      {"opposite", a0, -a0},
      {"opposite to rounding", a0, -(a0 + Eigen::Vector3d(1e-14, 0.0, 0.0))},
      {"opposite along an axis", Eigen::Vector3d::UnitY(), -Eigen::Vector3d::UnitY()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Eigen::Matrix3d R = quorv::rotationBetween(c.a, c.b);
    EXPECT_LT((R * c.a.normalized() - c.b.normalized()).norm(), 1e-12);
    EXPECT_LT((R.transpose() * R - Eigen::Matrix3d::Identity()).norm(), 1e-14);
    EXPECT_NEAR(R.determinant(), 1.0, 1e-14);
  }
}

}  // namespace
