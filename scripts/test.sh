#!/usr/bin/env bash
# Set-up, the formatting check, build, and every test: the C++ tests and the Octave module tests through CTest (among
# them the Octave package and the mkoctfile commands of docs/building.md), the C++ tests under valgrind,
# programs outside the repository built against the installed library and against quorv as a
# subproject, the cross builds (aarch64 under qemu, mingw-w64), the C++ tests and the gateway
# fuzz test under AddressSanitizer and UndefinedBehaviorSanitizer, the Python package's tests
# against a fresh install of it, the evaluation on real recordings where they are, the
# concurrency test under ThreadSanitizer, and a bounded run of the solver fuzzer (whose build
# also compiles the library with clang).
#   bash scripts/test.sh           everything above; it takes long and every core
#   bash scripts/test.sh --quick   the formatting check, a build of the library, the C++ tests
#                                  and the Python module only (build-quick/), the C++ tests
#                                  without the Octave and valgrind ones, and the Python tests
#                                  against that module; the Python tests that compare with
#                                  Octave are skipped
# Each stage prints its name and its time; the last line is the verdict.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: bash scripts/test.sh [--quick]" >&2; exit 2 ;;
esac

# Each stage's name as it starts, and its time as the next one starts; the verdict at the end.
stageName=""
stageStart=$SECONDS
stage() {
  [ -n "$stageName" ] && echo "== $stageName: $((SECONDS - stageStart)) s"
  stageName="$1"
  stageStart=$SECONDS
  [ -n "$stageName" ] && echo "== $stageName"
  return 0
}
passed="every test passed"
trap 'status=$?; stage ""; if [ $status -eq 0 ]; then echo "== $passed ($SECONDS s)";
      else echo "== FAILED in the stage above, exit $status ($SECONDS s)"; fi' EXIT

if [ $quick -eq 1 ]; then
  passed="the quick tests passed, without Octave, valgrind, package, cross, sanitizer or fuzzer"
  stage "set-up"
  bash scripts/setup.sh python3-dev python3-pybind11 pybind11-dev python3-numpy python3-pytest \
    clang-format-14

  stage "formatting check"
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror

  stage "build of the library, the C++ tests and the Python module"
  # Its own build directory, so that the options of build/ stay as they are.
  cmake -S . -B build-quick -DCMAKE_BUILD_TYPE=Release -DQUORV_BUILD_TESTS=ON \
    -DQUORV_BUILD_OCTAVE=OFF -DQUORV_BUILD_MATLAB=OFF -DQUORV_BUILD_BENCH=OFF \
    -DQUORV_BUILD_EVAL=OFF -DQUORV_VALGRIND=OFF -DQUORV_BUILD_PYTHON=ON \
    -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
  cmake --build build-quick -j "$(nproc)"

  stage "C++ tests"
  # The summary only, or the whole log when a test fails.
  ctest --test-dir build-quick --output-on-failure -j "$(nproc)" >build-quick/ctest.log 2>&1 ||
    { cat build-quick/ctest.log; exit 1; }
  tail -n 3 build-quick/ctest.log

  stage "Python tests"
  # The module of build-quick/; QUORV_MEX_DIR names a directory without Octave modules, so the
  # comparisons with Octave are skipped rather than run against those of another build.
  (cd build-quick && QUORV_MEX_DIR="$PWD" PYTHONPATH="$PWD/python" /usr/bin/python3 -m pytest \
    -q -p no:cacheprovider ../python/tests)
  exit 0
fi

stage "set-up"
bash scripts/setup.sh valgrind clang-14 libclang-rt-14-dev llvm-14 pkg-config \
  g++-aarch64-linux-gnu qemu-user googletest g++-mingw-w64-x86-64-posix \
  python3-dev python3-venv python3-pip python3-setuptools python3-wheel python3-pybind11 \
  pybind11-dev python3-numpy python3-pytest python3-distributed python3-opencv python3-matplotlib \
  libbenchmark-dev clang-format-14
jobs="$(nproc)"

stage "formatting check"
# Every tracked C++ file as .clang-format lays it out.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror

stage "release build and its tests (C++, Octave, valgrind)"
# Release build (build/): C++ tests, Octave tests and the C++ tests under valgrind; the
# benchmarks and evaluation programs are built too, so that they keep compiling (no test runs
# them; their OpenCV parts only where OpenCV is found).
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORV_BUILD_TESTS=ON -DQUORV_BUILD_OCTAVE=ON \
  -DQUORV_BUILD_BENCH=ON -DQUORV_BUILD_EVAL=ON -DQUORV_VALGRIND=ON \
  -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

stage "installed package and subproject"
# Programs outside the repository against the installed package and as a subproject.
bash scripts/consumer.sh build

stage "cross builds"
# aarch64 under qemu, mingw-w64.
bash scripts/cross.sh

stage "Python package"
# The Python package, installed as a user installs it into a fresh venv (build/venv, offline),
# and its tests run against that install; the Octave comparisons use the modules of build/.
rm -rf build/venv
/usr/bin/python3 -m venv --system-site-packages build/venv
build/venv/bin/python -m pip install --quiet --no-build-isolation --no-index .
(cd build && QUORV_MEX_DIR="$PWD" venv/bin/python -m pytest -q -p no:cacheprovider \
  ../python/tests)

stage "real recordings"
# The evaluation on real recordings (an evaluation, not a test: it fails only if it cannot
# run), through the package installed above, where the recordings are: ../shared/realdata beside
# the repository, or QUORV_REALDATA. Its tables go to build/real_data, not to docs/.
realdata="${QUORV_REALDATA:-../shared/realdata}"
recordings=()
[ -d "$realdata/euroc-v1_01-subset" ] && recordings+=(--euroc "$realdata/euroc-v1_01-subset")
[ -d "$realdata/aria-adt-sample" ] && recordings+=(--aria "$realdata/aria-adt-sample")
if [ ${#recordings[@]} -gt 0 ]; then
  build/venv/bin/python reports/eval_real_data.py "${recordings[@]}" --out build/real_data --quiet
  echo "real recordings: evaluated, tables in build/real_data/"
else
  echo "real recordings: none in $realdata (set QUORV_REALDATA), their evaluation is skipped"
fi

stage "ThreadSanitizer"
# ThreadSanitizer (build-tsan/, clang: gcc's sanitizer runtime cannot start a program whose
# solver clones are picked at load time): batches on several threads each and robust
# estimations, all at once. Line tables only for its reports, as in the sanitizer build below.
cmake -S . -B build-tsan -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" -DQUORV_SANITIZE=thread \
  -DQUORV_BUILD_TESTS=OFF -DQUORV_BUILD_OCTAVE=OFF -DQUORV_BUILD_BENCH=OFF -DQUORV_BUILD_EVAL=OFF \
  -DQUORV_BUILD_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build-tsan -j "$jobs" --target quorv_concurrency_test
TSAN_OPTIONS=halt_on_error=1 build-tsan/python/quorv_concurrency_test

stage "AddressSanitizer and UndefinedBehaviorSanitizer"
# Sanitizer build (build-asan/, clang, whose sanitizer builds compile faster than gcc's; the
# release build above is gcc's): the module is not loaded into a plain Octave, so only the C++
# tests and the Octave test labelled for the sanitizer run here, in an Octave that preloads
# clang's shared sanitizer runtime; the benchmark and evaluation programs, which no test runs,
# and the Python module, which no plain Python could load, are left out. Its debug information
# is line tables only, which is what the sanitizers' reports print, file and line of every
# frame; the full -g makes this the longest build of all.
cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" -DQUORV_SANITIZE=address,undefined \
  -DQUORV_BUILD_BENCH=OFF -DQUORV_BUILD_EVAL=OFF -DQUORV_BUILD_PYTHON=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE '^octave$'

stage "fuzzer"
# The solver fuzzer (build-fuzz/), bounded.
bash scripts/fuzz.sh 90
