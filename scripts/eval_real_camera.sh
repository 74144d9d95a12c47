#!/usr/bin/env bash
# Regenerates the tables and figures of docs/real_camera.md, in docs/real_camera/: the robust estimator with
# a real camera (pixels, distortion, readout time, exact motion) against the calibrated input of
# before and OpenCV's solvePnPRansac + solvePnPRefineLM, and the motion models on the scenes of
# docs/robust.md. Not part of the tests; with the default 60 scenes per setting it runs for
# about three minutes on one core.
#   bash scripts/eval_real_camera.sh [SCENES]
set -euo pipefail
cd "$(dirname "$0")/.."
scenes="${1:-60}"
bash scripts/setup.sh libopencv-dev gnuplot-nox
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target quorv_eval_real_camera

data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
./build/reports/quorv_eval_real_camera "$data" "$scenes"

# The errors at 4 rad/s against k1, from the rows of 4 rad/s of each distortion's file.
k1s=(0 -0.1 -0.2 -0.3 -0.35)
for d in 0 1 2 3 4; do
  awk -v k1="${k1s[$d]}" '$1 == "4.0" { print k1, $2, $3, ($4 < $5 ? $4 : $5) }' \
    "$data/camera_k$d.dat"
done > "$data/distortion.dat"

mkdir -p docs/real_camera
gnuplot <<GNUPLOT
set terminal pngcairo size 1100,480 font ",11"
set output "docs/real_camera/motion_models.png"
set multiplot layout 1,2 title "Scenes of docs/robust.md: 200 points, 0.5 px at f = 1000 px, 25 % wrong, $((2 * scenes)) scenes per point\nLower is better on both sides: a smaller error (scene units), a shorter time (ms)"
set grid
set title "camera-centre error of the two motion models"
set xlabel "|w|, rad per unit of scan line (0.1 = a quick 4 rad/s pan)"
set ylabel "median camera-centre error (scene units)"
set key top left
set yrange [0:*]
plot "$data/motion.dat" using 1:2 with linespoints lw 2 pt 7 lc rgb "#1565c0" title "linear (I + s[w]x)", \
     "$data/motion.dat" using 1:3 with linespoints lw 2 pt 7 lc rgb "#6a1b9a" title "exact (exp(s[w]x))"
set ylabel "median time per estimate (ms)"
set title "time per estimate of the two motion models"
plot "$data/motion.dat" using 1:8 with linespoints lw 2 pt 7 lc rgb "#1565c0" title "linear", \
     "$data/motion.dat" using 1:9 with linespoints lw 2 pt 7 lc rgb "#6a1b9a" title "exact"
unset multiplot

set terminal pngcairo size 2000,480 font ",11"
set output "docs/real_camera/centre_error.png"
set multiplot layout 1,5 title "1920x1080, f = 1400 px, 30 ms readout, 0.5 px noise, 25 % wrong: median camera-centre error over $scenes scenes per point, one panel per distortion\nLower is better; the key of the first panel holds for all five; a line that stops: half or more of OpenCV's estimates failed there (the median is a failure)"
set logscale y
set format y "10^{%L}"
set yrange [1e-4:1]
set xlabel "|w|, rad/s (|t| = 0.4 |w| units/s)"
set ylabel "camera-centre error (scene units)"
array k1[5] = ["0", "-0.1", "-0.2", "-0.3", "-0.35"]
do for [d=0:4] {
  set title "k1 = ".k1[d + 1].", k2 = -k1/3"
  plot "$data/camera_k".d.".dat" using 1:2 with linespoints lw 2 pt 7 lc rgb "#6a1b9a" title "(a) camera model", \
       "" using 1:3 with linespoints lw 2 pt 7 lc rgb "#2e7d32" title "(b) undistorted, calibrated", \
       "" using 1:4 with linespoints lw 2 pt 7 lc rgb "#d84315" title "(c) OpenCV, 2 px", \
       "" using 1:5 with linespoints lw 2 pt 7 dt 2 lc rgb "#d84315" title "(c) OpenCV, 8 px"
  unset key
}
unset multiplot

set terminal pngcairo size 700,480 font ",11"
set output "docs/real_camera/distortion.png"
set title "At 4 rad/s: median camera-centre error against the distortion (lower is better)"
set xlabel "k1 (k2 = -k1/3)"
set key top right
set xrange [-0.37:0.02]
plot "$data/distortion.dat" using 1:2 with linespoints lw 2 pt 7 lc rgb "#6a1b9a" title "(a) camera model", \
     "" using 1:3 with linespoints lw 2 pt 7 lc rgb "#2e7d32" title "(b) undistorted, calibrated", \
     "" using 1:4 with linespoints lw 2 pt 7 lc rgb "#d84315" title "(c) OpenCV, better of 2 and 8 px"
GNUPLOT

cpu="$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
opencv="$(dpkg-query -W -f='${Version}' libopencv-dev 2>/dev/null || echo unknown)"
compiler="$(c++ --version | head -1)"

cp "$data/motion.md" "$data/camera.md" docs/real_camera/
echo "Measured on: $cpu; $compiler; OpenCV $opencv; one thread, Release build, $scenes scenes" \
  "per setting ($((2 * scenes)) for the motion models)." >docs/real_camera/conditions.md
echo "wrote docs/real_camera/*.md and docs/real_camera/*.png (docs/real_camera.md links to them)"
