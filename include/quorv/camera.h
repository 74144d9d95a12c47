// A camera: one of the common camera models by name, with COLMAP's names and parameter orders (a
// line of COLMAP's cameras.txt is "CAMERA_ID MODEL WIDTH HEIGHT PARAMS..."), its image size and
// its parameters. Each model is a struct in camera/models/ (see camera/models/model.h); this is
// their one face:
//
//   project:   a point in camera coordinates (x, y, z), or the normalised point (x, y) with z = 1,
//              to its pixel;
//   unproject: a pixel to its normalised point (x, y), z = 1, or to its unit ray;
//   derivative: d pixel / d normalised point, the 2x2 matrix that carries an error of the
//              normalised point into pixels.
//
// Pixels follow COLMAP: the image spans [0, width] x [0, height], the first pixel's centre is
// (0.5, 0.5). Perspective models see rays with z > 0 only. Fisheye models (equidistant domain)
// see any ray up to their valid angle, which may pass 90 degrees: unprojectRay returns such a
// ray, while unproject, whose normalised point needs z > 0, fails on a pixel whose ray is at 90
// degrees or beyond.
//
// The valid domain of a model is the disc of the undistorted domain (the normalised point for
// perspective models, theta (x, y) / |(x, y)| for fisheyes) up to the first radius where the
// distortion stops being orientation preserving in some direction (its Jacobian's determinant
// reaches 0, or it turns a point back towards the centre): beyond it the distortion folds the
// image onto itself and a pixel has no unique ray. It is found once, when the camera is made,
// by stepping out along 32 directions. project fails on points outside it, unproject on pixels
// outside the image, pixels whose Newton iteration does not converge and pixels whose solution
// lies outside it. Nothing here allocates or throws after construction.
#pragma once

#include <Eigen/Core>
#include <array>
#include <string>
#include <string_view>

#include "quorv/cameraModelList.h"
#include "quorv/export.h"

namespace quorv {

enum class CameraModelId : int {
#define QUORV_CAMERA_MODEL_ENUMERATOR(Struct, enumerator) enumerator,
  QUORV_CAMERA_MODELS(QUORV_CAMERA_MODEL_ENUMERATOR)
#undef QUORV_CAMERA_MODEL_ENUMERATOR
};

// The number of models, and each one's name, parameter count and parameter names (null for an id
// out of range).
QUORV_API int cameraModelCount();
QUORV_API const char* cameraModelName(CameraModelId model);
QUORV_API int cameraModelParamCount(CameraModelId model);
QUORV_API const char* const* cameraModelParamNames(CameraModelId model);
// The model of a name (COLMAP's, exact); false when there is none.
QUORV_API bool cameraModelFromName(std::string_view name, CameraModelId& model);

enum class CameraError {
  none,
  unknownModel,         // a name that is no model's
  wrongParameterCount,  // not the model's number of parameters
  nonFiniteParameter,   // a NaN or infinite parameter
  invalidParameter,     // a focal length that is not positive
  invalidSize,          // width or height not positive
  malformedLine,        // a cameras.txt line that cannot be read
};

class Camera;

// A camera or why there is none: error is none and message empty when camera holds one.
struct CameraResult;

class QUORV_API Camera {
 public:
  static constexpr int kMaxParams = 16;

  // The camera of a model's name (or id), image size and parameters in the model's order. The
  // focal lengths must be positive.
  static CameraResult create(std::string_view model, int width, int height, const double* params,
                             int paramCount);
  static CameraResult create(CameraModelId model, int width, int height, const double* params,
                             int paramCount);
  // The camera of a line of COLMAP's cameras.txt, "CAMERA_ID MODEL WIDTH HEIGHT PARAMS...";
  // cameraId receives its first field when not null.
  static CameraResult fromColmapLine(std::string_view line, long* cameraId = nullptr);
  // The camera of OpenCV's calibration: the camera matrix [fx s cx; 0 fy cy; 0 0 1] and the
  // distortion coefficients k1 k2 p1 p2 k3, any prefix of them (count at most 5, the rest 0).
  // An OPENCV camera, FULL_OPENCV when k3 is not 0; the image size is not known (width and
  // height 0: no pixel lies outside the image). fx and fy must be finite and non-zero, of either
  // sign. A skew s other than 0 is kept, though no COLMAP model has one: pixel x then gains
  // s times the distorted y, and colmapLine is empty.
  static CameraResult fromOpenCv(double fx, double fy, double cx, double cy, double skew,
                                 const double* distortion, int count);

  // False for a default-constructed camera, which is no model's; true for any that create,
  // fromColmapLine or fromOpenCv made.
  bool valid() const { return paramCount_ > 0; }

  CameraModelId model() const { return model_; }
  const char* modelName() const;
  int width() const { return width_; }
  int height() const { return height_; }
  int paramCount() const { return paramCount_; }
  const double* params() const { return params_.data(); }
  // The focal lengths fx, fy (f, f for single-focal models), the principal point and the skew.
  double fx() const;
  double fy() const;
  double cx() const;
  double cy() const;
  double skew() const { return skew_; }
  // True for a perspective model whose distortion is the identity (SIMPLE_PINHOLE, PINHOLE, or
  // another perspective model with every distortion parameter 0): its pixel is then an affine
  // function of the normalised point.
  bool distortionFree() const;
  // The radius of the valid domain in the model's undistorted domain (normalised radius for
  // perspective models, angle off the axis in radians for fisheyes).
  double validRadius() const { return validRadius_; }
  // The line of cameras.txt for this camera, with the given id (parameters to 17 digits); empty
  // for a camera that COLMAP cannot describe (a skew, or an unknown image size).
  std::string colmapLine(long cameraId) const;

  // The pixel of a point in camera coordinates. False, pixel unspecified, for a non-finite
  // point, a point behind a perspective camera (z <= 0), or outside the valid domain. The pixel
  // may lie outside the image.
  bool project(const Eigen::Vector3d& point, Eigen::Vector2d& pixel) const;
  // The pixel of the normalised point (x, y), z = 1, and optionally d pixel / d(x, y).
  bool project(const Eigen::Vector2d& normalised, Eigen::Vector2d& pixel,
               Eigen::Matrix2d* derivative = nullptr) const;
  // The normalised point (x, y), z = 1, of a pixel, and optionally d pixel / d(x, y) there (the
  // derivative of project, from the unprojection's last Jacobian). False, normalised
  // unspecified, for a pixel outside the image, one that cannot be unprojected (see above), or a
  // fisheye's pixel whose ray is at or beyond 90 degrees.
  bool unproject(const Eigen::Vector2d& pixel, Eigen::Vector2d& normalised,
                 Eigen::Matrix2d* derivative = nullptr) const;
  // The unit ray of a pixel; fisheye rays may pass 90 degrees. False as unproject, but for that.
  bool unprojectRay(const Eigen::Vector2d& pixel, Eigen::Vector3d& ray) const;

 private:
  CameraModelId model_ = CameraModelId::simplePinhole;
  int width_ = 0, height_ = 0, paramCount_ = 0;
  std::array<double, kMaxParams> params_{};
  double validRadius_ = 0.0;
  double skew_ = 0.0;
};

struct CameraResult {
  Camera camera;
  CameraError error = CameraError::none;
  std::string message;
  bool ok() const { return error == CameraError::none; }
};

// The order in which a rolling shutter reads the image out: rows from the top (the first pixel
// row, y = 0) down, the usual one, or from the bottom up; columns from the left or the right.
// A point's scan time is its raw pixel row's (column's) distance from the reference line in the
// direction of the readout, times the line time.
enum class Readout { topToBottom, bottomToTop, leftToRight, rightToLeft };

// A readout's name ("top-to-bottom", "bottom-to-top", "left-to-right", "right-to-left"), and the
// readout of a name: false for another.
QUORV_API const char* readoutName(Readout readout);
QUORV_API bool readoutFromName(std::string_view name, Readout& readout);

}  // namespace quorv
