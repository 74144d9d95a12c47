// What the report programs share: quantiles, command-line arguments and checked output files.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace quorv::report {

// The p-quantile with linear interpolation between order statistics; failures enter as
// +infinity, and a quantile that touches one is infinite. Infinite for no values.
inline double quantile(std::vector<double> v, double p) {
  if (v.empty()) return std::numeric_limits<double>::infinity();
  std::sort(v.begin(), v.end());
  const double pos = p * static_cast<double>(v.size() - 1);
  const std::size_t lo = static_cast<std::size_t>(std::floor(pos));
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  if (std::isinf(v[hi]) || std::isinf(v[lo])) return v[hi];
  return v[lo] + (pos - static_cast<double>(lo)) * (v[hi] - v[lo]);
}

// The integer after the option name (--scenes 100), or fallback when the option is not given.
inline int argument(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  return fallback;
}

// The command line OUTDIR [SCENES] of the programs behind the docs pages: the output folder and
// the number of scenes per setting (fallback when not given). A missing folder or a count that
// is not a positive integer ends the program with its usage.
struct OutputAndScenes {
  std::string dir;
  int scenes;
};
inline OutputAndScenes outputAndScenes(int argc, char** argv, int fallback) {
  char* end = nullptr;
  const long scenes = argc > 2 ? std::strtol(argv[2], &end, 10) : fallback;
  if (argc < 2 || (argc > 2 && (*end != '\0' || scenes < 1 || scenes > 1000000))) {
    std::fprintf(stderr, "usage: %s OUTDIR [SCENES]\n", argv[0]);
    std::exit(2);
  }
  return {argv[1], static_cast<int>(scenes)};
}

// An output file that is open, or the program ends with a message naming it.
inline std::FILE* openOutput(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  return f;
}

// Closes an output file, ending the program when what was written did not reach it.
inline void closeOutput(std::FILE* f) {
  if (std::ferror(f) != 0 || std::fclose(f) != 0) {
    std::fprintf(stderr, "writing an output file failed\n");
    std::exit(1);
  }
}

}  // namespace quorv::report
