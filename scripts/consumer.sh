#!/usr/bin/env bash
# A program outside the repository (tests/consumer) built against quorv as users build it:
#   1. against the library installed from BUILD_DIR (default build/, configured and built),
#      through find_package(quorv 0.2) and through pkg-config;
#   2. against a shared build of the library, installed, which must export the public API and
#      nothing else, through find_package and through pkg-config (the program then runs
#      without LD_LIBRARY_PATH);
#   3. with quorv as a subproject and no options: only the library is built, optimised though
#      the parent's build type stays unset, and nothing of quorv lands outside its own binary
#      directory.
# Each build of the program must solve its scene. Everything happens in a temporary directory.
#   bash scripts/consumer.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
jobs="$(nproc)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
quiet() { "$@" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }; }
pcdir() { dirname "$(find "$1" -name quorv.pc)"; }

echo "== installed package (static library): find_package and pkg-config"
quiet cmake --install "$build" --prefix "$work/static"
quiet cmake -S tests/consumer -B "$work/package" -DCMAKE_PREFIX_PATH="$work/static"
quiet cmake --build "$work/package" -j "$jobs"
"$work/package/consumer"
# shellcheck disable=SC2046
c++ -std=c++17 -O2 tests/consumer/main.cpp -o "$work/pkgconfig-consumer" \
  $(PKG_CONFIG_PATH="$(pcdir "$work/static")" pkg-config --cflags --libs quorv)
"$work/pkgconfig-consumer"

echo "== installed package (shared library)"
quiet cmake -S . -B "$work/shared-build" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DQUORV_BUILD_TESTS=OFF -DQUORV_BUILD_OCTAVE=OFF -DQUORV_BUILD_MATLAB=OFF \
  -DQUORV_BUILD_EVAL=OFF -DQUORV_BUILD_BENCH=OFF
quiet cmake --build "$work/shared-build" -j "$jobs"
quiet cmake --install "$work/shared-build" --prefix "$work/shared"
exported="$(nm -DC --defined-only "$(find "$work/shared" -name 'libquorv.so.*.*.*')" |
  sed 's/^[0-9a-f]* [A-Za-z] //' | sort)"
expected="$(printf '%s\n' \
  'quorv::estimatePoseRansac(double const*, double const*, double const*, int, int, quorv::RansacOptions const&)' \
  'quorv::invalidOption(quorv::RansacOptions const&)' \
  'quorv::solvePose(Eigen::Matrix<double, 3, 1, 0, 3, 1> const&, Eigen::Matrix<double, 3, 5, 0, 3, 5> const&, Eigen::Matrix<double, 2, 5, 0, 2, 5> const&, int)' \
  'quorv::solvePoseFast(Eigen::Matrix<double, 3, 1, 0, 3, 1> const&, Eigen::Matrix<double, 3, 5, 0, 3, 5> const&, Eigen::Matrix<double, 2, 5, 0, 2, 5> const&, int)' \
  'quorv::solvePose(Eigen::Matrix<double, 3, 1, 0, 3, 1> const&, Eigen::Matrix<double, 3, 5, 0, 3, 5> const&, Eigen::Matrix<double, 2, 5, 0, 2, 5> const&, int, Eigen::Matrix<double, 3, 1, 0, 3, 1> const&)' \
  'quorv::solvePoseFast(Eigen::Matrix<double, 3, 1, 0, 3, 1> const&, Eigen::Matrix<double, 3, 5, 0, 3, 5> const&, Eigen::Matrix<double, 2, 5, 0, 2, 5> const&, int, Eigen::Matrix<double, 3, 1, 0, 3, 1> const&)' \
  'quorv::solvePoseAtScanTimes(Eigen::Matrix<double, 3, 1, 0, 3, 1> const&, Eigen::Matrix<double, 3, 5, 0, 3, 5> const&, Eigen::Matrix<double, 2, 5, 0, 2, 5> const&, Eigen::Matrix<double, 1, 5, 1, 1, 5> const&, Eigen::Matrix<double, 3, 1, 0, 3, 1> const&)' \
  'quorv::statusMessage(quorv::RansacStatus)' \
  'quorv::statusName(quorv::RansacStatus)' \
  'quorv::statusOption(quorv::RansacStatus)' \
  'quorv::motionModelName(quorv::MotionModel)' \
  'quorv::motionModelFromName(char const*, quorv::MotionModel&)' \
  'quorv::Camera::colmapLine[abi:cxx11](long) const' \
  'quorv::Camera::create(quorv::CameraModelId, int, int, double const*, int)' \
  'quorv::Camera::create(std::basic_string_view<char, std::char_traits<char> >, int, int, double const*, int)' \
  'quorv::Camera::cx() const' \
  'quorv::Camera::cy() const' \
  'quorv::Camera::distortionFree() const' \
  'quorv::Camera::fromColmapLine(std::basic_string_view<char, std::char_traits<char> >, long*)' \
  'quorv::Camera::fromOpenCv(double, double, double, double, double, double const*, int)' \
  'quorv::Camera::fx() const' \
  'quorv::Camera::fy() const' \
  'quorv::Camera::modelName() const' \
  'quorv::Camera::project(Eigen::Matrix<double, 2, 1, 0, 2, 1> const&, Eigen::Matrix<double, 2, 1, 0, 2, 1>&, Eigen::Matrix<double, 2, 2, 0, 2, 2>*) const' \
  'quorv::Camera::project(Eigen::Matrix<double, 3, 1, 0, 3, 1> const&, Eigen::Matrix<double, 2, 1, 0, 2, 1>&) const' \
  'quorv::Camera::unproject(Eigen::Matrix<double, 2, 1, 0, 2, 1> const&, Eigen::Matrix<double, 2, 1, 0, 2, 1>&, Eigen::Matrix<double, 2, 2, 0, 2, 2>*) const' \
  'quorv::Camera::unprojectRay(Eigen::Matrix<double, 2, 1, 0, 2, 1> const&, Eigen::Matrix<double, 3, 1, 0, 3, 1>&) const' \
  'quorv::cameraModelCount()' \
  'quorv::cameraModelFromName(std::basic_string_view<char, std::char_traits<char> >, quorv::CameraModelId&)' \
  'quorv::cameraModelName(quorv::CameraModelId)' \
  'quorv::cameraModelParamCount(quorv::CameraModelId)' \
  'quorv::cameraModelParamNames(quorv::CameraModelId)' \
  'quorv::readoutFromName(std::basic_string_view<char, std::char_traits<char> >, quorv::Readout&)' \
  'quorv::readoutName(quorv::Readout)' \
  'solvePose(double const*, double const*, double const*, double, int, double*, double*, double*, double*)' \
  'solvePoseFast(double const*, double const*, double const*, double, int, double*, double*, double*, double*)' |
  sort)"
if [ "$exported" != "$expected" ]; then
  echo "libquorv.so exports other symbols than the public API:" >&2
  diff <(echo "$expected") <(echo "$exported") >&2 || true
  exit 1
fi
echo "libquorv.so exports the public API only ($(echo "$exported" | wc -l) functions)"
quiet cmake -S tests/consumer -B "$work/package-shared" -DCMAKE_PREFIX_PATH="$work/shared"
quiet cmake --build "$work/package-shared" -j "$jobs"
"$work/package-shared/consumer"
# Through pkg-config: the program finds libquorv.so at run time from its run path alone, with
# the prefix outside the loader's search path and no LD_LIBRARY_PATH.
# shellcheck disable=SC2046
c++ -std=c++17 -O2 tests/consumer/main.cpp -o "$work/pkgconfig-shared-consumer" \
  $(PKG_CONFIG_PATH="$(pcdir "$work/shared")" pkg-config --cflags --libs quorv)
if ! readelf -d "$work/pkgconfig-shared-consumer" | grep -q 'NEEDED.*libquorv\.so'; then
  echo "the pkg-config program against the shared install did not link libquorv.so" >&2
  exit 1
fi
env -u LD_LIBRARY_PATH "$work/pkgconfig-shared-consumer"

echo "== subproject, no options"
quiet cmake -S tests/consumer -B "$work/sub" -DQUORV_SOURCE_DIR="$PWD"
quiet cmake --build "$work/sub" -j "$jobs"
"$work/sub/consumer"
if grep -q '^CMAKE_BUILD_TYPE:STRING=.' "$work/sub/CMakeCache.txt"; then
  echo "quorv set the parent's build type: $(grep '^CMAKE_BUILD_TYPE:' "$work/sub/CMakeCache.txt")" >&2
  exit 1
fi
# Without a build type, quorv's own targets are still optimised.
if ! grep -q -- '-O2' "$work/sub/quorv/CMakeFiles/quorv.dir/flags.make"; then
  echo "quorv's library was built unoptimised in a subproject without a build type" >&2
  exit 1
fi
strays="$(find "$work/sub" -path "$work/sub/quorv" -prune -o -name '*quorv*' -print)"
if [ -n "$strays" ] || [ -n "$(find "$work/sub" -name '*.mex')" ] ||
  [ -e "$work/sub/quorv/tests" ]; then
  echo "quorv built more than its library, or wrote outside its binary directory:" >&2
  echo "$strays" >&2
  exit 1
fi
echo "the subproject built its library only"
