#!/usr/bin/env bash
# Regenerates the tables and figures in docs/robust/ that docs/robust.md links to: the robust
# estimator against OpenCV's solvePnPRansac + solvePnPRefineLM on true rolling-shutter scenes.
# It writes generated files only; docs/robust.md is written by hand. Not part of the tests; with the default 200 scenes per setting it runs for about ten minutes.
#   bash scripts/eval_robust.sh [SCENES]
set -euo pipefail
cd "$(dirname "$0")/.."
scenes="${1:-200}"
bash scripts/setup.sh libopencv-dev gnuplot-nox
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORV_BUILD_EVAL=ON >/dev/null
cmake --build build -j "$(nproc)" --target quorv_eval_robust

data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
./build/reports/quorv_eval_robust "$data" "$scenes"

mkdir -p docs/robust
plot() {  # plot OUTPUT YLABEL USING STYLE YRANGE WHAT GOOD
  gnuplot <<GNUPLOT
set terminal pngcairo size 1500,520 font ",11"
set output "docs/robust/$1"
keys = "quorv quorv_exact_g quorv_fives quorv_plain cv_ap3p_2 cv_sqpnp_2 cv_ap3p_8 cv_sqpnp_8"
array names[8] = ["quorv RANSAC + LO + LM", "quorv, vertical taken as exact", \
                  "quorv, samples of five only", "quorv RANSAC only", \
                  "OpenCV AP3P + RefineLM, 2 px", "OpenCV SQPnP + RefineLM, 2 px", \
                  "OpenCV AP3P + RefineLM, 8 px", "OpenCV SQPnP + RefineLM, 8 px"]
array colours[8] = ["#6a1b9a", "#f9a825", "#ab47bc", "#2e7d32", "#d84315", "#1565c0", "#d84315", "#1565c0"]
array dashes[8] = [1, 4, 2, 1, 1, 1, 2, 2]
set multiplot layout 1,3 title "$2: $6 over $scenes scenes per point (200 points, 0.5 px noise, f = 1000 px)\n$7; the key of the first panel holds for all three"
set logscale y
set format y "10^{%L}"
set yrange [$5]
set grid
set xlabel "|w|, rad per unit of scan line (0.1 = a quick 4 rad/s pan)"
set ylabel "$2"
set xrange [-0.005:0.105]
set key top left font ",9"
do for [share in "0 25 50"] {
  set title share." % wrong correspondences"
  plot for [i=1:8] "$data/".word(keys, i)."_".share.".dat" \
       using (\$1 + (i - 4.5) * 0.0012):$3 with $4 lw 2 lc rgb colours[i] dt dashes[i] \
       pt 7 ps 0.6 title names[i]
  unset key
}
unset multiplot
GNUPLOT
}
plot centre_error.png "camera-centre error (scene units)" '6:5:7' yerrorlines '1e-4:10' \
  "median and quartiles" "Lower is better"
plot rotation_error.png "rotation error (degrees)" '3:2:4' yerrorlines '1e-4:100' \
  "median and quartiles" "Lower is better"
plot time.png "time per estimate (ms)" '8' linespoints '0.1:1e4' "median" \
  "Lower is better (faster)"

cpu="$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
opencv="$(dpkg-query -W -f='${Version}' libopencv-dev 2>/dev/null || echo unknown)"
compiler="$(c++ --version | head -1)"
cp "$data/targets.md" "$data/table.md" "$data/exact.md" docs/robust/
echo "Measured on: $cpu; $compiler; OpenCV $opencv; one thread, Release build, $scenes scenes" \
  "per setting." >docs/robust/conditions.md
echo "wrote docs/robust/*.md and docs/robust/*.png (docs/robust.md links to them)"
