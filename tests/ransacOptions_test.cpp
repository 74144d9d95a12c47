// The option table of ransacOptionTable.h and what comes from it: invalidOption at the edges of
// every range and in the order of the struct, the front ends' ranks, and the mappings the front
// ends share (the option of a refused status, the names of the motion models).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "quorv/ransac.h"
#include "quorv/ransacOptionInfo.h"

using namespace quorv;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
  const char* what;
  std::function<void(RansacOptions&)> change;
  RansacOption expected;
};

TEST(RansacOptions, InvalidOptionAtTheEdgesOfEachRange) {
  const Case cases[] = {
      {"threshold 0", [](RansacOptions& o) { o.threshold = 0.0; }, RansacOption::threshold},
      {"threshold tiny", [](RansacOptions& o) { o.threshold = 1e-300; }, RansacOption::none},
      {"threshold inf", [](RansacOptions& o) { o.threshold = kInf; }, RansacOption::threshold},
      {"threshold NaN", [](RansacOptions& o) { o.threshold = kNaN; }, RansacOption::threshold},
      {"maxIterations 0", [](RansacOptions& o) { o.maxIterations = 0; },
       RansacOption::maxIterations},
      {"maxIterations 1", [](RansacOptions& o) { o.maxIterations = 1, o.minIterations = 1; },
       RansacOption::none},
      {"minIterations -1", [](RansacOptions& o) { o.minIterations = -1; },
       RansacOption::minIterations},
      {"minIterations 0", [](RansacOptions& o) { o.minIterations = 0; }, RansacOption::none},
      {"minIterations above", [](RansacOptions& o) { o.minIterations = o.maxIterations + 1; },
       RansacOption::minIterationsAboveMax},
      {"minIterations at max", [](RansacOptions& o) { o.minIterations = o.maxIterations; },
       RansacOption::none},
      {"confidence 0", [](RansacOptions& o) { o.confidence = 0.0; }, RansacOption::confidence},
      {"confidence 1", [](RansacOptions& o) { o.confidence = 1.0; }, RansacOption::confidence},
      {"minInliers 4", [](RansacOptions& o) { o.minInliers = 4; }, RansacOption::minInliers},
      {"significance 0", [](RansacOptions& o) { o.significance = 0.0; },
       RansacOption::significance},
      {"significance 1", [](RansacOptions& o) { o.significance = 1.0; }, RansacOption::none},
      {"lossScale -0", [](RansacOptions& o) { o.lossScale = -0.0; }, RansacOption::none},
      {"lossScale -1", [](RansacOptions& o) { o.lossScale = -1.0; }, RansacOption::lossScale},
      {"lossScale inf", [](RansacOptions& o) { o.lossScale = kInf; }, RansacOption::lossScale},
      {"no solver", [](RansacOptions& o) { o.minimalSolver = nullptr; },
       RansacOption::minimalSolver},
      {"verticalSigma 0", [](RansacOptions& o) { o.verticalSigma = 0.0; }, RansacOption::none},
      {"verticalSigma inf", [](RansacOptions& o) { o.verticalSigma = kInf; },
       RansacOption::verticalSigma},
      // Options without a range are never refused here, whatever their value.
      {"seed", [](RansacOptions& o) { o.seed = ~std::uint64_t{0}; }, RansacOption::none},
      {"lineTime", [](RansacOptions& o) { o.lineTime = -1.0; }, RansacOption::none},
      // The first option out of range in the order of the struct.
      {"minInliers before lossScale",
       [](RansacOptions& o) { o.lossScale = -1.0, o.minInliers = 0; }, RansacOption::minInliers},
      {"above max before confidence",
       [](RansacOptions& o) { o.confidence = 2.0, o.minIterations = o.maxIterations + 1; },
       RansacOption::minIterationsAboveMax},
  };
  EXPECT_EQ(invalidOption(RansacOptions{}), RansacOption::none);
  for (const Case& c : cases) {
    RansacOptions o;
    c.change(o);
    EXPECT_EQ(invalidOption(o), c.expected) << c.what;
  }
}

TEST(RansacOptions, EveryCheckedOptionHasItsRow) {
  for (const RansacOption option :
       {RansacOption::threshold, RansacOption::maxIterations, RansacOption::minIterations,
        RansacOption::confidence, RansacOption::minInliers, RansacOption::significance,
        RansacOption::lossScale, RansacOption::minimalSolver, RansacOption::verticalSigma}) {
    ASSERT_LT(optionRow(option), kRansacOptionCount);
  }
  EXPECT_STREQ(kRansacOptions[optionRow(RansacOption::lossScale)].name, "lossScale");
  EXPECT_EQ(optionRow(RansacOption::none), kRansacOptionCount);
  EXPECT_EQ(optionRow(RansacOption::minIterationsAboveMax), kRansacOptionCount);
}

TEST(RansacOptions, FrontEndsListTheirOptionsInTheirOrder) {
  std::string python, mex;
  for (std::size_t k = 0; k < kPythonOptions.size; ++k)
    python += std::string(k ? " " : "") + kRansacOptions[kPythonOptions.index[k]].pyName;
  for (std::size_t k = 0; k < kMexOptions.size; ++k)
    mex += std::string(k ? " " : "") + kRansacOptions[kMexOptions.index[k]].name;
  EXPECT_EQ(python,
            "max_iterations min_iterations confidence seed local_optimisation refine loss_scale "
            "min_inliers significance K distortion line_time reference_line world_vertical "
            "motion_model vertical_sigma scan_times camera readout upright_proposals");
  EXPECT_EQ(mex,
            "maxIterations minIterations confidence seed refine localOptimisation lossScale "
            "minInliers significance K distortion lineTime referenceLine worldVertical "
            "motionModel verticalSigma scanTimes camera readout uprightProposals");
}

TEST(RansacOptions, StatusOptionStartsTheStatusMessage) {
  for (int s = 0; s <= static_cast<int>(RansacStatus::pixelsWithoutRay); ++s) {
    const RansacStatus status = static_cast<RansacStatus>(s);
    const char* option = statusOption(status);
    if (option == nullptr) continue;
    const std::string message = statusMessage(status);
    EXPECT_EQ(message.substr(0, message.find(' ')), option) << statusName(status);
  }
  EXPECT_STREQ(statusOption(RansacStatus::distortionTooStrong), "distortion");
  EXPECT_STREQ(statusOption(RansacStatus::invalidCameraMatrix), "K");
  EXPECT_STREQ(statusOption(RansacStatus::pixelsOutsideImage), "camera");
  EXPECT_STREQ(statusOption(RansacStatus::invalidReadout), "readout");
  EXPECT_EQ(statusOption(RansacStatus::invalidOptions), nullptr);
  EXPECT_EQ(statusOption(RansacStatus::notSignificant), nullptr);
}

TEST(RansacOptions, MotionModelNamesRoundTrip) {
  for (const MotionModel m : {MotionModel::exact, MotionModel::linear, MotionModel::none}) {
    MotionModel read = m == MotionModel::exact ? MotionModel::none : MotionModel::exact;
    ASSERT_TRUE(motionModelFromName(motionModelName(m), read)) << motionModelName(m);
    EXPECT_EQ(read, m);
  }
  MotionModel unchanged = MotionModel::linear;
  for (const char* name : {"", "Exact", "exactly", "linear "})
    EXPECT_FALSE(motionModelFromName(name, unchanged)) << name;
  EXPECT_EQ(unchanged, MotionModel::linear);
}

}  // namespace
