#!/usr/bin/env bash
# Set-up and a Release build in build/ of everything configured there: by default the library,
# the Octave modules, the tests, and the benchmarks and evaluation where their dependencies are
# found. Extra arguments are passed to scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh "$@"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
