// Argument checks shared by the MEX entry points.
#pragma once

#include <cmath>
#include <cstdint>

#include "mex.h"

namespace quorv::mex {

// A real, full (not sparse) double array: the only kind whose data is read as doubles.
inline bool isRealFullDouble(const mxArray* a) {
  return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

// shutterFlag from its number, truncated toward zero to a 32-bit integer. NaN, and values
// outside the 32-bit range, keep a non-zero flag instead of an undefined conversion.
inline int toShutterFlag(double value) {
  if (std::isnan(value)) return 1;
  const double truncated = std::trunc(value);
  if (truncated >= 2147483647.0) return INT32_MAX;
  if (truncated <= -2147483648.0) return INT32_MIN;
  return static_cast<int>(truncated);
}

}  // namespace quorv::mex
