#!/usr/bin/env bash
# Set-up, then the demo: builds the library and the Octave module quorv_mex only (in build/),
# and solves a synthetic scene through it in Octave.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target quorv_mex
octave-cli --no-history --norc --path build --path matlab --eval demo_quorv
