#include "quorv/camera.h"

#include <Eigen/LU>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "camera/models/fov.h"
#include "camera/models/fullOpenCv.h"
#include "camera/models/jet.h"
#include "camera/models/openCv.h"
#include "camera/models/openCvFisheye.h"
#include "camera/models/pinhole.h"
#include "camera/models/radTanThinPrismFisheye.h"
#include "camera/models/radial.h"
#include "camera/models/radialFisheye.h"
#include "camera/models/simplePinhole.h"
#include "camera/models/simpleRadial.h"
#include "camera/models/simpleRadialFisheye.h"
#include "camera/models/thinPrismFisheye.h"

namespace quorv {

namespace {

// The models and the Jets they are written on.
using namespace cameras;

constexpr double kPi = 3.14159265358979323846;

// One model as the camera sees it: its declarations and its distortion on doubles and on Jets.
struct ModelEntry {
  const char* name;
  const char* const* paramNames;
  int paramCount;
  Focal focal;
  Domain domain;
  void (*distort)(const double* k, double u, double v, double& ud, double& vd);
  void (*distortJet)(const double* k, const Jet& u, const Jet& v, Jet& ud, Jet& vd);
};

template <class Model>
void distortOf(const double* k, double u, double v, double& ud, double& vd) {
  Model::distort(k, u, v, ud, vd);
}
template <class Model>
void distortJetOf(const double* k, const Jet& u, const Jet& v, Jet& ud, Jet& vd) {
  Model::distort(k, u, v, ud, vd);
}

#define QUORV_CAMERA_MODEL_ENTRY(Struct, enumerator)                                    \
  {Struct::kName,        Struct::kParams, static_cast<int>(std::size(Struct::kParams)), \
   Struct::kFocal,       Struct::kDomain, &distortOf<Struct>,                           \
   &distortJetOf<Struct>},
const ModelEntry kModels[] = {QUORV_CAMERA_MODELS(QUORV_CAMERA_MODEL_ENTRY)};
#undef QUORV_CAMERA_MODEL_ENTRY

constexpr int kModelCount = static_cast<int>(std::size(kModels));

const ModelEntry* entryOf(CameraModelId model) {
  const int i = static_cast<int>(model);
  return i >= 0 && i < kModelCount ? &kModels[i] : nullptr;
}

// Focal lengths, principal point and the distortion's parameters of a model's parameters.
struct Intrinsics {
  double fx, fy, cx, cy;
  const double* k;
};

Intrinsics intrinsicsOf(const ModelEntry& e, const double* p) {
  if (e.focal == Focal::single) return {p[0], p[0], p[1], p[2], p + 3};
  return {p[0], p[1], p[2], p[3], p + 4};
}

// The number of the distortion's parameters, after the focal lengths and the principal point.
int distortionParamCount(const ModelEntry& e) {
  return e.paramCount - (e.focal == Focal::single ? 3 : 4);
}

// A model without distortion parameters (SIMPLE_PINHOLE, PINHOLE): its distortion is the
// identity, written out by project and unproject.
bool undistorted(const ModelEntry& e) {
  return e.domain == Domain::perspective && distortionParamCount(e) == 0;
}

// The distortion at m with its Jacobian.
void distortWithJacobian(const ModelEntry& e, const double* k, const Eigen::Vector2d& m,
                         Eigen::Vector2d& d, Eigen::Matrix2d& J) {
  Jet ud, vd;
  e.distortJet(k, Jet(m.x(), 1.0, 0.0), Jet(m.y(), 0.0, 1.0), ud, vd);
  d << ud.v, vd.v;
  J << ud.du, ud.dv, vd.du, vd.dv;
}

// Whether the distortion is orientation preserving at m and keeps m's side of the centre, from
// the distortion d at m and its Jacobian J.
bool regularAt(const Eigen::Vector2d& m, const Eigen::Vector2d& d, const Eigen::Matrix2d& J) {
  const double det = J.determinant();
  return std::isfinite(det) && det > 0.0 && d.allFinite() && d.dot(m) >= 0.0;
}

bool regular(const ModelEntry& e, const double* k, const Eigen::Vector2d& m) {
  Eigen::Vector2d d;
  Eigen::Matrix2d J;
  distortWithJacobian(e, k, m, d, J);
  return regularAt(m, d, J);
}

// Whether the distortion turns with the image, distort(Q m) = Q distort(m) for rotations Q about
// the axis (to rounding), tried at points of several radii: radial distortion without tangential
// or thin-prism terms. Its valid domain is then the same along every direction.
bool radiallySymmetric(const ModelEntry& e, const double* k) {
  for (double r : {0.05, 0.3, 0.8, 1.4}) {
    double x0, y0;
    e.distort(k, r, 0.0, x0, y0);
    for (double phi : {1.0, 2.5, 4.2}) {
      const double c = std::cos(phi), s = std::sin(phi);
      double x, y;
      e.distort(k, c * r, s * r, x, y);
      const double scale = std::hypot(x0, y0);
      if (!(std::isfinite(scale) &&
            std::hypot(x - (c * x0 - s * y0), y - (s * x0 + c * y0)) <= 1e-12 * std::max(scale, r)))
        return false;
    }
  }
  return true;
}

// The radius of the valid domain (see camera.h): along each of kDirections directions (one for
// a radially symmetric distortion), the first failure of regular() stepping out in the angle off
// the axis, refined by bisection.
double validRadiusOf(const ModelEntry& e, const double* k) {
  constexpr int kSteps = 1024, kBisections = 50;
  const int kDirections = radiallySymmetric(e, k) ? 1 : 32;
  const bool perspective = e.domain == Domain::perspective;
  const double maxAngle = perspective ? 0.5 * kPi - 1e-6 : kPi - 1e-6;
  auto radiusAt = [&](double angle) { return perspective ? std::tan(angle) : angle; };
  double smallest = maxAngle;
  // With every parameter 0, each model's distortion is the identity, regular everywhere.
  bool identity = true;
  for (int i = 0; i < distortionParamCount(e); ++i) identity = identity && k[i] == 0.0;
  if (identity) return radiusAt(smallest);
  for (int j = 0; j < kDirections; ++j) {
    const double phi = 2.0 * kPi * j / kDirections;
    const Eigen::Vector2d dir(std::cos(phi), std::sin(phi));
    double lo = 0.0;
    for (int i = 1; i <= kSteps && lo < smallest; ++i) {
      double hi = maxAngle * i / kSteps;
      if (regular(e, k, radiusAt(hi) * dir)) {
        lo = hi;
        continue;
      }
      for (int b = 0; b < kBisections; ++b) {
        const double mid = 0.5 * (lo + hi);
        (regular(e, k, radiusAt(mid) * dir) ? lo : hi) = mid;
      }
      smallest = std::min(smallest, lo);
      break;
    }
  }
  return radiusAt(smallest);
}

// validRadiusOf, kept for the distortion of the last camera made on this thread: a caller that
// makes the same camera again and again (the estimator makes one from K and distortion on every
// call) searches once. The parameters are compared bit for bit.
double lastValidRadiusOf(const ModelEntry& e, const double* k) {
  struct Last {
    const ModelEntry* entry = nullptr;
    std::array<double, Camera::kMaxParams> k{};
    double radius = 0.0;
  };
  thread_local Last last;
  const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(distortionParamCount(e));
  if (last.entry == &e && std::memcmp(last.k.data(), k, bytes) == 0) return last.radius;
  last.radius = validRadiusOf(e, k);
  last.entry = &e;
  std::memcpy(last.k.data(), k, bytes);
  return last.radius;
}

// Inside [0, width] x [0, height]; anywhere for an image of unknown size (0 x 0).
bool insideImage(const Eigen::Vector2d& pixel, int width, int height) {
  if (width == 0 && height == 0) return true;
  return pixel.x() >= 0.0 && pixel.x() <= width && pixel.y() >= 0.0 && pixel.y() <= height;
}

std::string modelNameList() {
  std::string names;
  for (const ModelEntry& e : kModels) names += (names.empty() ? "" : ", ") + std::string(e.name);
  return names;
}

CameraResult failure(CameraError error, std::string message) {
  CameraResult result;
  result.error = error;
  result.message = std::move(message);
  return result;
}

// The pixel of a point m of the camera's undistorted domain.
bool projectDomain(const Camera& c, const Eigen::Vector2d& m, Eigen::Vector2d& pixel) {
  const ModelEntry& e = kModels[static_cast<int>(c.model())];
  if (!m.allFinite() || !(m.norm() < c.validRadius())) return false;
  const Intrinsics in = intrinsicsOf(e, c.params());
  double ud, vd;
  e.distort(in.k, m.x(), m.y(), ud, vd);
  pixel << in.fx * ud + c.skew() * vd + in.cx, in.fy * vd + in.cy;
  return pixel.allFinite();
}

// The point m of the camera's undistorted domain of a pixel, and optionally the distortion's
// Jacobian there.
bool undistortedOf(const Camera& c, const Eigen::Vector2d& pixel, Eigen::Vector2d& m,
                   Eigen::Matrix2d* jacobian = nullptr) {
  if (!pixel.allFinite() || !insideImage(pixel, c.width(), c.height())) return false;
  const ModelEntry& e = kModels[static_cast<int>(c.model())];
  const Intrinsics in = intrinsicsOf(e, c.params());
  const double vd = (pixel.y() - in.cy) / in.fy;
  const Eigen::Vector2d target((pixel.x() - in.cx - c.skew() * vd) / in.fx, vd);
  // Without distortion, the target itself: what the iteration below returns, at no cost.
  if (undistorted(e) && target.norm() < c.validRadius()) {
    m = target;
    if (jacobian) jacobian->setIdentity();
    return true;
  }
  const double scale = std::max(1.0, target.norm());
  // Newton's method on distort(m) = target from m = target (drawn inside the valid radius),
  // its steps shortened to stay inside; it stops where distort(m) matches the target to
  // rounding, or when the step no longer changes m, and the result must then match the target
  // and lie where distort is regular (d and J below are distort and its Jacobian at m).
  constexpr int kIterations = 50, kHalvings = 60;
  Eigen::Vector2d d;
  Eigen::Matrix2d J;
  m = target;
  if (!(m.norm() < c.validRadius())) m *= 0.999 * c.validRadius() / m.norm();
  // A start closer to the solution for a distortion that is mostly radial, m g(|m|): the target
  // over that radial factor at the target.
  double mx, my;
  e.distort(in.k, m.x(), m.y(), mx, my);
  const double ratio = m.norm() / std::hypot(mx, my);
  if (std::isfinite(ratio) && ratio > 0.0 && (ratio * m).norm() < c.validRadius()) m *= ratio;
  distortWithJacobian(e, in.k, m, d, J);
  for (int it = 0; it < kIterations && !((d - target).norm() <= 1e-15 * scale); ++it) {
    const double det = J.determinant();
    if (!(std::isfinite(det) && det > 0.0)) return false;
    Eigen::Vector2d step = J.inverse() * (d - target);
    if (!step.allFinite()) return false;
    for (int h = 0; h < kHalvings && !((m - step).norm() < c.validRadius()); ++h) step *= 0.5;
    m -= step;
    distortWithJacobian(e, in.k, m, d, J);
    if (step.norm() <= 1e-15 * std::max(1.0, m.norm())) break;
  }
  if (!(m.norm() < c.validRadius())) return false;
  if (jacobian) *jacobian = J;
  return regularAt(m, d, J) && (d - target).norm() <= 1e-13 * scale;
}

}  // namespace

int cameraModelCount() { return kModelCount; }

const char* cameraModelName(CameraModelId model) {
  const ModelEntry* e = entryOf(model);
  return e ? e->name : nullptr;
}

int cameraModelParamCount(CameraModelId model) {
  const ModelEntry* e = entryOf(model);
  return e ? e->paramCount : 0;
}

const char* const* cameraModelParamNames(CameraModelId model) {
  const ModelEntry* e = entryOf(model);
  return e ? e->paramNames : nullptr;
}

bool cameraModelFromName(std::string_view name, CameraModelId& model) {
  for (int i = 0; i < kModelCount; ++i)
    if (name == kModels[i].name) {
      model = static_cast<CameraModelId>(i);
      return true;
    }
  return false;
}

CameraResult Camera::create(std::string_view model, int width, int height, const double* params,
                            int paramCount) {
  CameraModelId id;
  if (!cameraModelFromName(model, id))
    return failure(CameraError::unknownModel, "unknown camera model '" + std::string(model) +
                                                  "'; the models are " + modelNameList());
  return create(id, width, height, params, paramCount);
}

CameraResult Camera::create(CameraModelId model, int width, int height, const double* params,
                            int paramCount) {
  const ModelEntry* e = entryOf(model);
  if (!e) return failure(CameraError::unknownModel, "unknown camera model id");
  std::string names;
  for (int i = 0; i < e->paramCount; ++i) names += (i ? ", " : "") + std::string(e->paramNames[i]);
  if (paramCount != e->paramCount || (paramCount > 0 && !params))
    return failure(CameraError::wrongParameterCount, std::string("camera model ") + e->name +
                                                         " takes " + std::to_string(e->paramCount) +
                                                         " parameters (" + names + "), got " +
                                                         std::to_string(paramCount));
  for (int i = 0; i < paramCount; ++i)
    if (!std::isfinite(params[i]))
      return failure(CameraError::nonFiniteParameter, std::string("parameter ") + e->paramNames[i] +
                                                          " of camera model " + e->name +
                                                          " is not finite");
  if (width <= 0 || height <= 0)
    return failure(CameraError::invalidSize, "the image size must be positive, got " +
                                                 std::to_string(width) + "x" +
                                                 std::to_string(height));
  const int focalCount = e->focal == Focal::single ? 1 : 2;
  for (int i = 0; i < focalCount; ++i)
    if (!(params[i] > 0.0))
      return failure(CameraError::invalidParameter, std::string("focal length ") +
                                                        e->paramNames[i] + " of camera model " +
                                                        e->name + " must be positive");
  CameraResult result;
  Camera& c = result.camera;
  c.model_ = model;
  c.width_ = width;
  c.height_ = height;
  c.paramCount_ = paramCount;
  for (int i = 0; i < paramCount; ++i) c.params_[i] = params[i];
  c.validRadius_ = lastValidRadiusOf(*e, intrinsicsOf(*e, params).k);
  if (!(c.validRadius_ > 0.0))
    return failure(CameraError::invalidParameter,
                   std::string("the distortion of this ") + e->name +
                       " camera folds at the image centre: no pixel can be unprojected");
  return result;
}

CameraResult Camera::fromColmapLine(std::string_view line, long* cameraId) {
  const char* p = line.data();
  const char* end = p + line.size();
  auto token = [&]() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
    const char* start = p;
    while (p < end && !(*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
    return std::string_view(start, static_cast<size_t>(p - start));
  };
  const std::string expected =
      "a camera line reads 'CAMERA_ID MODEL WIDTH HEIGHT PARAMS...', got '" + std::string(line) +
      "'";
  auto readInteger = [](std::string_view s, long& value) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
  };
  long id = 0, width = 0, height = 0;
  const std::string_view idToken = token(), model = token();
  if (!readInteger(idToken, id) || model.empty() || !readInteger(token(), width) ||
      !readInteger(token(), height) || width > 1 << 30 || height > 1 << 30)
    return failure(CameraError::malformedLine, expected);
  double params[kMaxParams + 1];
  int count = 0;
  for (std::string_view s = token(); !s.empty(); s = token()) {
    if (count == kMaxParams + 1) break;  // more than any model takes: a count error below
    double value = 0.0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
      return failure(CameraError::malformedLine,
                     "the parameter '" + std::string(s) + "' is not a number; " + expected);
    params[count++] = value;
  }
  if (cameraId) *cameraId = id;
  return create(model, static_cast<int>(width), static_cast<int>(height), params, count);
}

const char* Camera::modelName() const { return cameraModelName(model_); }

bool Camera::distortionFree() const {
  const ModelEntry& e = kModels[static_cast<int>(model_)];
  if (e.domain != Domain::perspective) return false;
  const double* k = intrinsicsOf(e, params()).k;
  for (int i = 0; i < distortionParamCount(e); ++i)
    if (k[i] != 0.0) return false;
  return true;
}

double Camera::fx() const { return intrinsicsOf(kModels[static_cast<int>(model_)], params()).fx; }
double Camera::fy() const { return intrinsicsOf(kModels[static_cast<int>(model_)], params()).fy; }
double Camera::cx() const { return intrinsicsOf(kModels[static_cast<int>(model_)], params()).cx; }
double Camera::cy() const { return intrinsicsOf(kModels[static_cast<int>(model_)], params()).cy; }

CameraResult Camera::fromOpenCv(double fx, double fy, double cx, double cy, double skew,
                                const double* distortion, int count) {
  const double K[] = {fx, fy, cx, cy, skew};
  for (double k : K)
    if (!std::isfinite(k))
      return failure(CameraError::nonFiniteParameter, "the camera matrix is not finite");
  if (fx == 0.0 || fy == 0.0 || !std::isfinite(1.0 / (fx * fy)))
    return failure(CameraError::invalidParameter, "the camera matrix is not invertible");
  if (count < 0 || count > 5 || (count > 0 && !distortion))
    return failure(CameraError::wrongParameterCount,
                   "OpenCV's distortion takes at most five coefficients, k1 k2 p1 p2 k3");
  double k[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(distortion[i]))
      return failure(CameraError::nonFiniteParameter, "a distortion coefficient is not finite");
    k[i] = distortion[i];
  }
  // OPENCV: fx fy cx cy k1 k2 p1 p2; FULL_OPENCV adds k3 k4 k5 k6.
  const double params[] = {fx, fy, cx, cy, k[0], k[1], k[2], k[3], k[4], 0.0, 0.0, 0.0};
  const CameraModelId model = k[4] != 0.0 ? CameraModelId::fullOpenCv : CameraModelId::openCv;
  const ModelEntry& e = kModels[static_cast<int>(model)];
  CameraResult result;
  Camera& c = result.camera;
  c.model_ = model;
  c.paramCount_ = e.paramCount;
  for (int i = 0; i < e.paramCount; ++i) c.params_[i] = params[i];
  c.skew_ = skew;
  c.validRadius_ = lastValidRadiusOf(e, intrinsicsOf(e, params).k);
  if (!(c.validRadius_ > 0.0))
    return failure(CameraError::invalidParameter,
                   "the distortion folds at the image centre: no pixel can be unprojected");
  return result;
}

std::string Camera::colmapLine(long cameraId) const {
  if (!valid() || skew_ != 0.0 || width_ == 0) return std::string();
  std::string line = std::to_string(cameraId) + " " + modelName() + " " + std::to_string(width_) +
                     " " + std::to_string(height_);
  char buffer[32];
  for (int i = 0; i < paramCount_; ++i) {
    std::snprintf(buffer, sizeof buffer, " %.17g", params_[i]);
    line += buffer;
  }
  return line;
}

bool Camera::project(const Eigen::Vector3d& point, Eigen::Vector2d& pixel) const {
  if (!point.allFinite()) return false;
  const double x = point.x(), y = point.y(), z = point.z();
  const ModelEntry& e = kModels[static_cast<int>(model_)];
  if (e.domain == Domain::perspective) {
    if (!(z > 0.0)) return false;
    return projectDomain(*this, Eigen::Vector2d(x / z, y / z), pixel);
  }
  const double r = std::hypot(x, y);
  if (r == 0.0) return z > 0.0 && projectDomain(*this, Eigen::Vector2d::Zero(), pixel);
  const double scale = std::atan2(r, z) / r;
  return projectDomain(*this, Eigen::Vector2d(scale * x, scale * y), pixel);
}

bool Camera::project(const Eigen::Vector2d& normalised, Eigen::Vector2d& pixel,
                     Eigen::Matrix2d* derivative) const {
  if (!normalised.allFinite()) return false;
  const ModelEntry& e = kModels[static_cast<int>(model_)];
  if (undistorted(e)) {
    const double x = normalised.x(), y = normalised.y();
    // hypot(x, y) <= |x| + |y|, to within a few units in the last place; hypot decides only
    // near the radius.
    if (!((std::abs(x) + std::abs(y)) * (1.0 + 1e-12) < validRadius_ ||
          std::hypot(x, y) < validRadius_))
      return false;
    const Intrinsics in = intrinsicsOf(e, params_.data());
    pixel << in.fx * x + skew_ * y + in.cx, in.fy * y + in.cy;
    if (derivative)
      *derivative << in.fx * 1.0 + skew_ * 0.0, in.fx * 0.0 + skew_ * 1.0, in.fy * 0.0, in.fy * 1.0;
    return pixel.allFinite();
  }
  Jet u(normalised.x(), 1.0, 0.0), v(normalised.y(), 0.0, 1.0);
  if (e.domain == Domain::equidistant) {
    const Jet scale = atanOverRoot(u * u + v * v);
    u = scale * u;
    v = scale * v;
  }
  if (!(std::hypot(u.v, v.v) < validRadius_)) return false;
  const Intrinsics in = intrinsicsOf(e, params_.data());
  Jet ud, vd;
  e.distortJet(in.k, u, v, ud, vd);
  pixel << in.fx * ud.v + skew_ * vd.v + in.cx, in.fy * vd.v + in.cy;
  if (derivative)
    *derivative << in.fx * ud.du + skew_ * vd.du, in.fx * ud.dv + skew_ * vd.dv, in.fy * vd.du,
        in.fy * vd.dv;
  return pixel.allFinite();
}

bool Camera::unproject(const Eigen::Vector2d& pixel, Eigen::Vector2d& normalised,
                       Eigen::Matrix2d* derivative) const {
  Eigen::Vector2d m;
  Eigen::Matrix2d J;
  if (!undistortedOf(*this, pixel, m, derivative ? &J : nullptr)) return false;
  const Intrinsics in = intrinsicsOf(kModels[static_cast<int>(model_)], params());
  Eigen::Matrix2d K;
  K << in.fx, skew_, 0.0, in.fy;
  if (kModels[static_cast<int>(model_)].domain == Domain::perspective) {
    normalised = m;
    if (derivative) *derivative = K * J;
    return true;
  }
  const double theta = m.norm();
  if (!(theta < 0.5 * kPi - 1e-9)) return false;
  normalised = (theta > 1e-8 ? std::tan(theta) / theta : 1.0) * m;
  if (derivative) {
    // d m / d normalised, m = atan(r) / r (x, y), r = |(x, y)|.
    const Jet u(normalised.x(), 1.0, 0.0), v(normalised.y(), 0.0, 1.0);
    const Jet scale = atanOverRoot(u * u + v * v);
    const Jet mu = scale * u, mv = scale * v;
    Eigen::Matrix2d dm;
    dm << mu.du, mu.dv, mv.du, mv.dv;
    *derivative = K * J * dm;
  }
  return true;
}

bool Camera::unprojectRay(const Eigen::Vector2d& pixel, Eigen::Vector3d& ray) const {
  Eigen::Vector2d m;
  if (!undistortedOf(*this, pixel, m)) return false;
  if (kModels[static_cast<int>(model_)].domain == Domain::perspective) {
    ray << m.x(), m.y(), 1.0;
    ray.normalize();
    return true;
  }
  const double theta = m.norm();
  const double sinc = theta > 1e-8 ? std::sin(theta) / theta : 1.0;
  ray << sinc * m.x(), sinc * m.y(), std::cos(theta);
  return true;
}

const char* readoutName(Readout readout) {
  switch (readout) {
    case Readout::bottomToTop:
      return "bottom-to-top";
    case Readout::leftToRight:
      return "left-to-right";
    case Readout::rightToLeft:
      return "right-to-left";
    case Readout::topToBottom:
      break;
  }
  return "top-to-bottom";
}

bool readoutFromName(std::string_view name, Readout& readout) {
  for (Readout r :
       {Readout::topToBottom, Readout::bottomToTop, Readout::leftToRight, Readout::rightToLeft})
    if (name == readoutName(r)) {
      readout = r;
      return true;
    }
  return false;
}

}  // namespace quorv
