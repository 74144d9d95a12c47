#include "options.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "camera.h"
#include "conversions.h"

namespace quorv::python {

namespace {

constexpr const OptionInfo& row(OptionIndex i) {
  return kRansacOptions[static_cast<std::size_t>(i)];
}

// A message of the table with "{}" replaced by the value.
std::string withValue(const char* message, const std::string& value) {
  std::string text = message;
  const auto at = text.find("{}");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// The Python form of a default of RansacOptions, and its annotation in the stub.
py::object pythonValue(int v) { return py::int_(v); }
py::object pythonValue(std::uint64_t v) { return py::int_(v); }
py::object pythonValue(double v) { return py::float_(v); }
py::object pythonValue(bool v) { return py::bool_(v); }
py::object pythonValue(const std::vector<double>&) { return py::none(); }
py::object pythonValue(const std::optional<double>& v) {
  return v ? py::object(py::float_(*v)) : py::object(py::none());
}
py::object pythonValue(const Eigen::Vector3d& v) { return py::make_tuple(v.x(), v.y(), v.z()); }
py::object pythonValue(MotionModel m) { return py::str(motionModelName(m)); }
py::object pythonValue(const std::optional<Camera>&) { return py::none(); }
py::object pythonValue(const std::optional<Readout>&) { return py::none(); }

const char* annotation(int*) { return "int"; }
const char* annotation(std::uint64_t*) { return "int"; }
const char* annotation(double*) { return "float"; }
const char* annotation(bool*) { return "bool"; }
const char* annotation(std::vector<double>*) { return "Optional[_ArrayLike]"; }
const char* annotation(std::optional<double>*) { return "Optional[float]"; }
const char* annotation(Eigen::Vector3d*) { return "_ArrayLike"; }
const char* annotation(MotionModel*) { return "str"; }
const char* annotation(std::optional<Camera>*) { return "Union[Camera, dict, str, None]"; }
const char* annotation(std::optional<Readout>*) { return "Optional[str]"; }

// The readers of the custom rows of the option table, one for each; the camera's options are
// checked further by the estimator (refuseOption).
void readCustom(Row<OptionIndex::K>, py::handle h, py::ssize_t, RansacOptions& o) {
  if (h.is_none()) return;
  const py::array a = realArray(h, "K", "(3, 3) or (4,)");
  const Doubles k = asDoubles(a);
  if (a.ndim() == 2 && a.shape(0) == 3 && a.shape(1) == 3) {
    // Row-major in numpy, column-major for the estimator.
    for (int col = 0; col < 3; ++col)
      for (int r = 0; r < 3; ++r) o.K.push_back(k.data()[3 * r + col]);
  } else if (a.ndim() == 1 && a.shape(0) == 4) {
    o.K.assign(k.data(), k.data() + 4);
  } else {
    badShape("K", "(3, 3) or (4,) (fx, fy, cx, cy)", a);
  }
}

void readCustom(Row<OptionIndex::distortion>, py::handle h, py::ssize_t, RansacOptions& o) {
  if (h.is_none()) return;
  const py::array a = realArray(h, "distortion", "(m,), m <= 5");
  if (a.ndim() != 1 || a.shape(0) > 5)
    badShape("distortion", "(m,) with m <= 5 (k1, k2, p1, p2, k3)", a);
  const Doubles d = asDoubles(a);
  o.distortion.assign(d.data(), d.data() + a.shape(0));
}

void readCustom(Row<OptionIndex::camera>, py::handle h, py::ssize_t, RansacOptions& o) {
  if (!h.is_none()) o.camera = cameraArgument(h);
}

void readCustom(Row<OptionIndex::readout>, py::handle h, py::ssize_t, RansacOptions& o) {
  if (!h.is_none()) o.readout = readoutArgument(h);
}

void readCustom(Row<OptionIndex::lineTime>, py::handle h, py::ssize_t, RansacOptions& o) {
  if (!h.is_none()) o.lineTime = realArgument(h, "line_time");
}

void readCustom(Row<OptionIndex::referenceLine>, py::handle h, py::ssize_t, RansacOptions& o) {
  if (!h.is_none()) o.referenceLine = realArgument(h, "reference_line");
}

void readCustom(Row<OptionIndex::worldVertical>, py::handle h, py::ssize_t, RansacOptions& o) {
  o.worldVertical = worldVerticalArgument(h);
}

void readCustom(Row<OptionIndex::motionModel>, py::handle h, py::ssize_t, RansacOptions& o) {
  o.motionModel = motionModelArgument(h);
}

// One time per correspondence; a NaN or an infinity makes its correspondence an outlier.
void readCustom(Row<OptionIndex::scanTimes>, py::handle h, py::ssize_t n, RansacOptions& o) {
  if (h.is_none()) return;
  const py::array a = realArray(h, "scan_times", "(N,)");
  if (a.ndim() != 1 || a.shape(0) != n)
    badShape("scan_times", "(N,)", a, " with the N of X (" + std::to_string(n) + ")");
  if (o.lineTime || o.referenceLine)
    throw py::value_error(std::string("scan_times cannot be combined with ") +
                          (o.lineTime ? "line_time" : "reference_line") +
                          ": the scan times replace the pixel rows' times and their reference "
                          "line");
  const Doubles t = asDoubles(a);
  o.scanTimes.assign(t.data(), t.data() + n);
}

// Row I of the option table, read from its argument as its kind says; its range is checked once
// every row is read (rangeRefusal).
template <std::size_t I>
void readRow(py::handle h, py::ssize_t n, RansacOptions& o) {
  constexpr OptionInfo info = kRansacOptions[I];
  auto& field = o.*OptionMember<I>::member;
  if constexpr (info.kind == OptionKind::count) {
    long long value;
    try {
      value = integerInRange(h, info.pyName, std::numeric_limits<int>::min(),
                             std::numeric_limits<int>::max());
    } catch (const py::value_error&) {
      throw py::value_error(pythonWords(info.mexMessage));
    }
    field = static_cast<int>(value);
  } else if constexpr (info.kind == OptionKind::number ||
                       info.kind == OptionKind::numberOrLogical ||
                       info.kind == OptionKind::positional) {
    field = realArgument(h, info.pyName);
  } else if constexpr (info.kind == OptionKind::flag) {
    field = boolArgument(h, info.pyName);
  } else if constexpr (info.kind == OptionKind::seed) {
    const py::int_ s = integerArgument(h, info.pyName);
    const unsigned long long value = PyLong_AsUnsignedLongLong(s.ptr());
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      PyErr_Clear();
      throw py::value_error(withValue(info.pyMessage, py::repr(s)));
    }
    field = value;
  } else {
    static_assert(info.kind == OptionKind::custom, "not a keyword");
    readCustom(Row<static_cast<OptionIndex>(I)>{}, h, n, o);
  }
}

template <std::size_t... K>
void readKeywords(const OptionArguments& keywords, py::ssize_t n, RansacOptions& o,
                  std::index_sequence<K...>) {
  (readRow<kPythonOptions.index[K]>(keywords[K], n, o), ...);
}

// Keyword k's default and annotation.
template <std::size_t... K>
py::object defaultOf(std::size_t k, std::index_sequence<K...>) {
  static const RansacOptions defaults;
  py::object value;
  ((k == K ? (value = pythonValue(defaults.*OptionMember<kPythonOptions.index[K]>::member), 0) : 0),
   ...);
  return value;
}

template <std::size_t... K>
const char* annotationOf(std::size_t k, std::index_sequence<K...>) {
  const char* text = nullptr;
  ((k == K ? (text = annotation(
                  static_cast<typename OptionMember<kPythonOptions.index[K]>::type*>(nullptr)),
              0)
           : 0),
   ...);
  return text;
}

constexpr auto kKeywords = std::make_index_sequence<kPythonOptions.size>{};

bool isNamePart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Greedy wrapping of text into lines of at most width characters, each ended by a newline.
std::string wrapped(const std::string& text, std::size_t width) {
  std::string out, line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  return out + line + "\n";
}

constexpr std::size_t kDocWidth = 96;

}  // namespace

const char* keywordName(std::size_t k) { return kRansacOptions[kPythonOptions.index[k]].pyName; }

py::object keywordDefault(std::size_t k) { return defaultOf(k, kKeywords); }

RansacOptions readOptions(py::handle threshold, const OptionArguments& keywords, py::ssize_t n) {
  RansacOptions o;
  readRow<static_cast<std::size_t>(OptionIndex::threshold)>(threshold, n, o);
  readKeywords(keywords, n, o, std::make_index_sequence<kPythonOptions.size>{});
  if (const char* refusal = rangeRefusal(o)) throw py::value_error(pythonWords(refusal));
  return o;
}

std::string pythonNames(std::string message) {
  for (const OptionInfo& option : kRansacOptions) {
    const std::size_t length = std::strlen(option.name);
    if (*option.pyName == '\0' || std::strcmp(option.name, option.pyName) == 0) continue;
    for (auto at = message.find(option.name); at != std::string::npos;
         at = message.find(option.name, at + 1)) {
      const bool whole = (at == 0 || !isNamePart(message[at - 1])) &&
                         (at + length == message.size() || !isNamePart(message[at + length]));
      if (whole) message.replace(at, length, option.pyName);
    }
  }
  return message;
}

std::string pythonWords(const std::string& message) {
  std::string text = message;
  for (auto at = text.find("opts."); at != std::string::npos; at = text.find("opts.", at))
    text.erase(at, 5);
  return pythonNames(text);
}

void refuseStatus(RansacStatus status, const RansacOptions& o) {
  const std::string refusal = statusRefusal(status, o);
  if (!refusal.empty()) throw py::value_error(pythonWords(refusal));
}

const char* ransacDoc() {
  static const std::string doc = [] {
    std::string signature = "estimate_pose_ransac(g, X, u, threshold, shutter_flag=1, *";
    std::string options;
    for (std::size_t k = 0; k < kPythonOptions.size; ++k) {
      signature +=
          std::string(", ") + keywordName(k) + "=" + std::string(py::repr(keywordDefault(k)));
      const OptionInfo& info = kRansacOptions[kPythonOptions.index[k]];
      options += wrapped(std::string(info.pyName) + ": " + info.doc, kDocWidth);
    }
    return signature + ") -> quorv.RansacResult\n\n" +
           "Robust pose from N >= 5 correspondences, some of them wrong (RANSAC).\n\n" +
           wrapped(std::string("g: (3,) vertical direction in camera coordinates. X: (N, 3) world "
                               "points, u: (N, 2) calibrated image points, one per row (raw "
                               "pixels with camera or K). threshold: ") +
                       row(OptionIndex::threshold).doc + " shutter_flag as in solve_pose.",
                   kDocWidth) +
           "\nOptions (keyword only, defaults of the C++ RansacOptions):\n" + options + "\n" +
           R"doc(A correspondence with a NaN or an infinity is an outlier. Thresholds are in calibrated units
(pixels divided by the focal length), or pixels with camera or K. Refused arguments raise
ValueError or TypeError, with a message that names the argument: options outside their ranges
(min_iterations above max_iterations among them; a max_iterations below the default
min_iterations lowers it), a threshold of a quarter of the image points' extent or more, image
points that look like pixels, and a camera the points do not fit raise ValueError with the
words of quorv_ransac under the Python names. Data that give no estimate (fewer than five
finite correspondences, a NaN, an infinity or zero in g, no model, a consensus that could be
chance, a consensus that contradicts g) give success False and the reason in status. The GIL
is released during the estimation.)doc";
  }();
  return doc.c_str();
}

py::dict ransacDefaults() {
  py::dict d;
  for (std::size_t k = 0; k < kPythonOptions.size; ++k) d[keywordName(k)] = keywordDefault(k);
  return d;
}

py::list ransacKeywords() {
  py::list keywords;
  for (std::size_t k = 0; k < kPythonOptions.size; ++k)
    keywords.append(py::make_tuple(keywordName(k), annotationOf(k, kKeywords), keywordDefault(k)));
  return keywords;
}

py::list ransacTable() {
  py::list rows;
  for (const OptionInfo& info : kRansacOptions)
    rows.append(py::make_tuple(info.name, info.pyName, info.pyRank, info.mexRank));
  return rows;
}

}  // namespace quorv::python
