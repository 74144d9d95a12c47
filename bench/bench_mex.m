% Time per call of quorv_mex from Octave, beside an empty MEX module that returns at once:
% the difference is the module's own cost, the empty module's time the host's overhead.
%   octave-cli --no-history --norc --path build --path build/bench --path matlab --path bench \
%              --eval bench_mex
calls = 10000;
repeats = 5;

g = [0.12; 0.98; -0.16];
w = [0.08; -0.15; 0.05];
t = [0.10; 0.02; -0.06];
C = [0.4; -0.3; 1.2];
uv = [-0.42  0.31  0.05 -0.18  0.47;
      -0.35 -0.12  0.08  0.29  0.41];
depth = [3.1 4.6 2.4 6.8 5.2];
[X, u] = quorv_make_scene(g, 35 * pi / 180, w, t, C, uv, depth, 1);

[R, W, T, CC] = quorv_mex(g, X, u, 0, 1);
printf('%d real solutions for the timed scene\n', size(R, 2));

% Plain loops, the same loop overhead for all three.
times = zeros(3, repeats);
for r = 1:repeats
  start = tic;
  for k = 1:calls
    quorv_empty_mex(g, X, u, 0, 1);
  end
  times(1, r) = toc(start);
  start = tic;
  for k = 1:calls
    quorv_mex(g, X, u, 0, 1);
  end
  times(2, r) = toc(start);
  start = tic;
  for k = 1:calls
    [R, W, T, CC] = quorv_mex(g, X, u, 0, 1);
  end
  times(3, r) = toc(start);
end
us = median(times, 2) / calls * 1e6;

printf('median over %d loops of %d calls, microseconds per call:\n', repeats, calls);
printf('  empty MEX module (host overhead)      %8.2f\n', us(1));
printf('  quorv_mex, no output requested        %8.2f\n', us(2));
printf('  quorv_mex, [R, w, t, C] requested     %8.2f\n', us(3));
printf('  quorv_mex minus empty module          %8.2f  (4 outputs)\n', us(3) - us(1));
