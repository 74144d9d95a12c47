#!/usr/bin/env bash
# Regenerates docs/robust.md and its figures in docs/robust/: the robust estimator against
# OpenCV's solvePnPRansac + solvePnPRefineLM on true rolling-shutter scenes. Not part of the
# tests; with the default 200 scenes per setting it runs for about ten minutes.
#   bash scripts/eval_robust.sh [SCENES]
set -euo pipefail
cd "$(dirname "$0")/.."
scenes="${1:-200}"
bash scripts/setup.sh libopencv-dev gnuplot-nox
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target quorv_eval_robust

data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
./build/eval/quorv_eval_robust "$data" "$scenes"

mkdir -p docs/robust
plot() {  # plot OUTPUT YLABEL USING STYLE YRANGE WHAT
  gnuplot <<GNUPLOT
set terminal pngcairo size 1500,520 font ",11"
set output "docs/robust/$1"
keys = "quorv quorv_plain cv_ap3p_2 cv_sqpnp_2 cv_ap3p_8 cv_sqpnp_8"
array names[6] = ["quorv RANSAC + LO + LM", "quorv RANSAC only", "OpenCV AP3P + RefineLM, 2 px", \
                  "OpenCV SQPnP + RefineLM, 2 px", "OpenCV AP3P + RefineLM, 8 px", \
                  "OpenCV SQPnP + RefineLM, 8 px"]
array colours[6] = ["#6a1b9a", "#2e7d32", "#d84315", "#1565c0", "#d84315", "#1565c0"]
array dashes[6] = [1, 1, 1, 1, 2, 2]
set multiplot layout 1,3 title "$2: $6 over $scenes scenes per point (200 points, 0.5 px noise, f = 1000 px)"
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
  plot for [i=1:6] "$data/".word(keys, i)."_".share.".dat" \
       using (\$1 + (i - 3.5) * 0.0012):$3 with $4 lw 2 lc rgb colours[i] dt dashes[i] \
       pt 7 ps 0.6 title names[i]
  unset key
}
unset multiplot
GNUPLOT
}
plot centre_error.png "camera-centre error (scene units)" '6:5:7' yerrorlines '1e-4:10' \
  "median and quartiles"
plot rotation_error.png "rotation error (degrees)" '3:2:4' yerrorlines '1e-4:100' \
  "median and quartiles"
plot time.png "time per estimate (ms)" '8' linespoints '0.1:1e4' "median"

cpu="$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
opencv="$(dpkg-query -W -f='${Version}' libopencv-dev 2>/dev/null || echo unknown)"
compiler="$(c++ --version | head -1)"

cat > docs/robust.md <<DOC
# Robust estimation: evaluation

Regenerate with \`bash scripts/eval_robust.sh [SCENES]\` (default 200 scenes per setting; it
installs OpenCV and gnuplot through \`scripts/setup.sh\`, builds \`quorv_eval_robust\` and writes
this page and the figures in \`docs/robust/\`). Measured on: $cpu; $compiler; OpenCV $opencv;
one thread, Release build, $scenes scenes per setting.

## Set-up

- **Scenes** from a true rolling shutter (\`makeTrueScene\`): the pose changes along the scan
  line as exp(s·[w]×)·R and C + s·t, each point exposed at the scan line of its own image point;
  200 points 2 to 8 units in front of the camera, image points within ±0.6 (calibrated), the scan
  line along the second image coordinate; Gaussian noise of 0.5 px at f = 1000 px on both
  coordinates; a vertical tilted by up to 30° and any angle up to ±160° about it.
- **Motion**: |w| from 0 to 0.1 rad per unit of scan line in five steps, |t| with it from 0 to
  0.04 units. A phone reads a frame out in about 30 ms; the image spans 1.2 units of scan line
  (1200 rows at f = 1000 px), so one unit is 25 ms, and 0.1 rad per unit is a quick pan of
  4 rad/s (about 230°/s); 0.04 units per unit is 1.6 m/s.
- **Wrong correspondences**: 0, 25 or 50 % of the image points replaced by points drawn
  uniformly in the image, at least 10 px from the true one.
- **Methods**, on the same data, threshold 2 px, confidence 0.999, at most 1000 samples each:
  - *quorv RANSAC + LO + LM*: \`quorv::estimatePoseRansac\` with its defaults (the known
    vertical g, five-point samples through \`solvePoseFast\`, MSAC score of the rolling-shutter
    reprojection error, local optimisation of each new best model, final Levenberg–Marquardt
    with a Huber loss on the exact motion exp(s·[w]×), the default \`motionModel\`);
  - *quorv RANSAC only*: the same sampling with local optimisation and refinement off: the best
    minimal-solver model as it is;
  - *OpenCV*: \`cv::solvePnPRansac\` with \`SOLVEPNP_AP3P\` or \`SOLVEPNP_SQPNP\`, then
    \`cv::solvePnPRefineLM\` on its inliers, on pixel coordinates with K = [1000 0 600; 0 1000 600;
    0 0 1]; once at the same 2 px threshold and once at OpenCV's default of 8 px, which suits a
    global-shutter model better when the rolling shutter bends the image. OpenCV does not know
    g. In a trial run (20 scenes per setting) EPnP in place of SQPnP gave identical statistics
    after the refinement, so only SQPnP is shown.
- **Errors**: rotation error is the angle of R·R_trueᵀ; camera-centre error is |c − c_true| with
  c = −Rᵀ·C, at the reference scan line s = 0 (for OpenCV, C is its tvec). A failed estimate
  counts as an infinite error. **Time** is the wall time of one call, including OpenCV's
  refinement; the machine was shared with other jobs, so times carry some noise.

## Figures

![camera-centre error](robust/centre_error.png)

![rotation error](robust/rotation_error.png)

![time per estimate](robust/time.png)

## Reading the figures

- With no rolling shutter every refined method is at the noise floor. quorv knows g, which
  OpenCV does not, and fits six more unknowns (w and t) than a global-shutter pose.
- As |w| grows, a global-shutter pose cannot explain the bent image: OpenCV's errors grow by
  about two orders of magnitude, and its sampling no longer reaches a consensus that stops it
  early, so it runs to the 1000-sample cap (the flat time curves). OpenCV's larger default
  threshold of 8 px does not rescue it at the stronger settings.
- quorv's error grows only slowly with |w|: the scenes follow the true motion exp(s·[w]×), which
  the final refinement fits; its samples and the minimal solver are first order, I + s·[w]×
  (docs/real_camera.md compares the two refinements).
- RANSAC only (no local optimisation, no refinement): the best minimal model is about ten times
  less accurate, and at a high share of wrong correspondences it draws more samples, since its
  lower inlier count stretches the adaptive stopping rule.

## Targets

$(cat "$data/targets.md")

"OpenCV's best" is the OpenCV variant with the lowest median in that setting. The time target is
against AP3P at the same 2 px threshold.

## Table

At no rolling shutter and at the strongest setting; every setting is in the figures.

$(cat "$data/table.md")

## Exact data and cost

$(cat "$data/exact.md")
DOC
echo "wrote docs/robust.md and docs/robust/*.png"
