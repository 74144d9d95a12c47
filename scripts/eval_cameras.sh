#!/usr/bin/env bash
# Regenerates the tables of docs/cameras.md, in docs/cameras/: the robust estimator through each
# camera model against a pinhole twin of the same scenes (quorv_eval_cameras, at the scenes' own
# 80 degrees and, to show where the difference comes from, at 50 and 30), and the cost of an
# estimate through a camera (quorv_bench_camera pinned to one core, with repetitions, and
# callgrind's instruction counts of quorv_camera_count, which other jobs do not disturb).
# A report, not a test.
#   bash scripts/eval_cameras.sh [SCENES] [CORE]
set -euo pipefail
cd "$(dirname "$0")/.."
scenes="${1:-1000}"
core="${2:-$(($(nproc) - 1))}"
bash scripts/setup.sh libbenchmark-dev valgrind
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORV_BUILD_BENCH=ON -DQUORV_BUILD_EVAL=ON >/dev/null
cmake --build build -j "$(nproc)" --target quorv_eval_cameras quorv_bench_camera quorv_camera_count

mkdir -p docs/cameras
for angle in 80 50 30; do
  ./build/reports/quorv_eval_cameras --scenes "$scenes" --threads 4 --max-ray-deg "$angle" \
    --out "docs/cameras/accuracy_${angle}.md"
done

taskset -c "$core" ./build/bench/quorv_bench_camera --benchmark_repetitions=30 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 >docs/cameras/bench.txt

{
  echo "| input | moving | instructions per estimate | samples |"
  echo "|---|---|---|---|"
  names=(calibrated K pinhole OPENCV_FISHEYE RAD_TAN_THIN_PRISM_FISHEYE OPENCV "OPENCV as K, distortion")
  out="$(mktemp)"
  trap 'rm -f "$out" callgrind.out.count' EXIT
  for input in 0 1 2 3 4 5 6; do
    for moving in 0 1; do
      taskset -c "$core" valgrind --tool=callgrind --callgrind-out-file=callgrind.out.count \
        --toggle-collect='quorv::estimatePoseRansac*' ./build/bench/quorv_camera_count \
        "$input" "$moving" >"$out" 2>&1
      ir="$(grep -o 'Collected : [0-9]*' "$out" | grep -o '[0-9]*')"
      samples="$(grep -o '[0-9.]* samples each' "$out" | cut -d' ' -f1)"
      echo "| ${names[$input]} | $moving | $((ir / 64)) | $samples |"
    done
  done
} >docs/cameras/instructions.md

cpu="$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
echo "Measured on: $cpu; $(c++ --version | head -1); Release build; $scenes scenes per cell;" \
  "timings on core $core alone ($(date -u +%Y-%m-%d))." >docs/cameras/conditions.md
echo "wrote docs/cameras/*.md and docs/cameras/bench.txt (docs/cameras.md quotes them)"
