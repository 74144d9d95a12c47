#!/usr/bin/env bash
# Other compilers and processors, on this machine:
#   - aarch64 Linux: the library and the C++ tests cross-built with aarch64-linux-gnu-g++
#     (GoogleTest built from /usr/src/googletest) and run under qemu-aarch64 through CTest;
#   - Windows: the library built as a DLL with mingw-w64 (x86_64-w64-mingw32-g++-posix), and
#     both MEX gateways compiled against Octave's mex.h.
# (clang builds the library in scripts/fuzz.sh.)
#   bash scripts/cross.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
libraryOnly=(-DQUORV_BUILD_OCTAVE=OFF -DQUORV_BUILD_MATLAB=OFF -DQUORV_BUILD_EVAL=OFF
             -DQUORV_BUILD_BENCH=OFF -DQUORV_INSTALL=OFF)

echo "== aarch64: library and C++ tests under qemu-aarch64"
cmake -S . -B build-aarch64 -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DQUORV_GTEST_SOURCE_DIR=/usr/src/googletest "${libraryOnly[@]}" >/dev/null
cmake --build build-aarch64 -j "$jobs" >/dev/null
ctest --test-dir build-aarch64 --output-on-failure -j "$jobs" | tail -n 3

echo "== mingw-w64: library (DLL) and MEX gateways"
cmake -S . -B build-mingw -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake -DQUORV_BUILD_TESTS=OFF \
  "${libraryOnly[@]}" >/dev/null
cmake --build build-mingw -j "$jobs" >/dev/null
octaveInclude="$(mkoctfile -p OCTINCLUDEDIR)"
eigenInclude="$(pkg-config --cflags-only-I eigen3 2>/dev/null || echo -I/usr/include/eigen3)"
for gateway in gateway/quorv_mex.cpp gateway/quorv_ransac.cpp; do
  # shellcheck disable=SC2086
  x86_64-w64-mingw32-g++-posix -std=c++17 -Wall -Wextra -Werror -fsyntax-only -Iinclude \
    $eigenInclude -I"$octaveInclude" "$gateway"
done
echo "libquorv.dll and both gateways compile for Windows"
