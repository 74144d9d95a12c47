// The camera models of camera/cameraModels.h: project and unproject inverse to each other across
// the image, the derivative against central differences, construction errors, pixels that have
// no ray, and the lines of COLMAP's cameras.txt.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "quorv/camera.h"

using namespace quorv;

namespace {

struct ModelCase {
  const char* model;
  int width, height;
  std::vector<double> params;
  bool past90;  // whether the image reaches rays 90 degrees or more off the axis
  // The pixels of kKnownPoints, from an evaluation of the model's formula apart from this code
  // (OpenCV's projectPoints and fisheye::projectPoints for the OpenCV models).
  Eigen::Vector2d known[2];
};

const Eigen::Vector3d kKnownPoints[2] = {{0.3, -0.2, 1.0}, {-0.45, 0.35, 0.8}};

// Realistic parameters of each model: perspective lenses on 640x480, fisheyes whose image
// corners lie beyond 90 degrees off the axis, and a lens of the last model whose distortion
// folds inside the image's corners, as calibrated wide lenses often do.
const ModelCase kCases[] = {
    {"SIMPLE_PINHOLE", 640, 480, {500, 320, 240}, false, {{470, 140}, {38.75, 458.75}}},
    {"PINHOLE",
     640,
     480,
     {510, 495, 321.5, 238.2},
     false,
     {{474.5, 139.19999999999999}, {34.625, 454.76249999999993}}},
    {"SIMPLE_RADIAL",
     640,
     480,
     {500, 320, 240, -0.12},
     false,
     {{467.65999999999997, 141.56}, {55.888671875, 445.419921875}}},
    {"RADIAL",
     640,
     480,
     {480, 319, 242, -0.25, 0.08},
     false,
     {{458.51468799999998, 148.990208}, {77.707275390625, 429.672119140625}}},
    {"OPENCV",
     640,
     480,
     {505, 498, 322, 241, -0.28, 0.09, 1e-3, -6e-4},
     false,
     {{468.06130149999996, 145.01438439999998}, {71.140774559020997, 433.5430729949951}}},
    {"OPENCV_FISHEYE",
     1024,
     1024,
     {350, 352, 512, 510, -0.02, 0.005, -0.001, 1e-4},
     true,
     {{612.54065922652535, 442.58988181383444}, {342.14348650411409, 642.86553944567072}}},
    {"FULL_OPENCV",
     640,
     480,
     {505, 498, 322, 241, -0.28, 0.09, 1e-3, -6e-4, -0.01, 0.05, 0.01, 0.002},
     false,
     {{467.088707694032, 145.65379260511159}, {78.373858115005618, 427.99532177911777}}},
    {"FOV",
     640,
     480,
     {400, 402, 320, 240, 0.9},
     false,
     {{443.95390172323039, 156.95088584543561}, {108.47517231064415, 405.3419069771798}}},
    {"SIMPLE_RADIAL_FISHEYE",
     1024,
     1024,
     {360, 512, 512, -0.01},
     true,
     {{615.53011787452158, 442.97992141698558}, {336.73574779811355, 648.31664060146727}}},
    {"RADIAL_FISHEYE",
     1024,
     1024,
     {360, 511, 513, -0.01, 0.001},
     true,
     {{614.5316042450595, 443.97893050329361}, {335.70989465523644, 649.33674860148278}}},
    {"THIN_PRISM_FISHEYE",
     1024,
     1024,
     {360, 358, 511, 513, 0.02, -0.005, 5e-4, -3e-4, 1e-3, -2e-4, 4e-4, -2e-4},
     true,
     {{614.86174015497488, 444.15923199196357}, {333.72790324702385, 650.1641505673914}}},
    {"RAD_TAN_THIN_PRISM_FISHEYE",
     1408,
     1408,
     {600, 600, 704, 703, 0.4, -0.5, 0.2, 1.0, -1.6, 0.6, 5e-4, 2e-5, -2e-5, 3e-4, -6e-4, 4e-5},
     false,
     {{883.97465575425122, 582.99907001380438}, {381.3824524148144, 953.90256004643254}}},
};

Camera cameraOf(const ModelCase& c) {
  const CameraResult r = Camera::create(c.model, c.width, c.height, c.params.data(),
                                        static_cast<int>(c.params.size()));
  EXPECT_TRUE(r.ok()) << r.message;
  return r.camera;
}

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.model; }

class CameraModels : public ::testing::TestWithParam<ModelCase> {};

// Every pixel of a grid over the image: its ray projects back onto it, and so does its
// normalised point where it has one. Every pixel within 0.45 of the image's smaller side of the
// centre must unproject, and rays past 90 degrees appear where the lens reaches them.
TEST_P(CameraModels, UnprojectThenProjectReturnsThePixel) {
  const ModelCase& c = GetParam();
  const Camera camera = cameraOf(c);
  constexpr int kGrid = 41;
  double worst = 0.0;
  int beyond90 = 0;
  for (int i = 0; i < kGrid; ++i)
    for (int j = 0; j < kGrid; ++j) {
      const Eigen::Vector2d pixel(c.width * i / (kGrid - 1.0), c.height * j / (kGrid - 1.0));
      const Eigen::Vector2d centre(0.5 * c.width, 0.5 * c.height);
      Eigen::Vector3d ray;
      Eigen::Vector2d normalised, back;
      const bool hasRay = camera.unprojectRay(pixel, ray);
      if ((pixel - centre).norm() < 0.45 * std::min(c.width, c.height)) {
        EXPECT_TRUE(hasRay) << pixel.transpose();
      }
      if (!hasRay) continue;
      EXPECT_NEAR(ray.norm(), 1.0, 1e-15);
      ASSERT_TRUE(camera.project(ray, back)) << pixel.transpose();
      worst = std::max(worst, (back - pixel).norm());
      if (ray.z() <= 0.0) ++beyond90;
      const bool hasPoint = camera.unproject(pixel, normalised);
      EXPECT_EQ(hasPoint, ray.z() > 1e-9) << pixel.transpose();
      if (!hasPoint) continue;
      EXPECT_NEAR((normalised - ray.head<2>() / ray.z()).norm(), 0.0, 1e-9 * normalised.norm());
      ASSERT_TRUE(camera.project(normalised, back)) << pixel.transpose();
      worst = std::max(worst, (back - pixel).norm());
    }
  EXPECT_LT(worst, 1e-9);
  EXPECT_EQ(beyond90 > 0, c.past90);
  RecordProperty("worst_px", ::testing::PrintToString(worst));
}

// d pixel / d normalised point against central differences at points across the image.
TEST_P(CameraModels, DerivativeMatchesCentralDifferences) {
  const ModelCase& c = GetParam();
  const Camera camera = cameraOf(c);
  std::mt19937 rng(7);
  double worst = 0.0;
  std::uniform_real_distribution<double> radius(0.0, 0.4 * std::min(c.width, c.height)),
      angle(-M_PI, M_PI);
  for (int n = 0; n < 50; ++n) {
    Eigen::Vector2d point, pixel, plus, minus;
    const double r = radius(rng), a = angle(rng);
    const Eigen::Vector2d at(0.5 * c.width + r * std::cos(a), 0.5 * c.height + r * std::sin(a));
    ASSERT_TRUE(camera.unproject(at, point)) << at.transpose();
    Eigen::Matrix2d J, numeric, unprojected;
    ASSERT_TRUE(camera.project(point, pixel, &J));
    // unproject's derivative, from its last Jacobian, is project's.
    ASSERT_TRUE(camera.unproject(at, point, &unprojected));
    EXPECT_LT((unprojected - J).norm(), 1e-12 * J.norm()) << at.transpose();
    const double h = 1e-6 * std::max(1.0, point.norm());
    for (int k = 0; k < 2; ++k) {
      const Eigen::Vector2d step = h * Eigen::Vector2d::Unit(k);
      ASSERT_TRUE(camera.project(Eigen::Vector2d(point + step), plus));
      ASSERT_TRUE(camera.project(Eigen::Vector2d(point - step), minus));
      numeric.col(k) = (plus - minus) / (2 * h);
    }
    worst = std::max(worst, (J - numeric).norm() / J.norm());
    EXPECT_LT((J - numeric).norm(), 1e-6 * J.norm()) << point.transpose() << "\n" << J;
  }
  RecordProperty("worst_relative", ::testing::PrintToString(worst));
}

// The pixels of two points, given in camera coordinates and as normalised points.
TEST_P(CameraModels, ProjectsKnownPoints) {
  const ModelCase& c = GetParam();
  const Camera camera = cameraOf(c);
  for (int i = 0; i < 2; ++i) {
    const Eigen::Vector3d& X = kKnownPoints[i];
    Eigen::Vector2d fromPoint, fromNormalised;
    ASSERT_TRUE(camera.project(X, fromPoint));
    ASSERT_TRUE(camera.project(Eigen::Vector2d(X.head<2>() / X.z()), fromNormalised));
    EXPECT_LT((fromPoint - c.known[i]).norm(), 1e-9) << fromPoint.transpose();
    EXPECT_LT((fromNormalised - c.known[i]).norm(), 1e-9) << fromNormalised.transpose();
  }
}

// The model's cameras.txt line reads back to the same camera.
TEST_P(CameraModels, ColmapLineReadsBack) {
  const Camera camera = cameraOf(GetParam());
  long id = 0;
  const CameraResult r = Camera::fromColmapLine(camera.colmapLine(42), &id);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(id, 42);
  EXPECT_EQ(r.camera.model(), camera.model());
  EXPECT_EQ(r.camera.width(), camera.width());
  EXPECT_EQ(r.camera.height(), camera.height());
  ASSERT_EQ(r.camera.paramCount(), camera.paramCount());
  for (int i = 0; i < camera.paramCount(); ++i) EXPECT_EQ(r.camera.params()[i], camera.params()[i]);
}

INSTANTIATE_TEST_SUITE_P(Models, CameraModels, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           return std::string(info.param.model);
                         });

TEST(CameraModels, EveryModelHasACaseAndItsNameAndCount) {
  ASSERT_EQ(cameraModelCount(), static_cast<int>(std::size(kCases)));
  for (int i = 0; i < cameraModelCount(); ++i) {
    const auto id = static_cast<CameraModelId>(i);
    CameraModelId back;
    ASSERT_TRUE(cameraModelFromName(cameraModelName(id), back));
    EXPECT_EQ(back, id);
    EXPECT_EQ(std::string(cameraModelName(id)), kCases[i].model);
    EXPECT_EQ(cameraModelParamCount(id), static_cast<int>(kCases[i].params.size()));
  }
}

// A field of view tending to 0 is the pinhole, through the series that replaces the quotients.
TEST(CameraModels, FovOfNoFieldIsThePinhole) {
  const double pinhole[] = {400, 402, 320, 240};
  const Camera reference = Camera::create("PINHOLE", 640, 480, pinhole, 4).camera;
  for (const double omega : {0.0, 1e-5, 1e-3}) {
    const double fov[] = {400, 402, 320, 240, omega};
    const Camera camera = Camera::create("FOV", 640, 480, fov, 5).camera;
    for (const Eigen::Vector3d& X : kKnownPoints) {
      Eigen::Vector2d a, b;
      ASSERT_TRUE(camera.project(X, a));
      ASSERT_TRUE(reference.project(X, b));
      EXPECT_LT((a - b).norm(), 500 * omega * omega + 1e-12) << omega;
    }
  }
}

// Every model with its distortion parameters all 0 is the lens without distortion: it folds
// nowhere in its domain, and each pixel's ray is the pinhole's (perspective models) or the
// equidistant fisheye's, (x, y) / f being the angle off the axis times the ray's direction.
// The perspective ones are then distortion-free (their pixels an affine function of the
// normalised point), the fisheyes not; with their distortion, only the pinholes are.
TEST(CameraModels, NoDistortionIsTheUndistortedLens) {
  for (const ModelCase& c : kCases) {
    SCOPED_TRACE(c.model);
    const std::string name = c.model;
    EXPECT_EQ(cameraOf(c).distortionFree(), name == "SIMPLE_PINHOLE" || name == "PINHOLE");
    std::vector<double> params = c.params;
    const int first = std::string(cameraModelParamNames(cameraOf(c).model())[0]) == "f" ? 3 : 4;
    for (std::size_t i = first; i < params.size(); ++i) params[i] = 0.0;
    const CameraResult r =
        Camera::create(c.model, c.width, c.height, params.data(), static_cast<int>(params.size()));
    ASSERT_TRUE(r.ok()) << r.message;
    const Camera& camera = r.camera;
    const bool fisheye = std::string(c.model).find("FISHEYE") != std::string::npos;
    EXPECT_GT(camera.validRadius(), fisheye ? M_PI - 1e-5 : 1e5);
    EXPECT_EQ(camera.distortionFree(), !fisheye);
    for (const Eigen::Vector2d& pixel :
         {Eigen::Vector2d(0.0, 0.0), Eigen::Vector2d(c.width, 0.3 * c.height),
          Eigen::Vector2d(0.6 * c.width, c.height)}) {
      const Eigen::Vector2d m((pixel.x() - camera.cx()) / camera.fx(),
                              (pixel.y() - camera.cy()) / camera.fy());
      Eigen::Vector3d ray, expected(m.x(), m.y(), 1.0);
      if (fisheye) expected << std::sin(m.norm()) * m.normalized(), std::cos(m.norm());
      ASSERT_TRUE(camera.unprojectRay(pixel, ray)) << pixel.transpose();
      EXPECT_LT((ray - expected.normalized()).norm(), 1e-12) << pixel.transpose();
    }
  }
}

// Cameras made in turn, of the same model or not, each keep their own valid domain: the search
// of the last one's is reused only for the same distortion.
TEST(CameraModels, CamerasMadeInTurnKeepTheirOwnDomain) {
  std::vector<double> first;
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
      ModelCase c = kCases[i];
      const double radius = cameraOf(c).validRadius();
      c.params.back() *= 0.5;  // the same model with another last parameter
      const double other = cameraOf(c).validRadius();
      if (pass == 0) {
        first.push_back(radius);
        first.push_back(other);
      } else {
        EXPECT_EQ(radius, first[2 * i]) << c.model;
        EXPECT_EQ(other, first[2 * i + 1]) << c.model;
      }
    }
  // Distortions that fold at different radii, one after the other.
  const double folds[] = {0.0, -0.2, -0.4};
  double radii[3];
  for (int k = 0; k < 3; ++k) {
    const double params[] = {500, 320, 240, folds[k]};
    radii[k] = Camera::create("SIMPLE_RADIAL", 640, 480, params, 4).camera.validRadius();
  }
  EXPECT_GT(radii[0], radii[1]);
  EXPECT_GT(radii[1], radii[2]);
  EXPECT_NEAR(radii[1], std::sqrt(1.0 / (3 * 0.2)), 1e-6);
  EXPECT_NEAR(radii[2], std::sqrt(1.0 / (3 * 0.4)), 1e-6);
}

struct ErrorCase {
  const char* what;
  const char* model;
  int width, height;
  std::vector<double> params;
  CameraError error;
  const char* inMessage;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(CameraModels, ConstructionErrorsAreReported) {
  const ErrorCase cases[] = {
      {"unknown name",
       "PINHOLE_X",
       640,
       480,
       {500, 500, 320, 240},
       CameraError::unknownModel,
       "PINHOLE_X"},
      {"lower case",
       "pinhole",
       640,
       480,
       {500, 500, 320, 240},
       CameraError::unknownModel,
       "pinhole"},
      {"too few",
       "OPENCV",
       640,
       480,
       {500, 500, 320, 240, 0.1},
       CameraError::wrongParameterCount,
       "takes 8 parameters (fx, fy, cx, cy, k1, k2, p1, p2), got 5"},
      {"too many",
       "SIMPLE_PINHOLE",
       640,
       480,
       {500, 320, 240, 0},
       CameraError::wrongParameterCount,
       "got 4"},
      {"NaN",
       "RADIAL",
       640,
       480,
       {500, 320, 240, kNaN, 0},
       CameraError::nonFiniteParameter,
       "parameter k1 of camera model RADIAL"},
      {"infinity",
       "FOV",
       640,
       480,
       {500, 500, 320, kInf, 0.9},
       CameraError::nonFiniteParameter,
       "parameter cy"},
      {"zero focal", "PINHOLE", 640, 480, {500, 0, 320, 240}, CameraError::invalidParameter, "fy"},
      {"zero width", "PINHOLE", 0, 480, {500, 500, 320, 240}, CameraError::invalidSize, "0x480"},
  };
  for (const ErrorCase& c : cases) {
    const CameraResult r = Camera::create(c.model, c.width, c.height, c.params.data(),
                                          static_cast<int>(c.params.size()));
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_NE(r.message.find(c.inMessage), std::string::npos) << c.what << ": " << r.message;
  }
}

TEST(CameraModels, MalformedColmapLinesAreReported) {
  const char* lines[] = {"",
                         "# Camera list with one line of data per camera:",
                         "1 PINHOLE 640",
                         "1 PINHOLE 640 480x 500 500 320 240",
                         "x PINHOLE 640 480 500 500 320 240",
                         "1 PINHOLE 640 480 500 500 320 two"};
  for (const char* line : lines)
    EXPECT_EQ(Camera::fromColmapLine(line).error, CameraError::malformedLine) << line;
  EXPECT_EQ(Camera::fromColmapLine("3 FISHEYE 640 480 500 320 240").error,
            CameraError::unknownModel);
  EXPECT_EQ(Camera::fromColmapLine("3 PINHOLE 640 480 500 320 240").error,
            CameraError::wrongParameterCount);
  const CameraResult r = Camera::fromColmapLine("  7 SIMPLE_RADIAL 640 480 500.5 320 240 -0.1\r\n");
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.camera.params()[3], -0.1);
}

// Pixels with no trustworthy ray fail rather than return one: outside the image, beyond the
// radius a strong barrel lens folds at, at 90 degrees and beyond for a normalised point,
// beyond the angle a fisheye folds at; and points beyond the fold do not project.
TEST(CameraModels, PixelsWithoutARayFail) {
  const double barrel[] = {300, 320, 240, -0.4};  // folds at r = 0.913, 183 px from the centre
  const Camera lens = Camera::create("SIMPLE_RADIAL", 640, 480, barrel, 4).camera;
  EXPECT_NEAR(lens.validRadius(), 1.0 / std::sqrt(1.2), 1e-9);
  Eigen::Vector2d normalised, pixel;
  Eigen::Vector3d ray;
  EXPECT_TRUE(lens.unproject(Eigen::Vector2d(320 + 180, 240), normalised));
  EXPECT_FALSE(lens.unproject(Eigen::Vector2d(320 + 186, 240), normalised));
  EXPECT_FALSE(lens.unproject(Eigen::Vector2d(0, 0), normalised));
  EXPECT_FALSE(lens.unproject(Eigen::Vector2d(-0.5, 240), normalised));
  EXPECT_FALSE(lens.unproject(Eigen::Vector2d(320, kNaN), normalised));
  EXPECT_FALSE(lens.project(Eigen::Vector2d(0.95, 0), pixel));  // its pixel is a nearer point's
  EXPECT_FALSE(lens.project(Eigen::Vector3d(0, 0, -1), pixel));

  // An equidistant lens whose corners lie 2 rad (115 degrees) off the axis; a pixel towards the
  // top-left corner at 1.9 rad.
  const double fisheye[] = {200, 320, 240, 0.0};
  const Camera wide = Camera::create("SIMPLE_RADIAL_FISHEYE", 640, 480, fisheye, 4).camera;
  const Eigen::Vector2d past90(320 - 0.8 * 200 * 1.9, 240 - 0.6 * 200 * 1.9);
  ASSERT_TRUE(wide.unprojectRay(past90, ray));
  EXPECT_NEAR(std::atan2(ray.head<2>().norm(), ray.z()), 1.9, 1e-12);
  EXPECT_FALSE(wide.unproject(past90, normalised));
  ASSERT_TRUE(wide.project(Eigen::Vector3d(1, 0, -0.5), pixel));
  EXPECT_NEAR(pixel.x(), 320 + 200 * std::atan2(1, -0.5), 1e-9);
  // With k = -0.1 the angle folds at theta = 1.826: past it, nothing unprojects or projects.
  const double folding[] = {250, 320, 240, -0.1};
  const Camera folded = Camera::create("SIMPLE_RADIAL_FISHEYE", 640, 480, folding, 4).camera;
  EXPECT_NEAR(folded.validRadius(), std::sqrt(1.0 / 0.3), 1e-9);
  EXPECT_FALSE(folded.unprojectRay(Eigen::Vector2d(0, 0), ray));
  EXPECT_FALSE(folded.project(Eigen::Vector3d(1, 0, -0.5), pixel));
}

}  // namespace
