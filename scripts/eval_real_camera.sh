#!/usr/bin/env bash
# Regenerates docs/real_camera.md and its figures in docs/real_camera/: the robust estimator with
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
./build/eval/quorv_eval_real_camera "$data" "$scenes"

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
set multiplot layout 1,2 title "Scenes of docs/robust.md: 200 points, 0.5 px at f = 1000 px, 25 % wrong, $((2 * scenes)) scenes per point"
set grid
set xlabel "|w|, rad per unit of scan line (0.1 = a quick 4 rad/s pan)"
set ylabel "median camera-centre error (scene units)"
set key top left
set yrange [0:*]
plot "$data/motion.dat" using 1:2 with linespoints lw 2 pt 7 lc rgb "#1565c0" title "linear (I + s[w]x)", \
     "$data/motion.dat" using 1:3 with linespoints lw 2 pt 7 lc rgb "#6a1b9a" title "exact (exp(s[w]x))"
set ylabel "median time per estimate (ms)"
plot "$data/motion.dat" using 1:8 with linespoints lw 2 pt 7 lc rgb "#1565c0" title "linear", \
     "$data/motion.dat" using 1:9 with linespoints lw 2 pt 7 lc rgb "#6a1b9a" title "exact"
unset multiplot

set terminal pngcairo size 2000,480 font ",11"
set output "docs/real_camera/centre_error.png"
set multiplot layout 1,5 title "1920x1080, f = 1400 px, 30 ms readout, 0.5 px noise, 25 % wrong: median camera-centre error over $scenes scenes per point"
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
set title "At 4 rad/s: median camera-centre error against the distortion"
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

cat > docs/real_camera.md <<DOC
# Real cameras: evaluation

Regenerate with \`bash scripts/eval_real_camera.sh [SCENES]\` (default 60 scenes per setting; it
installs OpenCV and gnuplot through \`scripts/setup.sh\`, builds \`quorv_eval_real_camera\` and
writes this page and the figures in \`docs/real_camera/\`). Measured on: $cpu; $compiler; OpenCV
$opencv; one thread, Release build, $scenes scenes per setting ($((2 * scenes)) for the motion
models). The machine was shared with other jobs, so times carry some noise.

## The options

With \`K\` (\`k\` in Python), the estimator takes raw pixels: it undistorts each pixel with
OpenCV's radial–tangential model \`distortion\` = [k1 k2 p1 p2 k3] (any prefix), takes each
point's scan time from its raw pixel row, and measures errors in the image (the threshold and
\`rms\` in pixels). \`lineTime\` (\`line_time\`) puts w in rad/s and t in scene units per second;
\`referenceLine\` (\`reference_line\`) is the row whose pose is reported, by default the principal
point's. \`worldVertical\` (\`world_vertical\`) is the world axis g corresponds to. \`motionModel\`
(\`motion_model\`) chooses the final refinement's motion along the scan line: \`exact\` (the
default), R(s) = exp(s·[w]×)·R and C(s) = C + s·t, or \`linear\`, (I + s·[w]×)·R; the exact one is
kept when it explains the inliers at least as well as the first-order model, and the result
says which it returned. The minimal solver and the sampling loop stay first order.

## 1. The exact motion on the scenes of docs/robust.md

Scenes of \`makeTrueScene\` as in [robust.md](robust.md): 200 points, 0.5 px noise at f = 1000 px,
25 % wrong, |w| from 0 to 0.1 rad per unit of scan line, |t| = 0.4 |w|; threshold 2 px,
confidence 0.999, at most 1000 samples. Each setting's scenes are split into two halves by
parity; the medians of the halves show the noise between runs.

![motion models](real_camera/motion_models.png)

$(cat "$data/motion.md")

## 2. A true rolling shutter in pixels

Scenes of \`makePixelScene\` (\`tests/support/pixelScene.h\`): 1920×1080 px, f = 1400 px,
principal point (959.5, 539.5), rows read out in 30 ms, the pose R(s) = exp(s·[w]×)·R and
C(s) = C + s·t with s the time of the raw pixel row from the principal point's row; 200 points 2 to
8 units away seen anywhere in the image, 0.5 px noise, 25 % of the image points replaced by
uniform pixels at least 10 px from the true one; |w| from 0 to 6 rad/s in random directions, |t| =
0.4·|w| units/s; distortion k1 from 0 to −0.35 with k2 = −k1/3, the kind of pair a wide lens is
calibrated to. Threshold 2 px, confidence 0.999, at most 1000 samples for every method.

- **(a)** \`estimatePoseRansac\` with \`K\`, \`distortion\` and \`lineTime\` (exact motion, the
  default);
- **(b)** what a user did before: the pixels undistorted by \`cv::undistortPoints\` (its default
  iterations), then \`estimatePoseRansac\` on those calibrated points with the threshold 2 / f and
  time read from the undistorted scan-line coordinate, first-order motion;
- **(c)** \`cv::solvePnPRansac\` (SQPnP) with the same K and distortion, then
  \`cv::solvePnPRefineLM\` on its inliers, at 2 px and at OpenCV's default of 8 px; OpenCV knows
  neither g nor the rolling shutter.

Camera-centre error: |c − c_true|, c = −Rᵀ·C at the principal point's row (for OpenCV, its tvec).
A failed estimate counts as an infinite error.

![camera-centre error](real_camera/centre_error.png)

![against the distortion](real_camera/distortion.png)

$(cat "$data/camera.md")

## Reading the results

- The exact refinement removes the linearisation's share of the error at fast motion (section
  1); at rest it returns what the first-order model returns, since there the two agree.
- With a camera model, (a) stays near its distortion-free error as k1 grows (section 2);
  (b) loses accuracy as distortion and speed grow, since its scan times come from the
  undistorted coordinate instead of the pixel row, and its errors are measured in undistorted
  units instead of pixels. OpenCV's global-shutter pose cannot follow the rolling shutter.
- The ratio of (a) at k1 = −0.3 to (a) without distortion, at 4 rad/s, also carries the scene
  geometry: with barrel distortion the same image covers a wider field of view, and each pixel
  of noise at the border is a larger angle.

## g from an IMU: a worked example

g is the vertical **in camera coordinates**, of any length, at the time of the reference line;
the estimate has R·worldVertical/|worldVertical| = g/|g|. An accelerometer at rest does not
measure gravity but the specific force, the reaction to it: it reads +9.81 m/s² **upwards**. So:

- g = R_ci · a, with a the accelerometer reading (IMU frame) and R_ci the rotation from IMU to
  camera coordinates (the camera–IMU calibration, e.g. Kalibr's \`T_cam_imu\` rotation block),
  is the **up** direction in camera coordinates;
- pair it with the world's **up** axis: worldVertical = (0, 0, 1) for z-up maps (ROS, ENU),
  (0, 1, 0) for y-up ones; for NED (z down) pass worldVertical = (0, 0, −1), or equivalently
  negate g;
- while the device accelerates, a also holds its acceleration: take the IMU filter's gravity
  estimate, or average a over a still moment, at the time of the reference row.

Example: a phone upright in portrait, its back camera looking north, level. Its IMU frame (the
Android convention) has x to the right, y up along the long side and z out of the screen, so at
rest a = (0, 9.81, 0). The camera frame (OpenCV's) has x right, y down, z forward out of the back,
so R_ci = diag(1, −1, −1) and g = R_ci·a = (0, −9.81, 0): up is the camera's −y. In an ENU map
(x east, y north, z up) the camera's x is east, y is −z (down) and z is north, so R =
[1 0 0; 0 0 −1; 0 1 0] and R·(0, 0, 1) = (0, −1, 0) = g/|g|: the call is
\`quorv_ransac(g, X, u, 2, 1, struct('K', K, 'distortion', d, 'lineTime', 0.03/1080,
'worldVertical', [0 0 1]))\` with g = [0; −9.81; 0]. Passing worldVertical = [0 0 −1] with the same
g would turn the world upside down: every solution would then have the camera's −y pointing
down.
DOC
echo "wrote docs/real_camera.md and docs/real_camera/*.png"
