#!/usr/bin/env bash
# Checks that the tools the project needs are present: cmake, a C++17 compiler, make, the Eigen 3
# headers, GNU Octave with mkoctfile and GoogleTest, and whatever the arguments name (see the
# table below; the names are those of the Debian packages that provide each tool). With
# everything present it says nothing and succeeds, on any platform. Otherwise, run as root on
# Debian or Ubuntu, it installs the missing packages with apt-get; anywhere else it names what
# is missing, with the install line for the platform's package manager where it knows one, and
# fails.
#   bash scripts/setup.sh [REQUIREMENT...]
set -euo pipefail

have() { command -v "$1" >/dev/null 2>&1; }
header() {  # header PATH: found below one of the usual include directories
  local d
  for d in ${CPATH:+${CPATH//:/ }} /usr/include /usr/local/include /opt/homebrew/include; do
    [ -e "$d/$1" ] && return 0
  done
  return 1
}
library() {  # library NAME: libNAME.* in one of the usual library directories
  local d
  for d in ${LIBRARY_PATH:+${LIBRARY_PATH//:/ }} /usr/lib /usr/lib64 /usr/local/lib /opt/homebrew/lib; do
    [ -n "$(find "$d" -maxdepth 2 -name "lib$1.*" -print -quit 2>/dev/null)" ] && return 0
  done
  return 1
}

# name | what it is | Debian packages | Homebrew | Fedora
table='
cmake|CMake 3.18 or newer (cmake)|cmake|cmake|cmake
c++|a C++17 compiler (c++, g++ or clang++)|g++|gcc|gcc-c++
make|make|make|make|make
eigen3|the Eigen 3 headers (Eigen/Core)|libeigen3-dev|eigen|eigen3-devel
octave|GNU Octave with its development files (octave-cli, mkoctfile)|octave liboctave-dev|octave|octave octave-devel
gtest|GoogleTest (gtest/gtest.h and its library)|libgtest-dev|googletest|gtest-devel
pkg-config|pkg-config|pkg-config|pkgconf|pkgconf
valgrind|valgrind|valgrind|valgrind|valgrind
clang-14|clang 14 (clang++-14)|clang-14||
libclang-rt-14-dev|the sanitizer and libFuzzer runtimes of clang 14|libclang-rt-14-dev||
llvm-14|the LLVM 14 tools (llvm-profdata-14, llvm-cov-14)|llvm-14||
g++-aarch64-linux-gnu|a C++ cross compiler for aarch64 Linux (aarch64-linux-gnu-g++)|g++-aarch64-linux-gnu||
qemu-user|qemu user-mode emulation (qemu-aarch64)|qemu-user||
g++-mingw-w64-x86-64-posix|the mingw-w64 C++ cross compiler for Windows (x86_64-w64-mingw32-g++-posix)|g++-mingw-w64-x86-64-posix|mingw-w64|mingw64-gcc-c++
googletest|the GoogleTest sources (/usr/src/googletest)|googletest||
libbenchmark-dev|Google Benchmark (benchmark/benchmark.h)|libbenchmark-dev|google-benchmark|google-benchmark-devel
libopencv-dev|OpenCV 4 with calib3d (opencv2/calib3d.hpp)|libopencv-dev|opencv|opencv-devel
gnuplot-nox|gnuplot with the pngcairo terminal (gnuplot)|gnuplot-nox|gnuplot|gnuplot
clang-format-14|clang-format 14 (clang-format-14)|clang-format-14||
'

present() {
  case "$1" in
    cmake) have cmake ;;
    c++) have c++ || have g++ || have clang++ ;;
    make) have make ;;
    eigen3) header eigen3/Eigen/Core || header Eigen/Core ;;
    octave) have octave-cli && have mkoctfile ;;
    gtest) header gtest/gtest.h && library gtest ;;
    pkg-config) have pkg-config ;;
    valgrind) have valgrind ;;
    clang-14) have clang++-14 ;;
    libclang-rt-14-dev) have clang++-14 &&
      [ -e "$(clang++-14 -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ] ;;
    llvm-14) have llvm-profdata-14 && have llvm-cov-14 ;;
    g++-aarch64-linux-gnu) have aarch64-linux-gnu-g++ ;;
    qemu-user) have qemu-aarch64 ;;
    g++-mingw-w64-x86-64-posix) have x86_64-w64-mingw32-g++-posix ;;
    googletest) [ -e /usr/src/googletest/CMakeLists.txt ] ;;
    libbenchmark-dev) header benchmark/benchmark.h && library benchmark ;;
    libopencv-dev) header opencv4/opencv2/calib3d.hpp || header opencv2/calib3d.hpp ;;
    gnuplot-nox) have gnuplot ;;
    clang-format-14) have clang-format-14 ;;
    *)  # any other Debian package, where there is a package database to ask
      if have dpkg-query; then
        dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
      else
        echo "setup: cannot check for '$1' on this system; going on without checking" >&2
      fi ;;
  esac
}

field() { awk -F'|' -v n="$1" -v k="$2" '$1 == n { print $k }' <<<"$table"; }

missing=()
for r in cmake c++ make eigen3 octave gtest "$@"; do
  present "$r" || missing+=("$r")
done
[ ${#missing[@]} -eq 0 ] && exit 0

debian=()
for r in "${missing[@]}"; do
  packages="$(field "$r" 3)"
  debian+=(${packages:-$r})
done

if have apt-get && [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${debian[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${debian[@]}" >/dev/null
  exit 0
fi

echo "Missing:" >&2
for r in "${missing[@]}"; do
  echo "  - $(field "$r" 2 | grep . || echo "$r")" >&2
done
echo "Install them with the system's package manager, then run this command again, e.g.:" >&2
if [ "$(uname -s)" = Darwin ]; then
  brew=()
  for r in "${missing[@]}"; do brew+=($(field "$r" 4)); done
  [ ${#brew[@]} -gt 0 ] && echo "  Homebrew:      brew install ${brew[*]}" >&2
elif have dnf; then
  fedora=()
  for r in "${missing[@]}"; do fedora+=($(field "$r" 5)); done
  [ ${#fedora[@]} -gt 0 ] && echo "  Fedora:        sudo dnf install ${fedora[*]}" >&2
fi
echo "  Debian/Ubuntu: sudo apt-get install -y ${debian[*]}" >&2
exit 1
