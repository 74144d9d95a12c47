#!/usr/bin/env bash
# Benchmarks (not tests): installs Google Benchmark and OpenCV (the global-shutter reference),
# builds in build/, then prints the per-stage timings, the solver table and the Octave call
# timings. Pass --table to print only the table, --robust for the robust estimator's timings.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh libbenchmark-dev libopencv-dev
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORV_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$(nproc)"

# OpenBLAS, which OpenCV loads, would otherwise keep threads spinning beside the timed one.
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1

if [ "${1:-}" = "--robust" ]; then
  exec ./build/bench/quorv_bench_robust
fi
if [ "${1:-}" != "--table" ]; then
  ./build/bench/quorv_bench
  octave-cli --no-history --norc --path build --path build/bench --path matlab --path bench \
    --eval bench_mex
  echo
fi
./build/bench/quorv_bench_table
