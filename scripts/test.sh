#!/usr/bin/env bash
# Set-up, build, and every test: the C++ tests and the Octave module tests, through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
