// [R, w, t, C, inliers, info] = quorv_ransac(g, X, u, threshold)
// [R, w, t, C, inliers, info] = quorv_ransac(g, X, u, threshold, shutterFlag)
// [R, w, t, C, inliers, info] = quorv_ransac(g, X, u, threshold, shutterFlag, opts)
// opts = quorv_ransac('defaults')
//
// Robust pose of a rolling-shutter camera with known vertical direction g (its first three
// numbers, in camera coordinates) from N >= 5 world points X (3xN) and their calibrated image
// points u (2xN), some of them wrong; a correspondence with a NaN or Inf is an outlier.
// threshold: inlier threshold on the reprojection error, calibrated units.
// shutterFlag (default 1; [] for the default) selects the scan-line coordinate: non-zero the
// second image coordinate, zero the first. opts: optional struct of estimator options, among
// them a real camera (camera, a struct of model, width, height and params, or K and
// distortion; lineTime, referenceLine, readout), worldVertical, motionModel, the vertical's
// uncertainty (verticalSigma) and per-point scan times (scanTimes); with a camera, u holds raw
// pixels and the threshold is in pixels.
// R 3x3, w, t, C 3x1, inliers logical 1xN, info a struct. quorv_ransac('defaults') is the
// struct of the fields of opts that have a value by default, with their defaults. Refused arguments
// raise an error (so do a threshold that makes nearly every point an inlier and pixel coordinates
// given for calibrated ones); a call whose data give no estimate, only one whose consensus could
// have arisen by chance, or one that contradicts g, returns NaN R, w, t, C, no inliers and
// info.success false.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "mex.h"
#include "mexArguments.h"
#include "quorv/ransac.h"
#include "quorv/ransacOptionInfo.h"

namespace {

using quorv::mex::isRealFullDouble;
using quorv::mex::refuse;
using quorv::mex::toShutterFlag;

enum Input { IN_G, IN_X, IN_U, IN_THRESHOLD, IN_SHUTTER, IN_OPTS };
enum Output { OUT_R, OUT_W, OUT_T, OUT_C, OUT_INLIERS, OUT_INFO };

constexpr int kRequiredInputs = 4;
constexpr int kMaxInputs = 6;
constexpr int kMaxOutputs = 6;

bool isMatrix(const mxArray* a, mwSize rows) {
  return mxGetNumberOfDimensions(a) == 2 && mxGetDimensions(a)[0] == rows;
}

// A real double or logical scalar, read as a double.
bool readScalar(const mxArray* a, double& value) {
  if (a == nullptr || mxGetNumberOfElements(a) != 1 || mxIsSparse(a)) return false;
  if (mxIsLogical(a)) {
    value = mxGetLogicals(a)[0] ? 1.0 : 0.0;
    return true;
  }
  if (!isRealFullDouble(a)) return false;
  value = mxGetPr(a)[0];
  return true;
}

using quorv::kRansacOptions;
using quorv::OptionIndex;
using quorv::OptionInfo;
using quorv::OptionKind;
using quorv::Row;

constexpr const OptionInfo& row(OptionIndex i) {
  return kRansacOptions[static_cast<std::size_t>(i)];
}

// An integral real scalar within the range of int; its range is the estimator's.
int integerOption(const mxArray* v, const char* message) {
  double x;
  if (!readScalar(v, x) || !(x >= INT_MIN && x <= INT_MAX) || x != std::floor(x))
    refuse("quorv:ransac:badOption", message);
  return static_cast<int>(x);
}

// A real scalar, a logical one too where allowed; its range is the estimator's.
double realOption(const mxArray* v, const char* message, bool logicalAllowed) {
  double x;
  if (!readScalar(v, x) || (mxIsLogical(v) && !logicalAllowed))
    refuse("quorv:ransac:badOption", message);
  return x;
}

// The readers of the custom rows of the option table, one for each; the camera's options are
// checked further by the estimator (statusOption).
void readCustom(Row<OptionIndex::K>, const mxArray* v, mwSize, quorv::RansacOptions& o) {
  const mwSize count = isRealFullDouble(v) ? mxGetNumberOfElements(v) : 0;
  const bool matrix = count == 9 && mxGetNumberOfDimensions(v) == 2 && mxGetM(v) == 3;
  if (!(matrix || (count == 4 && (mxGetM(v) == 1 || mxGetN(v) == 1))))
    refuse("quorv:ransac:badOption", row(OptionIndex::K).mexMessage);
  o.K.assign(mxGetPr(v), mxGetPr(v) + count);
}

void readCustom(Row<OptionIndex::distortion>, const mxArray* v, mwSize, quorv::RansacOptions& o) {
  const mwSize count = isRealFullDouble(v) ? mxGetNumberOfElements(v) : 6;
  if (count > 5 || (count > 0 && mxGetM(v) != 1 && mxGetN(v) != 1))
    refuse("quorv:ransac:badOption", row(OptionIndex::distortion).mexMessage);
  o.distortion.assign(mxGetPr(v), mxGetPr(v) + count);
}

// A real double scalar that is an integer from 1 to 2^30 (an image side), or 0 when it is none.
int imageSide(const mxArray* v) {
  double x;
  if (!readScalar(v, x) || mxIsLogical(v) || !(x >= 1.0 && x <= 1073741824.0) || x != std::floor(x))
    return 0;
  return static_cast<int>(x);
}

// The camera: a struct of model, width, height and params, or a line of COLMAP's cameras.txt.
void readCustom(Row<OptionIndex::camera>, const mxArray* v, mwSize, quorv::RansacOptions& o) {
  const char* message = row(OptionIndex::camera).mexMessage;
  quorv::CameraResult made;
  if (mxIsChar(v)) {
    char line[1024] = "";
    if (mxGetString(v, line, sizeof line) != 0) refuse("quorv:ransac:badOption", message);
    made = quorv::Camera::fromColmapLine(line);
  } else {
    if (!mxIsStruct(v) || mxGetNumberOfElements(v) != 1) refuse("quorv:ransac:badOption", message);
    const mxArray* model = mxGetField(v, 0, "model");
    const mxArray* width = mxGetField(v, 0, "width");
    const mxArray* height = mxGetField(v, 0, "height");
    const mxArray* params = mxGetField(v, 0, "params");
    char name[64] = "";
    if (model == nullptr || !mxIsChar(model) || mxGetString(model, name, sizeof name) != 0 ||
        width == nullptr || imageSide(width) == 0 || height == nullptr || imageSide(height) == 0 ||
        params == nullptr || !isRealFullDouble(params) ||
        (mxGetM(params) != 1 && mxGetN(params) != 1 && !mxIsEmpty(params)))
      refuse("quorv:ransac:badOption", message);
    // params of any length: create names a count that is not the model's.
    made = quorv::Camera::create(name, imageSide(width), imageSide(height), mxGetPr(params),
                                 static_cast<int>(mxGetNumberOfElements(params)));
  }
  if (!made.ok()) refuse("quorv:ransac:badOption", "opts.camera: %s", made.message.c_str());
  o.camera = made.camera;
}

void readCustom(Row<OptionIndex::readout>, const mxArray* v, mwSize, quorv::RansacOptions& o) {
  char name[16] = "";
  if (!mxIsChar(v) || mxGetString(v, name, sizeof name) != 0) name[0] = '\0';
  quorv::Readout readout;
  if (!quorv::readoutFromName(name, readout))
    refuse("quorv:ransac:badOption", row(OptionIndex::readout).mexMessage);
  o.readout = readout;
}

void readCustom(Row<OptionIndex::lineTime>, const mxArray* v, mwSize, quorv::RansacOptions& o) {
  double x;
  if (!readScalar(v, x) || mxIsLogical(v) || !(x >= 0.0) || !std::isfinite(x))
    refuse("quorv:ransac:badOption", row(OptionIndex::lineTime).mexMessage);
  o.lineTime = x;
}

void readCustom(Row<OptionIndex::referenceLine>, const mxArray* v, mwSize,
                quorv::RansacOptions& o) {
  double x;
  if (!readScalar(v, x) || mxIsLogical(v) || !std::isfinite(x))
    refuse("quorv:ransac:badOption", row(OptionIndex::referenceLine).mexMessage);
  o.referenceLine = x;
}

void readCustom(Row<OptionIndex::worldVertical>, const mxArray* v, mwSize,
                quorv::RansacOptions& o) {
  if (!isRealFullDouble(v) || mxGetNumberOfElements(v) != 3)
    refuse("quorv:ransac:badOption", row(OptionIndex::worldVertical).mexMessage);
  o.worldVertical = Eigen::Map<const Eigen::Vector3d>(mxGetPr(v));
}

void readCustom(Row<OptionIndex::motionModel>, const mxArray* v, mwSize, quorv::RansacOptions& o) {
  char model[16] = "";
  if (!mxIsChar(v) || mxGetString(v, model, sizeof model) != 0) model[0] = '\0';
  if (!quorv::motionModelFromName(model, o.motionModel))
    refuse("quorv:ransac:badOption", row(OptionIndex::motionModel).mexMessage);
}

// One time per point, as a row or a column; NaN and Inf make their point an outlier.
void readCustom(Row<OptionIndex::scanTimes>, const mxArray* v, mwSize n, quorv::RansacOptions& o) {
  if (!isRealFullDouble(v) || mxGetNumberOfDimensions(v) != 2 ||
      (mxGetM(v) != 1 && mxGetN(v) != 1) || static_cast<mwSize>(mxGetNumberOfElements(v)) != n)
    refuse("quorv:ransac:badOption", row(OptionIndex::scanTimes).mexMessage);
  o.scanTimes.assign(mxGetPr(v), mxGetPr(v) + n);
}

// The field of row I of the option table, read as its kind says; its range is checked later.
template <std::size_t I>
void readRow(const mxArray* v, mwSize n, quorv::RansacOptions& o) {
  constexpr OptionInfo info = kRansacOptions[I];
  auto& field = o.*quorv::OptionMember<I>::member;
  if constexpr (info.kind == OptionKind::count) {
    field = integerOption(v, info.mexMessage);
  } else if constexpr (info.kind == OptionKind::number ||
                       info.kind == OptionKind::numberOrLogical) {
    field = realOption(v, info.mexMessage, info.kind == OptionKind::numberOrLogical);
  } else if constexpr (info.kind == OptionKind::flag) {
    // A logical or the double 0 or 1, nothing else.
    double x;
    if (!readScalar(v, x) || !(x == 0.0 || x == 1.0))
      refuse("quorv:ransac:badOption", info.mexMessage);
    field = x != 0.0;
  } else if constexpr (info.kind == OptionKind::seed) {
    double x;
    if (!readScalar(v, x) || !(x >= 0.0 && x <= 9007199254740992.0) || x != std::floor(x))
      refuse("quorv:ransac:badOption", info.mexMessage);
    field = static_cast<std::uint64_t>(x);
  } else {
    static_assert(info.kind == OptionKind::custom, "not a field of opts");
    readCustom(Row<static_cast<OptionIndex>(I)>{}, v, n, o);
  }
}

// Reads the field called name when it is one of opts (kMexOptions); false for another.
template <std::size_t... K>
bool readField(const char* name, const mxArray* v, mwSize n, quorv::RansacOptions& o, bool given[],
               std::index_sequence<K...>) {
  constexpr auto& fields = quorv::kMexOptions.index;
  bool found = false;
  auto read = [&](auto row) {
    if (found || std::strcmp(name, kRansacOptions[row].name) != 0) return;
    readRow<decltype(row)::value>(v, n, o);
    given[row] = found = true;
  };
  (read(std::integral_constant<std::size_t, fields[K]>{}), ...);
  return found;
}

// The refusal of an unknown field, with the fields of opts in their order.
const char* unknownFieldFormat() {
  static const std::string format = [] {
    std::string s = "opts has an unknown field '%s' (known: ";
    for (std::size_t k = 0; k < quorv::kMexOptions.size; ++k)
      s += std::string(k > 0 ? ", " : "") + kRansacOptions[quorv::kMexOptions.index[k]].name;
    return s + ")";
  }();
  return format.c_str();
}

// The options of opts for n correspondences.
void readOptions(const mxArray* opts, mwSize n, quorv::RansacOptions& o) {
  if (mxIsDouble(opts) && mxIsEmpty(opts)) return;
  if (!mxIsStruct(opts) || mxGetNumberOfElements(opts) != 1)
    refuse("quorv:ransac:badOpts", "opts must be a scalar struct");
  const int fields = mxGetNumberOfFields(opts);
  bool given[quorv::kRansacOptionCount] = {};
  for (int k = 0; k < fields; ++k) {
    const char* name = mxGetFieldNameByNumber(opts, k);
    if (!readField(name, mxGetFieldByNumber(opts, 0, k), n, o, given,
                   std::make_index_sequence<quorv::kMexOptions.size>{}))
      refuse("quorv:ransac:unknownOption", unknownFieldFormat(), name);
  }
  // Scan times replace the rows' times and their reference, whatever the order of the fields.
  if (!o.scanTimes.empty() && (o.lineTime || o.referenceLine))
    refuse("quorv:ransac:badOption",
           "opts.scanTimes cannot be combined with opts.%s: the scan times replace the pixel "
           "rows' times and their reference line",
           o.lineTime ? "lineTime" : "referenceLine");
  // A maximum below the default minimum lowers the minimum (a minimum given above the maximum
  // is refused).
  if (!given[static_cast<std::size_t>(OptionIndex::minIterations)] &&
      o.minIterations > o.maxIterations)
    o.minIterations = o.maxIterations;
  if (const char* refusal = quorv::rangeRefusal(o)) refuse("quorv:ransac:badOption", refusal);
}

mxArray* column(const double* values, mwSize rows, mwSize cols) {
  mxArray* out = mxCreateDoubleMatrix(rows, cols, mxREAL);
  std::memcpy(mxGetPr(out), values, sizeof(double) * rows * cols);
  return out;
}

// The defaults of RansacOptions as the fields of opts hold them; nullptr for an option that is
// none by default (no camera, no scan times, ...).
mxArray* optionValue(int v) { return mxCreateDoubleScalar(v); }
mxArray* optionValue(std::uint64_t v) { return mxCreateDoubleScalar(static_cast<double>(v)); }
mxArray* optionValue(double v) { return mxCreateDoubleScalar(v); }
mxArray* optionValue(bool v) { return mxCreateLogicalScalar(v); }
mxArray* optionValue(const Eigen::Vector3d& v) { return column(v.data(), 3, 1); }
mxArray* optionValue(quorv::MotionModel m) { return mxCreateString(quorv::motionModelName(m)); }
template <class None>
mxArray* optionValue(const None&) {
  return nullptr;
}

// quorv_ransac('defaults'): a struct of the fields of opts that have a value by default, in
// their order, each with its default; passed as opts, it changes nothing.
template <std::size_t... K>
mxArray* defaults(std::index_sequence<K...>) {
  constexpr auto& fields = quorv::kMexOptions.index;
  static const quorv::RansacOptions options;
  const char* names[] = {kRansacOptions[fields[K]].name...};
  mxArray* values[] = {optionValue(options.*quorv::OptionMember<fields[K]>::member)...};
  mxArray* out = mxCreateStructMatrix(1, 1, 0, nullptr);
  for (std::size_t k = 0; k < sizeof...(K); ++k)
    if (values[k] != nullptr) mxSetFieldByNumber(out, 0, mxAddField(out, names[k]), values[k]);
  return out;
}

bool isDefaultsCall(int nrhs, const mxArray* prhs[]) {
  char word[16] = "";
  return nrhs == 1 && mxIsChar(prhs[0]) && mxGetString(prhs[0], word, sizeof word) == 0 &&
         std::strcmp(word, "defaults") == 0;
}

void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (isDefaultsCall(nrhs, prhs)) {
    if (nlhs > 1)
      refuse("quorv:ransac:tooManyOutputs", "quorv_ransac('defaults') returns one struct");
    plhs[0] = defaults(std::make_index_sequence<quorv::kMexOptions.size>{});
    return;
  }
  if (nrhs < kRequiredInputs)
    refuse("quorv:ransac:notEnoughInputs",
           "not enough input arguments: quorv_ransac(g, X, u, threshold, shutterFlag, opts)");
  if (nrhs > kMaxInputs)
    refuse("quorv:ransac:tooManyInputs",
           "too many input arguments: quorv_ransac(g, X, u, threshold, shutterFlag, opts)");
  if (nlhs > kMaxOutputs)
    refuse("quorv:ransac:tooManyOutputs",
           "at most six outputs are returned: R, w, t, C, inliers and info");

  // Nothing is read before its class and shape are known to supply it.
  // g as in quorv_mex: a real double array whose first three numbers are read.
  const mxArray* g = prhs[IN_G];
  if (!isRealFullDouble(g) || mxGetNumberOfElements(g) < 3)
    refuse("quorv:ransac:badG", "g must be a real double vector of at least 3 elements");
  const mxArray* X = prhs[IN_X];
  if (!isRealFullDouble(X) || !isMatrix(X, 3) || mxGetN(X) < 5)
    refuse("quorv:ransac:badX", "X must be a real double 3xN matrix of 3D points with N >= 5");
  const mwSize n = static_cast<mwSize>(mxGetN(X));
  if (n > static_cast<mwSize>(INT_MAX / 3)) refuse("quorv:ransac:badX", "X has too many points");
  const mxArray* u = prhs[IN_U];
  if (!isRealFullDouble(u) || !isMatrix(u, 2) || static_cast<mwSize>(mxGetN(u)) != n)
    refuse("quorv:ransac:badU",
           "u must be a real double 2xN matrix of image points with the N of X");

  quorv::RansacOptions options;
  double threshold;
  const OptionInfo& thresholdRow = row(OptionIndex::threshold);
  if (!readScalar(prhs[IN_THRESHOLD], threshold) || mxIsLogical(prhs[IN_THRESHOLD]) ||
      !thresholdRow.range.contains(threshold))
    refuse("quorv:ransac:badThreshold", thresholdRow.mexMessage);
  options.threshold = threshold;

  int shutterFlag = 1;
  if (nrhs > IN_SHUTTER) {
    const mxArray* s = prhs[IN_SHUTTER];
    double value;
    if (mxIsDouble(s) && mxIsEmpty(s)) {
      // [] keeps the default.
    } else if (readScalar(s, value)) {
      shutterFlag = toShutterFlag(value);
    } else {
      refuse("quorv:ransac:badShutterFlag", "shutterFlag must be a real scalar or []");
    }
  }
  if (nrhs > IN_OPTS) readOptions(prhs[IN_OPTS], n, options);

  const quorv::RansacResult r = quorv::estimatePoseRansac(
      mxGetPr(g), mxGetPr(X), mxGetPr(u), static_cast<int>(n), shutterFlag, options);
  // Refusals that only the data reveal: arguments in the wrong units, camera options the library
  // refuses.
  const std::string refusal = quorv::statusRefusal(r.status, options);
  if (!refusal.empty())
    refuse(r.status == quorv::RansacStatus::thresholdTooLarge         ? "quorv:ransac:badThreshold"
           : r.status == quorv::RansacStatus::uncalibratedImagePoints ? "quorv:ransac:badU"
                                                                      : "quorv:ransac:badOption",
           "%s", refusal.c_str());

  // Output 1 is always written (it is the caller's ans); the others only when requested.
  const int outputs = nlhs > 1 ? nlhs : 1;
  plhs[OUT_R] = column(r.pose.R.data(), 3, 3);
  if (outputs > OUT_W) plhs[OUT_W] = column(r.pose.w.data(), 3, 1);
  if (outputs > OUT_T) plhs[OUT_T] = column(r.pose.t.data(), 3, 1);
  if (outputs > OUT_C) plhs[OUT_C] = column(r.pose.C.data(), 3, 1);
  if (outputs > OUT_INLIERS) {
    mxArray* mask = mxCreateLogicalMatrix(1, n);
    mxLogical* m = mxGetLogicals(mask);
    for (mwSize i = 0; i < n; ++i) m[i] = r.inliers[i] != 0;
    plhs[OUT_INLIERS] = mask;
  }
  if (outputs > OUT_INFO) {
    const char* names[] = {"success",      "status",      "message",   "iterations",
                           "inlierCount",  "rms",         "threshold", "chance",
                           "significance", "motionModel", "vertical",  "verticalAngle"};
    mxArray* info = mxCreateStructMatrix(1, 1, sizeof names / sizeof names[0], names);
    mxSetField(info, 0, "success", mxCreateLogicalScalar(r.success()));
    mxSetField(info, 0, "status", mxCreateString(statusName(r.status)));
    mxSetField(info, 0, "message", mxCreateString(quorv::statusMessage(r.status)));
    mxSetField(info, 0, "iterations", mxCreateDoubleScalar(r.iterations));
    mxSetField(info, 0, "inlierCount", mxCreateDoubleScalar(r.inlierCount));
    mxSetField(info, 0, "rms", mxCreateDoubleScalar(r.rms));
    mxSetField(info, 0, "threshold", mxCreateDoubleScalar(threshold));
    mxSetField(info, 0, "chance", mxCreateDoubleScalar(r.chance));
    mxSetField(info, 0, "significance", mxCreateDoubleScalar(options.significance));
    mxSetField(info, 0, "motionModel", mxCreateString(quorv::motionModelName(r.motionModel)));
    mxSetField(info, 0, "vertical", column(r.vertical.data(), 3, 1));
    mxSetField(info, 0, "verticalAngle", mxCreateDoubleScalar(r.verticalAngle));
    plhs[OUT_INFO] = info;
  }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  quorv::mex::guardedCall("quorv_ransac", [&] { run(nlhs, plhs, nrhs, prhs); });
}
