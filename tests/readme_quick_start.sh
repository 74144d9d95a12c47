#!/usr/bin/env bash
# Builds the README's C++ quick start (the block after the line
# "<!-- quick start: C++, run by tests/readme_quick_start.sh -->") as it stands against the
# library and its public headers only, runs it, and checks that one of the camera centres it
# prints is the true centre it prints.
#   bash tests/readme_quick_start.sh CXX LIBRARY PUBLIC_INCLUDE_DIR EIGEN_INCLUDE_DIR...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cxx="$1" library="$2" include="$3"
shift 3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

awk '/<!-- quick start: C\+\+, run by tests\/readme_quick_start.sh -->/ { found = 1; next }
     found && /^```/ { if (inside) exit; inside = 1; next }
     inside { print }' "$root/README.md" >"$work/quick.cpp"
if ! grep -q 'quorv::solvePose' "$work/quick.cpp"; then
  echo "no C++ quick start found in README.md" >&2
  exit 1
fi
# QUORV_QUICK_START_FLAGS: flags the library was built with that its users need too (a
# sanitizer build's -fsanitize=).
read -ra extra <<<"${QUORV_QUICK_START_FLAGS:-}"
flags=(-std=c++17 -O2 "${extra[@]}" -I"$include")
for arg in "$@"; do  # the Eigen include directories, as separate arguments or one list
  IFS=';' read -ra dirs <<<"$arg"
  for d in "${dirs[@]}"; do flags+=(-I"$d"); done
done
"$cxx" "${flags[@]}" "$work/quick.cpp" "$library" -Wl,-rpath,"$(dirname "$library")" \
  -o "$work/quick"
# QUORV_QUICK_START_EMULATOR: what runs a program of a cross build (qemu), empty otherwise.
read -ra run <<<"${QUORV_QUICK_START_EMULATOR:-}"
"${run[@]}" "$work/quick" | tee "$work/out.txt"
# Each line: a label, then three numbers; the true centre must be among those found.
awk '/^true centre/ { n = NF; tx = $(n - 2); ty = $(n - 1); tz = $n; next }
     /^centre found/ { m++; x[m] = $3; y[m] = $4; z[m] = $5 }
     END {
       if (m == 0 || tx == "") { print "the program printed no centres"; exit 1 }
       for (j = 1; j <= m; j++) {
         d = (x[j] - tx) ^ 2 + (y[j] - ty) ^ 2 + (z[j] - tz) ^ 2
         if (d < 1e-10) { print "the true centre is among the " m " found"; exit 0 }
       }
       print "the true centre is not among the " m " found"; exit 1
     }' "$work/out.txt"
