% Demo: one synthetic rolling-shutter scene, solved by quorv_mex.
% The camera is tilted (vertical direction g in camera coordinates), turned by 35 degrees
% about the vertical, and moves while the shutter runs down the image (shutterFlag = 1:
% the scan line is the second image coordinate).

g = [0.12; 0.98; -0.16];
phi = 35 * pi / 180;
w = [0.08; -0.15; 0.05];         % angular velocity per unit of scan line
t = [0.10; 0.02; -0.06];         % linear velocity per unit of scan line
C = [0.4; -0.3; 1.2];            % translation at scan line 0
uv = [-0.42  0.31  0.05 -0.18  0.47;
      -0.35 -0.12  0.08  0.29  0.41];
depth = [3.1 4.6 2.4 6.8 5.2];
shutterFlag = 1;

[X, u, Rtrue] = quorv_make_scene(g, phi, w, t, C, uv, depth, shutterFlag);
[R, W, T, CC] = quorv_mex(g, X, u, 0, shutterFlag);

fmt = @(v) sprintf(' %9.5f', v);
printf('True pose\n');
printf('  R      = [%s; %s; %s]\n', fmt(Rtrue(1,:)), fmt(Rtrue(2,:)), fmt(Rtrue(3,:)));
printf('  w      = [%s]\n  t      = [%s]\n  C      = [%s]\n', fmt(w), fmt(t), fmt(C));
printf('  centre = [%s]\n\n', fmt(-Rtrue' * C));

N = size(R, 2);
printf('%d real solution(s)\n', N);
printf(['Relative error of a solution: the largest of |R - Rtrue| / |Rtrue| (Frobenius norm),\n' ...
        '|w - wtrue| / |wtrue|, |t - ttrue| / |ttrue| and |C - Ctrue| / |Ctrue|.\n']);
best = Inf;
for j = 1:N
  Rj = reshape(R(:, j), 3, 3);
  err = max([norm(Rj - Rtrue, 'fro') / norm(Rtrue, 'fro'), norm(W(:, j) - w) / norm(w), ...
             norm(T(:, j) - t) / norm(t), norm(CC(:, j) - C) / norm(C)]);
  best = min(best, err);
  printf('\nSolution %d (relative error %.2e)\n', j, err);
  printf('  R      = [%s; %s; %s]\n', fmt(Rj(1,:)), fmt(Rj(2,:)), fmt(Rj(3,:)));
  printf('  w      = [%s]\n  t      = [%s]\n  C      = [%s]\n', ...
         fmt(W(:, j)), fmt(T(:, j)), fmt(CC(:, j)));
  printf('  centre = [%s]\n', fmt(-Rj' * CC(:, j)));
end
if best < 1e-6
  printf('\nThe true pose is among the solutions (smallest error %.2e).\n', best);
else
  printf('\nThe true pose is not among the solutions (smallest error %.2e).\n', best);
end
