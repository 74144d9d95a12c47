#!/usr/bin/env bash
# Regenerates the data and the figures of docs/accuracy.md: installs what it needs, builds in
# build/, writes the tables to build/accuracy and the figures to docs/figures.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh libbenchmark-dev libopencv-dev gnuplot-nox
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORV_BUILD_BENCH=ON -DQUORV_BUILD_EVAL=ON >/dev/null
cmake --build build -j "$(nproc)" --target quorv_accuracy

scenes=100000
sweep=2000
mkdir -p build/accuracy docs/figures
OPENBLAS_NUM_THREADS=1 ./build/reports/quorv_accuracy build/accuracy --scenes "$scenes" --sweep "$sweep"
gnuplot -e "data='build/accuracy'; out='docs/figures'; scenes=$scenes; sweep=$sweep" docs/accuracy.gp
cat build/accuracy/stability.txt
echo "figures written to docs/figures"
