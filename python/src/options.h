// The options of estimate_pose_ransac, all from the option table (quorv/ransacOptionTable.h):
// their keywords, defaults and docstring, their reading, and the messages of the estimator under
// the Python names.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <string>

#include "quorv/ransac.h"
#include "quorv/ransacOptionInfo.h"

namespace quorv::python {

namespace py = pybind11;

// The keyword arguments, in the order of the signature (kPythonOptions).
using OptionArguments = std::array<py::handle, kPythonOptions.size>;

// Keyword k: its name and its default, the default of RansacOptions as a Python object.
const char* keywordName(std::size_t k);
py::object keywordDefault(std::size_t k);

// The options of a call on n correspondences, read in the order of the signature.
RansacOptions readOptions(py::handle threshold, const OptionArguments& keywords, py::ssize_t n);

// A message of the estimator with its option names as the Python arguments spell them.
std::string pythonNames(std::string message);
// A message in quorv_ransac's words (opts.minIterations) in Python's (min_iterations).
std::string pythonWords(const std::string& message);
// Raises ValueError, in quorv_ransac's words under the Python names, for a status that
// quorv_ransac refuses (statusRefusal).
void refuseStatus(RansacStatus status, const RansacOptions& o);

// The docstring of estimate_pose_ransac, its first line the signature with the defaults.
const char* ransacDoc();
// The defaults under their Python names, and (name, annotation, default) of each keyword for
// the stub.
py::dict ransacDefaults();
py::list ransacKeywords();
// (name, Python name, pyRank, mexRank) of every row of the option table, for the tests that hold
// the front ends to it.
py::list ransacTable();

}  // namespace quorv::python
