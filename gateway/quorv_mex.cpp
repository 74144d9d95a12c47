// [R, w, t, C] = quorv_mex(g, X, u, scalar)
// [R, w, t, C] = quorv_mex(g, X, u, scalar, shutterFlag)
//
// Absolute pose of a rolling-shutter camera with known vertical direction g (its first three
// numbers, in camera coordinates) from five 3D points X (3x5) and their calibrated image points
// u (2x5); of a 3x5xK X or a 2x5xK u only the first problem is read. scalar is required and has
// no effect on any result. shutterFlag (default 1) selects the scan-line coordinate: non-zero
// the second image coordinate, zero the first; it is read only when exactly five inputs are
// given.
// R is 9xN (each column a column-major 3x3 rotation), w, t and C are 3xN; N <= 8.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "mex.h"
#include "mexArguments.h"
#include "quorv/solvePose.h"

namespace {

using quorv::mex::isRealFullDouble;
using quorv::mex::toShutterFlag;

enum Input { IN_G, IN_X, IN_U, IN_SCALAR, IN_SHUTTER };
enum Output { OUT_R, OUT_W, OUT_T, OUT_C };

constexpr int kRequiredInputs = 4;
constexpr int kMaxOutputs = 4;

// A refused call: identifier and message, raised once nothing of the call is left to release.
struct CallError {
  const char* id;
  const char* message;
};

void requireRealDouble(const mxArray* a, std::size_t minElements, const char* id,
                       const char* message) {
  if (!isRealFullDouble(a) || mxGetNumberOfElements(a) < minElements) throw CallError{id, message};
}

bool hasShape(const mxArray* a, mwSize rows, mwSize cols) {
  const mwSize* dims = mxGetDimensions(a);
  return dims[0] == rows && dims[1] == cols;
}

void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < kRequiredInputs)
    throw CallError{"quorv:notEnoughInputs", "zek: not enough input arguments"};
  if (nlhs > kMaxOutputs)
    throw CallError{"quorv:tooManyOutputs", "at most four outputs are returned: R, w, t and C"};

  // Shape errors come before class errors, so that a wrong shape is reported as such whatever
  // the class; these checks only look at the dimensions.
  if (!hasShape(prhs[IN_X], 3, 5))
    throw CallError{"quorv:badX", "X must be a 3x5 matrix of 3D points"};
  if (!hasShape(prhs[IN_U], 2, 5))
    throw CallError{"quorv:badU", "u must be a 2x5 matrix of 2D projections"};

  // Nothing is read before its class and element count are known to supply it.
  requireRealDouble(prhs[IN_G], 3, "quorv:badG",
                    "g must be a real double vector of at least 3 elements");
  requireRealDouble(prhs[IN_X], 15, "quorv:badX", "X must be a real double 3x5 matrix");
  requireRealDouble(prhs[IN_U], 10, "quorv:badU", "u must be a real double 2x5 matrix");
  requireRealDouble(prhs[IN_SCALAR], 1, "quorv:badScalar",
                    "scalar must be a real double array of at least 1 element");
  int shutterFlag = 1;
  if (nrhs == 5) {
    requireRealDouble(prhs[IN_SHUTTER], 1, "quorv:badShutterFlag",
                      "shutterFlag must be a real double array of at least 1 element");
    shutterFlag = toShutterFlag(mxGetPr(prhs[IN_SHUTTER])[0]);
  }

  double g[3], X[15], u[10];
  std::memcpy(g, mxGetPr(prhs[IN_G]), sizeof g);
  std::memcpy(X, mxGetPr(prhs[IN_X]), sizeof X);
  std::memcpy(u, mxGetPr(prhs[IN_U]), sizeof u);
  const double scalar = mxGetPr(prhs[IN_SCALAR])[0];

  double bufR[9 * kMaxPoseSolutions], bufW[3 * kMaxPoseSolutions];
  double bufT[3 * kMaxPoseSolutions], bufC[3 * kMaxPoseSolutions];
  const int n = solvePose(g, X, u, scalar, shutterFlag, bufC, bufT, bufR, bufW);

  // Output 1 is always written (it is the caller's ans); the others only when requested.
  struct Slot {
    int index;
    mwSize rows;
    const double* data;
  };
  const Slot slots[] = {{OUT_R, 9, bufR}, {OUT_W, 3, bufW}, {OUT_T, 3, bufT}, {OUT_C, 3, bufC}};
  for (const Slot& slot : slots) {
    if (slot.index > 0 && slot.index >= nlhs) break;
    mxArray* out = mxCreateDoubleMatrix(slot.rows, static_cast<mwSize>(n), mxREAL);
    plhs[slot.index] = out;
    if (n > 0) std::memcpy(mxGetPr(out), slot.data, sizeof(double) * slot.rows * n);
  }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // The host's error function does not return, so it is called only after run() has
  // unwound, and no exception leaves this function.
  const char* id = nullptr;
  const char* message = nullptr;
  char what[256];
  try {
    run(nlhs, plhs, nrhs, prhs);
  } catch (const CallError& e) {
    id = e.id;
    message = e.message;
  } catch (const std::bad_alloc&) {
    id = "quorv:badAlloc";
    message = "bad allocation";
  } catch (const std::exception& e) {
    std::snprintf(what, sizeof what, "%s", e.what());
    id = "quorv:internal";
    message = what;
  } catch (...) {
    id = "quorv:internal";
    message = "unexpected failure in quorv_mex";
  }
  if (message) mexErrMsgIdAndTxt(id, "%s", message);
}
