# Figures of docs/accuracy.md from the tables of quorv_accuracy. Run by scripts/accuracy.sh:
#   gnuplot -e "data='DIR'; out='docs/figures'; scenes=100000; sweep=2000" docs/accuracy.gp
if (!exists("data")) data = 'build/accuracy'
if (!exists("out")) out = 'docs/figures'
if (!exists("scenes")) scenes = 100000
if (!exists("sweep")) sweep = 2000

set terminal pngcairo size 1200,800 font 'DejaVu Sans,11'
set grid
set key top left

# Numerical stability: histograms of log10 relative errors on exact scenes.
set output out.'/stability.png'
set multiplot layout 2,2 title sprintf("Exact scenes (%d, both shutter directions): relative error of the solution nearest the truth (errors below 10^{-16} in the first bin)\nFurther left is better: the closer to the truth; a tail to the right shows the scenes solved badly", scenes)
names = 'R w t C'
do for [i=1:4] {
  set title 'error of '.word(names, i)
  set xlabel 'log_{10} relative error'
  set ylabel 'share of scenes'
  set xrange [-16:1]
  set logscale y
  set format y '10^{%L}'
  set yrange [1e-5:1]
  plot data.'/stability.dat' using 1:(column(1 + i)) with steps lw 2 title 'solvePose', \
       ''                    using 1:(column(5 + i)) with steps lw 2 dt 2 title 'solvePoseFast'
}
unset multiplot
unset logscale y

# True rolling shutter: median and quartiles against the angular speed.
set terminal pngcairo size 1200,560 font 'DejaVu Sans,11'
set xrange [-0.004:0.104]
set xlabel 'angular speed |w| (rad per unit of scan line)'
set logscale y
set format y '10^{%L}'
set yrange [*:*]
set key below horizontal
# Columns per method m (0: this solver, 1: P3P, 2: AP3P): centre q1 median q3 at 2 + 7m..4 + 7m,
# rotation q1 median q3 at 5 + 7m..7 + 7m. The methods are drawn slightly apart.
offset(m) = (m - 1) * 0.0012
titles = "'this solver (5 points + 1)' 'OpenCV P3P (3 points + 1)' 'OpenCV AP3P (3 points + 1)'"
do for [scenario in "noise exact"] {
  set output out.'/rolling_'.scenario.'.png'
  label = (scenario eq 'noise') ? '0.5 px image noise at f = 1000 px' : 'no image noise'
  set multiplot layout 1,2 title sprintf("True rolling-shutter scenes, %s: median and quartiles over %d scenes per setting\nLower is better (centre in scene units, rotation in degrees)", label, sweep)
  set title 'camera-centre error'
  set ylabel 'error (scene units; points 2 to 8 units away)'
  plot for [m=0:2] data.'/rolling_'.scenario.'.dat' \
       using ($1 + offset(m)):(column(3 + 7*m)):(column(2 + 7*m)):(column(4 + 7*m)) \
       with yerrorlines lw 2 pt 7 ps 0.8 title word(titles, m + 1)
  set title 'rotation error'
  set ylabel 'error (degrees)'
  plot for [m=0:2] data.'/rolling_'.scenario.'.dat' \
       using ($1 + offset(m)):(column(6 + 7*m)):(column(5 + 7*m)):(column(7 + 7*m)) \
       with yerrorlines lw 2 pt 7 ps 0.8 title word(titles, m + 1)
  unset multiplot
}
