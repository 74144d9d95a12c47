#!/usr/bin/env bash
# The solver fuzzer, bounded: builds the fuzz targets with clang in build-fuzz/, writes the
# seed corpus of generated scenes, fuzzes solvePose under AddressSanitizer and
# UndefinedBehaviorSanitizer for the given time (seconds, default 90), then replays every
# input (regressions, seeds and what the fuzzer kept) under MemorySanitizer and measures the
# solver's line coverage. Fails on any crash, sanitizer report or broken property.
#   bash scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-90}"
dir=build-fuzz

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQUORV_BUILD_FUZZ=ON -DQUORV_BUILD_TESTS=OFF -DQUORV_BUILD_OCTAVE=OFF \
  -DQUORV_BUILD_MATLAB=OFF -DQUORV_BUILD_BENCH=OFF -DQUORV_BUILD_EVAL=OFF >/dev/null
# The library itself is built too: the build of the repository's code with clang.
cmake --build "$dir" -j "$(nproc)" --target quorv_fuzz_programs

rm -rf "$dir/seeds" "$dir/corpus" "$dir/artifacts" "$dir"/*.profraw "$dir"/*.profdata
mkdir -p "$dir/seeds" "$dir/corpus" "$dir/artifacts"
"$dir/fuzz/quorv_fuzz_seeds" "$dir/seeds" 64
inputs=(fuzz/regressions "$dir/seeds")

# Shows the lines of a log that match a pattern; informational, so a libFuzzer that words its
# statistics otherwise does not fail a passing run.
show() {
  grep "$@" || echo "(no line matching ${*: -2:1} in ${*: -1})"
}

# Runs a fuzz target; on failure shows the end of its log and stops.
run() {
  local log="$1"
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "FAILED: $* (log: $log; a failing input is kept in $dir/artifacts/)" >&2
    exit 1
  fi
}

echo "Fuzzing solvePose for ${seconds} s"
run "$dir/fuzz.log" "$dir/fuzz/quorv_fuzz_solve" -max_total_time="$seconds" -max_len=236 \
  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -dict=fuzz/doubles.dict \
  -artifact_prefix="$dir/artifacts/" "$dir/corpus" "${inputs[@]}"
show -m1 'inline 8-bit counters' "$dir/fuzz.log"
show -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$dir/fuzz.log"
show '^stat::' "$dir/fuzz.log"
echo "corpus: $(find "$dir/corpus" -type f | wc -l) inputs kept by the fuzzer, beside" \
  "$(find "${inputs[@]}" -type f | wc -l) regression and seed inputs"

echo "Replaying every input under MemorySanitizer"
run "$dir/msan.log" "$dir/fuzz/quorv_fuzz_solve_msan" -runs=0 -max_len=236 \
  -artifact_prefix="$dir/artifacts/" "$dir/corpus" "${inputs[@]}"
show -E '^#[0-9]+[[:space:]]+INITED' "$dir/msan.log"

# Line coverage of the solver by the seeds alone, and by every input.
for set in seeds all; do
  replay=("${inputs[@]}")
  [ "$set" = all ] && replay+=("$dir/corpus")
  LLVM_PROFILE_FILE="$dir/coverage-$set.profraw" run "$dir/coverage-$set.log" \
    "$dir/fuzz/quorv_fuzz_solve_coverage" -runs=0 -max_len=236 "${replay[@]}"
  llvm-profdata-14 merge -o "$dir/coverage-$set.profdata" "$dir/coverage-$set.profraw"
  echo "Solver line coverage, $set inputs:"
  llvm-cov-14 report "$dir/fuzz/quorv_fuzz_solve_coverage" -show-region-summary=false \
    -instr-profile="$dir/coverage-$set.profdata" solver/ misc/ | sed 's/^/  /'
done
