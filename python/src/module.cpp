// The Python module quorv._quorv: numpy arrays in and out, points as rows, every solve with the
// GIL released (entries.cpp); argument conversion in conversions.cpp, the result classes in
// results.cpp, the options of the robust estimator, from the option table, in options.cpp.
#include <pybind11/pybind11.h>

#include "camera.h"
#include "entries.h"
#include "results.h"

#ifndef QUORV_VERSION
#error "QUORV_VERSION must be defined by the build"
#endif

namespace py = pybind11;

PYBIND11_MODULE(_quorv, m) {
  m.doc() =
      "Absolute pose of a rolling-shutter camera with a known vertical direction (C++ core).\n\n"
      "Use the package quorv, which re-exports everything here.";
  m.attr("__version__") = QUORV_VERSION;
  // Arguments are taken as plain objects and checked here, so the docstrings state the
  // signatures themselves.
  py::options options;
  options.disable_function_signatures();

  quorv::python::defineCamera(m);
  quorv::python::defineResults(m);
  quorv::python::defineEntries(m);
}
