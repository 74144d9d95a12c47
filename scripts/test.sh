#!/usr/bin/env bash
# Set-up, build, and every test: the C++ tests and the Octave module tests through CTest (among
# them the Octave package and the README's mkoctfile commands), the C++ tests under valgrind,
# programs outside the repository built against the installed library and against quorv as a
# subproject, the cross builds (aarch64 under qemu, mingw-w64), the C++ tests and the gateway
# fuzz test under AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded run of the
# solver fuzzer (whose build also compiles the library with clang).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh valgrind clang-14 libclang-rt-14-dev llvm-14 pkg-config \
  g++-aarch64-linux-gnu qemu-user googletest g++-mingw-w64-x86-64-posix
jobs="$(nproc)"

# Release build (build/): C++ tests, Octave tests and the C++ tests under valgrind.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORV_BUILD_TESTS=ON -DQUORV_BUILD_OCTAVE=ON \
  -DQUORV_VALGRIND=ON >/dev/null
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j "$jobs"

# Programs outside the repository against the installed package and as a subproject.
bash scripts/consumer.sh build

# aarch64 under qemu, mingw-w64.
bash scripts/cross.sh

# Sanitizer build (build-asan/): the module is not loaded into a plain Octave, so only the
# C++ tests and the Octave test labelled for the sanitizer run here; the benchmark and
# evaluation programs, which no test runs, are left out.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DQUORV_SANITIZE=address,undefined -DQUORV_BUILD_BENCH=OFF -DQUORV_BUILD_EVAL=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE '^octave$'

# The solver fuzzer (build-fuzz/), bounded.
bash scripts/fuzz.sh 90
