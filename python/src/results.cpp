/*
 * Turns the estimator's results into objects that Python can hold, and registers their classes
 * with pybind11. A RANSAC result is copied value by value into new NumPy arrays, so its arrays
 * share no memory with the estimator's own data. The four bound classes follow one pattern:
 * read-only attributes over stored arrays, a short repr, and a pickle pair whose restoring half
 * checks the number of fields before it reads them. Code here that creates Python objects, the
 * allocation helpers included, has to run with the GIL held.
 */
#include "results.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "conversions.h"
#include "options.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorv::python {

// The array is C-ordered and its memory uninitialised, so a caller must write every element before
// the array reaches Python. The flat offsets used below, such as 3 * row + col, rely on that
// order.
py::array_t<double> doubles(std::vector<py::ssize_t> shape) {
  return py::array_t<double>(std::move(shape));
}

// Computes -R^T C for a row-major R: R[k], R[3 + k] and R[6 + k] form column k of R, which is row
// k of its transpose. With R the identity and C = (1, 2, 3) the result is (-1, -2, -3). The output
// must not overlap C, which is read again for each k.
void centre(const double* R, const double* C, double* centre) {
  for (int k = 0; k < 3; ++k) centre[k] = -(R[k] * C[0] + R[3 + k] * C[1] + R[6 + k] * C[2]);
}

// Returns uninitialised room for count doubles together with the capsule that owns it. The pointer
// is valid only while the capsule lives, so an array built over the block must keep the capsule as
// its base.
std::pair<double*, py::capsule> outputBlock(std::size_t count) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  // At least one double is requested even for count 0, because malloc(0) may return null, which
  // would be taken for a failed allocation below.
  std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(double);
  void* p = nullptr;
  // The threshold is 8 MiB, or 1,048,576 doubles; smaller blocks come from plain malloc.
  if (bytes >= 4 * kHugePage) {
    // aligned_alloc wants a size that is a multiple of the alignment, so round up to whole 2 MiB
    // pages: 1,100,000 doubles take 8,800,000 bytes, which become 5 pages or 10,485,760 bytes.
    bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    p = std::aligned_alloc(kHugePage, bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Advise before anything writes to the block, so that the first touch can already bring in
    // huge pages. The result is ignored because this is only a hint: if it is refused, the memory
    // works the same with ordinary pages.
    if (p != nullptr) madvise(p, bytes, MADV_HUGEPAGE);
#endif
  } else {
    p = std::malloc(bytes);
  }
  // Covers both allocators, and must come before the capsule is made, since a capsule cannot hold
  // a null pointer.
  if (p == nullptr) throw std::bad_alloc();
  // free is the right release for malloc and aligned_alloc alike, so one deleter serves both
  // branches.
  return {static_cast<double*>(p), py::capsule(p, [](void* q) { std::free(q); })};
}

// n is the number of points the caller passed in and fixes the length of the inlier mask, whatever
// length r.inliers has.
RansacOutcome ransacOutcome(const RansacResult& r, py::ssize_t n) {
  RansacOutcome out;
  out.success = r.success();
  out.status = quorv::statusName(r.status);
  out.message = pythonNames(quorv::statusMessage(r.status));
  out.R = doubles({3, 3});
  out.w = doubles({3});
  out.t = doubles({3});
  out.C = doubles({3});
  out.center = doubles({3});
  double* R = out.R.mutable_data();
  // Copied element by element through (row, col), so the result is row-major however the pose
  // stores its matrix. The three vectors below are plain runs of three doubles and can be copied
  // whole.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) R[3 * row + col] = r.pose.R(row, col);
  std::memcpy(out.w.mutable_data(), r.pose.w.data(), 3 * sizeof(double));
  std::memcpy(out.t.mutable_data(), r.pose.t.data(), 3 * sizeof(double));
  std::memcpy(out.C.mutable_data(), r.pose.C.data(), 3 * sizeof(double));
  // Uses the row-major copy just filled, so it has to follow the loop above. A NaN pose gives a
  // NaN centre without a special case.
  centre(R, r.pose.C.data(), out.center.mutable_data());
  out.inliers = py::array_t<bool>({n});
  bool* mask = out.inliers.mutable_data();
  // The size test comes first so that a mask shorter than n is never read past its end; the
  // missing entries become false. With n = 5 and an empty r.inliers the mask is five times False.
  for (py::ssize_t i = 0; i < n; ++i)
    mask[i] = static_cast<std::size_t>(i) < r.inliers.size() && r.inliers[i] != 0;
  out.inlierCount = r.inlierCount;
  out.iterations = r.iterations;
  out.rms = r.rms;
  out.chance = r.chance;
  out.motionModel = motionModelName(r.motionModel);
  out.vertical = doubles({3});
  std::memcpy(out.vertical.mutable_data(), r.vertical.data(), 3 * sizeof(double));
  out.verticalAngle = r.verticalAngle;
  return out;
}

namespace {

template <class A>
A field(const py::tuple& state, std::size_t i) {
  return state[i].cast<A>();
}

// A field of a pickled state with the shape its class promises (-1: the first field's N).
F shapedField(const py::tuple& state, std::size_t i, std::vector<py::ssize_t> shape,
              py::ssize_t n) {
  // The cast comes before the shape test and throws by itself when the value cannot be converted.
  F a = field<F>(state, i);
  // Compare the number of dimensions first: same then stops the loop from asking for an axis the
  // array lacks. For shape {-1, 3, 3} and n = 4, only (4, 3, 3) passes. Where shape has no -1, n
  // is not used and callers pass 0.
  bool same = a.ndim() == static_cast<py::ssize_t>(shape.size());
  for (std::size_t d = 0; same && d < shape.size(); ++d)
    same = a.shape(d) == (shape[d] < 0 ? n : shape[d]);
  if (!same)
    throw py::value_error("invalid quorv state: field " + std::to_string(i) + " has shape " +
                          shapeText(a));
  return a;
}

// Call this before reading fields, so that a tuple of the wrong length gives a ValueError naming
// the class instead of an index error from a later access.
void checkState(const py::tuple& state, std::size_t size, const char* type) {
  if (state.size() != size)
    throw py::value_error(std::string("quorv.") + type + " state must be a tuple of " +
                          std::to_string(size) + " fields");
}

// Classes defined here are quorv's own: they print and pickle under the package name.
template <class C>
void ownedByPackage(py::class_<C>& c) {
  // pickle records a class by module and name and looks it up there on loading, so the quorv
  // package must expose each class under its bound name.
  c.attr("__module__") = "quorv";
}

}  // namespace

void defineResults(py::module_& m) {
  py::class_<Pose> pose(m, "Pose", R"doc(One solution of the camera model.

Attributes: R (3, 3) rotation from world to camera coordinates; w (3,) angular and t (3,)
linear velocity per unit of scan line; C (3,) translation at scan line 0; center (3,) camera
centre -R.T @ C.)doc");
  // def_readonly stops the attribute from being rebound but hands out the stored array itself. As
  // center is stored too, writing into R or C in place does not update it.
  pose.def_readonly("R", &Pose::R, "(3, 3) rotation, world to camera")
      .def_readonly("w", &Pose::w, "(3,) angular velocity per unit of scan line")
      .def_readonly("t", &Pose::t, "(3,) linear velocity per unit of scan line")
      .def_readonly("C", &Pose::C, "(3,) translation at scan line 0")
      .def_readonly("center", &Pose::center, "(3,) camera centre -R.T @ C")
      .def("__repr__",
           [](const Pose& p) {
             // tolist() gives plain Python floats, whose repr keeps enough digits to read back the
             // same value. center is not printed, as it follows from R and C.
             return "Pose(R=" + std::string(py::repr(p.R.attr("tolist")())) +
                    ", w=" + std::string(py::repr(p.w.attr("tolist")())) +
                    ", t=" + std::string(py::repr(p.t.attr("tolist")())) +
                    ", C=" + std::string(py::repr(p.C.attr("tolist")())) + ")";
           })
      .def(py::pickle([](const Pose& p) { return py::make_tuple(p.R, p.w, p.t, p.C, p.center); },
                      [](const py::tuple& s) {
                        checkState(s, 5, "Pose");
                        // The indices follow the order of the tuple written just above; change
                        // both together, along with the member order of Pose that this initialiser
                        // fills.
                        return Pose{shapedField(s, 0, {3, 3}, 0), shapedField(s, 1, {3}, 0),
                                    shapedField(s, 2, {3}, 0), shapedField(s, 3, {3}, 0),
                                    shapedField(s, 4, {3}, 0)};
                      }));
  ownedByPackage(pose);

  py::class_<Solutions> solutions(m, "Solutions", R"doc(Every real solution of one problem.

Attributes: R (N, 3, 3); w, t, C and center (N, 3), solution j in row j. len() gives N,
indexing and iteration give quorv.Pose objects.)doc");
  solutions.def_readonly("R", &Solutions::R, "(N, 3, 3) rotations, world to camera")
      .def_readonly("w", &Solutions::w, "(N, 3) angular velocities per unit of scan line")
      .def_readonly("t", &Solutions::t, "(N, 3) linear velocities per unit of scan line")
      .def_readonly("C", &Solutions::C, "(N, 3) translations at scan line 0")
      .def_readonly("center", &Solutions::center, "(N, 3) camera centres -R.T @ C")
      .def("__len__", &Solutions::size)
      .def(
          "__getitem__",
          [](const Solutions& s, py::ssize_t j) {
            const py::ssize_t n = s.size();
            // Negative indices count from the end, as in a Python list. With n = 3, -1 becomes 2,
            // while -4 becomes -1 and fails the range test below.
            if (j < 0) j += n;
            if (j < 0 || j >= n) throw py::index_error("solution index out of range");
            return s.pose(j);
          },
          py::arg("j"))
      .def("__iter__",
           [](const Solutions& s) {
             // All poses are built up front and the iterator walks this list, which it keeps alive
             // by itself.
             py::list poses;
             for (py::ssize_t j = 0; j < s.size(); ++j) poses.append(py::cast(s.pose(j)));
             return py::iter(poses);
           })
      .def("__repr__",
           [](const Solutions& s) { return "Solutions(" + std::to_string(s.size()) + ")"; })
      .def(py::pickle(
          [](const Solutions& s) { return py::make_tuple(s.R, s.w, s.t, s.C, s.center); },
          [](const py::tuple& s) {
            checkState(s, 5, "Solutions");
            const F R = field<F>(s, 0);
            // R's first axis sets N for all five fields. A 0-d array has no axis to ask for, so N
            // is taken as 0 and the shape check then rejects it with a ValueError.
            const py::ssize_t n = R.ndim() > 0 ? R.shape(0) : 0;
            // Braced initialisers run left to right, so the error names the first field that does
            // not fit: R of (4, 3, 3) with w of (3, 3) reports field 1.
            return Solutions{shapedField(s, 0, {-1, 3, 3}, n), shapedField(s, 1, {-1, 3}, n),
                             shapedField(s, 2, {-1, 3}, n), shapedField(s, 3, {-1, 3}, n),
                             shapedField(s, 4, {-1, 3}, n)};
          }));
  ownedByPackage(solutions);

  using I = py::array_t<std::int64_t>;
  py::class_<BatchSolutions> batch(m, "BatchSolutions", R"doc(The solutions of K problems.

Attributes: count (K,) number of solutions of each problem; R (K, 8, 3, 3); w, t and C
(K, 8, 3). Solution j of problem k is R[k, j], ..., for j < count[k]; the rest is NaN.
Unpacks as count, R, w, t, C = quorv.solve_pose_batch(...).)doc");
  batch.def_readonly("count", &BatchSolutions::count, "(K,) number of solutions of each problem")
      .def_readonly("R", &BatchSolutions::R, "(K, 8, 3, 3) rotations, NaN beyond count")
      .def_readonly("w", &BatchSolutions::w, "(K, 8, 3) angular velocities, NaN beyond count")
      .def_readonly("t", &BatchSolutions::t, "(K, 8, 3) linear velocities, NaN beyond count")
      .def_readonly("C", &BatchSolutions::C, "(K, 8, 3) translations, NaN beyond count")
      .def("__len__", [](const BatchSolutions& b) { return b.count.shape(0); })
      .def("__iter__",
           [](const BatchSolutions& b) {
             // Iteration gives the five arrays, not the problems, so list(b) has 5 items while
             // len(b) is K.
             return py::iter(py::make_tuple(b.count, b.R, b.w, b.t, b.C));
           })
      .def("__repr__",
           [](const BatchSolutions& b) {
             return "BatchSolutions(" + std::to_string(b.count.shape(0)) + " problems)";
           })
      .def(py::pickle(
          [](const BatchSolutions& b) { return py::make_tuple(b.count, b.R, b.w, b.t, b.C); },
          [](const py::tuple& s) {
            checkState(s, 5, "BatchSolutions");
            return BatchSolutions{field<I>(s, 0), field<F>(s, 1), field<F>(s, 2), field<F>(s, 3),
                                  field<F>(s, 4)};
          }));
  ownedByPackage(batch);

  // Python's RansacResult is the C++ RansacOutcome; the C++ type called RansacResult is the
  // estimator's own and is not bound here.
  py::class_<RansacOutcome> ransac(m, "RansacResult", R"doc(The outcome of estimate_pose_ransac.

Attributes: success (bool); status, the estimator's status name ("success", "tooFewPoints",
"nonFiniteInput", "zeroVertical", "noModel", "notSignificant", "verticalInconsistent"; the
statuses of refused arguments raise ValueError instead); message, its text;
the pose R (3, 3), w, t, C and center (3,), all NaN unless success (w and t per unit of scan
line, per second with line_time or scan_times); inliers, a bool array (N,); inlier_count (on
failure, the best count found), iterations (samples drawn), rms (RMS reprojection error of the
inliers, calibrated units, pixels with k), chance (the probability bound that the consensus
arose by chance; success needs it at most the significance), motion_model ('exact', 'linear' or
'none', the motion along the scan line of the returned pose and its inliers; 'none' is a still
pose, w = t = 0), vertical (3,), the pose's vertical in camera coordinates (R @ world_vertical /
|world_vertical|, unit length), and vertical_angle, its angle to the given g in radians: what
the images say of the vertical (both also on 'verticalInconsistent', NaN on every other
failure).)doc");
  ransac.def_readonly("success", &RansacOutcome::success, "True when a pose was estimated")
      .def_readonly("status", &RansacOutcome::status, "status name, e.g. 'success', 'noModel'")
      .def_readonly("message", &RansacOutcome::message, "the status in words")
      .def_readonly("R", &RansacOutcome::R, "(3, 3) rotation, world to camera")
      .def_readonly("w", &RansacOutcome::w,
                    "(3,) angular velocity per unit of scan line (rad/s with line_time or "
                    "scan_times)")
      .def_readonly("t", &RansacOutcome::t,
                    "(3,) linear velocity per unit of scan line (units/s with line_time or "
                    "scan_times)")
      .def_readonly("C", &RansacOutcome::C, "(3,) translation at scan line 0")
      .def_readonly("center", &RansacOutcome::center, "(3,) camera centre -R.T @ C")
      .def_readonly("inliers", &RansacOutcome::inliers, "(N,) bool, the inliers of the pose")
      .def_readonly("inlier_count", &RansacOutcome::inlierCount, "number of inliers")
      .def_readonly("iterations", &RansacOutcome::iterations, "samples drawn")
      .def_readonly("rms", &RansacOutcome::rms, "RMS reprojection error of the inliers")
      .def_readonly("chance", &RansacOutcome::chance,
                    "bound on the probability that the consensus arose by chance")
      .def_readonly("motion_model", &RansacOutcome::motionModel,
                    "'exact', 'linear' or 'none': the motion along the scan line of the pose")
      .def_readonly("vertical", &RansacOutcome::vertical,
                    "(3,) the pose's vertical in camera coordinates, unit length; NaN unless "
                    "success or 'verticalInconsistent'")
      .def_readonly("vertical_angle", &RansacOutcome::verticalAngle,
                    "angle between vertical and the given g, radians; NaN unless success or "
                    "'verticalInconsistent'")
      .def("__repr__",
           [](const RansacOutcome& r) {
             return "RansacResult(status='" + r.status +
                    "', inlier_count=" + std::to_string(r.inlierCount) +
                    ", iterations=" + std::to_string(r.iterations) + ")";
           })
      .def(py::pickle(
          [](const RansacOutcome& r) {
            // These positions are the pickle format. Older states are read by the same indices, so
            // a new field belongs at the end and needs a new length accepted below.
            return py::make_tuple(r.success, r.status, r.message, r.R, r.w, r.t, r.C, r.center,
                                  r.inliers, r.inlierCount, r.iterations, r.rms, r.chance,
                                  r.motionModel, r.vertical, r.verticalAngle);
          },
          [](const py::tuple& s) {
            // States of 13 fields come from before the motion model was reported, of 14 from
            // before the vertical was.
            if (s.size() != 13 && s.size() != 14) checkState(s, 16, "RansacResult");
            RansacOutcome r;
            r.success = s[0].cast<bool>();
            r.status = s[1].cast<std::string>();
            r.message = s[2].cast<std::string>();
            r.R = field<F>(s, 3);
            r.w = field<F>(s, 4);
            r.t = field<F>(s, 5);
            r.C = field<F>(s, 6);
            r.center = field<F>(s, 7);
            r.inliers = field<py::array_t<bool>>(s, 8);
            r.inlierCount = s[9].cast<int>();
            r.iterations = s[10].cast<int>();
            r.rms = s[11].cast<double>();
            r.chance = s[12].cast<double>();
            // A 13-field state leaves motionModel as a default-constructed RansacOutcome has it.
            if (s.size() >= 14) r.motionModel = s[13].cast<std::string>();
            // Only 13, 14 and 16 get this far, so the other branch means an older state without
            // the vertical.
            if (s.size() == 16) {
              r.vertical = shapedField(s, 14, {3}, 0);
              r.verticalAngle = s[15].cast<double>();
            } else {
              // The new array is uninitialised, so each element is set. NaN marks the vertical as
              // unknown, even for a restored outcome whose success is true.
              r.vertical = doubles({3});
              for (int k = 0; k < 3; ++k) r.vertical.mutable_data()[k] = std::nan("");
              r.verticalAngle = std::nan("");
            }
            return r;
          }));
  ownedByPackage(ransac);
}

}  // namespace quorv::python
